#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>

class QLoggingCategory;
class QObject;

// Starting coroutines nobody awaits, and keeping their failures visible.
namespace novaro::util {

// Runs `task` to its end with nobody awaiting it. A failure is logged as a warning under
// `category` (after `what`, when given) instead of vanishing with the unawaited task.
void startDetached(QCoro::Task<> task, const QLoggingCategory& category, const char* what = nullptr);

// As above; `then` runs after a successful end, and only while `context` still exists.
void startDetached(QCoro::Task<> task, const QObject* context, std::function<void()> then,
                   const QLoggingCategory& category, const char* what = nullptr);

// The result of a task whose value nobody needs, as a plain task for startDetached.
template <typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task) {
  co_await std::move(task);
}

// What an awaited task left behind: its failure, or none when it succeeded.
struct Outcome {
  std::exception_ptr failure;
  bool failed() const { return static_cast<bool>(failure); }
};

// Awaits `task` and hands its failure back instead of throwing it, so a coroutine can react
// to it outside a catch block, where co_await is not allowed.
QCoro::Task<Outcome> captureFailure(QCoro::Task<> task);

// The message of a captured failure; "unknown error" for one that is no std::exception.
QString describeFailure(const std::exception_ptr& failure);

// Throws a captured failure again; does nothing for a null one.
inline void rethrowIfFailed(const std::exception_ptr& failure) {
  if (failure) std::rethrow_exception(failure);
}

// Where failures go that nobody else caught: detached tasks, slots and event handlers.
using EscapedFailureSink = std::function<void(const std::exception&)>;

// The one process-wide hook: the application's composition root installs its sink and puts
// the previous one back when it goes away. Returns the previous sink.
EscapedFailureSink setEscapedFailureSink(EscapedFailureSink sink);

// Hands `error` to the installed sink; without one it is only logged by the caller.
void reportEscapedFailure(const std::exception& error);

}  // namespace novaro::util

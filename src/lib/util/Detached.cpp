/*
 * Runs coroutines that nobody awaits, so that their failures are logged and handed to one
 * process-wide sink instead of being lost. startDetached passes the task to runDetached.
 * runDetached awaits it through captureFailure and then either logs the failure through logFailure
 * or runs the follow-up. setEscapedFailureSink swaps the sink, and reportEscapedFailure calls it.
 */
#include "lib/util/Detached.h"

#include <QLoggingCategory>
#include <QPointer>

#include "lib/util/Errors.h"

namespace novaro::util {

namespace {

// Process-wide by nature: failures escape from places that hold no reference to anything.
EscapedFailureSink& sink() {
  static EscapedFailureSink installed;
  return installed;
}

void logFailure(const QLoggingCategory& category, const char* what, const std::exception_ptr& failure) {
  const QString text = describeFailure(failure);
  if (what)
    qCWarning(category).noquote() << what << text;
  else
    qCWarning(category).noquote() << text;
  try {
    // Rethrowing recovers the concrete std::exception for the sink. A failure of any other type is
    // only logged.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    reportEscapedFailure(error);
  } catch (...) {
  }
}

// Values, not references, cross the co_await: the caller's frame is gone by then.
QCoro::Task<> runDetached(QCoro::Task<> task, const QLoggingCategory* category, const char* what,
                          QPointer<const QObject> context, bool needsContext, std::function<void()> then) {
  const Outcome outcome = co_await captureFailure(std::move(task));
  if (outcome.failed()) {
    logFailure(*category, what, outcome.failure);
    co_return;
  }
  // needsContext separates a context that was destroyed, which the QPointer turns null, from one
  // that was never given. When a context was given, then is skipped once that object is gone.
  if (then && (!needsContext || context)) then();
}

}  // namespace

void startDetached(QCoro::Task<> task, const QLoggingCategory& category, const char* what) {
  runDetached(std::move(task), &category, what, nullptr, false, {});
}

void startDetached(QCoro::Task<> task, const QObject* context, std::function<void()> then,
                   const QLoggingCategory& category, const char* what) {
  runDetached(std::move(task), &category, what, context, true, std::move(then));
}

QCoro::Task<Outcome> captureFailure(QCoro::Task<> task) {
  Outcome outcome;
  try {
    co_await std::move(task);
  } catch (...) {
    // Only the exception_ptr is taken inside the catch, and the caller reacts to it outside the
    // catch.
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

QString describeFailure(const std::exception_ptr& failure) {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return errorMessage(error);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

EscapedFailureSink setEscapedFailureSink(EscapedFailureSink next) {
  // The current sink is moved out before the new one goes in, so the caller can put it back later.
  EscapedFailureSink previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

void reportEscapedFailure(const std::exception& error) {
  // A copy: the sink may be replaced while it runs.
  const EscapedFailureSink current = sink();
  if (current) current(error);
}

}  // namespace novaro::util

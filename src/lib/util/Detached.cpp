#include "lib/util/Detached.h"

#include "lib/util/Errors.h"

namespace novaro::util {

namespace {

// Process-wide by nature: failures escape from places that hold no reference to anything.
EscapedFailureSink& sink() {
  static EscapedFailureSink installed;
  return installed;
}

QCoro::Task<> guarded(QCoro::Task<> task, const QLoggingCategory& category) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    qCWarning(category).noquote() << "detached task failed:" << errorMessage(error);
    reportEscapedFailure(error);
  }
}

}  // namespace

void startDetached(QCoro::Task<> task, const QLoggingCategory& category) {
  // The task runs on: a QCoro task left unawaited keeps going and frees itself at the end.
  [[maybe_unused]] auto running = guarded(std::move(task), category);
}

EscapedFailureSink setEscapedFailureSink(EscapedFailureSink next) {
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

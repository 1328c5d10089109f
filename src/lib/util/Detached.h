#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <exception>
#include <functional>

namespace novaro::util {

// Runs `task` with nobody awaiting it. A failure that escapes it is logged under `category`
// and handed to the escaped-failure sink (the crash reporter in the application).
void startDetached(QCoro::Task<> task, const QLoggingCategory& category);

// Where failures go that nobody else caught: detached tasks, slots and event handlers.
using EscapedFailureSink = std::function<void(const std::exception&)>;

// The one process-wide hook: the application's composition root installs its sink and puts
// the previous one back when it goes away. Returns the previous sink.
EscapedFailureSink setEscapedFailureSink(EscapedFailureSink sink);

// Hands `error` to the installed sink; without one it is only logged by the caller.
void reportEscapedFailure(const std::exception& error);

}  // namespace novaro::util

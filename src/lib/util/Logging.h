#pragma once

#include <QLoggingCategory>

// One category per bracketed console tag. Messages print as "[tag] text"
// once installLogHandler() has run. Only qCInfo, qCWarning and qCCritical are used.
namespace novaro::log {

Q_DECLARE_LOGGING_CATEGORY(db)
Q_DECLARE_LOGGING_CATEGORY(sync)
Q_DECLARE_LOGGING_CATEGORY(syncEngine)  // "[corvia-desktop-sync]"
Q_DECLARE_LOGGING_CATEGORY(inbox)
Q_DECLARE_LOGGING_CATEGORY(routineStore)
Q_DECLARE_LOGGING_CATEGORY(settings)
Q_DECLARE_LOGGING_CATEGORY(errors)
Q_DECLARE_LOGGING_CATEGORY(errorBoundary)  // "[ErrorBoundary]"
Q_DECLARE_LOGGING_CATEGORY(auth)
Q_DECLARE_LOGGING_CATEGORY(i18n)
Q_DECLARE_LOGGING_CATEGORY(backend)

// Routes Qt's messages to stderr as "[tag] message" (no tag for the default category),
// each message first passed through `redact` when one is given (tokens, codes, addresses).
using LogRedactor = QString (*)(const QString&);
void installLogHandler(LogRedactor redact = nullptr);

// The line a message of `category` prints, without the trailing newline.
QString formatLogLine(const char* category, const QString& message);

}  // namespace novaro::log

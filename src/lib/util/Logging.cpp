/*
 * Defines the console tags as Qt logging categories enabled from info level up, and a handler that
 * prints each message to stderr as one flushed line, tagged and optionally redacted first.
 */
#include "lib/util/Logging.h"

#include <cstdio>
#include <cstring>

namespace novaro::log {

Q_LOGGING_CATEGORY(db, "db", QtInfoMsg)
Q_LOGGING_CATEGORY(sync, "sync", QtInfoMsg)
Q_LOGGING_CATEGORY(syncEngine, "corvia-desktop-sync", QtInfoMsg)
Q_LOGGING_CATEGORY(inbox, "inbox", QtInfoMsg)
Q_LOGGING_CATEGORY(routineStore, "routineStore", QtInfoMsg)
Q_LOGGING_CATEGORY(settings, "settings", QtInfoMsg)
Q_LOGGING_CATEGORY(errors, "errors", QtInfoMsg)
Q_LOGGING_CATEGORY(errorBoundary, "ErrorBoundary", QtInfoMsg)
Q_LOGGING_CATEGORY(auth, "auth", QtInfoMsg)
Q_LOGGING_CATEGORY(i18n, "i18n", QtInfoMsg)
Q_LOGGING_CATEGORY(backend, "backend", QtInfoMsg)

QString formatLogLine(const char* category, const QString& message) {
  // Qt's uncategorised messages carry the category name "default" and print bare, so the output is
  // "hello" rather than "[default] hello".
  if (!category || std::strcmp(category, "default") == 0) return message;
  return QLatin1Char('[') + QString::fromUtf8(category) + QStringLiteral("] ") + message;
}

namespace {
// The handler reads this for every message. installLogHandler sets it before installing the
// handler, so the first message is already redacted.
LogRedactor g_redact = nullptr;

void handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
  const QByteArray line = formatLogLine(context.category, g_redact ? g_redact(message) : message).toUtf8();
  std::fprintf(stderr, "%s\n", line.constData());
  std::fflush(stderr);
}
}  // namespace

void installLogHandler(LogRedactor redact) {
  g_redact = redact;
  qInstallMessageHandler(handler);
}

}  // namespace novaro::log

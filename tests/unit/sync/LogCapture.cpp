/*
 * Captures log output by installing a Qt message handler that formats each message the way the
 * program prints it and appends it to a list. The list and the previous handler are file globals,
 * so constructing clears earlier lines and destroying restores the handler that was there before.
 */
#include "LogCapture.h"

#include <QtGlobal>
#include <cstdio>

#include "lib/util/Logging.h"

namespace novaro::sync::test {

namespace {
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
  g_lines.append(log::formatLogLine(context.category, message));
  // Set NOVARO_TEST_ECHO_LOGS to see what a failing test logged.
  static const bool echo = qEnvironmentVariableIsSet("NOVARO_TEST_ECHO_LOGS");
  if (echo) std::fprintf(stderr, "%s\n", g_lines.last().toUtf8().constData());
}
}  // namespace

LogCapture::LogCapture() {
  g_lines.clear();
  g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(g_previous); }

QStringList LogCapture::lines() const { return g_lines; }

bool LogCapture::has(const QString& prefix) const { return countStartingWith(prefix) > 0; }

int LogCapture::countStartingWith(const QString& prefix) const {
  int n = 0;
  for (const QString& line : g_lines)
    if (line.startsWith(prefix)) ++n;
  return n;
}

void LogCapture::clear() { g_lines.clear(); }

}  // namespace novaro::sync::test

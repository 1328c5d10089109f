// Test entry point: every suite runs inside a Qt application object so that
// event loops, timers and coroutines work as in the program.
#include <gtest/gtest.h>

#if defined(NOVARO_TEST_GUARDED)
// As the program runs: failures escaping event handlers go to the crash reporter.
#include "shell/GuardedApplication.h"
using TestApplication = novaro::shell::GuardedApplication;
#elif defined(NOVARO_TEST_GUI)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
  TestApplication::setOrganizationName(QStringLiteral("NovaroTest"));
  TestApplication::setApplicationName(QStringLiteral("novaro-coach-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

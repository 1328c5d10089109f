#pragma once

#include <QApplication>

namespace novaro::shell {

// The application object: a failure that escapes a slot or an event handler ends that one
// delivery, is logged and goes to the escaped-failure sink (the crash reporter) instead of
// ending the process.
class GuardedApplication : public QApplication {
  Q_OBJECT

 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace novaro::shell

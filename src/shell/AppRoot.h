#pragma once

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace novaro::shell {

class AppContext;
class ShellWindow;

// What a window shows for the session: a spinner while the session is restored, the
// signed-out routes, the trainer notice for other roles, or the frame with its routes.
class AppRoot final : public QWidget {
  Q_OBJECT

 public:
  enum class View { Restoring, SignedOut, Checking, Gated, SignedIn };

  AppRoot(AppContext& ctx, ShellWindow& window, QWidget* parent = nullptr);
  ~AppRoot() override;

  View view() const { return m_view; }
  static QString viewName(View view);

 Q_SIGNALS:
  void viewChanged(View view);

 private:
  void update();
  void enter(View view);
  QWidget* buildSignedOut();
  QWidget* buildGateNotice();
  QWidget* buildSignedIn();
  void installNavigateHook();
  void removeNavigateHook();

  AppContext& m_ctx;
  ShellWindow& m_window;
  QStackedLayout* m_stack;
  QPointer<QWidget> m_page;
  View m_view = View::Restoring;
  bool m_entered = false;
};

}  // namespace novaro::shell

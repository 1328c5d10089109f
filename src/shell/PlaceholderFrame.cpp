/*
 * Builds a signed-in frame. A top bar holds the bold product name, three ghost buttons that send
 * the router to fixed paths, and a log-out button. Below it, a frameless scroll area holds the
 * routed content inside 32-pixel margins. Sign-out runs as a coroutine whose task is discarded, so
 * its failures are only logged.
 */
#include "shell/PlaceholderFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "kit/Button.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "shell/AppContext.h"
#include "shell/Router.h"
#include "shell/app_identity.h"

namespace novaro::shell {

namespace {

// Catches std::exception so a failed sign-out cannot escape the discarded coroutine.
QCoro::Task<void> signOutQuietly(accounts::AuthStore* auth) {
  try {
    co_await auth->signOut();
  } catch (const std::exception& error) {
    qCWarning(log::auth) << "sign-out failed:" << errorMessage(error);
  }
}

}  // namespace

PlaceholderFrame::PlaceholderFrame(const FrameArgs& args, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("placeholderFrame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("placeholderNavBar"));
  auto* row = new QHBoxLayout(bar);
  auto* product = new QLabel(kProductName, bar);
  QFont font = product->font();
  font.setBold(true);
  font.setPixelSize(18);
  product->setFont(font);
  row->addWidget(product);
  row->addSpacing(24);
  // Taken as pointers so the button lambdas refer to the router and auth store themselves, not to
  // args.
  Router* router = &args.router;
  const std::pair<const char*, QString> destinations[] = {
      {"navigation.dashboard", QStringLiteral("/")},
      {"trainer.clients", QStringLiteral("/clients")},
      {"trainer.routines", QStringLiteral("/routines")},
  };
  for (const auto& [key, path] : destinations) {
    auto* button = new kit::Button(args.ctx.t(QString::fromLatin1(key)), kit::Button::Variant::Ghost,
                                   kit::Button::Size::Sm, bar);
    // The object name is the path without its leading slash: "/clients" gives "clientsNavButton",
    // while "/" leaves an empty string and gets "dashboardNavButton".
    button->setObjectName(path.mid(1).isEmpty() ? QStringLiteral("dashboardNavButton")
                                                : path.mid(1) + QStringLiteral("NavButton"));
    const QString target = path;
    connect(button, &QPushButton::clicked, this, [router, target] { router->navigate(target); });
    row->addWidget(button);
  }
  row->addStretch(1);
  auto* logout = new kit::Button(args.ctx.t(QStringLiteral("auth.logout")), kit::Button::Variant::Outline,
                                 kit::Button::Size::Sm, bar);
  logout->setObjectName(QStringLiteral("logoutButton"));
  accounts::AuthStore* auth = &args.ctx.auth();
  connect(logout, &QPushButton::clicked, this, [auth] { signOutQuietly(auth); });
  row->addWidget(logout);
  layout->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("contentScrollArea"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* margin = new QWidget();
  auto* marginLayout = new QVBoxLayout(margin);
  marginLayout->setContentsMargins(32, 32, 32, 32);
  // The layout reparents the content into margin, and setWidget makes the scroll area its owner.
  marginLayout->addWidget(args.content);
  scroll->setWidget(margin);
  layout->addWidget(scroll, 1);
}

}  // namespace novaro::shell

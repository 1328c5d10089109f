// Detached windows against the local backend: one window per label, focused when asked again
// (whatever it shows by then), the address it was opened with after the session restore, and
// the leave guard of a screen with unsaved work on every move and on closing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientDetailScreen.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "kit/LeaveGuard.h"
#include "shell/AppRoot.h"
#include "shell/DetachedWindows.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/WindowRegistry.h"
#include "shell/register_screens.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;
using novaro::test::ShellContext;

namespace {

const QString kPassword = QStringLiteral("secret-pass");

// Shows the route it was built for; with unsaved work it keeps the question for the test.
class EditorScreen final : public QWidget, public kit::LeaveGuard {
 public:
  EditorScreen(const QString& shown, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editorScreen"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(shown, this);
    label->setObjectName(QStringLiteral("shownLabel"));
    layout->addWidget(label);
  }
  bool hasUnsavedWork() const override { return unsaved; }
  void askToLeave(std::function<void(bool)> decide) override {
    ++asked;
    if (answerAtOnce) {
      decide(*answerAtOnce);
      return;
    }
    pending = std::move(decide);
  }

  bool unsaved = false;
  int asked = 0;
  std::optional<bool> answerAtOnce;
  std::function<void(bool)> pending;
};

class DetachedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    s = std::make_unique<ShellContext>(backend.url(), backend.anonKey());
    registerScreens(*s->ctx);
    const auto editor = [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
      return new EditorScreen(args.match.location(), parent);
    };
    s->ctx->screens().add(routes::kRoutineEdit, editor);
    s->ctx->screens().add(routes::kRoutines, editor);

    const auto reply = BackendHttp(backend.url())
                           .signUp(backend.anonKey(), QStringLiteral("coach@example.org"), kPassword,
                                   QStringLiteral("Ana Ruiz"), QStringLiteral("trainer"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    main = std::make_unique<ShellWindow>(*s->ctx, ShellWindow::mainWindowOptions());
    main->show();
    runTask(s->ctx->auth().initialize());
    runTask(s->ctx->auth().signIn(QStringLiteral("coach@example.org"), kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->root().view() == AppRoot::View::SignedIn; }, 15000));
  }

  void TearDown() override {
    for (const char* label : {"routine-r1", "client-r1", "routine-r2"}) delete s->ctx->windows().find(QLatin1String(label));
    main.reset();
    s.reset();
  }

  static EditorScreen* editorOf(ShellWindow* window) {
    QCoreApplication::processEvents();
    return dynamic_cast<EditorScreen*>(window->currentScreen());
  }
  static QString shownIn(ShellWindow* window) {
    auto* screen = editorOf(window);
    return screen ? screen->findChild<QLabel*>(QStringLiteral("shownLabel"))->text() : QString();
  }

  LocalBackendProcess backend;
  std::unique_ptr<ShellContext> s;
  std::unique_ptr<ShellWindow> main;
};

TEST_F(DetachedWindowTest, OneWindowPerLabelOnTheAddressItWasOpenedWith) {
  ShellWindow* routine = openRoutineWindow(*s->ctx, main.get(), QStringLiteral("r1"));
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->label(), QStringLiteral("routine-r1"));
  EXPECT_EQ(routine->windowTitle(), QStringLiteral("Edit Routine"));
  EXPECT_EQ(routine->size(), QSize(1000, 700));
  EXPECT_TRUE(routine->testAttribute(Qt::WA_DeleteOnClose));
  // Resizable: no upper bound, and smaller than it opened.
  EXPECT_EQ(routine->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_LT(routine->minimumSize().width(), 1000);
  const QRect available = main->screen()->availableGeometry();
  EXPECT_LE(std::abs(routine->geometry().center().x() - available.center().x()), 2);
  EXPECT_EQ(routine->root().view(), AppRoot::View::SignedIn);
  EXPECT_EQ(routine->router().location(), QStringLiteral("/routines/r1"));
  EXPECT_EQ(shownIn(routine), QStringLiteral("/routines/r1"));

  // Navigated elsewhere inside, then asked again: the same window, left where it is.
  routine->router().navigate(QStringLiteral("/routines"));
  routine->resize(900, 600);
  EXPECT_EQ(openRoutineWindow(*s->ctx, main.get(), QStringLiteral("r1")), routine);
  EXPECT_EQ(routine->router().location(), QStringLiteral("/routines"));
  EXPECT_EQ(routine->size(), QSize(900, 600));

  // A client with the same id is another window, on its own address and size.
  ShellWindow* client = openClientWindow(*s->ctx, main.get(), QStringLiteral("r1"));
  ASSERT_NE(client, routine);
  EXPECT_EQ(client->label(), QStringLiteral("client-r1"));
  EXPECT_EQ(client->windowTitle(), QStringLiteral("Client Detail"));
  EXPECT_EQ(client->size(), QSize(1100, 800));
  EXPECT_EQ(client->router().location(), QStringLiteral("/clients/r1"));

  // Closed, it is no longer found; asking again opens a fresh one.
  client->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(s->ctx->windows().find(QStringLiteral("client-r1")), nullptr);
  ShellWindow* again = openClientWindow(*s->ctx, main.get(), QStringLiteral("r1"));
  EXPECT_EQ(again->router().location(), QStringLiteral("/clients/r1"));
  EXPECT_NE(s->ctx->windows().find(QStringLiteral("main")), nullptr);
}

TEST_F(DetachedWindowTest, AScreenWithUnsavedWorkDecidesEveryMoveAndTheClose) {
  ShellWindow* window = openRoutineWindow(*s->ctx, main.get(), QStringLiteral("r2"));
  EditorScreen* editor = editorOf(window);
  ASSERT_NE(editor, nullptr);

  // Nothing unsaved: no question.
  window->router().navigate(QStringLiteral("/routines"));
  EXPECT_EQ(editor->asked, 0);
  window->router().back();
  editor = editorOf(window);
  ASSERT_EQ(shownIn(window), QStringLiteral("/routines/r2"));

  editor->unsaved = true;
  window->router().navigate(QStringLiteral("/routines"));
  ASSERT_EQ(editor->asked, 1);
  editor->pending(false);  // stay
  EXPECT_EQ(window->router().location(), QStringLiteral("/routines/r2"));
  EXPECT_EQ(editorOf(window), editor);

  window->router().navigate(QStringLiteral("/routines"), true);
  ASSERT_EQ(editor->asked, 2);
  editor->pending(true);  // leave
  EXPECT_EQ(window->router().location(), QStringLiteral("/routines"));
  EXPECT_EQ(window->router().index(), 0);  // replaced, not pushed

  // Closing asks too: "stay" keeps the window, "leave" (later or at once) closes it.
  EditorScreen* list = editorOf(window);
  list->unsaved = true;
  EXPECT_FALSE(window->close());
  ASSERT_EQ(list->asked, 1);
  list->pending(false);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->close());
  QPointer<ShellWindow> watched(window);
  list->pending(true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
  EXPECT_EQ(s->ctx->windows().find(QStringLiteral("routine-r2")), nullptr);

  // The main window asks the same way; an answer at once closes it straight away.
  main->router().navigate(QStringLiteral("/routines"));
  EditorScreen* mainEditor = editorOf(main.get());
  ASSERT_NE(mainEditor, nullptr);
  mainEditor->unsaved = true;
  mainEditor->answerAtOnce = true;
  EXPECT_TRUE(main->close());
  EXPECT_EQ(mainEditor->asked, 1);
}

TEST_F(DetachedWindowTest, AClientWindowShowsThatClient) {
  const QString trainer = s->ctx->auth().state().profile->id;
  db::Database& db = s->ctx->database().getDb();
  test::insertClient(db, trainer,
                     test::ProfileRow{.id = QStringLiteral("c-77"),
                                      .email = QStringLiteral("nina@example.org"),
                                      .fullName = QStringLiteral("Nina Neri")},
                     test::RelationRow{.id = QStringLiteral("rel-77")});
  ShellWindow* window = openClientWindow(*s->ctx, main.get(), QStringLiteral("c-77"));
  QLabel* name = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* screen = dynamic_cast<clients::ClientDetailScreen*>(window->currentScreen());
        name = screen ? screen->findChild<QLabel*>(QStringLiteral("clientNameLabel")) : nullptr;
        return name && name->isVisible();
      },
      10000));
  EXPECT_EQ(name->text(), QStringLiteral("Nina Neri"));
  delete window;
}

}  // namespace

// The clients screen against the local backend: inviting an address without an account
// leads to a link invite whose link is copied; a client account is invited and the dialog
// closes, a second time it is already in the list; a dialog closed while "Create invite"
// runs stays closed; cancelling an invitation the client accepted meanwhile refreshes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/ClientsScreen.h"
#include "clients/InvitationStore.h"
#include "clients/InviteDialog.h"
#include "clients/InviteLinkStore.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/Input.h"
#include "kit/ItemRoles.h"
#include "kit/Modal.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::clients::ClientsScreen;
using novaro::test::BackendHttp;
using novaro::test::uniqueEmail;
using novaro::test::FaultSwitches;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// One password is used for both the trainer and the client accounts created in these tests.
const QString kPassword = QStringLiteral("secret-pass");

class ClientsInviteTest : public ::testing::Test {
 protected:
  // One backend process serves the whole suite. It is started with --faults so FaultSwitches can
  // inject delays, and it is kept in a static pointer shared by every test.
  static void SetUpTestSuite() {
    LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults");
    backend = new LocalBackendProcess(options);
    backend->start();
  }
  static void TearDownTestSuite() {
    delete backend;
    backend = nullptr;
  }

  // A backend that could not start skips the test, and any other start error fails it. Each test
  // gets a fresh context and signs up its own uniquely addressed trainer, so clients and invites
  // from earlier tests on the shared backend stay out of its lists.
  void SetUp() override {
    if (backend->unavailable()) GTEST_SKIP() << backend->error().toStdString();
    ASSERT_TRUE(backend->error().isEmpty()) << backend->error().toStdString();
    s = std::make_unique<test::ShellContext>(backend->url(), backend->anonKey());
    kit::Theme::light().apply(*qApp);
    const QString email = uniqueEmail("coach");
    const auto reply = BackendHttp(backend->url())
                           .signUp(backend->anonKey(), email, kPassword, QStringLiteral("Tess Trainer"),
                                   QStringLiteral("trainer"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    runTask(s->ctx->auth().initialize());
    runTask(s->ctx->auth().signIn(email, kPassword));
    // Signing in loads the profile asynchronously, and the screen is built only once the profile
    // is present.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->ctx->auth().state().profile.has_value(); }, 15000));

    host = std::make_unique<QWidget>();
    host->resize(1200, 800);
    new kit::Toasts(host.get());
    auto* layout = new QVBoxLayout(host.get());
    screen = new ClientsScreen(clients::ClientsScreenDeps{s->ctx->auth(), s->ctx->clients(), s->ctx->invitations(),
                                                          s->ctx->inviteLinks(), s->ctx->database(),
                                                          s->ctx->connectivity(), s->ctx->translator(),
                                                          s->ctx->clock()},
                               host.get());
    layout->addWidget(screen);
    host->show();
  }

  // Injected faults are cleared after each test because the backend outlives it. The host, and
  // with it the screen, is destroyed before the context whose stores were passed in the screen's
  // deps.
  void TearDown() override {
    if (backend && !backend->unavailable()) FaultSwitches(backend->url(), backend->serviceKey()).clear();
    host.reset();
    s.reset();
  }

  // Creates a client-role account and returns its user id, taken from user.id in the sign-up
  // reply; EXPECT rather than ASSERT is used because the helper returns a value.
  QString createClientAccount(const QString& email) {
    const auto reply = BackendHttp(backend->url())
                           .signUp(backend->anonKey(), email, kPassword, QStringLiteral("Carla Client"),
                                   QStringLiteral("client"));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  }

  // Each accessor looks its widget up again on every call, so it follows the dialog's current
  // modal.
  kit::Modal* dialog() const { return screen->inviteDialog().modal(); }
  QLineEdit* emailField() const { return dialog()->findChild<kit::Input*>(QStringLiteral("clientEmailInput"))->lineEdit(); }
  kit::Input* emailInput() const { return dialog()->findChild<kit::Input*>(QStringLiteral("clientEmailInput")); }
  // Finds a child by object name, defaulting to kit::Button.
  template <typename T = kit::Button>
  T* in(QWidget* parent, const char* name) const { return parent->findChild<T*>(QLatin1String(name)); }

  // The field is cleared before typing because the dialog can still hold the previous address when
  // it is opened again.
  void typeAndSend(const QString& email) {
    screen->openInviteDialog();
    emailField()->clear();
    QTest::keyClicks(emailField(), email);
    QTest::mouseClick(in(dialog(), "sendInviteButton"), Qt::LeftButton);
  }

  // Collects the text of every label in every toast currently shown, so a message can be matched
  // whichever toast carries it.
  QStringList toastTexts() const {
    QStringList texts;
    auto* toasts = kit::Toasts::of(screen);
    for (const QString& id : toasts->ids())
      for (auto* label : toasts->toastFrame(id)->findChildren<QLabel*>()) texts << label->text();
    return texts;
  }

  static LocalBackendProcess* backend;
  std::unique_ptr<test::ShellContext> s;
  std::unique_ptr<QWidget> host;
  ClientsScreen* screen = nullptr;
};

LocalBackendProcess* ClientsInviteTest::backend = nullptr;

TEST_F(ClientsInviteTest, AnUnknownAddressBecomesALinkInviteWhoseLinkIsCopied) {
  // The address rule comes first: nothing is sent for a malformed address.
  typeAndSend(QStringLiteral("nobody@example"));
  EXPECT_EQ(emailInput()->error(), QStringLiteral("Please enter a valid email address."));

  // A fresh address with no account makes the dialog show the no-account panel instead of an
  // error, and the earlier error is cleared.
  const QString email = uniqueEmail("Nobody");
  typeAndSend(email);
  auto* panel = in<QWidget>(dialog(), "noAccountPanel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 15000));
  EXPECT_EQ(emailInput()->error(), QString());

  // The panel is laid out on the next pass; a click before it lands on an empty button.
  auto* create = in(panel, "createInviteButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !create->rect().isEmpty(); }, 5000));
  QTest::mouseClick(create, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->inviteDialog().showsInviteReady(); }, 15000))
      << emailInput()->error().toStdString();
  auto* link = in<QLineEdit>(dialog(), "inviteLinkEdit");
  EXPECT_FALSE(link->text().isEmpty());
  // The ready text and the link list use the address in lower case, while uniqueEmail was given
  // mixed case.
  EXPECT_TRUE(in<QLabel>(dialog(), "inviteReadyBodyLabel")->text().contains(email.toLower()));

  // Copying shows a toast and puts exactly the displayed link on the clipboard.
  QTest::mouseClick(in(dialog(), "copyLinkButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("Link copied")); }, 15000));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link->text());

  // Done closes it; the invite is listed in the link-invite panel.
  QTest::mouseClick(in(dialog(), "doneButton"), Qt::LeftButton);
  EXPECT_FALSE(screen->inviteDialog().isOpen());
  EXPECT_FALSE(screen->inviteDialog().showsInviteReady());
  auto* card = screen->findChild<QWidget*>(QStringLiteral("linkInvitesCard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 15000));
  auto* list = card->findChild<kit::RowListView*>(QStringLiteral("linkInvitesListView"));
  QStringList listed;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    listed << list->model()->index(row, 0).data(Qt::DisplayRole).toString();
  EXPECT_TRUE(listed.contains(email.toLower()));
}

TEST_F(ClientsInviteTest, AClientAccountIsInvitedOnceThenAlreadyInTheList) {
  const QString email = uniqueEmail("carla");
  createClientAccount(email);
  // Surrounding spaces are typed on purpose; the invite still succeeds, so the address is trimmed
  // before use.
  typeAndSend(QStringLiteral("  ") + email + QStringLiteral(" "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("Invitation sent successfully")); },
                              15000));
  // Closes half a second later; the pending invitation is listed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->inviteDialog().isOpen(); }, 15000));
  auto* pending = screen->findChild<QWidget*>(QStringLiteral("pendingInvitationsCard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending->isVisible(); }, 15000));

  // Inviting the same address again gives an inline error, and the no-account panel does not
  // appear.
  typeAndSend(email);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !emailInput()->error().isEmpty(); }, 15000));
  EXPECT_EQ(emailInput()->error(), QStringLiteral("This client is already in your list"));
  EXPECT_FALSE(in<QWidget>(dialog(), "noAccountPanel")->isVisible());
}

// Past the hourly number of address lookups the field says so, with the wait.
TEST_F(ClientsInviteTest, TooManyAddressLookupsAreRefusedWithTheWait) {
  // The lookup limit is set to 0 directly in the backend's database, found through
  // NOVARO_TEST_PGHOST.
  local::PgConnection pg(local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend->database()));
  pg.exec(QStringLiteral("update private.settings set value = '0' where key = 'invite_lookup_limit'"));
  // The suite shares one backend: the limit goes back however this test ends.
  const auto restore = qScopeGuard(
      [&] { pg.exec(QStringLiteral("update private.settings set value = '60' where key = 'invite_lookup_limit'")); });
  typeAndSend(uniqueEmail("limited"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !emailInput()->error().isEmpty(); }, 15000));
  // With a limit of 0 the first lookup is already refused, and the field shows the wait the server
  // reports.
  EXPECT_EQ(emailInput()->error(), QStringLiteral("Too many address checks in the last hour. Try again in 1 s."));
  EXPECT_FALSE(in<QWidget>(dialog(), "noAccountPanel")->isVisible());
}

TEST_F(ClientsInviteTest, ADialogClosedWhileCreatingIgnoresTheLateAnswer) {
  const QString email = uniqueEmail("late");
  typeAndSend(email);
  auto* panel = in<QWidget>(dialog(), "noAccountPanel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 15000));
  // The invite RPC is held back 1500 ms, so the dialog is closed while "Create invite" is still
  // running.
  FaultSwitches(backend->url(), backend->serviceKey())
      .delay("POST", QStringLiteral("/rest/v1/rpc/create_professional_invite"), 1500);
  auto* create = in(panel, "createInviteButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !create->rect().isEmpty(); }, 5000));
  QTest::mouseClick(create, Qt::LeftButton);
  screen->inviteDialog().close();
  // The invite reaching the store shows that the delayed answer arrived; the extra 100 ms gives
  // any late handling time to run before the dialog is checked.
  const auto listed = [&] {
    for (const auto& invite : s->ctx->inviteLinks().state().openInvites)
      if (invite.email == email.toLower()) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(listed, 15000));
  QTest::qWait(100);
  EXPECT_FALSE(screen->inviteDialog().isOpen());
  EXPECT_FALSE(screen->inviteDialog().showsInviteReady());
  // The late answer neither reopens the dialog nor switches it to the ready view, and the email
  // field stays empty.
  EXPECT_EQ(emailField()->text(), QString());
}

TEST_F(ClientsInviteTest, ALinkInviteRowCopiesItsLinkRefusesEditingOfflineAndIsDeletedFromTheKeyboard) {
  const QString email = uniqueEmail("row").toLower();
  // The invite is created through the store rather than the dialog, so the list's own row actions
  // are tested alone.
  ASSERT_TRUE(runTask(s->ctx->inviteLinks().createInvite(email)).ok);
  auto* list = screen->findChild<kit::RowListView*>(QStringLiteral("linkInvitesListView"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }, 15000));
  const QModelIndex row = list->model()->index(0, 0);
  EXPECT_EQ(row.data(Qt::DisplayRole).toString(), email);
  // The row's id keys the store's link map, which the clipboard text is compared against.
  const QString id = row.data(kit::IdRole).toString();

  // Clicks land on the centre of the named action's rectangle in the row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(row, QStringLiteral("copy")).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("Link copied")); }, 15000));
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), s->ctx->inviteLinks().state().links.value(id));

  // Offline the address cannot be changed: the dimmed button opens nothing.
  s->connectivity->setOnline(false);
  QCoreApplication::processEvents();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(row, QStringLiteral("edit")).center());
  EXPECT_EQ(host->findChild<QWidget*>(QStringLiteral("editEmailModal")), nullptr);
  s->connectivity->setOnline(true);
  QCoreApplication::processEvents();

  // Copy, send, edit, delete: three steps right, then Enter asks before deleting.
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0));
  // Starting on copy, three Right presses move through send and edit to delete, and Return asks
  // for confirmation through a dialog on the host.
  for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Right);
  QTest::keyClick(list, Qt::Key_Return);
  auto* confirm = host->findChild<kit::ConfirmDialog*>(QStringLiteral("deleteInviteDialog"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(QStringLiteral("Invite deleted.")); }, 15000));
  EXPECT_EQ(list->model()->rowCount(), 0);
}

TEST_F(ClientsInviteTest, CancellingAnInvitationAcceptedMeanwhileRefreshesTheLists) {
  const QString email = uniqueEmail("accepts");
  createClientAccount(email);
  // The invitation is sent through the store as the signed-in trainer, so it shows up in the
  // pending list.
  runTask(s->ctx->invitations().inviteClient(s->ctx->auth().state().profile->id, email));
  auto* list = screen->findChild<kit::RowListView*>(QStringLiteral("pendingInvitationsListView"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }, 5000));
  const QModelIndex row = list->model()->index(0, 0);
  const QString relationId = row.data(kit::IdRole).toString();
  // The relation is marked active directly in Postgres, as if the client accepted between the list
  // load and the cancel.
  local::PgConnection pg(local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend->database()));
  pg.exec(QStringLiteral("update public.professional_clients set status = 'active', accepted_at = now() "
                         "where id = $1::uuid"),
          {relationId});

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(row, QStringLiteral("cancel")).center());
  auto* confirm = host->findChild<kit::ConfirmDialog*>(QStringLiteral("cancelInvitationDialog"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), QStringLiteral("Cancel invitation?"));
  // Confirming the cancel on a relation that is no longer pending produces the refresh message
  // rather than a cancellation.
  QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return toastTexts().contains(QStringLiteral(
            "This invitation is no longer pending, so it wasn't cancelled. The list was refreshed."));
      },
      15000));
  // Still mirrored locally and listed again after the reload.
  EXPECT_EQ(s->ctx->clients().state().clients.size(), 1u);
}

}  // namespace

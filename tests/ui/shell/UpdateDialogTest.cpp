// The update dialog over a feed served on loopback with packages signed by the real minisign
// tool: what each state shows, the closing rules with real key and mouse events, the path to
// the relaunch, and a window that goes away before the answer. Pictures go to /tmp/shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Theme.h"
#include "shell/Spinner.h"
#include "shell/UpdateClient.h"
#include "shell/UpdateController.h"
#include "shell/UpdateDialog.h"
#include "shell/UpdateNotice.h"
#include "support/update/UpdateFeed.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::test::TinyHttpServer;
using novaro::test::UpdateFeed;
using Status = UpdateDialogState::Status;

namespace {

// Path on the loopback server where the published package is served; put, release, holdAfter and
// heldCount must all use this same path for the tests' waits and checks to see the download.
const QString kPackagePath = QStringLiteral("/pkg");
// Path of the update manifest; holdAfter(kFeedPath, 0) parks the check request before any byte is
// answered, and heldCount tells how many checks have arrived.
const QString kFeedPath = QStringLiteral("/latest.json");

// A window whose only content is the frame the notice belongs to.
struct Window {
  QWidget top;
  // Raw pointer only: addWidget reparents the frame into top, so top deletes it, and a test may
  // delete it early to simulate a frame that goes away.
  QWidget* frame;
  explicit Window(bool dark = false) : frame(new QWidget) {
    kit::Theme(dark).apply(top);
    frame->setObjectName(QStringLiteral("frame"));
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // A fixed size keeps the screenshots comparable between runs and themes.
    top.resize(1200, 800);
  }
  // Waiting for activation matters because key clicks go to QApplication::focusWidget(), which
  // stays null while the window is inactive.
  void show() {
    top.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
  }
};

// Sends Escape where a real key press would go, the focused widget, and falls back to the window
// only when nothing has focus.
void pressEscape(QWidget& window) {
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target ? target : &window, Qt::Key_Escape);
}

// findChild searches all descendants by object name and returns nullptr when none of type T has
// that name.
template <typename T>
T* child(QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

// A failed save is reported with its file name but does not stop the test, so a missing picture
// never hides the real checks.
void shoot(QWidget& window, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/shots"));
  const QString file = QStringLiteral("/tmp/shots/update-") + name + QStringLiteral(".png");
  EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
}

class UpdateDialogTest : public ::testing::Test {
 protected:
  // problem() holds a reason the signed feed couldn't be prepared; such a run is skipped rather
  // than failed.
  void SetUp() override {
    if (!m_feed.problem().isEmpty()) GTEST_SKIP() << m_feed.problem().toStdString();
  }

  // Replies are released with deleteLater; let that happen before the network manager goes.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // key chooses which signing key the settings trust. The launcher and quit hooks only record what
  // would happen: m_launched gets the program path and m_quits counts quit requests, so nothing
  // real starts or exits.
  std::unique_ptr<UpdateClient> client(const QString& key = QStringLiteral("good")) {
    auto updater = std::make_unique<UpdateClient>(m_network, m_feed.settings(key));
    updater->setLauncher([this](const QString& program, const QStringList&) {
      m_launched.append(program);
      return true;
    });
    updater->setQuit([this] { ++m_quits; });
    return updater;
  }

  // Shows the window and waits until the offer's dialog has fully opened.
  UpdateDialog* offered(Window& window, UpdateNotice& notice) {
    window.show();
    // reveal() reaching 1.0 marks the opening animation as finished; after 10 s without that,
    // nullptr is returned and callers stop on ASSERT_NE.
    if (!QTest::qWaitFor([&] { return notice.dialog() && notice.dialog()->reveal() >= 1.0; }, 10'000)) return nullptr;
    return notice.dialog();
  }

  UpdateFeed m_feed;
  // One network manager serves every client made here, so TearDown flushes its deferred replies
  // before it is destroyed.
  QNetworkAccessManager m_network;
  i18n::Translator m_translator;
  // Program paths handed to the launcher, in call order; last() is the most recent install.
  QStringList m_launched;
  int m_quits = 0;
};

TEST_F(UpdateDialogTest, GoodPackageShowsProgressThenInstallsAndRelaunches) {
  // 200,000 bytes; the resource below announces that size and holds after 100,000, which is what
  // makes the bar stop at exactly 50.
  const QByteArray package(200'000, 'n');
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), package, QStringLiteral("good"),
                             QStringLiteral("novaro-coach 0.2.0 %1").arg(shell::currentUpdatePlatformKey()),
                             TinyHttpServer::Resource{{}, true, package.size() / 2},
                             QStringLiteral("## Fixes\n-  Faster sync\n\n")));
  // One client for both theme rounds, so the second round relies on the program file being reset
  // at the end of the first.
  auto updater = client();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    Window window(dark);
    // The notice is parented to the frame, so it and its dialog go away with each round's window.
    auto* notice = new UpdateNotice(*updater, m_translator, window.frame);
    UpdateDialog* dialog = offered(window, *notice);
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(dialog->title(), QStringLiteral("Update available"));
    EXPECT_EQ(child<QLabel>(dialog, "updateAvailableLabel")->text(), QStringLiteral("Version 0.2.0 is ready to install"));
    EXPECT_EQ(child<QLabel>(dialog, "updateCurrentVersionLabel")->text(), QStringLiteral("You're currently on 0.1.3"));
    EXPECT_FALSE(child<QLabel>(dialog, "updateIconLabel")->pixmap().isNull());
    EXPECT_TRUE(child<QWidget>(dialog, "updateNotesSection")->isVisible());
    QStringList bullets;
    for (const QLabel* item : dialog->findChildren<QLabel*>(QStringLiteral("updateNoteLabel"))) bullets << item->text();
    // The heading mark and the list dash are stripped, so "## Fixes" and "-  Faster sync" become
    // two plain bullets.
    EXPECT_EQ(bullets, (QStringList{QStringLiteral("Fixes"), QStringLiteral("Faster sync")}));
    EXPECT_NE(qobject_cast<QScrollArea*>(child<QWidget>(dialog, "updateNotesScrollArea")), nullptr);

    auto* later = child<kit::Button>(dialog, "updateLaterButton");
    auto* install = child<kit::Button>(dialog, "updateInstallButton");
    auto* retry = child<kit::Button>(dialog, "updateRetryButton");
    EXPECT_EQ(later->variant(), kit::Button::Variant::Outline);
    EXPECT_EQ(install->text(), QStringLiteral("Install and restart"));
    EXPECT_FALSE(install->leadingIcon().isNull());
    EXPECT_TRUE(later->isEnabled());
    EXPECT_TRUE(install->isVisible());
    EXPECT_FALSE(retry->isVisible());
    EXPECT_FALSE(child<QWidget>(dialog, "updateProgressSection")->isVisible());
    EXPECT_FALSE(child<QWidget>(dialog, "updateErrorAlert")->isVisible());
    shoot(window.top, QStringLiteral("available-") + scheme);

    // Half of the announced package arrives, then the server holds the rest.
    QTest::mouseClick(install, Qt::LeftButton);
    // downloaded reaches 100,000 of 200,000 and then stalls because the server holds the rest, so
    // bar value 50 and "50%" follow from 100,000 / 200,000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->controller().state().downloaded >= package.size() / 2; }, 10'000));
    auto* bar = child<QProgressBar>(dialog, "updateProgressBar");
    EXPECT_EQ(bar->value(), 50);
    EXPECT_EQ(child<QLabel>(dialog, "updateProgressLabel")->text(), QStringLiteral("Downloading update… 50%"));
    EXPECT_TRUE(install->isLoading());
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    shoot(window.top, QStringLiteral("downloading-") + scheme);

    // Busy: Escape, a click outside and the close button's signal are all ignored.
    pressEscape(window.top);
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // Emitting clicked directly gets past the disabled button, so this checks that the dialog
    // itself refuses to close while downloading.
    Q_EMIT dialog->closeButton()->clicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(notice->controller().state().status, Status::Downloading);

    QList<Status> seen;
    bool spinnerShown = false;
    // The dialog is the connection's context, so the slot is dropped with the dialog. The spinner
    // is sampled at the moment of Installing because the state moves on before quit is observed.
    QObject::connect(&notice->controller(), &UpdateController::changed, dialog, [&] {
      seen << notice->controller().state().status;
      if (notice->controller().state().status == Status::Installing)
        spinnerShown = child<Spinner>(dialog, "updateInstallingSpinner")->isVisible() &&
                       child<QLabel>(dialog, "updateInstallingLabel")->text() == QStringLiteral("Installing…");
    });
    // In the dark round m_quits already holds the light round's quit, so the wait compares with
    // the count taken here.
    const int quitsBefore = m_quits;
    // Releasing the held bytes lets the download finish; the client then checks the signature,
    // replaces the program, launches it and asks to quit.
    m_feed.server().release(kPackagePath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_quits > quitsBefore; }, 10'000));
    EXPECT_TRUE(seen.contains(Status::Installing));
    EXPECT_TRUE(spinnerShown);
    // The program file now holds exactly the package bytes, which shows the install wrote it.
    EXPECT_EQ(m_feed.program(), package);
    EXPECT_EQ(m_launched.last(), m_feed.programPath());
    // The program quits from here; until it does, the dialog stays busy and open.
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_TRUE(install->isLoading());
    shoot(window.top, QStringLiteral("installing-") + scheme);

    // The next round starts from the old program again.
    QFile old(m_feed.programPath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old program");
  }
  // One quit per theme round.
  EXPECT_EQ(m_quits, 2);
}

TEST_F(UpdateDialogTest, DownloadOfUnknownSizeStandsAtFortyAndEscapeKeepsItOpen) {
  const QByteArray package(60'000, 'u');
  // false means no size is announced and 25,000 bytes are sent before the hold, so total stays
  // unknown.
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), package, QStringLiteral("good"), QStringLiteral("0.2.0 ") + currentUpdatePlatformKey(),
                             TinyHttpServer::Resource{{}, false, 25'000}));
  auto updater = client();
  Window window;
  auto* notice = new UpdateNotice(*updater, m_translator, window.frame);
  UpdateDialog* dialog = offered(window, *notice);
  ASSERT_NE(dialog, nullptr);

  QTest::mouseClick(child<kit::Button>(dialog, "updateInstallButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->controller().state().downloaded >= 25'000; }, 10'000));
  EXPECT_EQ(notice->controller().state().total, std::nullopt);
  // With no total the bar shows a fixed 40 instead of a fraction; 25,000 of 60,000 would be about
  // 42.
  EXPECT_EQ(child<QProgressBar>(dialog, "updateProgressBar")->value(), 40);
  EXPECT_EQ(child<QLabel>(dialog, "updateProgressLabel")->text(), QStringLiteral("Downloading update…"));

  // The focus stays inside the dialog although every button is off, so Escape reaches it.
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus == dialog->panel() || dialog->panel()->isAncestorOf(focus));
  // Two presses check that a second Escape doesn't close it either.
  for (int i = 0; i < 2; ++i) pressEscape(window.top);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_TRUE(dialog->isVisible());

  // Releasing the rest still ends in a normal install and one quit, so an unknown size doesn't
  // block installing.
  m_feed.server().release(kPackagePath);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, 10'000));
  EXPECT_EQ(m_feed.program(), package);
}

TEST_F(UpdateDialogTest, RefusedPackageShowsTheAlertAndRetryInstallsTheFixedOne) {
  const QByteArray package(40'000, 'a');
  // The signature is made over 40,000 'a' bytes.
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), package, QStringLiteral("good"), QStringLiteral("0.2.0 ") + currentUpdatePlatformKey()));
  // Same length but different bytes, so the download completes and only the signature check
  // refuses it.
  m_feed.server().put(kPackagePath, {QByteArray(40'000, 'b'), true, {}});  // does not match its signature
  auto updater = client();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Window window(dark);
    auto* notice = new UpdateNotice(*updater, m_translator, window.frame);
    UpdateDialog* dialog = offered(window, *notice);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(child<kit::Button>(dialog, "updateInstallButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->controller().state().status == Status::Error; }, 10'000));
    // Waits for reveal to be full again before judging what is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->reveal() >= 1.0; }, 2000));

    auto* alert = child<QWidget>(dialog, "updateErrorAlert");
    auto* retry = child<kit::Button>(dialog, "updateRetryButton");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "updateErrorLabel")->text(),
              QStringLiteral("The update couldn't be installed. Please try again."));
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(retry->leadingIcon().isNull());
    EXPECT_FALSE(child<kit::Button>(dialog, "updateInstallButton")->isVisible());
    EXPECT_TRUE(child<kit::Button>(dialog, "updateLaterButton")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "updateProgressSection")->isVisible());
    // A refused package leaves the program file as it was and nothing quits.
    EXPECT_EQ(m_feed.program(), QByteArray("old program"));
    EXPECT_EQ(m_quits, 0);
    shoot(window.top, QStringLiteral("error-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
    // The light round checks only the error view; the dark round goes on to retry.
    if (!dark) continue;

    // Serving the bytes that match the signature makes Retry download, verify and install
    // successfully.
    m_feed.server().put(kPackagePath, {package, true, {}});
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, 10'000));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(m_feed.program(), package);
  }
}

TEST_F(UpdateDialogTest, EveryWayOfClosingWorksWhenIdleAndTheOfferWaitsForTheNextStart) {
  // A one-byte package is enough because no case here ever installs.
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), "x", QStringLiteral("good"), QStringLiteral("0.2.0 ") + currentUpdatePlatformKey()));
  auto updater = client();
  struct Case {
    const char* name;
    std::function<void(Window&, UpdateDialog&)> close;
  };
  const Case cases[] = {
      {"later", [](Window&, UpdateDialog& d) { QTest::mouseClick(child<kit::Button>(&d, "updateLaterButton"), Qt::LeftButton); }},
      {"close button", [](Window&, UpdateDialog& d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }},
      {"escape", [](Window& w, UpdateDialog&) { pressEscape(w.top); }},
      {"click outside", [](Window&, UpdateDialog& d) { QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    auto* notice = new UpdateNotice(*updater, m_translator, window.frame);
    UpdateDialog* dialog = offered(window, *notice);
    ASSERT_NE(dialog, nullptr);
    // A click inside the panel is no click outside.
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, dialog->panel()->geometry().center());
    EXPECT_TRUE(dialog->isOpen());
    c.close(window, *dialog);
    // Closing animates, so the wait is for the dialog to become hidden rather than an immediate
    // check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000));
    EXPECT_FALSE(notice->controller().state().isOpen());
    // Showing the frame again asks nothing: one check per page.
    window.frame->hide();
    window.frame->show();
    // Gives a second check time to arrive if hiding and showing the frame started one.
    QTest::qWait(50);
    EXPECT_FALSE(dialog->isOpen());
  }
  EXPECT_EQ(m_quits, 0);
}

TEST_F(UpdateDialogTest, AnOpenDialogFollowsTheLanguage) {
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), "x", QStringLiteral("good"), QStringLiteral("0.2.0 ") + currentUpdatePlatformKey(),
                             TinyHttpServer::Resource{}, QStringLiteral("   \n- \n")));
  auto updater = client();
  Window window;
  auto* notice = new UpdateNotice(*updater, m_translator, window.frame);
  UpdateDialog* dialog = offered(window, *notice);
  ASSERT_NE(dialog, nullptr);
  // Notes with nothing but blanks and list marks leave out the whole section.
  EXPECT_FALSE(child<QWidget>(dialog, "updateNotesSection")->isVisible());

  // The expectations follow right after setLanguage with no event processing, so the open dialog
  // must retranslate synchronously.
  m_translator.setLanguage(QStringLiteral("es"));
  EXPECT_EQ(dialog->title(), QStringLiteral("Actualización disponible"));
  EXPECT_EQ(child<QLabel>(dialog, "updateAvailableLabel")->text(),
            QStringLiteral("La versión 0.2.0 está lista para instalar"));
  EXPECT_EQ(child<kit::Button>(dialog, "updateLaterButton")->text(), QStringLiteral("Más tarde"));
  // Switching back checks the reverse direction too.
  m_translator.setLanguage(QStringLiteral("en"));
  EXPECT_EQ(child<kit::Button>(dialog, "updateInstallButton")->text(), QStringLiteral("Install and restart"));
}

TEST_F(UpdateDialogTest, NothingIsShownWhenTheAnswerComesTooLateOrOffersNothing) {
  auto updater = client();
  struct Case {
    const char* name;
    const char* version;
    bool signOut;     // "still wanted" turns false before the answer
    bool closeFrame;  // the frame goes away before the answer
    const char* feed; // replaces the manifest when set
  };
  const Case cases[] = {
      {"signed out before the answer", "0.2.0", true, false, nullptr},
      {"frame closed before the answer", "0.2.0", false, true, nullptr},
      {"same version", "0.1.3", false, false, nullptr},
      {"broken feed", "0.2.0", false, false, "{\"version\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case publishes its own manifest; 0.1.3 equals the version the dialogs report as
    // current, so that case offers nothing.
    ASSERT_TRUE(m_feed.publish(QString::fromLatin1(c.version), "x", QStringLiteral("good"), QString::fromLatin1(c.version) + u' ' + currentUpdatePlatformKey()));
    // Replaces the manifest with JSON cut off after its first key.
    if (c.feed) m_feed.server().put(kFeedPath, {QByteArray(c.feed), true, {}});
    // Holding from byte 0 keeps the check pending so the case can change sign-in or the frame
    // before any answer arrives.
    m_feed.server().holdAfter(kFeedPath, 0);
    bool signedIn = true;
    Window window;
    // QPointer turns null when the notice is deleted along with its frame. The last argument is
    // asked whether the offer is still wanted.
    QPointer<UpdateNotice> notice = new UpdateNotice(*updater, m_translator, window.frame, [&] { return signedIn; });
    window.show();
    // One held request means the check has reached the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_feed.server().heldCount(kFeedPath) == 1; }, 10'000));
    if (c.signOut) signedIn = false;
    // Deleting the frame deletes the notice, its child, while the request is still in flight.
    if (c.closeFrame) delete window.frame;

    // The spy waits for the reply itself; processEvents then lets any handlers queued by that
    // reply run before the checks.
    QSignalSpy answered(&m_network, &QNetworkAccessManager::finished);
    m_feed.server().release(kFeedPath);
    ASSERT_TRUE(answered.wait(10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.top.findChild<UpdateDialog*>(), nullptr);
    EXPECT_EQ(notice.isNull(), c.closeFrame);
    if (notice) {
      EXPECT_FALSE(notice->controller().state().isOpen());
    }
  }
}

// A copy the package manager installed: the dialog says how to update with the system's
// tools, offers only "Later", and nothing is downloaded.
TEST_F(UpdateDialogTest, PackageInstallSaysHowToUpdateAndOffersOnlyLater) {
  // The signed comment here carries no platform key.
  ASSERT_TRUE(m_feed.publish(QStringLiteral("0.2.0"), "x", QStringLiteral("good"), QStringLiteral("0.2.0")));
  // Any download attempt would be parked and counted, so the final heldCount of 0 proves nothing
  // was fetched.
  m_feed.server().holdAfter(kPackagePath, 0);
  UpdaterSettings settings = m_feed.settings();
  settings.installKind = InstallKind::Package;
  // No launcher or quit hook is set, since this kind of install never launches or quits.
  UpdateClient updater(m_network, settings);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Window window(dark);
    auto* notice = new UpdateNotice(updater, m_translator, window.frame);
    UpdateDialog* dialog = offered(window, *notice);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "updateAvailableLabel")->text(), QStringLiteral("Version 0.2.0 is available"));
    EXPECT_EQ(child<QLabel>(dialog, "updateCurrentVersionLabel")->text(), QStringLiteral("You're currently on 0.1.3"));
    EXPECT_TRUE(child<QWidget>(dialog, "updatePackageNote")->isVisible());
    EXPECT_TRUE(child<QLabel>(dialog, "updatePackageLabel")->text().contains(QStringLiteral("package manager")));
    EXPECT_FALSE(child<QLabel>(dialog, "updatePackageIconLabel")->pixmap().isNull());
    EXPECT_TRUE(child<QWidget>(dialog, "updateNotesSection")->isVisible());
    auto* later = child<kit::Button>(dialog, "updateLaterButton");
    EXPECT_FALSE(child<kit::Button>(dialog, "updateInstallButton")->isVisible());
    EXPECT_FALSE(child<kit::Button>(dialog, "updateRetryButton")->isVisible());
    EXPECT_TRUE(later->isVisible());
    // With Install and Retry hidden, Later is the primary button and takes the focus.
    EXPECT_EQ(later->variant(), kit::Button::Variant::Primary);
    EXPECT_EQ(QApplication::focusWidget(), later);
    shoot(window.top, QStringLiteral("package-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));

    m_translator.setLanguage(QStringLiteral("es"));
    EXPECT_EQ(child<QLabel>(dialog, "updateAvailableLabel")->text(), QStringLiteral("La versión 0.2.0 está disponible"));
    EXPECT_TRUE(child<QLabel>(dialog, "updatePackageLabel")->text().contains(QStringLiteral("gestor de paquetes")));
    m_translator.setLanguage(QStringLiteral("en"));

    QTest::mouseClick(later, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isOpen(); }, 5000));
    EXPECT_FALSE(notice->controller().state().isOpen());
  }
  EXPECT_EQ(m_feed.server().heldCount(kPackagePath), 0);
  EXPECT_EQ(m_feed.program(), QByteArray("old program"));
  EXPECT_EQ(m_quits, 0);
}

}  // namespace

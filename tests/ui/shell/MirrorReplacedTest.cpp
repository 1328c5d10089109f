// A mirror found damaged at start is replaced; the main window says so once: what happened,
// where the unsent changes went, and that a fresh copy is being synced.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/DamagedMirrorFile.h"
#include "support/ui/ShellFixture.h"
#include "i18n/Translator.h"
#include "kit/Modal.h"
#include "lib/db/LocalDatabase.h"
#include "shell/ShellWindow.h"

using namespace novaro;

namespace {

// Looks the notice up by object name on every call instead of keeping a pointer, because closing
// the modal deletes it; a null result is how the test tells that no notice is shown in that
// window.
kit::Modal* notice(const QWidget& window) {
  return window.findChild<kit::Modal*>(QStringLiteral("mirrorReplacedModal"));
}

TEST(MirrorReplaced, TheMainWindowTellsOnceWhereTheUnsentChangesWent) {
  // Runs the whole scenario twice, each pass on a fresh context and folder: with an unsent row the
  // damaged mirror yields an export file and a folder button, and without one the notice shows the
  // nothing-pending label instead.
  for (const bool withPendingRow : {true, false}) {
    SCOPED_TRACE(withPendingRow ? "unsent changes" : "nothing unsent");
    test::ShellContext s;
    shell::AppContext& ctx = *s.ctx;
    // The damaged file is written under the name the database opens, before anything opens it.
    test::writeDamagedMirror(s.folder.filePath(QStringLiteral("corvia.db")), withPendingRow);
    // A fatal assertion inside the helper only returns from the helper, so the test stops here
    // rather than going on with no damaged file.
    if (HasFatalFailure()) return;
    // Spanish is chosen so the export sentence can be checked as translated rather than left in
    // English.
    ctx.translator().setLanguage(QStringLiteral("es"));

    {
      // The braces make this window end before the second one is built, so the second window
      // cannot be reusing this window's notice.
      shell::ShellWindow window(ctx, shell::ShellWindow::mainWindowOptions());
      window.show();
      // The mirror is opened (and found damaged) after the window exists, as at a session start.
      ASSERT_TRUE(ctx.database().initializeDatabase());
      ASSERT_TRUE(ctx.database().damagedMirror().has_value());
      ASSERT_TRUE(QTest::qWaitFor([&] { return notice(window) != nullptr && notice(window)->isOpen(); }, 3000));
      kit::Modal* modal = notice(window);
      EXPECT_EQ(modal->title(), ctx.translator().t(QStringLiteral("coachDesktop.mirror.replacedTitle")));
      const auto* body = modal->findChild<QLabel*>(QStringLiteral("mirrorReplacedLabel"));
      ASSERT_NE(body, nullptr);
      EXPECT_EQ(body->text(), ctx.translator().t(QStringLiteral("coachDesktop.mirror.replacedBody")));
      // The path comes from the database's report of the damaged mirror; it is empty when nothing
      // was unsent.
      const QString exportFile = ctx.database().damagedMirror()->exportFile;
      const auto* exported = modal->findChild<QLabel*>(QStringLiteral("mirrorExportLabel"));
      auto* folderButton = modal->findChild<QPushButton*>(QStringLiteral("showExportInFolderButton"));
      if (withPendingRow) {
        ASSERT_FALSE(exportFile.isEmpty());
        ASSERT_NE(exported, nullptr);
        EXPECT_TRUE(exported->text().contains(exportFile)) << exported->text().toStdString();
        EXPECT_TRUE(exported->text().startsWith(QStringLiteral("Los cambios"))) << "in the user's language";
        ASSERT_NE(folderButton, nullptr);
        QTest::mouseClick(folderButton, Qt::LeftButton);
        // The button opens the folder that holds the export, not the export file itself.
        ASSERT_EQ(s.opened.size(), 1);
        EXPECT_EQ(s.opened.front(), QUrl::fromLocalFile(s.folder.path()));
      } else {
        EXPECT_TRUE(exportFile.isEmpty());
        EXPECT_EQ(exported, nullptr);
        EXPECT_EQ(folderButton, nullptr);
        EXPECT_NE(modal->findChild<QLabel*>(QStringLiteral("mirrorNothingPendingLabel")), nullptr);
      }
      // Closing is checked by waiting for the modal to disappear from the window's children.
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("mirrorReplacedCloseButton")), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return notice(window) == nullptr; }, 3000));
    }

    // Said once: another main window of the same start does not repeat it.
    shell::ShellWindow again(ctx, shell::ShellWindow::mainWindowOptions());
    // A second main window on the same context must not repeat the notice, so the once-only state
    // lives in the context, not in a window.
    again.show();
    // The short wait gives a queued notice a turn to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_EQ(notice(again), nullptr);
  }
}

TEST(MirrorReplaced, AnIntactMirrorSaysNothing) {
  test::ShellContext s;
  shell::ShellWindow window(*s.ctx, shell::ShellWindow::mainWindowOptions());
  window.show();
  // With no damaged file written, opening the database reports nothing damaged and no notice is
  // raised.
  ASSERT_TRUE(s.ctx->database().initializeDatabase());
  QTest::qWait(50);
  EXPECT_EQ(notice(window), nullptr);
}

}  // namespace

// Which copies the updater may replace in place, and how the program's own desktop entry
// makes way for the one a package installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/app_identity.h"
#include "shell/deep_link_registration.h"
#include "shell/install_kind.h"

using namespace novaro::shell;

namespace {

// A path under /usr is Package even when its folder is writable, unless it is under /usr/local. An
// unwritable folder makes any other path Package too, and a writable folder outside /usr gives
// Portable. The prefix is matched on whole path components, so /usrlocal and /usr itself are
// Portable. An empty path is Portable even when unwritable.
TEST(InstallKind, PackageManagerTreeOrUnwritableFolderIsAPackageInstall) {
  struct Case {
    const char* path;
    bool writable;
    InstallKind kind;
  };
  const Case cases[] = {
      {"/usr/bin/novaro-coach", false, InstallKind::Package},
      // Root may write there, but the file still belongs to the package manager.
      {"/usr/bin/novaro-coach", true, InstallKind::Package},
      {"/usr/lib/novaro/novaro-coach", true, InstallKind::Package},
      {"/usr/local/bin/novaro-coach", true, InstallKind::Portable},
      {"/usr/local/bin/novaro-coach", false, InstallKind::Package},
      {"/home/ana/Apps/novaro-coach", true, InstallKind::Portable},
      {"/home/ana/Apps/Novaro_Coach.AppImage", true, InstallKind::Portable},
      {"/opt/novaro/novaro-coach", false, InstallKind::Package},
      {"/usrlocal/novaro-coach", true, InstallKind::Portable},
      {"/usr", true, InstallKind::Portable},
      {"", false, InstallKind::Portable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installKindFor(InstallFacts{QString::fromUtf8(c.path), c.writable}), c.kind)
        << c.path << (c.writable ? " writable" : " read-only");
  }
}

// installKindOf gathers the facts from the real file. A fresh file in a temporary folder is
// Portable, while a symbolic link to /usr/bin/env is judged by its target, so links are resolved
// before the path rules apply.
TEST(InstallKind, FollowsLinksToTheRealProgramFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString program = folder.filePath(QStringLiteral("novaro-coach"));
  QFile file(program);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(installKindOf(program), InstallKind::Portable);
  // A link in a folder of ours to a program the package manager owns is that program.
  const QString link = folder.filePath(QStringLiteral("coach-link"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/env"), link));
  EXPECT_EQ(installKindOf(link), InstallKind::Package);
}

// A package-style entry: its Exec has no "--" marker and it has no NoDisplay key, so it never
// matches what desktopEntryText writes.
const QString kInstalledEntry = QStringLiteral(
    "[Desktop Entry]\nType=Application\nName=Novaro Coach\nExec=novaro-coach %u\n"
    "MimeType=x-scheme-handler/") + kDeepLinkScheme + QStringLiteral(";\n");

// The result is true only for a Package install with an entry present whose [Desktop Entry] group
// lists the scheme's handler in MimeType. A portable copy, a missing entry, another scheme or the
// key in another group all give false. Blanks around '=' and around list items are tolerated.
TEST(InstalledEntry, ServesOnlyAPackageInstallWhoseEntryListsTheScheme) {
  const QString otherScheme = QStringLiteral("[Desktop Entry]\nMimeType=x-scheme-handler/other;\n");
  const QString otherGroup =
      QStringLiteral("[Desktop Action x]\nMimeType=x-scheme-handler/") + kDeepLinkScheme + u'\n';
  EXPECT_TRUE(installedEntryServes(InstallKind::Package, kInstalledEntry, kDeepLinkScheme));
  EXPECT_FALSE(installedEntryServes(InstallKind::Portable, kInstalledEntry, kDeepLinkScheme));
  EXPECT_FALSE(installedEntryServes(InstallKind::Package, std::nullopt, kDeepLinkScheme));
  EXPECT_FALSE(installedEntryServes(InstallKind::Package, otherScheme, kDeepLinkScheme));
  EXPECT_FALSE(installedEntryServes(InstallKind::Package, otherGroup, kDeepLinkScheme));
  EXPECT_TRUE(installedEntryServes(InstallKind::Package,
                                   QStringLiteral("[Desktop Entry]\nMimeType = text/plain; x-scheme-handler/") +
                                       kDeepLinkScheme + QStringLiteral(" ;\n"),
                                   kDeepLinkScheme));
}

// Text written by desktopEntryText counts as ours for any program path, including one with blanks.
// A changed value, an added key, the package-style entry or empty text all count as the user's.
TEST(InstalledEntry, OnlyEntriesWeWroteCountAsOurs) {
  EXPECT_TRUE(isOwnUserEntry(desktopEntryText(QStringLiteral("/home/ana/old copy/novaro-coach"), kDeepLinkScheme),
                             kDeepLinkScheme));
  EXPECT_TRUE(isOwnUserEntry(desktopEntryText(QStringLiteral("/opt/app"), kDeepLinkScheme), kDeepLinkScheme));
  // The user's own edits make it theirs.
  QString edited = desktopEntryText(QStringLiteral("/opt/app"), kDeepLinkScheme);
  edited.replace(QStringLiteral("NoDisplay=true"), QStringLiteral("NoDisplay=false"));
  EXPECT_FALSE(isOwnUserEntry(edited, kDeepLinkScheme));
  EXPECT_FALSE(isOwnUserEntry(desktopEntryText(QStringLiteral("/opt/app"), kDeepLinkScheme) + QStringLiteral("Icon=x\n"),
                              kDeepLinkScheme));
  EXPECT_FALSE(isOwnUserEntry(kInstalledEntry, kDeepLinkScheme));
  EXPECT_FALSE(isOwnUserEntry(QString(), kDeepLinkScheme));
}

// Each test gets a user folder, where registration writes, and a system folder that is searched
// for an installed entry. Both folders are removed when the object goes.
struct Folders {
  QTemporaryDir user;
  QTemporaryDir system;
  QString userEntry() const { return QDir(user.path()).filePath(desktopEntryFileName()); }
  void install(const QString& text) const {
    QFile file(QDir(system.path()).filePath(desktopEntryFileName()));
    // A failed ASSERT_TRUE here only returns from this helper, so the calling test keeps running.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  void writeUserEntry(const QString& text) const {
    QFile file(userEntry());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString readUserEntry() const {
    QFile file(userEntry());
    // A missing file reads as empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

TEST(InstalledEntry, PackageInstallWritesNoUserEntryAndRemovesOnlyAStaleOneOfOurs) {
  const QString packaged = QStringLiteral("/usr/bin/novaro-coach");
  Folders f;
  f.install(kInstalledEntry);
  const QStringList system{f.system.path()};
  // With an installed entry that lists the scheme, a packaged program succeeds without writing a
  // user entry.
  EXPECT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, packaged, f.user.path(), system).has_value());
  EXPECT_FALSE(QFile::exists(f.userEntry()));

  // An earlier portable copy's entry would hide the installed one: it goes.
  f.writeUserEntry(desktopEntryText(QStringLiteral("/home/ana/old/novaro-coach"), kDeepLinkScheme));
  EXPECT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, packaged, f.user.path(), system).has_value());
  // The stale entry matches what desktopEntryText writes, so isOwnUserEntry accepts it and
  // registration deletes it.
  EXPECT_FALSE(QFile::exists(f.userEntry()));

  // One the user wrote stays as it is.
  const QString own = QStringLiteral("[Desktop Entry]\nType=Application\nName=My coach\nExec=novaro-coach --x %u\n");
  f.writeUserEntry(own);
  // This entry fails isOwnUserEntry, so registration still succeeds but leaves the file byte for
  // byte as it was.
  EXPECT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, packaged, f.user.path(), system).has_value());
  EXPECT_EQ(f.readUserEntry(), own);
}

TEST(InstalledEntry, PortableCopyOrMissingInstalledEntryWritesTheUserEntry) {
  Folders f;
  f.install(kInstalledEntry);
  const QString portable = QDir(f.user.path()).filePath(QStringLiteral("novaro-coach"));
  // A portable path writes its own entry even though an installed entry for the scheme exists.
  EXPECT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, portable, f.user.path(), QStringList{f.system.path()}).has_value());
  EXPECT_EQ(f.readUserEntry(), desktopEntryText(portable, kDeepLinkScheme));

  Folders g;
  const QString packaged = QStringLiteral("/usr/bin/novaro-coach");
  // With no installed entry in the system folders, a packaged path also writes the user entry, so
  // the scheme still gets a handler.
  EXPECT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, packaged, g.user.path(), QStringList{g.system.path()}).has_value());
  EXPECT_EQ(g.readUserEntry(), desktopEntryText(packaged, kDeepLinkScheme));
}

}  // namespace

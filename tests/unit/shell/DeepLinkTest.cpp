// Deep links: which launch arguments carry one, the desktop entry that registers the scheme,
// and the hand-over message between two launches.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lib/util/Errors.h"
#include "shell/SingleInstance.h"
#include "shell/app_identity.h"
#include "shell/deep_link_registration.h"
#include "shell/second_launch.h"

using namespace novaro::shell;

namespace {

// The table checks that deepLinkFromArguments forwards only when exactly one argument follows the
// program name and that argument is a URL of the given scheme. The second case upper-cases the
// scheme and path but keeps the query, and it is still accepted, so the scheme is matched without
// regard to case.
TEST(DeepLinkFromArguments, OnlyALoneUrlOfOurScheme) {
  const QString link = kDeepLinkScheme + QStringLiteral("://auth/callback?code=abc");
  struct Case {
    QStringList args;
    bool forwarded;
  };
  // The program name at index 0 may be a full path or a bare name. A trailing extra argument,
  // another scheme, an option word or plain text each yield no link.
  const Case cases[] = {
      {{QStringLiteral("/usr/bin/novaro-coach"), link}, true},
      {{QStringLiteral("novaro-coach"), link.toUpper().replace(QStringLiteral("?CODE=ABC"), QStringLiteral("?code=abc"))}, true},
      {{QStringLiteral("novaro-coach")}, false},
      {{QStringLiteral("novaro-coach"), link, QStringLiteral("extra")}, false},
      {{QStringLiteral("novaro-coach"), QStringLiteral("https://example.org/")}, false},
      {{QStringLiteral("novaro-coach"), QStringLiteral("--data-dir")}, false},
      {{QStringLiteral("novaro-coach"), QStringLiteral("not a url at all")}, false},
  };
  for (const Case& c : cases) {
    const auto found = deepLinkFromArguments(c.args, {kDeepLinkScheme});
    // The cases carry no labels, so the joined arguments are what identify a failing case in the
    // output.
    EXPECT_EQ(found.has_value(), c.forwarded) << c.args.join(u' ').toStdString();
    if (found) {
      // Argument 1 is the lone argument in every forwarded case. Comparing against it shows the
      // link comes back as the exact text given: the upper-cased case stays upper-cased rather
      // than being normalized.
      EXPECT_EQ(*found, c.args.at(1));
    }
  }
}

// The operating system starts the program with the link after "--"; a link whose text holds
// quotes and option-like words must never turn into options such as --data-dir.
TEST(LaunchArguments, ALinkNeverBecomesAnOption) {
  const QString exe = QStringLiteral("novaro-coach");
  const QString link = kDeepLinkScheme + QStringLiteral("://auth/callback?code=abc");
  // quoted holds raw quote and blank characters inside one argument, as if the link tried to close
  // the registered quotes around %1. encoded is the same text percent-encoded, which is still a
  // valid link.
  const QString quoted = kDeepLinkScheme + QStringLiteral("://auth/callback?code=a\" --data-dir \"/tmp/evil");
  const QString encoded = kDeepLinkScheme + QStringLiteral("://auth/callback?code=a%22%20--data-dir%20%22/tmp/evil");
  const QString evil = QStringLiteral("/tmp/evil");
  const QString dataDir = QStringLiteral("--data-dir");
  const QString dashes = QStringLiteral("--");
  struct Case {
    const char* label;
    QStringList args;
    QStringList options;
    std::optional<QString> link;
  };
  // Each case gives the raw arguments, the options the program may read and the expected link.
  // Options shrink to the program name whenever an argument follows "--" or an argument of the
  // scheme appears anywhere, even one that is refused. Only a launch with neither keeps its
  // options, and so does a marker with nothing after it, which keeps what came before it.
  const Case cases[] = {
      {"registered form", {exe, dashes, link}, {exe}, link},
      // Raw quotes and blanks make no valid link: refused, and still no option read.
      {"link with raw quotes in one argument", {exe, dashes, quoted}, {exe}, std::nullopt},
      {"link with encoded quotes", {exe, dashes, encoded}, {exe}, encoded},
      // How a command line splits a link that closed its own quotes.
      {"split link after the marker",
       {exe, dashes, kDeepLinkScheme + QStringLiteral("://auth/callback?code=a"), dataDir, evil}, {exe}, std::nullopt},
      {"split link under an old registration",
       {exe, kDeepLinkScheme + QStringLiteral("://auth/callback?code=a"), dataDir, evil}, {exe}, std::nullopt},
      {"options before a link are not read", {exe, dataDir, evil, dashes, link}, {exe}, link},
      {"option-like text after the marker", {exe, dashes, QStringLiteral("--screenshot=/tmp/x.png")}, {exe}, std::nullopt},
      {"old registration with a lone link", {exe, link}, {exe}, link},
      {"a link given as an option's value", {exe, QStringLiteral("--backend-url"), link}, {exe}, std::nullopt},
      {"development launch", {exe, dataDir, evil, QStringLiteral("--screenshot"), QStringLiteral("x.png")},
       {exe, dataDir, evil, QStringLiteral("--screenshot"), QStringLiteral("x.png")}, std::nullopt},
      {"a bare marker ends the options", {exe, dataDir, evil, dashes}, {exe, dataDir, evil}, std::nullopt},
  };
  // Both splitLaunchArguments and deepLinkFromArguments run on every case, so the two entry points
  // must agree on which link is forwarded.
  for (const Case& c : cases) {
    const LaunchArguments launch = splitLaunchArguments(c.args, {kDeepLinkScheme});
    EXPECT_EQ(launch.optionArguments, c.options) << c.label;
    EXPECT_EQ(launch.deepLink, c.link) << c.label;
    EXPECT_EQ(deepLinkFromArguments(c.args, {kDeepLinkScheme}), c.link) << c.label;
  }
  // The Windows open command quotes the program path and puts "--" before the quoted %1, the same
  // registered form as the first case, so a link can only arrive after the marker.
  EXPECT_EQ(windowsOpenCommand(QStringLiteral("C:\\Apps\\novaro-coach.exe")),
            QStringLiteral("\"C:\\Apps\\novaro-coach.exe\" -- \"%1\""));
}

// The entry is compared as exact text. Exec passes "--" before %u, NoDisplay keeps it out of
// menus, and MimeType lists the x-scheme-handler type for the scheme.
TEST(DesktopEntry, NamesTheSchemeAndQuotesTheProgram) {
  const QString text = desktopEntryText(QStringLiteral("/opt/novaro/novaro-coach"), kDeepLinkScheme);
  EXPECT_EQ(text, QStringLiteral("[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Novaro Coach\n"
                                 "Exec=/opt/novaro/novaro-coach -- %u\n"
                                 "Terminal=false\n"
                                 "NoDisplay=true\n"
                                 "MimeType=x-scheme-handler/com.quillworks.novaro.coach.desktop;\n"));
}

// Expected outputs are C string literals, so each doubled backslash stands for one backslash. A
// plain path stays bare, while a blank or a special character forces double quotes. Inside quotes,
// a quote, dollar sign or backquote gets two backslashes, and a backslash becomes four, because
// the entry's own string rules escape the escaping once more. A percent sign is doubled even
// without quotes, since % starts a field code.
TEST(DesktopEntry, ExecArgumentsFollowTheQuotingRules) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/opt/app", "/opt/app"},
      {"/home/ana/My Apps/app", "\"/home/ana/My Apps/app\""},
      {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
      {"/tmp/$HOME/`x`", "\"/tmp/\\\\$HOME/\\\\`x\\\\`\""},
      {"/tmp/100%", "/tmp/100%%"},
      {"/tmp/a\\b", "\"/tmp/a\\\\\\\\b\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quoteExecArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A newline in the path would start another key, such as a second Exec line. desktopEntryText
// throws novaro::Error on it, while registerDeepLinkScheme returns the error instead and leaves no
// entry file behind.
TEST(DesktopEntry, RefusesAPathThatWouldAddLines) {
  EXPECT_THROW(desktopEntryText(QStringLiteral("/tmp/x\nExec=evil"), kDeepLinkScheme), novaro::Error);
  QTemporaryDir folder;
  const auto error = registerDeepLinkScheme(kDeepLinkScheme, QStringLiteral("/tmp/x\nExec=evil"), folder.path());
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(QFile::exists(folder.filePath(desktopEntryFileName())));
}

// Success is an empty optional, and the file named by desktopEntryFileName then holds exactly
// desktopEntryText's output for the same path.
TEST(DesktopEntry, RegistrationWritesTheEntryFile) {
  QTemporaryDir folder;
  ASSERT_FALSE(registerDeepLinkScheme(kDeepLinkScheme, QStringLiteral("/opt/app"), folder.path()).has_value());
  QFile file(folder.filePath(desktopEntryFileName()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), desktopEntryText(QStringLiteral("/opt/app"), kDeepLinkScheme));
  // Unwritable folder: an error to report, not a crash.
  const auto error = registerDeepLinkScheme(kDeepLinkScheme, QStringLiteral("/opt/app"), QStringLiteral("/proc/none"));
  EXPECT_TRUE(error.has_value());
}

// mimeAppsNamesDefault is true only when the scheme's key sits under [Default Applications] with
// this program's entry first in its list. Blanks around the key and the '=' and a trailing list
// are tolerated. A later position, another group, another scheme's key or empty text all give
// false.
TEST(DesktopEntry, MimeAppsListNamesUsOnlyFirstUnderTheDefaults) {
  const QString entry = desktopEntryFileName();
  const QString key = QStringLiteral("x-scheme-handler/") + kDeepLinkScheme;
  const struct {
    QString text;
    bool named;
  } cases[] = {
      {QStringLiteral("[Default Applications]\n") + key + u'=' + entry + u'\n', true},
      {QStringLiteral("[Default Applications]\ntext/html=a.desktop\n ") + key + QStringLiteral(" = ") + entry +
           QStringLiteral(";other.desktop;\n"),
       true},
      {QStringLiteral("[Default Applications]\n") + key + QStringLiteral("=other.desktop;") + entry + u'\n', false},
      {QStringLiteral("[Added Associations]\n") + key + u'=' + entry + u'\n', false},
      {QStringLiteral("[Default Applications]\nx-scheme-handler/other=") + entry + u'\n', false},
      {QString(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeAppsNamesDefault(c.text, kDeepLinkScheme), c.named) << c.text.toStdString();
}

// encode packs the arguments and the working folder into one message for decode, and a quote
// inside an argument must survive the round trip.
TEST(HandOverMessage, RoundTripsAndRefusesMalformedInput) {
  const QStringList args{QStringLiteral("novaro-coach"), QStringLiteral("x://y?z=\"1\"")};
  QStringList decodedArgs;
  QString decodedCwd;
  ASSERT_TRUE(SingleInstance::decode(SingleInstance::encode(args, QStringLiteral("/home/ana")), decodedArgs, decodedCwd));
  EXPECT_EQ(decodedArgs, args);
  EXPECT_EQ(decodedCwd, QStringLiteral("/home/ana"));
  // decode returns false for empty input, a top-level array, args that is not an array, a
  // non-string item, or a missing cwd.
  for (const char* bad : {"", "[]", "{\"args\":\"x\",\"cwd\":\"/\"}", "{\"args\":[1],\"cwd\":\"/\"}", "{\"args\":[]}"})
    EXPECT_FALSE(SingleInstance::decode(QByteArray(bad), decodedArgs, decodedCwd)) << bad;
}

}  // namespace

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <sys/stat.h>

namespace {

// Without a runtime folder the socket must not land in the shared temporary folder, where
// another local user could take its name first and receive this user's sign-in links.
TEST(SingleInstanceSocket, WithoutARuntimeFolderItLivesInAUserOnlyFolder) {
  // Test mode makes QStandardPaths return test locations, so the writable location compared below
  // is not the user's real data folder.
  QStandardPaths::setTestModeEnabled(true);
  // With an empty name and no runtime folder, socketNameFor falls back to a folder under
  // AppLocalDataLocation.
  const QString name = SingleInstance::socketNameFor(QString(), QString());
  EXPECT_FALSE(name.startsWith(QDir::tempPath() + u'/')) << name.toStdString();
  EXPECT_TRUE(name.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + u'/'))
      << name.toStdString();

  QTemporaryDir folder;
  const QString runtime = folder.filePath(QStringLiteral("run"));
  // Given a runtime folder, the socket is placed directly in it, even before the folder exists.
  const QString socket = SingleInstance::socketNameFor(QString(), runtime);
  EXPECT_EQ(QFileInfo(socket).absolutePath(), runtime);
  ASSERT_TRUE(QDir().mkpath(runtime));
  // The folder is given mode 0705, which lets others list and enter it, so the check below shows
  // that start narrows it.
  ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther));
  SingleInstance instance(socket);
  // Nothing listens on the socket yet, so this instance becomes Primary.
  ASSERT_EQ(instance.start({QStringLiteral("novaro-coach")}, QDir::currentPath(), 200), SingleInstance::Role::Primary);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(runtime).constData(), &info), 0);
  // After start, the folder's permission bits are exactly 0700, taking back the rights granted to
  // others above.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}


// A running instance that is still building its window (its event loop not yet turning) is
// alive: a second launch waits for its answer and never takes the socket from it.
TEST(SingleInstanceSocket, ABusyRunningInstanceKeepsItsSocket) {
  QTemporaryDir folder;
  const QString socket = folder.filePath(QStringLiteral("instance.sock"));
  // The server listens but never accepts or runs an event loop, like an instance still building
  // its window.
  QLocalServer busy;
  ASSERT_TRUE(busy.listen(socket));

  SingleInstance second(socket);
  // The second launch connects but gets no answer within its wait, so start throws rather than
  // returning Primary and taking over the socket.
  EXPECT_THROW(second.start({QStringLiteral("novaro-coach")}, QDir::currentPath(), 200, 300), novaro::Error);
  // A pending connection at the busy server proves the second launch reached it and did not remove
  // or replace the socket.
  ASSERT_TRUE(busy.waitForNewConnection(0)) << "the busy instance lost its socket";
  QLocalSocket probe;
  // A fresh client must still reach the same server through the socket name.
  probe.connectToServer(socket);
  EXPECT_TRUE(probe.waitForConnected(1000)) << "the socket no longer reaches the running instance";
}

TEST(SingleInstanceSocket, ASecondLaunchWaitsForAnInstanceThatAnswersLate) {
  QTemporaryDir folder;
  const QString socket = folder.filePath(QStringLiteral("instance.sock"));
  QThread running;
  // The primary belongs to the worker thread once moved, so it is deleted only after that thread
  // has stopped.
  auto* primary = new SingleInstance(socket);
  ASSERT_EQ(primary->start({QStringLiteral("novaro-coach")}, QDir::currentPath(), 200), SingleInstance::Role::Primary);
  QStringList received;
  // DirectConnection writes received on the primary's thread as the signal fires, and thread wait
  // below orders that write before the final check.
  QObject::connect(primary, &SingleInstance::secondLaunch, primary,
                   [&received](const QStringList& args, const QString&) { received = args; },
                   Qt::DirectConnection);
  primary->moveToThread(&running);
  // Its loop starts only after the second launch has been waiting a while.
  QObject::connect(&running, &QThread::started, [] { QThread::msleep(600); });
  // The thread sleeps in its started handler before its event loop turns, so the primary cannot
  // answer during that time.
  running.start();

  SingleInstance second(socket);
  // The second launch's last limit is far above the delay, so it gets its answer late and returns
  // Secondary instead of throwing as it did with the busy server.
  EXPECT_EQ(second.start({QStringLiteral("novaro-coach"), QStringLiteral("x")}, QDir::currentPath(), 200, 10000),
            SingleInstance::Role::Secondary);
  running.quit();
  running.wait();
  delete primary;
  // The primary received the second launch's full argument list, program name included.
  EXPECT_EQ(received, (QStringList{QStringLiteral("novaro-coach"), QStringLiteral("x")}));
}

}  // namespace

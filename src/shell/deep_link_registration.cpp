/*
 * Registers this program as the handler of a link scheme. On Windows it writes per-user URL
 * protocol keys. Elsewhere it writes a freedesktop .desktop entry into the user's applications
 * folder, unless a package-installed entry already lists the scheme; in that case it only removes
 * an entry of its own that would hide the installed one. isOwnUserEntry recognises exactly the
 * shape that desktopEntryText writes, so the two must change together.
 */
#include "shell/deep_link_registration.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include "lib/util/Errors.h"
#include "shell/app_identity.h"

namespace novaro::shell {

// Example: "/a b/$x" contains a space, so it is quoted and "$" is escaped. The final pass then
// doubles the backslash, giving "/a b/\\$x" inside quotes. "%" is doubled even when no quotes are
// needed: "50%" becomes "50%%".
QString quoteExecArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool needsQuotes = argument.isEmpty();
  for (const QChar c : argument) needsQuotes = needsQuotes || reserved.contains(c);
  QString quoted;
  for (const QChar c : argument) {
    if (c == u'%') {
      quoted += QStringLiteral("%%");
    } else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
      quoted += u'\\';
      quoted += c;
    } else {
      quoted += c;
    }
  }
  if (needsQuotes) quoted = u'"' + quoted + u'"';
  // The value is also a desktop-entry string, whose own escape is the backslash.
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  return quoted;
}

bool mimeAppsNamesDefault(const QString& mimeAppsText, const QString& scheme) {
  const QString key = QStringLiteral("x-scheme-handler/") + scheme;
  bool inDefaults = false;
  // Only the [Default Applications] group counts, and the first matching key decides.
  // "x-scheme-handler/S=other.desktop;ours.desktop;" gives false, because only the first listed
  // entry is compared.
  for (const QStringView line : QStringView(mimeAppsText).split(u'\n')) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.startsWith(u'[')) {
      inDefaults = trimmed == u"[Default Applications]";
      continue;
    }
    if (!inDefaults) continue;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals < 0 || trimmed.left(equals).trimmed() != key) continue;
    const QStringView first = trimmed.mid(equals + 1).split(u';').value(0).trimmed();
    return first == desktopEntryFileName();
  }
  return false;
}

bool installedEntryServes(InstallKind kind, const std::optional<QString>& installedEntryText, const QString& scheme) {
  // A portable copy always gets false and so writes its own entry.
  if (kind != InstallKind::Package || !installedEntryText) return false;
  const QString wanted = QStringLiteral("x-scheme-handler/") + scheme;
  bool inMainGroup = false;
  for (const QStringView line : QStringView(*installedEntryText).split(u'\n')) {
    const QStringView trimmed = line.trimmed();
    if (trimmed.startsWith(u'[')) {
      inMainGroup = trimmed == u"[Desktop Entry]";
      continue;
    }
    // The prefix test is cheap. The exact key comparison that follows rejects keys such as
    // "MimeTypeX".
    if (!inMainGroup || !trimmed.startsWith(u"MimeType")) continue;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals < 0 || trimmed.left(equals).trimmed() != u"MimeType") continue;
    for (const QStringView type : trimmed.mid(equals + 1).split(u';'))
      if (type.trimmed() == wanted) return true;
  }
  return false;
}

bool isOwnUserEntry(const QString& text, const QString& scheme) {
  // The shape desktopEntryText writes, with whatever program path it named.
  const QStringList lines = text.split(u'\n');
  // desktopEntryText writes seven lines, each ending in a newline, so splitting gives eight parts
  // with an empty last one. Part 3 is the Exec line.
  if (lines.size() != 8 || !lines.last().isEmpty()) return false;
  const QString exec = lines.at(3);
  if (!exec.startsWith(QLatin1String("Exec=")) || !exec.endsWith(QLatin1String(" %u")) || exec.size() <= 8) return false;
  // A placeholder path is rendered and the found Exec line swapped in. Every other line is then
  // compared exactly, while any program path is accepted.
  QStringList expected = desktopEntryText(QStringLiteral("x"), scheme).split(u'\n');
  expected[3] = exec;
  return lines == expected;
}

#ifndef Q_OS_WIN
namespace {

std::optional<QString> installedEntryText(const QStringList& directories) {
  for (const QString& directory : directories) {
    QFile entry(QDir(directory).absoluteFilePath(desktopEntryFileName()));
    // The first folder with a readable entry wins, and at most 64 KiB of it is read.
    if (entry.open(QIODevice::ReadOnly)) return QString::fromUtf8(entry.read(64 * 1024));
  }
  return std::nullopt;
}

bool namedAsDefaultHandler(const QString& scheme) {
  // Only the user's own list is read; a missing file counts as not named.
  QFile list(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list"));
  if (!list.open(QIODevice::ReadOnly)) return false;
  return mimeAppsNamesDefault(QString::fromUtf8(list.readAll()), scheme);
}

// Makes our entry the handler where the desktop offers the tool; without it the entry still
// lists the scheme for desktops that read MimeType directly.
void nameAsDefaultHandler(const QString& scheme) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  // The helper runs detached and its result is not checked.
  if (!xdgMime.isEmpty())
    QProcess::startDetached(xdgMime, {QStringLiteral("default"), desktopEntryFileName(),
                                      QStringLiteral("x-scheme-handler/") + scheme});
}

}  // namespace
#endif

// Example: C:\Apps\app.exe gives "C:\Apps\app.exe" -- "%1".
QString windowsOpenCommand(const QString& executable) {
  // After "--" nothing the link carries, quotes included, can become an option.
  return u'"' + executable + QStringLiteral("\" -- \"%1\"");
}

QString desktopEntryFileName() { return kApplicationId + QStringLiteral(".desktop"); }

QString desktopEntryText(const QString& executable, const QString& scheme) {
  // A line break would end the Exec or MimeType line early, and ";" would split the MimeType list.
  if (executable.contains(u'\n') || executable.contains(u'\r') || scheme.contains(u'\n') ||
      scheme.contains(u'\r') || scheme.contains(u';'))
    throw Error(QStringLiteral("cannot write a desktop entry for this program path"));
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=") +
         kProductName +
         QStringLiteral("\n"
                        "Exec=") +
         quoteExecArgument(executable) +
         QStringLiteral(" -- %u\n"
                        "Terminal=false\n"
                        "NoDisplay=true\n"
                        "MimeType=x-scheme-handler/") +
         scheme + QStringLiteral(";\n");
}

std::optional<QString> registerDeepLinkScheme(const QString& scheme, const QString& executable,
                                              const QString& applicationsDirectory,
                                              const std::optional<QStringList>& installedDirectories) {
#ifdef Q_OS_WIN
  Q_UNUSED(applicationsDirectory);
  Q_UNUSED(installedDirectories);
  QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + scheme, QSettings::NativeFormat);
  classes.setValue(QStringLiteral("Default"), QStringLiteral("URL:") + kProductName);
  classes.setValue(QStringLiteral("URL Protocol"), QString());
  classes.setValue(QStringLiteral("shell/open/command/Default"), windowsOpenCommand(QDir::toNativeSeparators(executable)));
  classes.sync();
  if (classes.status() != QSettings::NoError) return QStringLiteral("could not write the URL protocol keys");
  return std::nullopt;
#else
  try {
    const QString folder = applicationsDirectory.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                               : applicationsDirectory;
    if (folder.isEmpty()) return QStringLiteral("no applications folder");
    const QString path = QDir(folder).absoluteFilePath(desktopEntryFileName());
    // A folder passed in by the caller marks a test run, which must not start xdg-mime.
    const bool helpers = applicationsDirectory.isEmpty();

    // A test that passes only an applications folder gets no system folders, so no installed entry
    // is found.
    QStringList systemFolders;
    if (installedDirectories) {
      systemFolders = *installedDirectories;
    } else if (helpers) {
      systemFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
      systemFolders.removeAll(folder);
    }
    if (installedEntryServes(installKindOf(executable), installedEntryText(systemFolders), scheme)) {
      // The package's entry opens the links; an entry an earlier portable copy left behind
      // would hide it from the menu and send the links to that copy.
      QFile stale(path);
      // Only an entry in exactly our own shape is removed; any other user entry stays.
      if (stale.open(QIODevice::ReadOnly) && isOwnUserEntry(QString::fromUtf8(stale.read(64 * 1024)), scheme)) {
        stale.close();
        if (!stale.remove()) return QStringLiteral("could not remove ") + path + QStringLiteral(": ") + stale.errorString();
      }
      if (helpers && !namedAsDefaultHandler(scheme)) nameAsDefaultHandler(scheme);
      return std::nullopt;
    }

    if (!QDir().mkpath(folder)) return QStringLiteral("no applications folder");
    const QString text = desktopEntryText(executable, scheme);
    QFile existing(path);
    // An identical file is not rewritten, and this flag also decides whether xdg-mime runs below.
    const bool unchanged = existing.open(QIODevice::ReadOnly) && existing.readAll() == text.toUtf8();
    existing.close();
    if (!unchanged) {
      QSaveFile file(path);
      // QSaveFile replaces the target only on commit, so a failed write leaves the old entry.
      if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return QStringLiteral("could not write ") + path + QStringLiteral(": ") + file.errorString();
    }
    // Make it the handler where the desktop offers the tool; without it the entry still
    // lists the scheme for desktops that read MimeType directly.
    // A helper process on every start costs start-up time: only when the entry is new or
    // changed, or the desktop's list does not name it as the scheme's handler.
    if (helpers && (!unchanged || !namedAsDefaultHandler(scheme))) nameAsDefaultHandler(scheme);
    return std::nullopt;
  } catch (const std::exception& error) {
    // An exception thrown by desktopEntryText is returned as the error text.
    return errorMessage(error);
  }
#endif
}

}  // namespace novaro::shell

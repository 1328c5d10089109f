#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "shell/install_kind.h"

namespace novaro::shell {

// The text of a freedesktop .desktop entry that opens `executable` for links of `scheme`.
// Throws novaro::Error for a path the format cannot carry (line breaks).
QString desktopEntryText(const QString& executable, const QString& scheme);

// Quotes one Exec argument by the desktop-entry rules (reserved characters quoted, `"`,
// `` ` ``, `$` and `\` escaped, `%` doubled, then string escaping).
QString quoteExecArgument(const QString& argument);

// The Windows URL-protocol open command for `executable`: the link goes after an
// end-of-options marker.
QString windowsOpenCommand(const QString& executable);

// The file name the entry is written under (matches the application's desktop file name).
QString desktopEntryFileName();

// Whether a freedesktop mimeapps.list text names our entry first as the default handler
// of `scheme`.
bool mimeAppsNamesDefault(const QString& mimeAppsText, const QString& scheme);

// Whether the entry a package installed (its text, if there is one) already serves links of
// `scheme` for a program of that `kind`. Then the program writes no entry of its own: a user
// entry of the same name would hide the installed one from the menu.
bool installedEntryServes(InstallKind kind, const std::optional<QString>& installedEntryText, const QString& scheme);

// Whether `text` is an entry this program wrote for itself (for any program path), the only
// kind of user entry it ever removes.
bool isOwnUserEntry(const QString& text, const QString& scheme);

// Tells the operating system that links of `scheme` open this program: a user .desktop
// entry on Linux (unless an installed entry serves them; a stale entry of ours that would
// hide it is removed), per-user URL protocol keys on Windows. Returns the error, if any.
// `applicationsDirectory` and `installedDirectories` replace the user's and the system's
// applications folders (tests); then no helper program runs.
std::optional<QString> registerDeepLinkScheme(const QString& scheme, const QString& executable,
                                              const QString& applicationsDirectory = {},
                                              const std::optional<QStringList>& installedDirectories = {});

}  // namespace novaro::shell

#pragma once

#include <QString>
#include <optional>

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

// Tells the operating system that links of `scheme` open this program: a user .desktop
// entry on Linux, per-user URL protocol keys on Windows. Returns the error, if any.
std::optional<QString> registerDeepLinkScheme(const QString& scheme, const QString& executable,
                                              const QString& applicationsDirectory = {});

}  // namespace novaro::shell

#pragma once

// Handing an exported file to the user: it is saved into the downloads folder
// under the name the caller chose, made safe, never replacing an existing file,
// and the saved path is returned for the screen to offer.

#include <QByteArray>
#include <QString>

namespace novaro::routines {

// The user's downloads folder, else the home folder.
QString defaultDownloadFolder();

// A file name that stays inside any folder it is saved to: control characters
// dropped; path separators and characters Windows refuses (: * ? " < > |) become
// "-"; runs of dots shortened to one; no dots or blanks at either end; a
// reserved device name (CON, NUL, COM1, ...) gets "_" in front; "download" when
// nothing remains; at most 200 UTF-8 bytes, the extension kept.
QString safeDownloadName(const QString& fileName);

// The path for `fileName` (already safe) in `folder` that no file uses yet:
// "name.csv", else "name (1).csv", "name (2).csv", ...
QString freeDownloadPath(const QString& folder, const QString& fileName);

// Writes `bytes` atomically as a new file in `folder` (created when missing)
// and returns its path. Throws novaro::Error when it cannot be written; nothing
// is left half-written.
QString saveDownload(const QByteArray& bytes, const QString& fileName,
                     const QString& folder = defaultDownloadFolder());

}  // namespace novaro::routines

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace novaro::shell {

struct UpdatePlatform {
  QUrl url;
  QByteArray signature;  // the detached minisign signature, usually base64 of the .minisig text
};

struct UpdateManifest {
  QString version;
  QString notes;
  QString pubDate;
  QMap<QString, UpdatePlatform> platforms;
};

// Throws std::runtime_error when the document is not a usable manifest.
UpdateManifest parseUpdateManifest(const QByteArray& json);

// Dotted numeric versions ("1.2.10", an optional leading "v", a pre-release after "-" ranks
// below the release). Unparseable versions are never newer.
bool isNewerVersion(const QString& offered, const QString& running);

// The manifest's key for this build's platform, e.g. "linux-x86_64" or "windows-x86_64".
QString currentUpdatePlatformKey();

// Release notes as bullet items: list marks ("-", "*") and one to six "#" stripped, blanks trimmed,
// empty lines dropped.
QStringList releaseNoteItems(const QString& notes);

// Percent of a download, rounded and capped at 100; nothing when the total is unknown or zero.
std::optional<int> downloadPercent(qint64 downloaded, std::optional<qint64> total);

// The manifest itself is not signed, so the signed trusted comment has to name the version
// offered: one of its whitespace-separated words is the version or "version:<version>".
bool trustedCommentNamesVersion(const QString& trustedComment, const QString& version);

// A package is built for one system and processor, so the signed comment names that too: one
// of its words is the platform key ("linux-x86_64") or "platform:<key>".
bool trustedCommentNamesPlatform(const QString& trustedComment, const QString& platformKey);

}  // namespace novaro::shell

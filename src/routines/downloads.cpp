/*
 * Turns a caller's file name into one that is safe in any folder, picks a path that no existing
 * file uses, and writes the bytes there through QSaveFile. saveDownload drives the chain: it
 * creates the folder, passes the name through safeDownloadName and then freeDownloadPath, and only
 * then writes. The helpers in the anonymous namespace classify characters and split or shorten
 * names for safeDownloadName.
 */
#include "routines/downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "lib/util/Errors.h"

namespace novaro::routines {

namespace {

// Byte budget for the whole name, extension included; an extension may take at most half of it.
constexpr qsizetype kMaxNameBytes = 200;

bool isReplaced(QChar c) {
  switch (c.unicode()) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return true;
    default:
      return false;
  }
}

bool isControl(QChar c) { return c.category() == QChar::Other_Control; }

// Direction marks, embeddings, overrides and isolates can make "plan\u202Etxt.exe" look
// like a text file.
bool isBidiControl(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isEdgeJunk(QChar c) { return c == u'.' || c.isSpace(); }

// Base and extension ("name", ".csv"); no extension for names without a dot
// after their first character.
std::pair<QString, QString> splitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

bool isReservedDeviceName(const QString& base) {
  // Windows reserves these whatever follows the first dot.
  const QString stem = base.section(u'.', 0, 0).trimmed().toUpper();
  static const QStringList kReserved = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                        QStringLiteral("AUX"), QStringLiteral("NUL")};
  if (kReserved.contains(stem)) return true;
  // Only COM1 to COM9 and LPT1 to LPT9 match; COM0 or a five-character stem such as COM10 passes.
  if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
    return stem.at(3) >= u'1' && stem.at(3) <= u'9';
  return false;
}

// Drops one character at a time until the UTF-8 form fits. When that leaves a lone high surrogate
// at the end, it goes too, so no half code point remains.
QString cutToBytes(const QString& text, qsizetype maxBytes) {
  QString result = text;
  while (!result.isEmpty() && result.toUtf8().size() > maxBytes) {
    result.chop(1);
    if (!result.isEmpty() && result.back().isHighSurrogate()) result.chop(1);
  }
  return result;
}

}  // namespace

QString defaultDownloadFolder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // writableLocation returns an empty text when no location is known, hence the home folder.
  return downloads.isEmpty() ? QDir::homePath() : downloads;
}

QString safeDownloadName(const QString& fileName) {
  QString name;
  name.reserve(fileName.size());
  for (QChar c : fileName) {
    if (isControl(c) || isBidiControl(c)) continue;
    // Collapses dot runs while building the name: "a...b" becomes "a.b".
    if (c == u'.' && name.endsWith(u'.')) continue;
    name.append(isReplaced(c) ? QChar(u'-') : c);
  }
  while (!name.isEmpty() && isEdgeJunk(name.front())) name.remove(0, 1);
  while (!name.isEmpty() && isEdgeJunk(name.back())) name.chop(1);

  auto [base, extension] = splitExtension(name);
  while (!base.isEmpty() && isEdgeJunk(base.back())) base.chop(1);
  if (base.isEmpty()) base = QStringLiteral("download");
  // "con.backup.csv" becomes "_con.backup.csv".
  if (isReservedDeviceName(base)) base.prepend(u'_');
  if (extension.toUtf8().size() > kMaxNameBytes / 2) {
    // An "extension" that long is part of the name.
    base += extension;
    extension.clear();
  }
  // With ".csv" (4 bytes) the base may keep 196 bytes. Trimming again covers a cut that ends on a
  // blank.
  base = cutToBytes(base, kMaxNameBytes - extension.toUtf8().size()).trimmed();
  if (base.isEmpty()) base = QStringLiteral("download");
  return base + extension;
}

QString freeDownloadPath(const QString& folder, const QString& fileName) {
  const QDir dir(folder);
  const QString first = dir.filePath(fileName);
  if (!QFileInfo::exists(first)) return first;
  const auto [base, extension] = splitExtension(fileName);
  // The number goes between base and extension, so "plan.tar.gz" tries "plan.tar (1).gz".
  for (int n = 1;; ++n) {
    const QString candidate = dir.filePath(base + QStringLiteral(" (%1)").arg(n) + extension);
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QString saveDownload(const QByteArray& bytes, const QString& fileName, const QString& folder) {
  if (!QDir().mkpath(folder))
    throw Error(QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(folder)));
  const QString path = freeDownloadPath(folder, safeDownloadName(fileName));
  QSaveFile file(path);
  // A short write counts as a failure too. The commit is then skipped, and the QSaveFile discards
  // its temporary file.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw Error(QStringLiteral("Could not save %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
  return path;
}

}  // namespace novaro::routines

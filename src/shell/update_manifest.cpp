/*
 * Turns an update feed's JSON into an UpdateManifest and holds the version, platform and display
 * helpers used with it. parseVersion underlies both parseUpdateManifest, which refuses a manifest
 * whose version it rejects, and isNewerVersion. currentUpdatePlatformKey builds the key for the
 * manifest's platforms map. The trusted-comment checks look for that key, or for the version,
 * among the words of a signed comment.
 */
#include "shell/update_manifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace novaro::shell {

namespace {

struct ParsedVersion {
  QList<int> numbers;
  QString preRelease;
};

// Example: "v1.2-rc.1+b7" loses the "v", then "+b7", then "rc.1" after the "-", leaving numbers 1,
// 2, 0. The build part is cut first, so a "-" inside it is never read as a pre-release.
std::optional<ParsedVersion> parseVersion(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V'))) text.remove(0, 1);
  ParsedVersion parsed;
  const qsizetype build = text.indexOf(QLatin1Char('+'));
  if (build >= 0) text.truncate(build);
  const qsizetype dash = text.indexOf(QLatin1Char('-'));
  if (dash >= 0) {
    parsed.preRelease = text.mid(dash + 1);
    text.truncate(dash);
    if (parsed.preRelease.isEmpty()) return std::nullopt;
  }
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.isEmpty() || parts.size() > 4) return std::nullopt;
  for (const QString& part : parts) {
    bool ok = false;
    const int n = part.toInt(&ok);
    // Each part has to convert to a non-negative int and begin with a digit; "1..2" fails on its
    // empty part, and empty text fails the same way.
    if (!ok || n < 0 || part.isEmpty() || !part.at(0).isDigit()) return std::nullopt;
    parsed.numbers.append(n);
  }
  while (parsed.numbers.size() < 3) parsed.numbers.append(0);
  return parsed;
}

// Dot-separated parts in turn: numbers by value and below words, words by their text; with
// all shared parts equal, more parts rank higher ("rc.10" after "rc.9", "beta.1" after "beta").
int comparePreRelease(const QString& a, const QString& b) {
  const QStringList x = a.split(QLatin1Char('.'));
  const QStringList y = b.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
    bool xNumeric = false;
    bool yNumeric = false;
    const qulonglong xn = x[i].toULongLong(&xNumeric);
    const qulonglong yn = y[i].toULongLong(&yNumeric);
    if (xNumeric && yNumeric) {
      if (xn != yn) return xn < yn ? -1 : 1;
    } else if (xNumeric != yNumeric) {
      return xNumeric ? -1 : 1;
    } else if (const int c = x[i].compare(y[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace

// Throws when the bytes are not a JSON object, when the version is missing or rejected by
// parseVersion, or when no platform entry survives; notes and pub_date default to empty.
UpdateManifest parseUpdateManifest(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw std::runtime_error("update manifest is not a JSON object");
  const QJsonObject root = doc.object();
  UpdateManifest manifest;
  manifest.version = root.value(QLatin1String("version")).toString();
  if (manifest.version.isEmpty() || !parseVersion(manifest.version))
    throw std::runtime_error("update manifest has no valid version");
  manifest.notes = root.value(QLatin1String("notes")).toString();
  manifest.pubDate = root.value(QLatin1String("pub_date")).toString();
  const QJsonObject platforms = root.value(QLatin1String("platforms")).toObject();
  for (auto it = platforms.begin(); it != platforms.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    const QUrl url(entry.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const QByteArray signature = entry.value(QLatin1String("signature")).toString().toUtf8();
    // An entry with an invalid or relative URL or an empty signature is skipped, not treated as an
    // error, so one bad platform leaves the rest usable.
    if (!url.isValid() || url.scheme().isEmpty() || signature.isEmpty()) continue;
    manifest.platforms.insert(it.key(), UpdatePlatform{url, signature});
  }
  if (manifest.platforms.isEmpty()) throw std::runtime_error("update manifest lists no usable platform");
  return manifest;
}

// Numbers are compared first, position by position, and the pre-release decides only on a tie.
// Example: "1.2.10" against "1.2.9" stops at 10 > 9 and returns true; "1.0.0" against "1.0.0-rc.1"
// ties on numbers, and only the offered one has no tag, so it returns true.
bool isNewerVersion(const QString& offered, const QString& running) {
  const auto a = parseVersion(offered);
  const auto b = parseVersion(running);
  if (!a || !b) return false;
  const qsizetype n = std::max(a->numbers.size(), b->numbers.size());
  for (qsizetype i = 0; i < n; ++i) {
    const int x = i < a->numbers.size() ? a->numbers[i] : 0;
    const int y = i < b->numbers.size() ? b->numbers[i] : 0;
    if (x != y) return x > y;
  }
  if (a->preRelease.isEmpty() != b->preRelease.isEmpty()) return a->preRelease.isEmpty();
  return comparePreRelease(a->preRelease, b->preRelease) > 0;
}

QString currentUpdatePlatformKey() {
#if defined(Q_OS_WIN)
  const QString os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  const QString os = QStringLiteral("darwin");
#else
  const QString os = QStringLiteral("linux");
#endif
  // Both names for 64-bit x86 become "x86_64" and "arm64" becomes "aarch64"; any other
  // architecture passes through unchanged, so Linux on arm64 gives "linux-aarch64".
  QString arch = QSysInfo::currentCpuArchitecture();
  if (arch == QLatin1String("x86_64") || arch == QLatin1String("amd64")) arch = QStringLiteral("x86_64");
  if (arch == QLatin1String("arm64")) arch = QStringLiteral("aarch64");
  return os + QLatin1Char('-') + arch;
}

QStringList releaseNoteItems(const QString& notes) {
  // Only one mark per line is removed, along with the whitespace around it; a line without a mark
  // keeps its leading spaces.
  static const QRegularExpression mark(QStringLiteral("^\\s*(?:[-*]|#{1,6})\\s*"));
  QStringList items;
  // Each of \r\n, \r and \n ends a line: "- Faster sync\r\n\r\n## Fixes  " gives "Faster sync" and
  // "Fixes".
  for (QString line : notes.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")))) {
    line.remove(mark);
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    if (!line.isEmpty()) items.append(line);
  }
  return items;
}

std::optional<int> downloadPercent(qint64 downloaded, std::optional<qint64> total) {
  if (!total || *total <= 0) return std::nullopt;
  // Example: 2 of 3 bytes is 66.67, rounded to 67. More downloaded than the total clamps to 100,
  // and a negative count clamps to 0.
  const double percent = std::round(double(downloaded) / double(*total) * 100.0);
  return int(std::clamp(percent, 0.0, 100.0));
}

namespace {

// Matches whole whitespace-separated words only, so "1.2.3," or "1.2.30" never names "1.2.3"; an
// empty value never matches.
bool commentNames(const QString& trustedComment, const QString& value, QLatin1String label) {
  if (value.isEmpty()) return false;
  const QStringList words = trustedComment.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  for (const QString& word : words) {
    if (word == value || word == label + value) return true;
  }
  return false;
}

}  // namespace

bool trustedCommentNamesVersion(const QString& trustedComment, const QString& version) {
  return commentNames(trustedComment, version, QLatin1String("version:"));
}

bool trustedCommentNamesPlatform(const QString& trustedComment, const QString& platformKey) {
  return commentNames(trustedComment, platformKey, QLatin1String("platform:"));
}

}  // namespace novaro::shell

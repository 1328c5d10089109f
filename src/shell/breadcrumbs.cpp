/*
 * Builds JSON breadcrumb records for navigation, connectivity, sync state and failed HTTP
 * requests. Each record goes through one helper that sets the type, the category and the level
 * "info", and omits an empty message or empty data. A failed request is raised to the level
 * "error". Its URL is reduced to a path pattern in which identifier-like segments become ":id",
 * and the host and query are dropped.
 */
#include "shell/breadcrumbs.h"

#include <QRegularExpression>
#include <QStringList>

namespace novaro::shell {

namespace {

// Example: "42", a UUID, any segment longer than 40 characters, or "a@b" count as identifiers,
// while "settings" is kept as it is.
bool isIdentifier(const QString& segment) {
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
  static const QRegularExpression number(QStringLiteral("^\\d+$"));
  // Anything long or with an @ may be a name, an address or a token: never kept.
  return uuid.match(segment).hasMatch() || number.match(segment).hasMatch() || segment.size() > 40 ||
         segment.contains(u'@');
}

// The message and data keys are left out entirely when empty rather than stored as empty values.
QJsonObject crumb(const QString& type, const QString& category, const QString& message, const QJsonObject& data = {}) {
  QJsonObject o{{QStringLiteral("type"), type},
                {QStringLiteral("category"), category},
                {QStringLiteral("level"), QStringLiteral("info")}};
  if (!message.isEmpty()) o.insert(QStringLiteral("message"), message);
  if (!data.isEmpty()) o.insert(QStringLiteral("data"), data);
  return o;
}

}  // namespace

QString requestPathPattern(const QUrl& url) {
  // The split uses the encoded path, so an encoded slash inside a segment does not split it. The
  // leading empty segment is kept, so the join restores the leading slash.
  QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
  for (QString& segment : segments) {
    // Each segment is decoded before the test, so "%40" counts as "@". Example: "/users/42/notes"
    // becomes "/users/:id/notes".
    if (!segment.isEmpty() && isIdentifier(QUrl::fromPercentEncoding(segment.toLatin1())))
      segment = QStringLiteral(":id");
  }
  return segments.join(u'/');
}

QJsonObject navigationBreadcrumb(const QString& from, const QString& to) {
  return crumb(QStringLiteral("navigation"), QStringLiteral("navigation"), {},
               QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
}

QJsonObject connectivityBreadcrumb(bool online) {
  return crumb(QStringLiteral("default"), QStringLiteral("connectivity"),
               online ? QStringLiteral("online") : QStringLiteral("offline"));
}

QJsonObject syncBreadcrumb(const QString& state) {
  return crumb(QStringLiteral("default"), QStringLiteral("sync"), state);
}

QJsonObject failedRequestBreadcrumb(const QByteArray& method, const QUrl& url, int status) {
  QJsonObject o = crumb(QStringLiteral("http"), QStringLiteral("http"), {},
                        QJsonObject{{QStringLiteral("method"), QString::fromLatin1(method)},
                                    {QStringLiteral("url"), requestPathPattern(url)},
                                    {QStringLiteral("status_code"), status}});
  // Overrides the "info" level set by crumb().
  o.insert(QStringLiteral("level"), QStringLiteral("error"));
  return o;
}

}  // namespace novaro::shell

/*
 * Builds storage-service requests for one bucket on top of SupabaseClient. Object paths are
 * normalized, each segment is percent-encoded, and the result is appended under the client's
 * storage URL. Requests go out through sendStorage, so they carry the key and the current bearer.
 * Non-success answers become errors through error_mapping::fromStorage. publicUrl only composes an
 * address.
 */
#include "lib/backend/StorageBucket.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "lib/backend/ErrorMapping.h"
#include "lib/backend/SupabaseClient.h"

namespace novaro::backend {

StorageBucket::StorageBucket(SupabaseClient* client, QString bucket) : m_client(client), m_bucket(std::move(bucket)) {}

// Empty segments left by leading, trailing or doubled slashes are dropped, so "/a//b/" becomes
// "a/b" and a path made only of slashes becomes empty.
QString StorageBucket::normalizePath(const QString& path) {
  QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return segments.join(QLatin1Char('/'));
}

// Slashes stay as separators while everything else in a segment is percent-encoded, so "my dir/a
// b.png" becomes "my%20dir/a%20b.png".
QString StorageBucket::encodePath(const QString& path) {
  QStringList encoded;
  for (const QString& segment : normalizePath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
    encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
  return encoded.join(QLatin1Char('/'));
}

QCoro::Task<UploadResult> StorageBucket::upload(QString path, QByteArray data, UploadOptions options) const {
  // The client pointer and bucket name are copied into locals before the first suspension, so
  // nothing after it reads this object.
  SupabaseClient* client = m_client;
  const QString bucket = m_bucket;
  const QString clean = normalizePath(path);
  HttpRequest request;
  request.method = "POST";
  QUrl url = client->storageUrl();
  // The path is passed already percent-encoded, and TolerantMode takes it in that form.
  url.setPath(url.path() + QStringLiteral("/object/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
                  QLatin1Char('/') + encodePath(clean),
              QUrl::TolerantMode);
  request.url = url;
  request.setHeader("Content-Type", options.contentType.toUtf8());
  // cacheControl holds seconds, so the default "3600" sends "max-age=3600".
  request.setHeader("cache-control", "max-age=" + options.cacheControl.toUtf8());
  request.setHeader("x-upsert", options.upsert ? "true" : "false");
  request.body = std::move(data);
  const HttpResponse response = co_await client->sendStorage(std::move(request));
  if (!response.isSuccess()) throw error_mapping::fromStorage(response);
  const QJsonObject answer = response.json().toObject();
  UploadResult result;
  // The result reports the normalized path, not the caller's raw text.
  result.path = clean;
  result.id = answer.value(QLatin1String("Id")).toString();
  result.fullPath = answer.value(QLatin1String("Key")).toString();
  // When the answer has no "Key", fullPath is composed locally, for example "avatars/u1/a.png" for
  // bucket "avatars" and path "u1/a.png".
  if (result.fullPath.isEmpty()) result.fullPath = bucket + QLatin1Char('/') + clean;
  co_return result;
}

QCoro::Task<QJsonArray> StorageBucket::remove(QStringList paths) const {
  SupabaseClient* client = m_client;
  const QString bucket = m_bucket;
  QJsonArray prefixes;
  // Paths travel in the JSON body, so they are normalized but not percent-encoded.
  for (const QString& path : paths) prefixes.append(normalizePath(path));
  // An empty list returns an empty array without sending a request.
  if (prefixes.isEmpty()) co_return QJsonArray();
  HttpRequest request;
  request.method = "DELETE";
  QUrl url = client->storageUrl();
  url.setPath(url.path() + QStringLiteral("/object/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)),
              QUrl::TolerantMode);
  request.url = url;
  request.setHeader("Content-Type", "application/json");
  QJsonObject body;
  body.insert(QStringLiteral("prefixes"), prefixes);
  request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const HttpResponse response = co_await client->sendStorage(std::move(request));
  if (!response.isSuccess()) throw error_mapping::fromStorage(response);
  co_return response.json().toArray();
}

// Uses the same bucket and path encoding as upload, but under "/object/public/".
QUrl StorageBucket::publicUrl(const QString& path) const {
  QUrl url = m_client->storageUrl();
  url.setPath(url.path() + QStringLiteral("/object/public/") + QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)) +
                  QLatin1Char('/') + encodePath(path),
              QUrl::TolerantMode);
  return url;
}

}  // namespace novaro::backend

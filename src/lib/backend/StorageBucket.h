#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace novaro::backend {

class SupabaseClient;

struct UploadOptions {
  QString contentType = QStringLiteral("application/octet-stream");
  QString cacheControl = QStringLiteral("3600");  // seconds
  bool upsert = false;                           // replace an existing object
};

struct UploadResult {
  QString path;      // inside the bucket
  QString id;
  QString fullPath;  // bucket/path
};

// Objects of one storage bucket. Failures throw BackendError with the real status
// (the service answers 400 for every refusal and names the status in the body).
class StorageBucket final {
 public:
  StorageBucket(SupabaseClient* client, QString bucket);

  QCoro::Task<UploadResult> upload(QString path, QByteArray data, UploadOptions options = {}) const;
  // Deletes these exact object names; answers the rows that were removed.
  QCoro::Task<QJsonArray> remove(QStringList paths) const;
  // Where a public bucket serves the object; no request is made.
  QUrl publicUrl(const QString& path) const;

  // "a//b/" -> "a/b"; each segment percent-encoded for the wire.
  static QString normalizePath(const QString& path);
  static QString encodePath(const QString& path);

 private:
  SupabaseClient* m_client;
  QString m_bucket;
};

}  // namespace novaro::backend

/*
 * Serves the object routes under /storage/v1/object/. handle picks download, upload or removal
 * from the HTTP method and path, and each of these reads the bucket through loadBucket before
 * touching objects. Object rows in storage.objects are read and written after actAs switches to
 * the caller's role and claims, so the row-level policies decide the outcome. "set local role
 * none" then returns to the connection's own role to reach the bytes in
 * local_storage.object_bytes, keyed by object id. install must call prepare before the routes
 * serve, because prepare creates that bytes table.
 */
#include "storage/StorageService.h"

#include "core/Backend.h"
#include "core/Gateway.h"
#include "core/PgConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace novaro::local::storage {

namespace {
// handle strips this prefix; any other path gets the 404 "Route not found" body.
const QString kObjectPrefix = QStringLiteral("/storage/v1/object/");

ApiResponse notFoundObject() {
  return storageError(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Object not found"));
}
ApiResponse notFoundBucket() {
  return storageError(404, QStringLiteral("NoSuchBucket"), QStringLiteral("Bucket not found"),
                      QStringLiteral("Bucket not found"));
}
ApiResponse accessDenied(const QString& message) {
  return storageError(403, QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"), message);
}
ApiResponse invalidRequest(const QString& message) {
  return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"), message);
}

// The storage service's permitted key characters.
bool validKey(const QString& key) {
  // Allows ASCII letters, digits, space and the listed punctuation. A single other character, such
  // as a backslash or a non-ASCII letter, fails the whole key.
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_/!\\-.*'() &$@=;:+,?]+$"));
  return !key.isEmpty() && allowed.match(key).hasMatch();
}

// "a//b/" -> "a/b", as the client library normalises before sending.
QString normaliseKey(QString key) {
  // Trace: "//a///b/" collapses to "/a/b/", and the loops strip it to "a/b". A key made only of
  // slashes ends up empty.
  static const QRegularExpression slashes(QStringLiteral("/{2,}"));
  key.replace(slashes, QStringLiteral("/"));
  while (key.startsWith(QLatin1Char('/'))) key.remove(0, 1);
  while (key.endsWith(QLatin1Char('/'))) key.chop(1);
  return key;
}

struct Target {
  QString bucket;
  QString name;
};

// "<bucket>/<name...>" after a route prefix.
std::optional<Target> splitTarget(const QString& rest) {
  // slash == -1 means there is no bucket separator, and slash == 0 means the bucket name is empty;
  // both are rejected. Example: "b/x//y.png" gives bucket "b" and name "x/y.png". "b/" gives an
  // empty name, which callers refuse.
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash <= 0) return std::nullopt;
  return Target{rest.left(slash), normaliseKey(rest.mid(slash + 1))};
}

// A missing bucket keeps exists = false. A null file_size_limit keeps the 50 MiB default. An empty
// mimeTypes list means every type is accepted.
struct Bucket {
  bool exists = false;
  bool isPublic = false;
  qint64 sizeLimit = StorageService::kDefaultSizeLimit;
  QStringList mimeTypes;
};

// The storage service reads buckets with its own rights, not the caller's.
Bucket loadBucket(PgConnection& db, const QString& id) {
  // Runs on the connection as it stands, outside the caller's transaction. A null
  // allowed_mime_types is coalesced to "[]", which yields an empty list.
  const PgResult r = db.exec(QStringLiteral("select coalesce(public, false), file_size_limit, "
                                            "coalesce(array_to_json(allowed_mime_types)::text, '[]') "
                                            "from storage.buckets where id = $1"),
                             {id});
  Bucket b;
  if (r.rows() == 0) return b;
  b.exists = true;
  // Postgres returns booleans in text form as "t" or "f".
  b.isPublic = r.text(0, 0) == QLatin1String("t");
  if (!r.isNull(0, 1)) b.sizeLimit = r.text(0, 1).toLongLong();
  for (const QJsonValue& v : QJsonDocument::fromJson(r.bytes(0, 2)).array()) b.mimeTypes.append(v.toString());
  return b;
}

bool mimeAllowed(const Bucket& bucket, const QString& mime) {
  if (bucket.mimeTypes.isEmpty()) return true;
  // Drops parameters and case: "Image/PNG; charset=x" becomes "image/png".
  const QString bare = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  for (const QString& allowed : bucket.mimeTypes) {
    const QString a = allowed.toLower();
    if (a == bare) return true;
    if (a.endsWith(QLatin1String("/*")) && bare.startsWith(a.left(a.size() - 1))) return true;
  }
  return false;
}

ApiResponse fromPgError(const PgError& e) {
  // 42501 is insufficient privilege, which is what a refused policy raises.
  if (e.sqlState == QLatin1String("42501"))
    return accessDenied(QStringLiteral("new row violates row-level security policy"));
  // 23505 is a unique violation, for example a second POST of the same name without upsert.
  if (e.sqlState == QLatin1String("23505"))
    return storageError(409, QStringLiteral("Duplicate"), QStringLiteral("Duplicate"),
                        QStringLiteral("The resource already exists"));
  // Any SQLSTATE of class 22 (data exception) passes the database's message through.
  if (e.sqlState == QLatin1String("22P02") || e.sqlState.startsWith(QLatin1String("22")))
    return invalidRequest(e.message);
  // Every other error gets a generic message, and e.message is not sent.
  return storageError(500, QStringLiteral("InternalError"), QStringLiteral("internal"),
                      QStringLiteral("Internal Server Error"));
}

// Runs the caller's statements with the caller's role; a refused bearer gets the service's 403.
std::optional<ApiResponse> refuseBadToken(const ApiRequest& request) {
  // The message is the request's own token error text.
  if (request.tokenRefused()) return accessDenied(request.tokenError);
  return std::nullopt;
}

// The checks run in this order: key, token, bucket, size, MIME type. Each one returns before
// anything is written.
ApiResponse upload(const ApiRequest& request, PgConnection& db, const Target& target) {
  if (!validKey(target.name)) return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid Input"),
                                                  QStringLiteral("Invalid key: ") + target.name);
  if (auto refused = refuseBadToken(request)) return *refused;
  const Bucket bucket = loadBucket(db, target.bucket);
  if (!bucket.exists) return notFoundBucket();
  // The comparison is strict, so a body of exactly sizeLimit bytes (52428800 by default) is
  // accepted.
  if (request.body.size() > bucket.sizeLimit)
    return storageError(413, QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large"),
                        QStringLiteral("The object exceeded the maximum allowed size"));
  QString mime = QString::fromUtf8(request.header("content-type")).trimmed();
  if (mime.isEmpty()) mime = QStringLiteral("application/octet-stream");
  if (!mimeAllowed(bucket, mime))
    return storageError(415, QStringLiteral("InvalidMimeType"), QStringLiteral("invalid_mime_type"),
                        QStringLiteral("mime type %1 is not supported").arg(mime));
  // Example: "3600" becomes "max-age=3600", "public, max-age=60" is kept as sent, and an empty
  // header gives "no-cache".
  QString cacheControl = QString::fromUtf8(request.header("cache-control")).trimmed();
  if (cacheControl.isEmpty()) cacheControl = QStringLiteral("no-cache");
  else if (!cacheControl.contains(QLatin1Char('='))) cacheControl = QStringLiteral("max-age=") + cacheControl;

  // PUT always replaces. POST replaces only when x-upsert is "true" in any case; otherwise an
  // existing name raises 23505 and the reply carries statusCode "409".
  const bool upsert = request.method == "PUT" ||
                      QString::fromUtf8(request.header("x-upsert")).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  // The quoted MD5 hex of the body is stored as eTag, and download returns it as the ETag header.
  const QByteArray md5 = QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex();
  const QJsonObject metadata{
      {QStringLiteral("eTag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(md5))},
      {QStringLiteral("size"), request.body.size()},
      {QStringLiteral("mimetype"), mime},
      {QStringLiteral("cacheControl"), cacheControl},
      {QStringLiteral("lastModified"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
      {QStringLiteral("contentLength"), request.body.size()},
      {QStringLiteral("httpStatusCode"), 200}};
  const QString metadataText = QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
  const QString owner = request.caller.userId();
  // With no user id, the owner columns receive SQL null through the null variant.
  const QVariant ownerValue = owner.isEmpty() ? QVariant() : QVariant(owner);

  try {
    // The object row and its bytes are written in the same transaction call. The role switches
    // made with "set local" end when that transaction ends.
    const QString id = db.transaction([&] {
      db.actAs(request.caller.role, request.caller.claims);
      const QString insert = QStringLiteral(
          "insert into storage.objects (bucket_id, name, owner, owner_id, metadata, version) "
          "values ($1, $2, $3::uuid, $3, $4::jsonb, gen_random_uuid()::text) ");
      const QString conflict = upsert ? QStringLiteral(
                                            "on conflict (bucket_id, name) do update set owner = excluded.owner, "
                                            "owner_id = excluded.owner_id, metadata = excluded.metadata, "
                                            "version = excluded.version, updated_at = now(), last_accessed_at = now() ")
                                      : QString();
      const PgResult r =
          db.exec(insert + conflict + QStringLiteral("returning id::text"), {target.bucket, target.name, ownerValue, metadataText});
      // On an upsert, the conflict update returns the existing row's id, so the bytes insert below
      // overwrites that object's bytes.
      const QString objectId = r.text(0, 0);
      // The bytes table belongs to the service, not to the caller.
      db.execScript(QStringLiteral("set local role none"));
      db.exec(QStringLiteral("insert into local_storage.object_bytes (object_id, bytes) values ($1::uuid, $2::bytea) "
                             "on conflict (object_id) do update set bytes = excluded.bytes"),
              {objectId, QVariant(QByteArray("\\x") + request.body.toHex())});
      return objectId;
    });
    // The reply's Key joins the bucket with the normalised name.
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("Key"), QString(target.bucket + QLatin1Char('/') + target.name)},
                                              {QStringLiteral("Id"), id}});
  } catch (const PgError& e) {
    return fromPgError(e);
  }
}

// The "prefixes" array holds exact object names: the delete uses name in (...), not prefix
// matching.
ApiResponse removeObjects(const ApiRequest& request, PgConnection& db, const QString& bucketId) {
  if (auto refused = refuseBadToken(request)) return *refused;
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
  const QJsonArray prefixes = doc.object().value(QStringLiteral("prefixes")).toArray();
  // A parse error, a body that is not an object, and a missing or empty array all get the same
  // 400.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject() || prefixes.isEmpty())
    return invalidRequest(QStringLiteral("body/prefixes must NOT have fewer than 1 items"));
  QJsonArray names;
  for (const QJsonValue& v : prefixes) {
    // One non-string element rejects the whole request before anything is deleted.
    if (!v.isString()) return invalidRequest(QStringLiteral("body/prefixes must be an array of strings"));
    names.append(v.toString());
  }
  // The bucket is checked with the service's rights, before the caller's role is taken.
  if (!loadBucket(db, bucketId).exists) return notFoundBucket();
  try {
    const QByteArray rows = db.transaction([&] {
      db.actAs(request.caller.role, request.caller.claims);
      // Only rows the caller's policies allow are deleted, and their bytes follow through the
      // cascading foreign key. Names that are not found are simply left out of the returned array,
      // which is "[]" when nothing was deleted.
      const PgResult r = db.exec(
          QStringLiteral("with gone as (delete from storage.objects where bucket_id = $1 and name in "
                         "(select jsonb_array_elements_text($2::jsonb)) returning *) "
                         "select coalesce(json_agg(json_build_object('name', name, 'id', id, 'bucket_id', bucket_id, "
                         "'owner', owner, 'owner_id', owner_id, 'created_at', created_at, 'updated_at', updated_at, "
                         "'last_accessed_at', last_accessed_at, 'metadata', metadata, 'version', version)), '[]')::text "
                         "from gone"),
          {bucketId, QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact))});
      return r.bytes(0, 0);
    });
    return ApiResponse::json(200, rows);
  } catch (const PgError& e) {
    return fromPgError(e);
  }
}

// On the public route, a bucket that exists but is not public also answers NoSuchBucket. That
// route skips the token check and actAs, so it reads with the connection's role.
ApiResponse download(const ApiRequest& request, PgConnection& db, const Target& target, bool publicRoute) {
  const Bucket bucket = loadBucket(db, target.bucket);
  if (!bucket.exists || (publicRoute && !bucket.isPublic)) return notFoundBucket();
  if (!publicRoute) {
    if (auto refused = refuseBadToken(request)) return *refused;
  }
  try {
    const std::optional<ApiResponse> found = db.transaction([&]() -> std::optional<ApiResponse> {
      if (!publicRoute) db.actAs(request.caller.role, request.caller.claims);
      const PgResult meta = db.exec(
          QStringLiteral("select id::text, coalesce(metadata, '{}'::jsonb)::text, updated_at from storage.objects "
                         "where bucket_id = $1 and name = $2"),
          {target.bucket, target.name});
      // A missing object and one hidden by policy both end in NoSuchKey at the end of the method.
      if (meta.rows() == 0) return std::nullopt;
      const QString id = meta.text(0, 0);
      const QJsonObject metadata = QJsonDocument::fromJson(meta.bytes(0, 1)).object();
      db.execScript(QStringLiteral("set local role none"));
      const PgResult data =
          db.exec(QStringLiteral("select encode(bytes, 'base64') from local_storage.object_bytes where object_id = $1::uuid"),
                  {id});
      // An object row without stored bytes is also reported as not found.
      if (data.rows() == 0) return std::nullopt;
      ApiResponse response;
      response.status = 200;
      // SQL returns the bytes base64-encoded, and they are decoded here.
      response.body = QByteArray::fromBase64(data.bytes(0, 0));
      // Missing metadata fields fall back to application/octet-stream and no-cache.
      response.headers.append({"Content-Type", metadata.value(QStringLiteral("mimetype"))
                                                   .toString(QStringLiteral("application/octet-stream"))
                                                   .toUtf8()});
      response.headers.append(
          {"Cache-Control", metadata.value(QStringLiteral("cacheControl")).toString(QStringLiteral("no-cache")).toUtf8()});
      response.headers.append({"ETag", metadata.value(QStringLiteral("eTag")).toString().toUtf8()});
      const QDateTime modified = QDateTime::fromString(meta.text(0, 2), Qt::ISODateWithMs);
      // When updated_at's text does not parse, Last-Modified is left out.
      if (modified.isValid())
        response.headers.append({"Last-Modified", modified.toUTC().toString(Qt::RFC2822Date).toUtf8()});
      const QUrlQuery query(QString::fromUtf8(request.rawQuery));
      // "?download" with no value uses the key's last segment, so "x/y/report.pdf" is sent as
      // "report.pdf". Quotes and CR/LF are removed so the name cannot end the quoted value or the
      // header line.
      if (query.hasQueryItem(QStringLiteral("download"))) {
        QString file = query.queryItemValue(QStringLiteral("download"), QUrl::FullyDecoded);
        if (file.isEmpty()) file = target.name.section(QLatin1Char('/'), -1);
        file.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        response.headers.append({"Content-Disposition", QStringLiteral("attachment; filename=\"%1\"").arg(file).toUtf8()});
      }
      return response;
    });
    return found ? *found : notFoundObject();
  } catch (const PgError& e) {
    return fromPgError(e);
  }
}
}  // namespace

// Example: storageError(404, ...) sends HTTP 400 with "statusCode": "404", and any status of 500
// or above sends 500.
ApiResponse storageError(int status, const QString& code, const QString& error, const QString& message) {
  return ApiResponse::json(status >= 500 ? 500 : 400,
                           QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("error"), error},
                                       {QStringLiteral("message"), message}});
}

// Revoking the schema from public keeps callers' roles away from the bytes, which are reached only
// after "set local role none". The cascade deletes a row's bytes together with its object.
void StorageService::prepare(PgConnection& db) {
  db.execScript(QStringLiteral(
      "create schema if not exists local_storage;"
      "revoke all on schema local_storage from public;"
      "create table if not exists local_storage.object_bytes ("
      "  object_id uuid primary key references storage.objects (id) on delete cascade,"
      "  bytes bytea not null);"));
}

ApiResponse StorageService::handle(const ApiRequest& request, PgConnection& db) {
  if (!request.path.startsWith(kObjectPrefix))
    return storageError(404, QStringLiteral("NotFound"), QStringLiteral("Not Found"), QStringLiteral("Route not found"));
  const QString rest = request.path.mid(kObjectPrefix.size());
  const QByteArray& method = request.method;

  // Both "public/" (7 characters) and "authenticated/" (14 characters) are stripped. A bare
  // "bucket/key" is handled the same way as the authenticated form.
  if (method == "GET" || method == "HEAD") {
    bool publicRoute = false;
    QString targetText = rest;
    if (rest.startsWith(QLatin1String("public/"))) {
      publicRoute = true;
      targetText = rest.mid(7);
    } else if (rest.startsWith(QLatin1String("authenticated/"))) {
      targetText = rest.mid(14);
    }
    const auto target = splitTarget(targetText);
    if (!target || target->name.isEmpty()) return notFoundObject();
    ApiResponse response = download(request, db, *target, publicRoute);
    // HEAD runs the full download and clears only the body, so the status and headers match those
    // of GET.
    if (method == "HEAD") response.body.clear();
    return response;
  }
  if (method == "POST" || method == "PUT") {
    // Uploads do not strip "public/", so such a path names a bucket called "public".
    const auto target = splitTarget(rest);
    if (!target || target->name.isEmpty())
      return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid Input"),
                          QStringLiteral("Invalid key: ") + rest);
    return upload(request, db, *target);
  }
  if (method == "DELETE") {
    // DELETE takes only a bucket id, for example "/storage/v1/object/avatars". The names to delete
    // come from the body.
    if (rest.isEmpty() || rest.contains(QLatin1Char('/'))) return invalidRequest(QStringLiteral("Route not found"));
    return removeObjects(request, db, rest);
  }
  // storageError sends this 405 as HTTP 400.
  return storageError(405, QStringLiteral("MethodNotAllowed"), QStringLiteral("Method Not Allowed"),
                      QStringLiteral("Method not allowed"));
}

}  // namespace novaro::local::storage

namespace novaro::local::storage {

void install(Backend& backend) {
  // The bytes table must exist before either route can serve a request.
  StorageService::prepare(backend.db());
  // Public URLs are opened by browsers and image loaders, which send no project key.
  backend.gateway().addRoute("/storage/v1/object/public", &StorageService::handle, RouteOptions{false, false});
  backend.gateway().addRoute("/storage/v1", &StorageService::handle);
}

}  // namespace novaro::local::storage

#pragma once

#include "core/Api.h"

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::storage {

// The object API of the storage service under /storage/v1: upload (POST/PUT, x-upsert), removal
// by exact names, public and authenticated downloads. Object rows live in storage.objects and
// every write runs as the caller, so the bucket's policies decide who may write where; the bytes
// live in a local-only table keyed by the object id.
class StorageService final {
 public:
  static constexpr qint64 kDefaultSizeLimit = 50LL * 1024 * 1024;

  // Creates the local-only bytes table when missing (idempotent).
  static void prepare(PgConnection& db);

  static ApiResponse handle(const ApiRequest& request, PgConnection& db);
};

// The storage service's error body; the HTTP status is 400 for every client error.
ApiResponse storageError(int status, const QString& code, const QString& error, const QString& message);

}  // namespace novaro::local::storage

namespace novaro::local {
class Backend;
}

namespace novaro::local::storage {
// Prepares the bytes table and registers /storage/v1.
void install(Backend& backend);
}  // namespace novaro::local::storage

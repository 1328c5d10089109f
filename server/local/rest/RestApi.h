#pragma once

#include <QtGlobal>
#include <memory>
#include <mutex>

#include "core/Api.h"

namespace novaro::local {
class Backend;
}

namespace novaro::local::rest {

class SchemaCache;

// The table API and remote procedures under /rest/v1, run in PostgreSQL as the caller so that
// row-level security decides. Keeps a catalog of the exposed schema; names not in it are refused.
class RestApi final {
 public:
  struct Options {
    qint64 maxRows = 1000;  // the hosted service's silent cap on rows per read
  };

  RestApi();
  explicit RestApi(Options options);
  ~RestApi();

  ApiResponse handle(const ApiRequest& request, PgConnection& conn);

  // Drops the catalog so the next request reads it again (after schema changes).
  void invalidateSchema();

 private:
  std::shared_ptr<const SchemaCache> schema(PgConnection& conn, bool reload);

  Options m_options;
  std::mutex m_mutex;
  std::shared_ptr<const SchemaCache> m_schema;
};

// Serves /rest/v1 on the backend's gateway.
void install(Backend& backend);

}  // namespace novaro::local::rest

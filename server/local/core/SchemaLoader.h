#pragma once

#include <QString>
#include <QStringList>

namespace novaro::local {

class PgConnection;

// Brings a fresh database to the hosted project's shape: the service shims (auth, realtime,
// storage schemas and roles), then this backend's own auth tables, then the project migrations.
// Files run in lexical order, each in its own transaction.
class SchemaLoader final {
 public:
  struct Folders {
    QString shims;     // server/sql/local
    QString internal;  // server/local/sql
    QString project;   // server/sql
  };
  static Folders defaultFolders();

  // Throws std::runtime_error naming the file and the database's message on the first failure.
  static void apply(PgConnection& db, const Folders& folders = defaultFolders());
  // The *.sql files of one folder, sorted by name (empty when the folder does not exist).
  static QStringList sqlFiles(const QString& folder);
  // Roles are shared by every database of a cluster and created idempotently up front, so
  // backends starting side by side in one cluster do not race on them.
  static void ensureClusterRoles(PgConnection& db);
};

}  // namespace novaro::local

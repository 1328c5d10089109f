/*
 * Brings a database up to date by running SQL files from three folders in turn and recording each
 * applied file, with the SHA-256 of its bytes, in local_meta.applied_files so a later start skips
 * it. apply first creates the cluster roles and the bookkeeping table. It then lists each folder's
 * *.sql files in name order through sqlFiles and runs every file not yet recorded, together with
 * its bookkeeping insert, in one transaction. A recorded file whose hash has changed is only
 * logged. The first database error stops the whole run as a std::runtime_error naming the file.
 */
#include "core/SchemaLoader.h"

#include "core/PgConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QFile>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcSchema, "novaro.local.schema", QtInfoMsg)

namespace novaro::local {

// The shims sit in the local subfolder of the same directory that holds the project migrations;
// sqlFiles lists only plain files at the top level, so the project group never picks the shim
// files up a second time.
SchemaLoader::Folders SchemaLoader::defaultFolders() {
  const QString sql = QStringLiteral(NOVARO_SERVER_SQL_DIR);
  return Folders{sql + QStringLiteral("/local"), QStringLiteral(NOVARO_LOCAL_SQL_DIR), sql};
}

QStringList SchemaLoader::sqlFiles(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) return {};
  QStringList out;
  // QDir::Name sorts by name, so order is lexical: "10_a.sql" runs before "2_b.sql" unless numbers
  // are zero-padded.
  const QStringList names = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  for (const QString& name : names) out << dir.filePath(name);
  return out;
}

void SchemaLoader::ensureClusterRoles(PgConnection& db) {
  // One DO block per role: a concurrent creator makes ours fail with duplicate_object or a
  // unique violation on the catalogue, both of which mean "it exists now".
  static const char* const kRoles[] = {
      "create role anon nologin noinherit",
      "create role authenticated nologin noinherit",
      "create role service_role nologin noinherit bypassrls",
      "create role authenticator login noinherit",
  };
  for (const char* create : kRoles) {
    // Each CREATE ROLE is handed to EXECUTE as a single-quoted literal inside the DO block, so the
    // exception handler can catch a duplicate; this relies on the role statements containing no
    // quote characters.
    const QString sql = QStringLiteral("do $$ begin execute %1; exception when duplicate_object or unique_violation "
                                       "then null; end $$")
                            .arg(QStringLiteral("'") + QString::fromLatin1(create) + QStringLiteral("'"));
    db.execScript(sql);
  }
  // Any error from the grant is swallowed (when others), so apply continues whether or not the
  // membership could be granted.
  db.execScript(QStringLiteral(
      "do $$ begin grant anon, authenticated, service_role to authenticator; "
      "exception when others then null; end $$"));
}

void SchemaLoader::apply(PgConnection& db, const Folders& folders) {
  ensureClusterRoles(db);
  // A kept database (the demo's own cluster) gets only the files it has not seen yet.
  db.execScript(QStringLiteral(
      "create schema if not exists local_meta; "
      "create table if not exists local_meta.applied_files (name text primary key, sha256 text not null, "
      "applied_at timestamptz not null default now()); "
      "revoke all on schema local_meta from public"));
  // The prefix keeps names from different folders apart in applied_files, so a shim and a
  // migration sharing a file name are tracked separately.
  const std::pair<QString, QString> groups[] = {
      {QStringLiteral("shims/"), folders.shims},
      {QStringLiteral("internal/"), folders.internal},
      {QString(), folders.project}};
  for (const auto& [prefix, folder] : groups) {
    for (const QString& path : sqlFiles(folder)) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
      const QByteArray bytes = file.readAll();
      const QString name = prefix + QFileInfo(path).fileName();
      // The hash covers the raw bytes, so any edit, even whitespace or line endings, counts as a
      // change.
      const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
      const PgResult seen = db.exec(QStringLiteral("select sha256 from local_meta.applied_files where name = $1"), {name});
      // name is the primary key, so there is at most one row; one row means the file was applied
      // before.
      if (seen.rows() == 1) {
        if (seen.text(0, 0) != sha)
          qCWarning(lcSchema).noquote() << name << "changed after it was applied to this database; start with a "
                                                   "fresh data folder to apply it again";
        continue;
      }
      const QString script = QString::fromUtf8(bytes);
      try {
        // The script and its bookkeeping row commit together: if the script fails, both roll back
        // and the file is tried again on the next start.
        db.transaction([&] {
          db.execScript(script);
          db.exec(QStringLiteral("insert into local_meta.applied_files (name, sha256) values ($1, $2)"), {name, sha});
        });
      } catch (const PgError& e) {
        QString text = QFileInfo(path).fileName() + QStringLiteral(": ") + e.message;
        if (!e.detail.isEmpty()) text += QStringLiteral(" (") + e.detail + QStringLiteral(")");
        throw std::runtime_error(text.toStdString());
      }
    }
  }
}

}  // namespace novaro::local

#include "core/SchemaLoader.h"

#include "core/PgConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <stdexcept>

namespace novaro::local {

SchemaLoader::Folders SchemaLoader::defaultFolders() {
  const QString sql = QStringLiteral(NOVARO_SERVER_SQL_DIR);
  return Folders{sql + QStringLiteral("/local"), QStringLiteral(NOVARO_LOCAL_SQL_DIR), sql};
}

QStringList SchemaLoader::sqlFiles(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists()) return {};
  QStringList out;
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
    const QString sql = QStringLiteral("do $$ begin execute %1; exception when duplicate_object or unique_violation "
                                       "then null; end $$")
                            .arg(QStringLiteral("'") + QString::fromLatin1(create) + QStringLiteral("'"));
    db.execScript(sql);
  }
  db.execScript(QStringLiteral(
      "do $$ begin grant anon, authenticated, service_role to authenticator; "
      "exception when others then null; end $$"));
}

void SchemaLoader::apply(PgConnection& db, const Folders& folders) {
  ensureClusterRoles(db);
  for (const QString& folder : {folders.shims, folders.internal, folders.project}) {
    for (const QString& path : sqlFiles(folder)) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
      const QString script = QString::fromUtf8(file.readAll());
      try {
        db.transaction([&] { db.execScript(script); });
      } catch (const PgError& e) {
        QString text = QFileInfo(path).fileName() + QStringLiteral(": ") + e.message;
        if (!e.detail.isEmpty()) text += QStringLiteral(" (") + e.detail + QStringLiteral(")");
        throw std::runtime_error(text.toStdString());
      }
    }
  }
}

}  // namespace novaro::local

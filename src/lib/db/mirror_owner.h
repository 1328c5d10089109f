#pragma once

#include <QString>
#include <QStringList>

namespace novaro::db {

class Database;

// The local mirror belongs to one user. When another user starts a session on it, the
// previous user's rows (unsynced edits included) are set aside in a file of their own
// beside the database ("corvia-<user id>.db"), never shown to or pushed for the newcomer,
// and come back when their owner signs in again here.
//
// `tables` are the user's tables (parents after children, as for a wipe). Returns true
// when the mirror's content changed (set aside or brought back). Throws on database errors.
bool claimMirror(Database& database, const QString& databasePath, const QString& userId, const QStringList& tables);

// Where the rows of `userId` are kept while another user uses the mirror.
QString setAsidePath(const QString& databasePath, const QString& userId);

}  // namespace novaro::db

#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "lib/db/Database.h"

namespace novaro::sync::test {

// A private in-memory database in the program's current shape (the bootstrap's
// definitions plus the columns added after them).
std::unique_ptr<db::Database> makeSyncDatabase();

// Small readers for assertions.
QVariant scalar(db::Database& database, const QString& sql, const QVariantList& params = {});
qint64 count(db::Database& database, const QString& table);

}  // namespace novaro::sync::test

#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/util/Clock.h"

namespace novaro::test {

// Leaves a mirror at `path` that fails its integrity check at the next open; with
// `withPendingRow` it holds one unsent routine ('r1', "Unpushed") that can still be read.
inline void writeDamagedMirror(const QString& path, bool withPendingRow = true) {
  {
    ManualClock clock(1'700'000'000'000);
    db::LocalDatabase local(path, clock);
    ASSERT_TRUE(local.initializeDatabase());
    db::Database& db = local.getDb();
    if (withPendingRow)
      db.execute(QStringLiteral("INSERT INTO routines (id, trainer_id, name, created_at, updated_at, pending_sync) "
                                "VALUES ('r1', 't1', 'Unpushed', 1, 1, 1)"));
    db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    db.execute(QStringLiteral("CREATE TABLE filler (id INTEGER PRIMARY KEY, v TEXT)"));
    auto tx = db.transaction();
    for (int i = 0; i < 3000; ++i)
      db.execute(QStringLiteral("INSERT INTO filler (v) VALUES (?)"), {QStringLiteral("filler value %1").arg(i)});
    tx.commit();
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(file.size() * 3 / 4);
  file.write(QByteArray(8192, '\x5a'));
}

}  // namespace novaro::test

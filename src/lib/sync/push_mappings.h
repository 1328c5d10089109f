#pragma once

#include <QJsonObject>

#include "lib/db/Row.h"
#include "lib/sync/SyncTable.h"

namespace novaro {
class Clock;
}

// The server row built from a pending local row (raw local columns) for each pushed table.
namespace novaro::sync {

QJsonObject mapRowForPush(SyncTable table, const db::Row& row, const Clock& clock);

// A local row is pushed as a delete when it carries a tombstone (the four routine tables).
bool isTombstone(SyncTable table, const db::Row& row);

// The upsert conflict columns; every table pushes on `id`.
QString conflictTarget(SyncTable table);

}  // namespace novaro::sync

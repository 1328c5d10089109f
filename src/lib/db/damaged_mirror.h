#pragma once

#include <QString>
#include <QStringList>

namespace novaro::db {

// What was done with a mirror that failed its integrity check at open.
struct DamagedMirror {
  QString movedTo;      // the damaged file, kept for inspection
  QString exportFile;   // the pending rows that could still be read, as JSON ("" when none)
  qint64 pendingRows = 0;
};

// Moves the damaged database at `path` (with its -wal and -shm files) aside under a
// name with `nowMs`, after writing the rows with unpushed local changes that can still be
// read to a JSON file beside it. A fresh mirror can then be created at `path` and filled
// by the next sync. Throws when the file cannot be moved.
DamagedMirror setAsideDamagedMirror(const QString& path, qint64 nowMs);

}  // namespace novaro::db

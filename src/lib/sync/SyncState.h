#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace novaro::sync {

// The engine's state as its subscribers see it.
struct SyncState {
  bool isRunning = false;                // started and not stopped
  bool isSyncing = false;                // a cycle is in progress
  std::optional<qint64> lastSyncAt;      // ms; end of the last cycle that completed without error
  std::optional<QString> lastError;      // message of the last cycle's error; cleared when a cycle starts
  bool operator==(const SyncState&) const = default;
};

}  // namespace novaro::sync

Q_DECLARE_METATYPE(novaro::sync::SyncState)

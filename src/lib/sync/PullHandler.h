#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <functional>

#include "lib/sync/PullProgress.h"
#include "lib/sync/SetLogPuller.h"

namespace novaro {
class Clock;
}

namespace novaro::db {
class Database;
}

namespace novaro::sync {

class SyncBackend;

// The pull at the end of every cycle: own profile, relations, client profiles, routine
// trees, exercise logs and the incremental set logs. A failed read or row is logged and
// the pull goes on; only unexpected local failures are thrown.
class PullHandler final {
 public:
  using DatabaseProvider = std::function<db::Database&()>;
  static constexpr int kClientsPerRequest = 100;
  static constexpr int kPageSize = 1000;
  // Log pages written together in one transaction (see SetLogPuller::Limits) while a table
  // is filled from empty; a later cycle finds most rows unchanged and holds fewer pages.
  static constexpr int kPagesPerWrite = 10;
  static constexpr int kPagesPerRefreshWrite = 2;
  // Routine trees per read: a tree holds its days, exercises and sets, about 20 KB of JSON
  // each, read whole (not streamed), so a page stays a few hundred KB.
  static constexpr int kRoutinesPerPage = 20;

  PullHandler(SyncBackend& backend, DatabaseProvider database, const Clock& clock);

  // `isCurrent` turns false when the cycle that asked for the pull is over (time-out,
  // stop, sign-out); from then on the pull writes nothing.
  QCoro::Task<void> pull(QString userId, std::function<bool()> isCurrent = {});

  SetLogPuller& setLogs() { return m_setLogs; }
  // Rows pulled so far per table; starts over with every pull.
  PullProgress& progress() { return m_progress; }

 private:
  QCoro::Task<void> pullExerciseLogs(QStringList clientIds, QSet<QString> logsShown,
                                     std::function<bool()> isCurrent);

  SyncBackend& m_backend;
  DatabaseProvider m_database;
  const Clock& m_clock;
  SetLogPuller m_setLogs;
  PullProgress m_progress;
};

}  // namespace novaro::sync

#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace novaro::test {
class LocalBackendProcess;
}

namespace reliability {

// One step of a run. Targets are picked when the step runs (an index into what exists
// then), so any subsequence of a run's steps is a run too (for shrinking).
struct Step {
  enum class Kind {
    CreateRoutine, RenameRoutine, DeleteRoutine, AddDay, RenameDay, DeleteDay, SaveStructure,
    Sync,
    OtherDeviceRenamesRoutine, OtherDeviceDeletesDay, OtherDeviceDeletesRoutine,
    FaultStatus, FaultDropResponse, GoOffline, GoOnline,
    FaultStorage,         // the n-th SQLite call fails (disk I/O error, transaction rolled back)
    FaultExpiredSession,  // the access token expires and refreshing it is refused
    FaultDropSockets,     // the live channel's socket drops (its rejoin starts a cycle)
    FaultHang,            // an answer comes later than the cycle's time-out
    Restart,              // the program restarts on the same data folder
    Kill,                 // another run of the program on the folder is killed (SIGKILL) mid-cycle
  };
  Kind kind;
  unsigned pick = 0;   // which target
  unsigned extra = 0;  // which endpoint, name suffix
};

QString describe(const Step& step);
std::vector<Step> generateSteps(unsigned seed, int count);

// What one run found.
struct RunResult {
  QStringList violations;
  QMap<QString, int> faults;  // injected, by kind
};

// Drives the real routine store and sync engine of one device against the local backend,
// with a second device of the same trainer editing through the table API and the
// backend's fault switches; after healing and a final sync it checks the invariants.
class Harness {
 public:
  explicit Harness(novaro::test::LocalBackendProcess& backend);
  RunResult run(const std::vector<Step>& steps);
  // The shortest subsequence (greedy, bounded) that still violates an invariant.
  std::vector<Step> shrink(std::vector<Step> steps, int budget);

 private:
  // Runs the program on the folder in a child process and kills it (SIGKILL) when the
  // step says; returns the lines it wrote.
  QStringList runKilledProgram(const Step& step, const QString& folder, const QString& email,
                               const QString& password);

  novaro::test::LocalBackendProcess& m_backend;
};

}  // namespace reliability

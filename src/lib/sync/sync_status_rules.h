#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "lib/sync/LocalSyncStore.h"
#include "lib/sync/PullProgress.h"
#include "lib/sync/PushFailureList.h"

// The pure rules behind the sync status pill and its pop-up, so the widgets stay thin.
namespace novaro::sync {

// Looks up a catalogue text by key, interpolating "{{name}}" values.
using StatusTranslate = std::function<QString(const QString& key, const QVariantMap& values)>;

enum class PillState { Attention, Offline, Syncing, Pending, Synced };

struct PillInputs {
  qsizetype deadLettered = 0;
  bool online = true;
  qsizetype failures = 0;
  bool syncing = false;
  qint64 pendingTotal = 0;
  bool pendingUnknown = false;
  std::optional<qint64> lastSyncAt;  // ms
  qint64 nowMs = 0;
};

// "attention", "offline", "syncing", "pending", "synced".
QString pillStateName(PillState state);
PillState pillState(const PillInputs& in);
QString pillLabel(PillState state, const PillInputs& in, const StatusTranslate& tr);
std::optional<QString> pillDetail(PillState state, const PillInputs& in, const StatusTranslate& tr);
// Label, then " · " and the detail when there is one.
QString pillText(const PillInputs& in, const StatusTranslate& tr);
// "Sync status: <pill text>".
QString pillAccessibleName(const PillInputs& in, const StatusTranslate& tr);

// Whole minutes since the last sync as a short relative time; "Not synced yet" without one.
QString relativeSyncTime(std::optional<qint64> lastSyncAt, qint64 nowMs, const StatusTranslate& tr);

// One line of the refused-changes list: dead-lettered rows first (newest first), then
// refused pushes of rows that are not dead-lettered.
struct FailureItem {
  QString table;
  QString rowId;
  bool deadLettered = false;
  QString message;
  std::optional<QString> subjectId;
};
// The catalogue key that says why the item was refused: a row deleted on the server has its
// own text, the others their table's.
QString failureReasonKey(const FailureItem& item);
std::vector<FailureItem> combinedFailures(const std::vector<DeadLetter>& deadLettered,
                                          const QList<PushFailure>& failures);

// Tables with something waiting, largest count first.
std::vector<std::pair<QString, qint64>> waitingLines(const QMap<QString, qint64>& counts);
qint64 pendingTotal(const QMap<QString, qint64>& counts);

// A pulled table's count: "1,200 of 5,000" where the total is known, "1,200 rows" otherwise.
QString pullCountText(const TableProgress& progress, const QLocale& locale, const StatusTranslate& tr);
// How far the table is, 0–1000; nullopt without a known total. A total that grew while
// pulling (rows logged meanwhile) never shows more than full.
std::optional<int> pullPermille(const TableProgress& progress);

}  // namespace novaro::sync

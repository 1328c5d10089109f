/*
 * Holds the routine state the UI reads and writes routines, days, exercises and sets to the local
 * database, leaving the push to the sync service. Most writes go through writeLocally. It sets the
 * busy flag, runs the caller's SQL in one transaction and starts a detached sync. The caller's
 * write sets pending_sync and calls markPending for each row it touches. The caller then patches
 * m_state to match and calls endOperation; any failure records a user message and rethrows. Loads
 * read the local mirror into m_state and emit changed. saveRoutineStructure is the exception: it
 * needs the network and holds the sync engine. It sends the whole tree to a backend procedure,
 * confirms lost answers with a query, then rewrites the local tree as synced.
 */
#include "routines/RoutineStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <utility>

#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/ObjectLayer.h"
#include "lib/db/Transaction.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Errors.h"
#include "lib/util/Ids.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"
#include "lib/routines/programming.h"
#include "lib/util/Detached.h"
#include "routines/routine_rows.h"
#include "routines/structure_save_rows.h"

namespace novaro::routines {

namespace {

// Table names shared by the sync store's markPending calls and the backend queries.
const QString kRoutines = QStringLiteral("routines");
const QString kDays = QStringLiteral("routine_days");
const QString kExercises = QStringLiteral("exercises");
const QString kSets = QStringLiteral("exercise_sets");

// Matches a row by id only while it has no tombstone. Updates with it affect 0 rows for a missing
// or deleted row, which callers turn into a not-found error.
const QString kAliveId = QStringLiteral("\"id\" = ? AND \"deleted_at\" IS NULL");

// Summary times are rendered in UTC with milliseconds, whatever the machine's time zone.
QString isoText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// An absent value becomes a null QVariant and is stored as SQL NULL; ints are widened to qint64.
QVariant nullable(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant nullable(const std::optional<int>& value) {
  return value ? QVariant::fromValue<qint64>(*value) : QVariant();
}

// An absent value becomes JSON null, so the key is still sent, with null as its value.
QJsonValue jsonOf(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
QJsonValue jsonOf(const std::optional<int>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

RoutineSummary summaryOf(const db::Routine& row) {
  RoutineSummary summary;
  summary.id = row.id;
  summary.trainerId = row.trainerId;
  summary.clientId = row.clientId;
  summary.name = row.name;
  summary.isActive = row.isActive;
  summary.progressionType = row.progressionType;
  summary.createdAt = isoText(row.createdAt);
  summary.updatedAt = isoText(row.updatedAt);
  return summary;
}

RoutineDetail detailOf(const db::RoutineTree& tree) {
  RoutineDetail detail;
  // The base part is filled through a reference to it, so the summary conversion is shared with
  // the list loads.
  static_cast<RoutineSummary&>(detail) = summaryOf(tree.routine);
  for (const auto& dayNode : tree.days) {
    RoutineDay day = dayOf(dayNode.day);
    for (const auto& exerciseNode : dayNode.exercises) {
      Exercise exercise = exerciseOf(exerciseNode.exercise);
      for (const db::ExerciseSet& set : exerciseNode.sets) exercise.exerciseSets.append(setOf(set));
      day.exercises.append(std::move(exercise));
    }
    detail.routineDays.append(std::move(day));
  }
  return detail;
}

// A pending row made from a value: a local edit the sync engine pushes.
template <typename Row>
Row pending(Row row) {
  row.pendingSync = true;
  return row;
}

// A row as the backend holds it after a save: clean, synced at `time`.
template <typename Row>
Row synced(Row row, const QDateTime& time) {
  row.syncedAt = time;
  row.pendingSync = false;
  return row;
}

// The source routine in the shape the copy rule reads.
Routine programmeOf(const RoutineDetail& detail) {
  Routine routine;
  routine.id = detail.id;
  routine.trainerId = detail.trainerId;
  routine.clientId = detail.clientId;
  routine.name = detail.name;
  routine.isActive = detail.isActive;
  routine.progressionType = detail.progressionType;
  routine.days = detail.routineDays;
  return routine;
}

// An outer value replaces the field, and an inner none clears it; e.g. clientId holding nullopt
// makes the routine a template again.
void applyPatch(RoutineSummary& summary, const RoutinePatch& patch) {
  if (patch.name) summary.name = *patch.name;
  if (patch.isActive) summary.isActive = *patch.isActive;
  if (patch.clientId) summary.clientId = *patch.clientId;
  if (patch.progressionType) summary.progressionType = *patch.progressionType;
}

// Column names for the same fields. updated_at and pending_sync are added by the callers, not
// here.
db::Patch columnsOf(const RoutinePatch& patch) {
  db::Patch columns;
  if (patch.name) columns.append({QStringLiteral("name"), *patch.name});
  if (patch.isActive) columns.append({QStringLiteral("is_active"), *patch.isActive});
  if (patch.clientId) columns.append({QStringLiteral("client_id"), nullable(*patch.clientId)});
  if (patch.progressionType) columns.append({QStringLiteral("progression_type"), nullable(*patch.progressionType)});
  return columns;
}

db::Patch columnsOf(const DayPatch& patch) {
  db::Patch columns;
  if (patch.dayName) columns.append({QStringLiteral("day_name"), *patch.dayName});
  if (patch.weekday) columns.append({QStringLiteral("weekday"), nullable(*patch.weekday)});
  if (patch.order) columns.append({QStringLiteral("order"), QVariant::fromValue<qint64>(*patch.order)});
  return columns;
}

db::Patch columnsOf(const ExercisePatch& patch) {
  db::Patch columns;
  if (patch.routineDayId) columns.append({QStringLiteral("routine_day_id"), *patch.routineDayId});
  if (patch.name) columns.append({QStringLiteral("name"), *patch.name});
  if (patch.sets) columns.append({QStringLiteral("sets"), QVariant::fromValue<qint64>(*patch.sets)});
  if (patch.reps) columns.append({QStringLiteral("reps"), *patch.reps});
  if (patch.weight) columns.append({QStringLiteral("weight"), nullable(*patch.weight)});
  if (patch.restSeconds) columns.append({QStringLiteral("rest_seconds"), nullable(*patch.restSeconds)});
  if (patch.youtubeUrl) columns.append({QStringLiteral("youtube_url"), nullable(*patch.youtubeUrl)});
  if (patch.notes) columns.append({QStringLiteral("notes"), nullable(*patch.notes)});
  if (patch.targetRpe) columns.append({QStringLiteral("target_rpe"), nullable(*patch.targetRpe)});
  if (patch.order) columns.append({QStringLiteral("order"), QVariant::fromValue<qint64>(*patch.order)});
  return columns;
}

void applyPatch(RoutineDay& day, const DayPatch& patch) {
  if (patch.dayName) day.dayName = *patch.dayName;
  if (patch.weekday) day.weekday = *patch.weekday;
  if (patch.order) day.order = *patch.order;
}

void applyPatch(Exercise& exercise, const ExercisePatch& patch) {
  if (patch.routineDayId) exercise.routineDayId = *patch.routineDayId;
  if (patch.name) exercise.name = *patch.name;
  if (patch.sets) exercise.sets = *patch.sets;
  if (patch.reps) exercise.reps = *patch.reps;
  if (patch.weight) exercise.weight = *patch.weight;
  if (patch.restSeconds) exercise.restSeconds = *patch.restSeconds;
  if (patch.youtubeUrl) exercise.youtubeUrl = *patch.youtubeUrl;
  if (patch.notes) exercise.notes = *patch.notes;
  if (patch.targetRpe) exercise.targetRpe = *patch.targetRpe;
  if (patch.order) exercise.order = *patch.order;
}

// An exercise's sets as they are saved: numbered by position.
QList<ExerciseSet> numberedSets(QList<ExerciseSet> sets) {
  // Set numbers are rewritten from position: sets numbered 2, 5 and 7 become 1, 2 and 3.
  for (qsizetype i = 0; i < sets.size(); ++i) sets[i].setNumber = static_cast<int>(i + 1);
  return sets;
}

// Builds the update_routine_with_days arguments. The patch goes as camelCase keys, and the whole
// tree goes with orders taken from list positions and each exercise's summary values derived from
// its sets. rewriteStructure stores the same derived values afterwards.
QJsonObject procedureArgs(const QString& routineId, const RoutinePatch& patch, const QList<RoutineDay>& days) {
  QJsonObject patchJson;
  if (patch.name) patchJson.insert(QStringLiteral("name"), *patch.name);
  // A cleared client is sent as an empty string, not JSON null.
  if (patch.clientId) patchJson.insert(QStringLiteral("clientId"), patch.clientId->value_or(QString()));
  if (patch.isActive) patchJson.insert(QStringLiteral("isActive"), *patch.isActive);
  if (patch.progressionType) patchJson.insert(QStringLiteral("progressionType"), jsonOf(*patch.progressionType));

  QJsonArray daysJson;
  for (qsizetype d = 0; d < days.size(); ++d) {
    const RoutineDay& day = days.at(d);
    QJsonArray exercisesJson;
    for (qsizetype e = 0; e < day.exercises.size(); ++e) {
      const Exercise& exercise = day.exercises.at(e);
      const QList<ExerciseSet> sets = numberedSets(exercise.exerciseSets);
      const SetSummary summary = summarizeSets(sets);
      QJsonArray setsJson;
      for (const SaveSetEntry& entry : setsForSave(sets)) setsJson.append(toJson(entry));
      QJsonObject exerciseJson;
      exerciseJson.insert(QStringLiteral("id"), exercise.id);
      exerciseJson.insert(QStringLiteral("name"), exercise.name);
      exerciseJson.insert(QStringLiteral("youtubeUrl"), jsonOf(exercise.youtubeUrl));
      // The exercise-level sets, reps, weight, rest and RPE come from summarizeSets over the
      // renumbered sets, not from the exercise's own fields.
      exerciseJson.insert(QStringLiteral("sets"), summary.sets);
      exerciseJson.insert(QStringLiteral("reps"), summary.reps);
      exerciseJson.insert(QStringLiteral("weight"), jsonOf(summary.weight));
      exerciseJson.insert(QStringLiteral("restSeconds"), jsonOf(summary.restSeconds));
      exerciseJson.insert(QStringLiteral("targetRpe"), jsonOf(summary.targetRpe));
      exerciseJson.insert(QStringLiteral("notes"), jsonOf(exercise.notes));
      exerciseJson.insert(QStringLiteral("order"), static_cast<int>(e));
      exerciseJson.insert(QStringLiteral("exerciseSets"), setsJson);
      exercisesJson.append(exerciseJson);
    }
    QJsonObject dayJson;
    dayJson.insert(QStringLiteral("id"), day.id);
    dayJson.insert(QStringLiteral("dayName"), day.dayName);
    dayJson.insert(QStringLiteral("weekday"), jsonOf(day.weekday));
    dayJson.insert(QStringLiteral("order"), static_cast<int>(d));
    dayJson.insert(QStringLiteral("exercises"), exercisesJson);
    daysJson.append(dayJson);
  }

  QJsonObject args;
  args.insert(QStringLiteral("p_routine_id"), routineId);
  args.insert(QStringLiteral("p_patch"), patchJson);
  args.insert(QStringLiteral("p_days"), daysJson);
  return args;
}

// No answer came back (the connection broke, or a gateway gave up waiting): the call may
// or may not have taken effect.
bool outcomeUnknown(const BackendError& error) {
  // A 500 is not among these, so it counts as a definite refusal and its pending rows are
  // restored.
  return error.status() == 0 || error.status() == 502 || error.status() == 504;
}

// A refusal meaning the backend does not hold the routine yet. A transport failure never
// counts, whatever its text says ("Host not found").
bool isRoutineMissing(const BackendError& error) {
  // P0002 is PostgreSQL's no_data_found code.
  if (error.code() == QLatin1String("P0002")) return true;
  // Status 0 marks a transport failure, which the outer comment excludes whatever its message
  // says.
  return error.status() != 0 && error.message().contains(QLatin1String("not found"), Qt::CaseInsensitive);
}

// An after-write sync failure is logged and swallowed: the local write is already committed and
// its rows stay pending.
QCoro::Task<void> backgroundSync(sync::SyncService* service) {
  try {
    co_await service->syncAfterWrite();
  } catch (const std::exception& failure) {
    qCWarning(log::routineStore).noquote() << "background sync failed:" << errorMessage(failure);
  } catch (...) {
    qCWarning(log::routineStore).noquote() << "background sync failed: unknown error";
  }
}

}  // namespace

RoutineState initialRoutineState() { return RoutineState{}; }

RoutineStore::RoutineStore(db::LocalDatabase& database, sync::SyncService& sync, backend::SupabaseClient& client,
                           const Clock& clock, QObject* parent)
    : QObject(parent), m_database(database), m_sync(sync), m_client(client), m_clock(clock) {}

RoutineStore::~RoutineStore() = default;

void RoutineStore::reset() {
  m_state = initialRoutineState();
  Q_EMIT changed();
}

db::Database& RoutineStore::db() { return m_database.getDb(); }

// The clock gives whole seconds, so stored times carry no sub-second part.
QDateTime RoutineStore::now() const { return QDateTime::fromSecsSinceEpoch(m_clock.nowSeconds()); }

// Every write uses isLoadingDetail as its busy flag. The error is cleared at the start, so a later
// success drops a stale message.
void RoutineStore::beginOperation() {
  m_state.isLoadingDetail = true;
  m_state.error.reset();
  Q_EMIT changed();
}

void RoutineStore::endOperation() {
  m_state.isLoadingDetail = false;
  Q_EMIT changed();
}

void RoutineStore::failOperation(const std::exception_ptr& failure) {
  m_state.error = toUserMessage(failure);
  m_state.isLoadingDetail = false;
  Q_EMIT changed();
}

// On a throw the commit is skipped, failOperation records the message and clears the flag, and the
// exception reaches the caller. No sync starts without a commit. On success the flag stays set
// until the caller updates m_state and calls endOperation.
void RoutineStore::writeLocally(const std::function<void(db::Database&)>& write) {
  beginOperation();
  try {
    db::Database& database = db();
    db::Transaction transaction = database.transaction();
    write(database);
    transaction.commit();
  } catch (...) {
    failOperation(std::current_exception());
    throw;
  }
  pushInBackground();
}

// Records the row with the sync store, in addition to the pending_sync column the caller writes.
void RoutineStore::markPending(const QString& table, const QString& id) { m_sync.store().markPendingSync(table, id); }

// Detached: the write returns without waiting for the push.
void RoutineStore::pushInBackground() { util::startDetached(backgroundSync(&m_sync), log::routineStore()); }

// ---------------------------------------------------------------------------
// Loads

QList<RoutineSummary> RoutineStore::readRoutines(const QString& trainerId, bool templatesOnly) {
  QString where = QStringLiteral("\"trainer_id\" = ? AND \"deleted_at\" IS NULL");
  // Templates are the trainer's routines without a client.
  if (templatesOnly) where += QStringLiteral(" AND \"client_id\" IS NULL");
  QList<RoutineSummary> list;
  // Newest first, with the id breaking ties between equal creation times so the order stays
  // stable.
  for (const db::Routine& row :
       m_database.objects().routines().select(db(), where, {trainerId}, QStringLiteral("\"created_at\" DESC, \"id\"")))
    list.append(summaryOf(row));
  return list;
}

// Uses isLoadingRoutines, not the detail flag. templatesOnly selects which of the two lists is
// replaced; the other is left as it was.
QCoro::Task<void> RoutineStore::loadList(QString trainerId, bool templatesOnly) {
  m_state.isLoadingRoutines = true;
  m_state.error.reset();
  Q_EMIT changed();
  try {
    (templatesOnly ? m_state.backlogRoutines : m_state.routines) = readRoutines(trainerId, templatesOnly);
  } catch (...) {
    m_state.error = toUserMessage(std::current_exception());
    m_state.isLoadingRoutines = false;
    Q_EMIT changed();
    throw;
  }
  m_state.isLoadingRoutines = false;
  Q_EMIT changed();
  co_return;
}

QCoro::Task<void> RoutineStore::loadRoutines(QString trainerId) { return loadList(std::move(trainerId), false); }

QCoro::Task<void> RoutineStore::loadBacklogRoutines(QString trainerId) { return loadList(std::move(trainerId), true); }

RoutineDetail RoutineStore::readDetail(const QString& routineId) {
  // Excluding tombstones makes a deleted routine read as missing, which throws.
  auto tree = m_database.objects().routineTree(db(), routineId, db::Tombstones::Exclude);
  if (!tree) throw Error(QStringLiteral("Routine not found"));
  return detailOf(*tree);
}

QCoro::Task<void> RoutineStore::loadRoutineDetail(QString routineId) {
  beginOperation();
  try {
    m_state.currentRoutine = readDetail(routineId);
  } catch (...) {
    failOperation(std::current_exception());
    throw;
  }
  endOperation();
  co_return;
}

// ---------------------------------------------------------------------------
// Routine writes

QCoro::Task<QString> RoutineStore::createRoutine(QString trainerId, std::optional<QString> clientId, QString name,
                                                 std::optional<QString> progressionType) {
  // The id is made before the write so it can be returned once the row is in.
  const QString id = generateId();
  writeLocally([&](db::Database& database) {
    // Checked inside the write so a blank trainer goes through failOperation like a database
    // error. A whitespace-only id counts as blank.
    if (trainerId.trimmed().isEmpty()) throw Error(QStringLiteral("A routine needs its trainer"));
    const QDateTime time = now();
    db::Routine row;
    row.id = id;
    row.trainerId = trainerId;
    row.clientId = clientId;
    row.name = name;
    row.isActive = false;
    row.progressionType = progressionType;
    row.createdAt = time;
    row.updatedAt = time;
    row.pendingSync = true;
    m_database.objects().routines().insert(database, row);
    markPending(kRoutines, id);
  });
  // The routine is committed even if this reload throws. The busy flag left on by writeLocally is
  // then cleared by failOperation, otherwise by endOperation.
  try {
    co_await loadRoutines(trainerId);
  } catch (...) {
    failOperation(std::current_exception());
    throw;
  }
  endOperation();
  co_return id;
}

QCoro::Task<void> RoutineStore::updateRoutine(QString routineId, RoutinePatch patch) {
  writeLocally([&](db::Database& database) {
    db::Patch columns = columnsOf(patch);
    columns.append({QStringLiteral("updated_at"), now()});
    columns.append({QStringLiteral("pending_sync"), true});
    if (m_database.objects().routines().updateWhere(database, columns, kAliveId, {routineId}) == 0)
      throw Error(QStringLiteral("Routine not found"));
    markPending(kRoutines, routineId);
  });
  // The in-memory lists get the same patch instead of being read again.
  for (RoutineSummary& summary : m_state.routines)
    if (summary.id == routineId) applyPatch(summary, patch);
  // A routine given to a client is no template any more.
  for (qsizetype i = m_state.backlogRoutines.size() - 1; i >= 0; --i) {
    // Walking backwards lets removeAt drop an entry without skipping the one after it.
    RoutineSummary& summary = m_state.backlogRoutines[i];
    if (summary.id != routineId) continue;
    applyPatch(summary, patch);
    // A patch that sets a client drops the routine from the backlog. Only entries already listed
    // are touched, so clearing a client does not add a routine back.
    if (summary.clientId) m_state.backlogRoutines.removeAt(i);
  }
  if (m_state.currentRoutine && m_state.currentRoutine->id == routineId) applyPatch(*m_state.currentRoutine, patch);
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::deleteRoutine(QString routineId) {
  writeLocally([&](db::Database& database) {
    const QDateTime time = now();
    // A soft delete: the row stays, stamped with deleted_at and updated_at, and is pushed like an
    // edit.
    const db::Patch columns{{QStringLiteral("deleted_at"), time},
                            {QStringLiteral("updated_at"), time},
                            {QStringLiteral("pending_sync"), true}};
    if (m_database.objects().routines().updateWhere(database, columns, kAliveId, {routineId}) == 0)
      throw Error(QStringLiteral("Routine not found"));
    markPending(kRoutines, routineId);
  });
  // Matches the deleted routine in both lists.
  const auto other = [&routineId](const RoutineSummary& summary) { return summary.id == routineId; };
  m_state.routines.removeIf(other);
  m_state.backlogRoutines.removeIf(other);
  if (m_state.currentRoutine && m_state.currentRoutine->id == routineId) m_state.currentRoutine.reset();
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::activateRoutine(QString routineId, QString clientId, bool deactivateOthers) {
  writeLocally([&](db::Database& database) {
    const auto& routines = m_database.objects().routines();
    const QDateTime time = now();
    // Existence is checked first, so a missing routine never switches the client's other routines
    // off.
    if (!routines.first(database, kAliveId, {routineId})) throw Error(QStringLiteral("Routine not found"));
    if (deactivateOthers) {
      // This set can include the routine itself if it was active; it is switched on again just
      // below.
      const auto active = routines.select(
          database, QStringLiteral("\"client_id\" = ? AND \"is_active\" = 1 AND \"deleted_at\" IS NULL"), {clientId});
      for (const db::Routine& row : active) {
        routines.update(database, row.id,
                        {{QStringLiteral("is_active"), false},
                         {QStringLiteral("updated_at"), time},
                         {QStringLiteral("pending_sync"), true}});
        markPending(kRoutines, row.id);
      }
    }
    routines.update(database, routineId,
                    {{QStringLiteral("is_active"), true},
                     {QStringLiteral("updated_at"), time},
                     {QStringLiteral("pending_sync"), true}});
    markPending(kRoutines, routineId);
  });
  // Only routines and the open routine are updated in memory; the backlog list is left as is.
  const auto activate = [&](RoutineSummary& summary) {
    if (summary.id == routineId)
      summary.isActive = true;
    else if (deactivateOthers && summary.clientId == clientId && summary.isActive)
      summary.isActive = false;
  };
  for (RoutineSummary& summary : m_state.routines) activate(summary);
  if (m_state.currentRoutine) activate(*m_state.currentRoutine);
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::assignRoutineToClient(QString routineId, QString clientId) {
  writeLocally([&](db::Database& database) {
    // A blank or whitespace-only client id is refused before any row changes.
    if (clientId.trimmed().isEmpty()) throw Error(QStringLiteral("Choose a client to assign the routine to"));
    const db::Patch columns{{QStringLiteral("client_id"), clientId},
                            {QStringLiteral("updated_at"), now()},
                            {QStringLiteral("pending_sync"), true}};
    if (m_database.objects().routines().updateWhere(database, columns, kAliveId, {routineId}) == 0)
      throw Error(QStringLiteral("Routine not found"));
    markPending(kRoutines, routineId);
  });
  m_state.backlogRoutines.removeIf([&routineId](const RoutineSummary& summary) { return summary.id == routineId; });
  for (RoutineSummary& summary : m_state.routines)
    if (summary.id == routineId) summary.clientId = clientId;
  if (m_state.currentRoutine && m_state.currentRoutine->id == routineId) m_state.currentRoutine->clientId = clientId;
  endOperation();
  co_return;
}

QCoro::Task<QList<AssignResult>> RoutineStore::assignRoutineToClients(QString routineId, QStringList clientIds,
                                                                       AssignOptions options) {
  // Duplicates are dropped, keeping first-seen order: [a, b, a] becomes [a, b].
  QStringList distinct;
  QSet<QString> seen;
  for (const QString& id : std::as_const(clientIds))
    if (!seen.contains(id)) {
      seen.insert(id);
      distinct.append(id);
    }

  // Each assignment may wait; a store closed meanwhile ends the run with what was done.
  const QPointer<RoutineStore> self(this);
  QList<AssignResult> results;
  // The store is checked before each client, so a store closed mid-run returns what was done.
  for (qsizetype i = 0; i < distinct.size() && self; ++i) {
    const QString clientId = distinct.at(i);
    AssignResult result;
    result.targetId = clientId;
    QString assignedId;
    std::exception_ptr failure;
    try {
      // In Assign mode only the first client receives the routine itself; each later client, and
      // every client in Copy mode, gets a duplicate. E.g. Assign to [a, b, c]: a gets routineId,
      // and b and c get copies.
      if (options.mode == AssignMode::Assign && i == 0) {
        co_await assignRoutineToClient(routineId, clientId);
        assignedId = routineId;
      } else {
        assignedId = co_await duplicateRoutine(routineId, options.trainerId, clientId);
      }
    } catch (...) {
      // The failure is kept, not handled in place, so the closed-store check runs first and no
      // co_await sits inside a handler.
      failure = std::current_exception();
    }
    if (!self) break;
    if (failure) {
      // A failed client gets an error entry and the loop moves on to the next one.
      result.error = toUserMessage(failure);
      results.append(result);
      continue;
    }
    result.ok = true;
    if (options.mode == AssignMode::Assign) {
      try {
        // An activation failure only adds a warning; ok stays true. A client missing from
        // replaceActive keeps its other active routines.
        co_await activateRoutine(assignedId, clientId, options.replaceActive.value(clientId, false));
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) result.warning = toUserMessage(failure);
    }
    results.append(result);
  }
  co_return results;
}

// ---------------------------------------------------------------------------
// Duplicate

QString RoutineStore::duplicateLocally(db::Database& database, const QString& routineId, const QString& trainerId,
                                       const std::optional<QString>& clientId) {
  const db::ObjectLayer& objects = m_database.objects();
  // The source is read with tombstones excluded. A missing source throws inside the transaction,
  // so nothing of the copy is committed.
  const RoutineDetail source = readDetail(routineId);

  QStringList names;
  // All of the trainer's live routine names go to copyTargetName together with the source name and
  // the client.
  for (const db::Routine& row : objects.routines().select(
           database, QStringLiteral("\"trainer_id\" = ? AND \"deleted_at\" IS NULL"), {trainerId}))
    names.append(row.name);

  const CopyTarget target{trainerId, copyTargetName(source.name, names, clientId), clientId};
  // Each new row of the copy gets a fresh generated id.
  const RoutineCopy copy = buildRoutineCopy(programmeOf(source), target, [] { return generateId(); });
  const QDateTime time = now();

  db::Routine routine;
  routine.id = copy.routine.id;
  routine.trainerId = copy.routine.trainerId;
  routine.clientId = copy.routine.clientId;
  routine.name = copy.routine.name;
  // The copy always starts inactive, whatever the source's state.
  routine.isActive = false;
  routine.progressionType = copy.routine.progressionType;
  routine.createdAt = time;
  routine.updatedAt = time;
  routine.pendingSync = true;
  objects.routines().insert(database, routine);
  markPending(kRoutines, routine.id);
  // Parents are inserted before children (days, exercises, sets), every row pending.
  for (const RoutineDay& day : copy.days) {
    objects.routineDays().insert(database, pending(dayRow(day)));
    markPending(kDays, day.id);
  }
  for (const Exercise& exercise : copy.exercises) {
    objects.exercises().insert(database, pending(exerciseRow(exercise)));
    markPending(kExercises, exercise.id);
  }
  for (const ExerciseSet& set : copy.sets) {
    objects.exerciseSets().insert(database, pending(setRow(set)));
    markPending(kSets, set.id);
  }
  return routine.id;
}

QCoro::Task<QString> RoutineStore::duplicateRoutine(QString routineId, QString trainerId,
                                                    std::optional<QString> clientId) {
  QString copyId;
  // The whole copy is made inside one writeLocally transaction.
  writeLocally([&](db::Database& database) { copyId = duplicateLocally(database, routineId, trainerId, clientId); });
  // The copy stands; a list that fails to reload only stays stale.
  try {
    co_await loadRoutines(trainerId);
  } catch (const std::exception& failure) {
    qCWarning(log::routineStore).noquote() << "reload after duplicate failed:" << errorMessage(failure);
  }
  endOperation();
  co_return copyId;
}

// ---------------------------------------------------------------------------
// Structure save

QCoro::Task<void> RoutineStore::saveRoutineStructure(QString routineId, RoutinePatch patch, QList<RoutineDay> days) {
  // Checked before the engine is held: offline, the save throws "OFFLINE" and touches neither the
  // queue nor the state.
  if (!m_sync.connectivity().isOnline()) throw Error(QStringLiteral("OFFLINE"));

  // The store may close (sign-out, quit) while the save waits on the backend; past that
  // point the save touches nothing of it.
  const QPointer<RoutineStore> self(this);
  const auto ensureOpen = [&self] {
    if (!self) throw Error(QStringLiteral("The routine store closed during the save"));
  };
  // No push or pull may cross the backend call: an upsert of the old tree landing after
  // it would put removed rows back. The pending rows of the tree leave the push queue now
  // and come back only if the backend certainly did not take the save.
  QPointer<sync::SyncEngine> engine(&m_sync.engine());
  // The engine is watched through a QPointer, so the release is skipped if the engine is gone.
  co_await engine->holdSync();
  // The guard releases the hold on every exit, including throws and the rethrows below.
  struct Release {
    QPointer<sync::SyncEngine> engine;
    ~Release() {
      if (engine) engine->releaseSync();
    }
  } release{engine};
  ensureOpen();
  // The superseded rows are kept so they can be restored on refusal or merged over in
  // rewriteStructure.
  const SupersededRows superseded = supersedePendingRows(db(), routineId);

  const QJsonObject args = procedureArgs(routineId, patch, days);
  std::optional<BackendError> refusal;
  try {
    // Only a BackendError is kept for the checks below; any other exception leaves the coroutine
    // directly.
    co_await m_client.rpc(QStringLiteral("update_routine_with_days"), args);
  } catch (const BackendError& error) {
    refusal = error;
  }
  ensureOpen();
  if (refusal && outcomeUnknown(*refusal)) {
    // The answer was lost: the backend may have applied the save. Ask it.
    std::optional<bool> applied;
    try {
      backend::TableQuery query = m_client.from(kRoutines);
      // Reads back the routine's name and the ids of its days, exercises and sets to compare with
      // what was sent.
      query.select(QStringLiteral("id,name,routine_days(id,exercises(id,exercise_sets(id)))"))
          .eq(QStringLiteral("id"), routineId);
      const backend::QueryResult result = co_await query.execute();
      const QJsonArray rows = result.data.toArray();
      // true only when the routine exists and matches the save. false when it is absent or
      // differs. It stays empty if the query itself fails.
      applied = !rows.isEmpty() && holdsSavedStructure(rows.first().toObject(), patch, days);
    } catch (const std::exception& error) {
      qCWarning(log::routineStore).noquote() << "could not confirm a structure save:" << errorMessage(error);
    }
    ensureOpen();
    // If confirmed, the lost answer counts as success. If confirmed as not applied, the save falls
    // to the full restore below. If still unknown, only the deletes outside the save are restored
    // before the original error is rethrown.
    if (applied.value_or(false)) {
      refusal.reset();
    } else if (!applied) {
      // Unconfirmed either way: the superseded edits stay out of the queue (the next pull
      // brings the mirror to whatever the backend holds, and the builder keeps the copy),
      // except deletes the save agrees with.
      restoreDeletesOutsideSave(db(), superseded, days);
      throw *refusal;
    }
  }
  if (refusal) {
    restorePendingRows(db(), superseded);
    // A routine the backend does not hold is reported as ROUTINE_NOT_SYNCED, after the pending
    // rows are back.
    if (isRoutineMissing(*refusal)) throw Error(QStringLiteral("ROUTINE_NOT_SYNCED"));
    throw *refusal;
  }

  // Whatever the backend did to the activity of the client's routines.
  QList<QPair<QString, bool>> activity;
  // Only a patch that sets a non-empty client triggers this read of that client's routines.
  if (patch.clientId && patch.clientId->has_value() && !(*patch.clientId)->isEmpty()) {
    backend::TableQuery query = m_client.from(kRoutines);
    query.select(QStringLiteral("id,is_active")).eq(QStringLiteral("client_id"), **patch.clientId);
    const backend::QueryResult result = co_await query.execute();
    ensureOpen();
    for (const QJsonValue& value : result.data.toArray()) {
      const QJsonObject row = value.toObject();
      activity.append({row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("is_active")).toBool()});
    }
  }

  rewriteStructure(routineId, patch, days, activity, superseded);

  // Reloads the detail and then the trainer's list from the rewritten mirror. If no routine is
  // open, the trainer id is empty.
  co_await loadRoutineDetail(routineId);
  ensureOpen();
  const QString trainerId = m_state.currentRoutine ? m_state.currentRoutine->trainerId : QString();
  co_await loadRoutines(trainerId);
}

void RoutineStore::rewriteStructure(const QString& routineId, const RoutinePatch& patch,
                                    const QList<RoutineDay>& days, const QList<QPair<QString, bool>>& activity,
                                    const SupersededRows& superseded) {
  // All removals and inserts share one transaction, so the mirror never holds half of the saved
  // tree.
  const db::ObjectLayer& objects = m_database.objects();
  db::Database& database = db();
  const QDateTime time = now();
  db::Transaction transaction = database.transaction();

  // A routine with a local change not pushed yet keeps it.
  for (const auto& [id, active] : activity)
    objects.routines().updateWhere(database, {{QStringLiteral("is_active"), active}},
                                   kAliveId + QStringLiteral(" AND \"pending_sync\" = 0"), {id});

  // Every day of the routine, tombstones included: the backend now holds exactly what was
  // sent. Rows pending now were edited during the save (the save cleared the flags before
  // its call); they stay as edited and are pushed after it.
  objects.exerciseSets().removeWhere(
      database,
      QStringLiteral("\"pending_sync\" = 0 AND \"exercise_id\" IN (SELECT e.\"id\" FROM \"exercises\" e "
                     "JOIN \"routine_days\" d ON d.\"id\" = e.\"routine_day_id\" WHERE d.\"routine_id\" = ?)"),
      {routineId});
  // Children go before parents: sets, then exercises, then days. Rows still pending survive each
  // step.
  objects.exercises().removeWhere(
      database,
      QStringLiteral("\"pending_sync\" = 0 AND \"routine_day_id\" IN (SELECT \"id\" FROM \"routine_days\" "
                     "WHERE \"routine_id\" = ?)"),
      {routineId});
  objects.routineDays().removeWhere(database, QStringLiteral("\"pending_sync\" = 0 AND \"routine_id\" = ?"),
                                    {routineId});

  // A routine row edited during the save keeps its pending flag. patchOverLocalEdit merges the
  // saved columns with that edit, and synced_at records this save.
  const std::optional<db::Routine> current = objects.routines().findById(database, routineId);
  if (current && current->pendingSync) {
    db::Patch columns = patchOverLocalEdit(database, superseded, columnsOf(patch));
    columns.append({QStringLiteral("synced_at"), time});
    objects.routines().update(database, routineId, columns);
  } else {
    // A clean routine row takes the saved columns and is marked synced now.
    db::Patch columns = columnsOf(patch);
    columns.append({QStringLiteral("updated_at"), time});
    columns.append({QStringLiteral("synced_at"), time});
    columns.append({QStringLiteral("pending_sync"), false});
    objects.routines().update(database, routineId, columns);
  }

  for (qsizetype d = 0; d < days.size(); ++d) {
    const RoutineDay& day = days.at(d);
    RoutineDay savedDay = day;
    savedDay.routineId = routineId;
    savedDay.order = static_cast<int>(d);
    // OnConflict::Ignore keeps a surviving pending row as locally edited instead of overwriting it
    // with the saved version.
    objects.routineDays().insert(database, synced(dayRow(savedDay), time), db::OnConflict::Ignore);
    for (qsizetype e = 0; e < day.exercises.size(); ++e) {
      const Exercise& exercise = day.exercises.at(e);
      const QList<ExerciseSet> sets = numberedSets(exercise.exerciseSets);
      const SetSummary summary = summarizeSets(sets);
      Exercise saved = exercise;
      // The parent link comes from the tree, so an exercise moved to another day is stored under
      // that day.
      saved.routineDayId = day.id;
      // Stored as the backend stores them: trimmed, blank as null.
      saved.youtubeUrl = optionalText(exercise.youtubeUrl);
      saved.notes = optionalText(exercise.notes);
      // The same summary values procedureArgs sent, so the mirror matches the backend's copy.
      saved.sets = summary.sets;
      saved.reps = summary.reps;
      saved.weight = summary.weight;
      saved.restSeconds = summary.restSeconds;
      saved.targetRpe = summary.targetRpe;
      saved.order = static_cast<int>(e);
      objects.exercises().insert(database, synced(exerciseRow(saved), time), db::OnConflict::Ignore);

      const QList<SaveSetEntry> entries = setsForSave(sets);
      for (qsizetype s = 0; s < entries.size(); ++s) {
        const SaveSetEntry& entry = entries.at(s);
        // Sets are numbered from their position in the save entries and tied to the exercise's id
        // from the tree.
        const ExerciseSet set{entry.id,          exercise.id,        static_cast<int>(s + 1),
                              entry.reps,        entry.weight,       entry.targetRpe,
                              entry.restSeconds, entry.setType,      entry.notes};
        objects.exerciseSets().insert(database, synced(setRow(set), time), db::OnConflict::Ignore);
      }
    }
  }
  transaction.commit();
}

// ---------------------------------------------------------------------------
// Fine-grained edits

RoutineDay* RoutineStore::openDay(const QString& dayId) {
  // The pointer points into the open routine's day list; any change to that list invalidates it.
  if (!m_state.currentRoutine) return nullptr;
  for (RoutineDay& day : m_state.currentRoutine->routineDays)
    if (day.id == dayId) return &day;
  return nullptr;
}

QCoro::Task<QString> RoutineStore::addDay(QString routineId, QString dayName, int order, std::optional<int> weekday) {
  const QString id = generateId();
  // Built before the transaction so the same value goes into the database and into m_state.
  const RoutineDay added{id, routineId, dayName, weekday, order, {}};
  writeLocally([&](db::Database& database) {
    // A weekday must pass isWeekday (0 = Sunday to 6). An absent weekday is allowed.
    if (weekday && !isWeekday(*weekday)) throw Error(QStringLiteral("A weekday runs from 0 (Sunday) to 6"));
    if (!m_database.objects().routines().first(database, kAliveId, {routineId}))
      throw Error(QStringLiteral("Routine not found"));
    m_database.objects().routineDays().insert(database, pending(dayRow(added)));
    markPending(kDays, id);
  });
  // Appended only when that routine is open, at the end of the list whatever order was given.
  if (m_state.currentRoutine && m_state.currentRoutine->id == routineId)
    m_state.currentRoutine->routineDays.append(added);
  endOperation();
  co_return id;
}

QCoro::Task<void> RoutineStore::updateDay(QString dayId, DayPatch patch) {
  writeLocally([&](db::Database& database) {
    // Only a weekday being set is checked; clearing it (outer set, inner none) skips the range
    // check.
    if (patch.weekday && *patch.weekday && !isWeekday(**patch.weekday))
      throw Error(QStringLiteral("A weekday runs from 0 (Sunday) to 6"));
    db::Patch columns = columnsOf(patch);
    columns.append({QStringLiteral("pending_sync"), true});
    if (m_database.objects().routineDays().updateWhere(database, columns, kAliveId, {dayId}) == 0)
      throw Error(QStringLiteral("Day not found"));
    markPending(kDays, dayId);
  });
  if (RoutineDay* day = openDay(dayId)) applyPatch(*day, patch);
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::deleteDay(QString dayId) {
  writeLocally([&](db::Database& database) {
    // The day is tombstoned; its exercises and sets are left as they are.
    const db::Patch columns{{QStringLiteral("deleted_at"), now()}, {QStringLiteral("pending_sync"), true}};
    if (m_database.objects().routineDays().updateWhere(database, columns, kAliveId, {dayId}) == 0)
      throw Error(QStringLiteral("Day not found"));
    markPending(kDays, dayId);
  });
  if (m_state.currentRoutine)
    m_state.currentRoutine->routineDays.removeIf([&dayId](const RoutineDay& day) { return day.id == dayId; });
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::reorderDays(QString routineId, QStringList dayIds) {
  writeLocally([&](db::Database& database) {
    // Only the routine's own days move; an id of another routine's day is left alone.
    for (qsizetype i = 0; i < dayIds.size(); ++i) {
      // order is the list position: [c, a, b] gives c = 0, a = 1, b = 2. Only rows actually
      // changed are marked pending.
      const qint64 changed = m_database.objects().routineDays().updateWhere(
          database,
          {{QStringLiteral("order"), QVariant::fromValue<qint64>(i)}, {QStringLiteral("pending_sync"), true}},
          QStringLiteral("\"id\" = ? AND \"routine_id\" = ?"), {dayIds.at(i), routineId});
      if (changed > 0) markPending(kDays, dayIds.at(i));
    }
  });
  // The open routine's days are rebuilt from dayIds alone, so an open day not in the list drops
  // out of memory but stays in the database.
  if (m_state.currentRoutine && m_state.currentRoutine->id == routineId) {
    QList<RoutineDay> reordered;
    for (const QString& id : std::as_const(dayIds))
      if (RoutineDay* day = openDay(id)) {
        // In memory, order counts only the ids found in the open routine.
        reordered.append(*day);
        reordered.last().order = static_cast<int>(reordered.size() - 1);
      }
    m_state.currentRoutine->routineDays = std::move(reordered);
  }
  endOperation();
  co_return;
}

QCoro::Task<QString> RoutineStore::addExercise(NewExercise exercise) {
  Exercise added;
  added.id = generateId();
  added.routineDayId = exercise.routineDayId;
  added.name = exercise.name;
  added.youtubeUrl = exercise.youtubeUrl;
  added.sets = exercise.sets;
  added.reps = exercise.reps;
  added.weight = exercise.weight;
  added.restSeconds = exercise.restSeconds;
  added.notes = exercise.notes;
  added.order = exercise.order;
  added.targetRpe = exercise.targetRpe;
  writeLocally([&](db::Database& database) {
    if (!m_database.objects().routineDays().first(database, kAliveId, {exercise.routineDayId}))
      throw Error(QStringLiteral("Day not found"));
    // A negative set count is refused after the day check; zero is allowed.
    if (exercise.sets < 0) throw Error(QStringLiteral("The number of sets cannot be negative"));
    m_database.objects().exercises().insert(database, pending(exerciseRow(added)));
    markPending(kExercises, added.id);
  });
  // Added to memory only if its day belongs to the open routine.
  if (RoutineDay* day = openDay(exercise.routineDayId)) day->exercises.append(added);
  endOperation();
  co_return added.id;
}

QCoro::Task<void> RoutineStore::updateExercise(QString exerciseId, ExercisePatch patch) {
  writeLocally([&](db::Database& database) {
    // A negative set count is refused before any column is written.
    if (patch.sets && *patch.sets < 0) throw Error(QStringLiteral("The number of sets cannot be negative"));
    db::Patch columns = columnsOf(patch);
    columns.append({QStringLiteral("pending_sync"), true});
    if (m_database.objects().exercises().updateWhere(database, columns, kAliveId, {exerciseId}) == 0)
      throw Error(QStringLiteral("Exercise not found"));
    markPending(kExercises, exerciseId);
  });
  if (m_state.currentRoutine) {
    for (RoutineDay& day : m_state.currentRoutine->routineDays)
      for (Exercise& exercise : day.exercises)
        if (exercise.id == exerciseId) applyPatch(exercise, patch);
  }
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::deleteExercise(QString exerciseId) {
  writeLocally([&](db::Database& database) {
    const db::Patch columns{{QStringLiteral("deleted_at"), now()}, {QStringLiteral("pending_sync"), true}};
    // Only the exercise is tombstoned; its sets keep their rows.
    if (m_database.objects().exercises().updateWhere(database, columns, kAliveId, {exerciseId}) == 0)
      throw Error(QStringLiteral("Exercise not found"));
    markPending(kExercises, exerciseId);
  });
  if (m_state.currentRoutine) {
    for (RoutineDay& day : m_state.currentRoutine->routineDays)
      day.exercises.removeIf([&exerciseId](const Exercise& exercise) { return exercise.id == exerciseId; });
  }
  endOperation();
  co_return;
}

QCoro::Task<void> RoutineStore::reorderExercises(QString dayId, QStringList exerciseIds) {
  writeLocally([&](db::Database& database) {
    for (qsizetype i = 0; i < exerciseIds.size(); ++i) {
      // Same pattern as reorderDays: an id from another day matches no row and is not marked.
      const qint64 changed = m_database.objects().exercises().updateWhere(
          database,
          {{QStringLiteral("order"), QVariant::fromValue<qint64>(i)}, {QStringLiteral("pending_sync"), true}},
          QStringLiteral("\"id\" = ? AND \"routine_day_id\" = ?"), {exerciseIds.at(i), dayId});
      if (changed > 0) markPending(kExercises, exerciseIds.at(i));
    }
  });
  // The day's exercises are rebuilt from exerciseIds, taking the first match per id. An exercise
  // not listed drops out of memory only.
  if (RoutineDay* day = openDay(dayId)) {
    QList<Exercise> reordered;
    for (const QString& id : std::as_const(exerciseIds))
      for (const Exercise& exercise : std::as_const(day->exercises))
        if (exercise.id == id) {
          reordered.append(exercise);
          reordered.last().order = static_cast<int>(reordered.size() - 1);
          break;
        }
    day->exercises = std::move(reordered);
  }
  endOperation();
  co_return;
}

}  // namespace novaro::routines

#pragma once

// Routine programming rules: the weekday model of a routine day, the per-set
// prescription rules, defaults for new programme elements and routine copies.
// Everything here is pure: no storage, no widgets, no translation catalogue.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "lib/routines/RoutineModel.h"

namespace novaro::routines {

// Weekday numbers run 0-6 with 0 = Sunday, 1 = Monday, ..., 6 = Saturday.

// English lower-case names in weekday-number order. The key at position w is
// also the suffix of the weekday's translation key ("days." + key).
inline constexpr std::array<std::string_view, 7> WEEKDAY_KEYS{
    "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// The order weekday choices are offered in everywhere: Monday first, Sunday last.
inline constexpr std::array<int, 7> WEEKDAY_PICKER_ORDER{1, 2, 3, 4, 5, 6, 0};

// One entry of the multi-language day-name table: a lower-case name as UTF-8
// text and the weekday it stands for.
struct DayNameWeekday {
  std::string_view name;  // UTF-8, already lower-cased
  int weekday;
};

// The day-name table (English, Spanish, Italian; accented and unaccented forms),
// ordered weekday by weekday from 0 to 6 and, within a weekday, English, Spanish,
// Italian, an accented form before its unaccented one.
//
// This is the single source for both the in-memory lookup (weekdayFromDayName
// in loose mode) and the one-time SQL upgrade of stored routine_days.weekday:
// the database layer builds its CASE from these entries, in this order
// (QString::fromUtf8 on `name`, compared with lower(trim(day_name))).
inline constexpr std::array<DayNameWeekday, 28> DAY_NAME_WEEKDAYS{{
    {"sunday", 0},     {"domingo", 0},   {"domenica", 0},
    {"monday", 1},     {"lunes", 1},     {"lunedì", 1},     {"lunedi", 1},
    {"tuesday", 2},    {"martes", 2},    {"martedì", 2},    {"martedi", 2},
    {"wednesday", 3},  {"miércoles", 3}, {"miercoles", 3},  {"mercoledì", 3}, {"mercoledi", 3},
    {"thursday", 4},   {"jueves", 4},    {"giovedì", 4},    {"giovedi", 4},
    {"friday", 5},     {"viernes", 5},   {"venerdì", 5},    {"venerdi", 5},
    {"saturday", 6},   {"sábado", 6},    {"sabado", 6},     {"sabato", 6},
}};

// Produces a fresh identifier for a generated row (novaro::generateId by default).
using IdGenerator = std::function<QString()>;

// ---------------------------------------------------------------------------
// Weekday model

// True for an integer 0-6. Non-integral numbers, texts and null are no weekday.
bool isWeekday(int value);
bool isWeekday(double value);
bool isWeekday(std::optional<int> value);
bool isWeekday(const QVariant& value);

// `value` when it is a valid weekday, else none.
std::optional<int> validWeekday(const QVariant& value);

// True for a legacy day code ("day-0" ... "day-6", exactly) or an exact
// WEEKDAY_KEYS entry ("monday" is one, "Monday" is not).
bool isDayCode(const QString& text);

// The day code stored for weekday w: "day-" and the digit (w + 6) mod 7,
// so Monday is "day-0" and Sunday "day-6". Empty for an invalid weekday.
QString dayCodeForWeekday(int weekday);

// Codes and exact English keys give their weekday, on the text as it stands.
// `loose` also trims, lower-cases (full Unicode) and looks the text up in
// DAY_NAME_WEEKDAYS.
std::optional<int> weekdayFromDayName(const QString& text, bool loose = false);

struct ParsedRoutineDay {
  std::optional<QString> name;  // trimmed free name; none when empty or a day code
  std::optional<int> weekday;

  bool operator==(const ParsedRoutineDay&) const = default;
};

// A stored weekday decides alone (an invalid one gives none); only a missing
// weekday is read from the name, strictly (codes and exact English keys).
ParsedRoutineDay parseRoutineDay(const QString& dayName, std::optional<int> weekday);
ParsedRoutineDay parseRoutineDay(const QString& dayName, int weekday);
// The same for a weekday read as a raw value: any non-null value counts as present.
ParsedRoutineDay parseRoutineDay(const QString& dayName, const QVariant& weekday);

// The translated label of a weekday ("Monday").
using WeekdayLabelFn = std::function<QString(int weekday)>;

// "days.monday" for 1; empty for an invalid weekday.
QString weekdayLabelKey(int weekday);

// Weekday labels looked up in a catalogue under weekdayLabelKey.
WeekdayLabelFn weekdayLabelsFrom(std::function<QString(const QString& key)> translate);

// The label of a day: its name, its weekday label, or "name · weekday" when the
// name is not merely the weekday's own name in some language. A day with
// neither gives `fallback`.
QString formatDayLabel(const QString& dayName, std::optional<int> weekday,
                       const WeekdayLabelFn& weekdayLabel, const QString& fallback = {});
QString formatDayLabel(const RoutineDay& day, const WeekdayLabelFn& weekdayLabel,
                       const QString& fallback = {});

// What to write to routine_days.day_name: the trimmed name, else the day code
// of a valid weekday, else the empty text.
QString storedDayName(const QString& name, std::optional<int> weekday);

// What to show in the name field for a stored day_name: codes become empty.
QString editableDayName(const QString& stored);

// A day may be saved when it has a non-blank name or a valid weekday.
bool dayHasIdentity(const QString& name, std::optional<int> weekday);

// Weekday for a new day after one on `previous`: the next weekday, or Monday.
int nextWeekday(std::optional<int> previous);

// ---------------------------------------------------------------------------
// Set prescriptions

inline constexpr int MAX_REPS_LENGTH = 20;
inline constexpr int MAX_SETS = 100;

inline constexpr std::array<std::string_view, 4> SET_TYPES{"warmup", "working", "dropset", "backoff"};
inline constexpr std::string_view DEFAULT_SET_TYPE = "working";

// "exercise.setTypes.<type>" for the normalised type.
QString setTypeLabelKey(const QString& setType);

// The offered RPE values (besides none), their label keys and colour bands.
inline constexpr std::array<int, 6> RPE_SCALE{5, 6, 7, 8, 9, 10};
enum class RpeBand { None, Success, Warning, Danger };
QString rpeLabelKey(int rpe);  // "exercise.rpeLabels.<rpe>"; empty off the scale
RpeBand rpeBand(std::optional<int> rpe);

// Progression types of a routine, in the order offered.
inline constexpr std::array<std::string_view, 5> PROGRESSION_TYPES{
    "hypertrophy", "strength", "endurance", "power", "custom"};
inline constexpr std::string_view DEFAULT_PROGRESSION_TYPE = "hypertrophy";
QString progressionTypeLabelKey(const QString& type);  // "exercise.progressionTypes.<type>"

// Reps text a set may be saved with: not blank and at most MAX_REPS_LENGTH
// characters once trimmed.
bool isValidRepsText(const QString& reps);

// The first run of (at most nine) ASCII digits as a number; 0 without digits.
// "8-12" gives 8.
int parseTargetReps(const QString& reps);

// The value when it is one of SET_TYPES, else "working".
QString normalizeSetType(const QString& value);

// Trimmed text, or none when missing or blank.
std::optional<QString> optionalText(const QString& text);
std::optional<QString> optionalText(const std::optional<QString>& text);

// Stable ascending order by setNumber.
QList<ExerciseSet> sortSets(QList<ExerciseSet> sets);

// In sortSets order, the first working set, else the first set; none when empty.
std::optional<ExerciseSet> representativeSet(const QList<ExerciseSet>& sets);

// The legacy one-line columns of an exercise, computed from its sets.
struct SetSummary {
  int sets = 0;
  QString reps;
  std::optional<QString> weight;
  std::optional<int> restSeconds;
  std::optional<int> targetRpe;

  bool operator==(const SetSummary&) const = default;
};
SetSummary summarizeSets(const QList<ExerciseSet>& sets);

// A stored legacy set count as a number of rows: truncated towards zero, 0 for
// anything that is not a number, clamped to 0...MAX_SETS.
int legacySetCount(const QVariant& stored);
int legacySetCount(double count);

// The legacy columns of an exercise as `sets` working sets (at most MAX_SETS).
QList<ExerciseSet> expandLegacySets(const Exercise& exercise, const IdGenerator& newId);

// The exercise's own sets in order, or its legacy columns expanded when it has none.
QList<ExerciseSet> programmedSets(const Exercise& exercise, const IdGenerator& newId);

// One set as sent to the structure save: position in the list is the order.
struct SaveSetEntry {
  QString id;
  QString reps;  // trimmed
  std::optional<QString> weight;
  std::optional<int> targetRpe;
  std::optional<int> restSeconds;
  QString setType;
  std::optional<QString> notes;

  bool operator==(const SaveSetEntry&) const = default;
};
QList<SaveSetEntry> setsForSave(const QList<ExerciseSet>& sets);
// {"id", "reps", "weight", "targetRpe", "restSeconds", "setType", "notes"}; none as JSON null.
QJsonObject toJson(const SaveSetEntry& entry);

// One exported line: a programmed set of an exercise.
struct ExportRow {
  QString exercise;
  int setNumber = 1;
  QString setType;
  QString reps;
  std::optional<QString> weight;
  std::optional<int> targetRpe;
  std::optional<int> restSeconds;
  std::optional<QString> notes;  // exercise note (first row only) and set note, joined by " · "

  bool operator==(const ExportRow&) const = default;
};
// At least one row per exercise, even with no sets and no legacy count.
QList<ExportRow> exportRows(const Exercise& exercise);

// ---------------------------------------------------------------------------
// Defaults for new programme elements

inline constexpr std::string_view DEFAULT_SET_REPS = "10";
inline constexpr int DEFAULT_SET_RPE = 7;
inline constexpr int DEFAULT_SET_REST_SECONDS = 90;
inline constexpr int DEFAULT_EXERCISE_SET_COUNT = 3;

// A day appended after `existing`: empty name, the weekday after the last day's
// (Monday when none), order = number of days before it, no exercises.
RoutineDay newDay(const QList<RoutineDay>& existing, const IdGenerator& newId);

// A working set: reps "10", no weight, RPE 7, rest 90 s, no notes.
ExerciseSet defaultSet(int setNumber, const IdGenerator& newId);

// An empty exercise at `order` with three default sets numbered 1-3.
Exercise newExercise(int order, const IdGenerator& newId);

// The set appended by "Add set": a working set continuing the last set's
// prescription (blank values fall back to the defaults).
ExerciseSet addedSet(const QList<ExerciseSet>& current, const IdGenerator& newId);

// A copy of `chosen` with a fresh id, numbered to go after `current`.
ExerciseSet duplicatedSet(const QList<ExerciseSet>& current, const ExerciseSet& chosen,
                          const IdGenerator& newId);

// ---------------------------------------------------------------------------
// Copies

// "Name (copy)", else "Name (copy 2)", "Name (copy 3)", ... whichever is free.
QString uniqueCopyName(const QString& name, const QStringList& existing);

// A copy for a client keeps its name; a copy for the trainer gets a unique one.
QString copyTargetName(const QString& name, const QStringList& existing,
                       const std::optional<QString>& targetClientId);

struct CopyTarget {
  QString trainerId;
  QString name;
  std::optional<QString> clientId;
};

// The rows of a deep copy, each list in insertion order, linked by fresh ids.
// Children are flattened out: days carry no exercises, exercises no sets.
struct RoutineCopy {
  Routine routine;
  QList<RoutineDay> days;
  QList<Exercise> exercises;
  QList<ExerciseSet> sets;
};
// Reads source.days (with their exercises and exerciseSets); never reuses a
// source id, and the copy is never active.
RoutineCopy buildRoutineCopy(const Routine& source, const CopyTarget& target,
                             const IdGenerator& newId);

// A stored name without a trailing "(backlog)" marker, unless nothing would remain.
QString routineDisplayName(const QString& name);

}  // namespace novaro::routines

/*
 * Implements the rules behind routine editing on the plain routine value types. A day has a free
 * name and an optional weekday; when the name is empty a day code is stored, hidden again for
 * editing and parsed back into a weekday. A set list yields the exercise's legacy summary from a
 * representative set, and a legacy set count can be expanded into generated sets. Defaults and
 * copies take fresh ids from the caller's IdGenerator and relink each child to its new parent.
 */
#include "lib/routines/programming.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace novaro::routines {

namespace {

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Joins a day name with its weekday label and joins export notes.
const QString kMiddleDotSeparator = QStringLiteral(" \u00B7 ");

// The number a raw value holds, when it holds one (texts and booleans do not).
std::optional<double> numberOf(const QVariant& value) {
  // A null variant counts as no number at all.
  if (value.isNull()) return std::nullopt;
  // Only numeric types qualify, so the text "3" or a boolean gives no number and is not a weekday.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    default:
      return std::nullopt;
  }
}

template <typename T>
QJsonValue jsonOf(const std::optional<T>& value) {
  // An empty optional becomes an explicit JSON null, not a missing key.
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// ---------------------------------------------------------------------------
// Weekday model

bool isWeekday(int value) { return value >= 0 && value <= 6; }

// Rejects NaN, infinities and fractions: 3.0 passes, 3.5 does not.
bool isWeekday(double value) {
  return std::isfinite(value) && std::trunc(value) == value && value >= 0 && value <= 6;
}

bool isWeekday(std::optional<int> value) { return value && isWeekday(*value); }

bool isWeekday(const QVariant& value) {
  const auto number = numberOf(value);
  return number && isWeekday(*number);
}

std::optional<int> validWeekday(const QVariant& value) {
  if (!isWeekday(value)) return std::nullopt;
  // The value was just shown to be a whole number in 0 to 6, so the cast is exact.
  return static_cast<int>(value.toDouble());
}

namespace {

// The N of an exact "day-N" code (N = 0...6), unchanged text only.
std::optional<int> dayCodeDigit(const QString& text) {
  // Exactly five characters: "day-3" passes, "day-10", " day-3" and "day-7" do not.
  if (text.size() != 5 || !text.startsWith(QLatin1String("day-"))) return std::nullopt;
  const QChar digit = text.at(4);
  if (digit < u'0' || digit > u'6') return std::nullopt;
  return digit.unicode() - u'0';
}

std::optional<int> weekdayKeyIndex(const QString& text) {
  // The position in WEEKDAY_KEYS is the weekday number; matching is exact.
  for (size_t i = 0; i < WEEKDAY_KEYS.size(); ++i)
    if (text == QLatin1String(WEEKDAY_KEYS[i].data(), static_cast<qsizetype>(WEEKDAY_KEYS[i].size())))
      return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace

bool isDayCode(const QString& text) { return dayCodeDigit(text) || weekdayKeyIndex(text); }

QString dayCodeForWeekday(int weekday) {
  if (!isWeekday(weekday)) return {};
  // Day codes count from weekday 1: weekday 1 gives "day-0" and weekday 0 gives "day-6".
  return QStringLiteral("day-") + QString::number((weekday + 6) % 7);
}

std::optional<int> weekdayFromDayName(const QString& text, bool loose) {
  // The inverse of dayCodeForWeekday: "day-0" gives 1, "day-6" gives 0.
  if (const auto digit = dayCodeDigit(text)) return (*digit + 1) % 7;
  if (const auto index = weekdayKeyIndex(text)) return index;
  // Strict mode ends here; loose mode also trims, lower-cases and looks the text up in
  // DAY_NAME_WEEKDAYS.
  if (!loose) return std::nullopt;
  const QByteArray key = text.trimmed().toLower().toUtf8();
  const std::string_view wanted(key.constData(), static_cast<size_t>(key.size()));
  for (const auto& entry : DAY_NAME_WEEKDAYS)
    if (entry.name == wanted) return entry.weekday;
  return std::nullopt;
}

namespace {

std::optional<QString> dayNameOf(const QString& dayName) {
  const QString trimmed = dayName.trimmed();
  // A bare day code is not a name to show.
  if (trimmed.isEmpty() || isDayCode(trimmed)) return std::nullopt;
  return trimmed;
}

}  // namespace

ParsedRoutineDay parseRoutineDay(const QString& dayName, std::optional<int> weekday) {
  ParsedRoutineDay result;
  result.name = dayNameOf(dayName);
  // A given weekday wins even when invalid, which yields none without falling back to the name;
  // only an absent weekday is read from an exact day code in the name.
  if (weekday)
    result.weekday = isWeekday(*weekday) ? weekday : std::nullopt;
  else
    result.weekday = weekdayFromDayName(dayName, false);
  return result;
}

ParsedRoutineDay parseRoutineDay(const QString& dayName, int weekday) {
  return parseRoutineDay(dayName, std::optional<int>(weekday));
}

ParsedRoutineDay parseRoutineDay(const QString& dayName, const QVariant& weekday) {
  // A null variant acts like an absent weekday; any other value that is not a weekday gives none
  // without consulting the name.
  if (weekday.isNull()) return parseRoutineDay(dayName, std::optional<int>());
  ParsedRoutineDay result;
  result.name = dayNameOf(dayName);
  result.weekday = validWeekday(weekday);
  return result;
}

QString weekdayLabelKey(int weekday) {
  if (!isWeekday(weekday)) return {};
  return QStringLiteral("days.") + fromView(WEEKDAY_KEYS[static_cast<size_t>(weekday)]);
}

WeekdayLabelFn weekdayLabelsFrom(std::function<QString(const QString& key)> translate) {
  return [translate = std::move(translate)](int weekday) -> QString {
    // An empty translate function gives an empty label.
    return translate ? translate(weekdayLabelKey(weekday)) : QString();
  };
}

QString formatDayLabel(const QString& dayName, std::optional<int> weekday,
                       const WeekdayLabelFn& weekdayLabel, const QString& fallback) {
  const ParsedRoutineDay day = parseRoutineDay(dayName, weekday);
  // With no weekday the label is the name, or the fallback when the name is empty or a code.
  if (!day.weekday) return day.name.value_or(fallback);
  const QString label = weekdayLabel ? weekdayLabel(*day.weekday) : QString();
  // The label alone when there is no name or the name loosely names the same weekday; otherwise
  // e.g. "Legs" with weekday 2 gives "Legs", the separator and the label for 2.
  if (!day.name || weekdayFromDayName(*day.name, true) == day.weekday) return label;
  return *day.name + kMiddleDotSeparator + label;
}

QString formatDayLabel(const RoutineDay& day, const WeekdayLabelFn& weekdayLabel,
                       const QString& fallback) {
  return formatDayLabel(day.dayName, day.weekday, weekdayLabel, fallback);
}

QString storedDayName(const QString& name, std::optional<int> weekday) {
  const QString trimmed = name.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  // An empty name with a weekday stores the code so the row still has a day name, e.g. weekday 3
  // gives "day-2".
  if (isWeekday(weekday)) return dayCodeForWeekday(*weekday);
  return QLatin1String("");
}

QString editableDayName(const QString& stored) {
  // Free names come back untrimmed; only codes are blanked.
  return isDayCode(stored.trimmed()) ? QLatin1String("") : stored;
}

bool dayHasIdentity(const QString& name, std::optional<int> weekday) {
  return !name.trimmed().isEmpty() || isWeekday(weekday);
}

int nextWeekday(std::optional<int> previous) {
  // E.g. 6 gives 0; no valid previous weekday gives 1.
  return isWeekday(previous) ? (*previous + 1) % 7 : 1;
}

// ---------------------------------------------------------------------------
// Set prescriptions

QString setTypeLabelKey(const QString& setType) {
  // Unknown set types map to the default type's key.
  return QStringLiteral("exercise.setTypes.") + normalizeSetType(setType);
}

QString rpeLabelKey(int rpe) {
  // Values outside the first and last entries of RPE_SCALE give an empty key.
  if (rpe < RPE_SCALE.front() || rpe > RPE_SCALE.back()) return {};
  return QStringLiteral("exercise.rpeLabels.") + QString::number(rpe);
}

RpeBand rpeBand(std::optional<int> rpe) {
  if (!rpe) return RpeBand::None;
  // Values outside 5 to 10, such as 4 or 11, fall through to None.
  if (*rpe >= 9 && *rpe <= 10) return RpeBand::Danger;
  if (*rpe >= 7 && *rpe <= 8) return RpeBand::Warning;
  if (*rpe >= 5 && *rpe <= 6) return RpeBand::Success;
  return RpeBand::None;
}

QString progressionTypeLabelKey(const QString& type) {
  return QStringLiteral("exercise.progressionTypes.") + type;
}

bool isValidRepsText(const QString& reps) {
  const QString trimmed = reps.trimmed();
  // The length limit applies after trimming.
  return !trimmed.isEmpty() && trimmed.size() <= MAX_REPS_LENGTH;
}

int parseTargetReps(const QString& reps) {
  const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  // Skips leading non-digits and reads the first run of digits, at most nine so the int cannot
  // overflow: "8-12" gives 8, "AMRAP" gives 0, "x1234567890" gives 123456789.
  qsizetype i = 0;
  while (i < reps.size() && !isDigit(reps.at(i))) ++i;
  int value = 0;
  for (int taken = 0; i < reps.size() && taken < 9 && isDigit(reps.at(i)); ++i, ++taken)
    value = value * 10 + (reps.at(i).unicode() - u'0');
  return value;
}

QString normalizeSetType(const QString& value) {
  // Matching is exact; anything else, case variants included, becomes the default type.
  for (const auto type : SET_TYPES)
    if (value == QLatin1String(type.data(), static_cast<qsizetype>(type.size()))) return value;
  return fromView(DEFAULT_SET_TYPE);
}

std::optional<QString> optionalText(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> optionalText(const std::optional<QString>& text) {
  return text ? optionalText(*text) : std::nullopt;
}

QList<ExerciseSet> sortSets(QList<ExerciseSet> sets) {
  // Stable, so sets sharing a number keep their input order.
  std::stable_sort(sets.begin(), sets.end(), [](const ExerciseSet& a, const ExerciseSet& b) {
    return a.setNumber < b.setNumber;
  });
  return sets;
}

std::optional<ExerciseSet> representativeSet(const QList<ExerciseSet>& sets) {
  if (sets.isEmpty()) return std::nullopt;
  const QList<ExerciseSet> sorted = sortSets(sets);
  // The first working set by set number is chosen; without one, the lowest-numbered set.
  const QString working = fromView(DEFAULT_SET_TYPE);
  for (const auto& set : sorted)
    if (set.setType == working) return set;
  return sorted.front();
}

SetSummary summarizeSets(const QList<ExerciseSet>& sets) {
  SetSummary summary;
  // The count includes sets of every type.
  summary.sets = static_cast<int>(sets.size());
  // An empty list still gives empty reps rather than null, with the optional fields left empty.
  summary.reps = QLatin1String("");
  if (const auto representative = representativeSet(sets)) {
    summary.reps = representative->reps.trimmed();
    summary.weight = optionalText(representative->weight);
    summary.restSeconds = representative->restSeconds;
    summary.targetRpe = representative->targetRpe;
  }
  return summary;
}

int legacySetCount(double count) {
  if (std::isnan(count)) return 0;
  // Clamped to 0 to MAX_SETS and truncated: 3.7 gives 3, -2 gives 0; NaN is checked first because
  // clamp would pass it through.
  return static_cast<int>(std::trunc(std::clamp(count, 0.0, static_cast<double>(MAX_SETS))));
}

int legacySetCount(const QVariant& stored) {
  const auto number = numberOf(stored);
  // A stored value that is not numeric counts as zero sets.
  return number ? legacySetCount(*number) : 0;
}

QList<ExerciseSet> expandLegacySets(const Exercise& exercise, const IdGenerator& newId) {
  // Every generated set repeats the legacy summary and is numbered from 1 as a working set.
  const int count = legacySetCount(static_cast<double>(exercise.sets));
  QList<ExerciseSet> sets;
  sets.reserve(count);
  for (int number = 1; number <= count; ++number) {
    ExerciseSet set;
    set.id = newId();
    set.exerciseId = exercise.id;
    set.setNumber = number;
    set.reps = exercise.reps;
    set.weight = optionalText(exercise.weight);
    set.targetRpe = exercise.targetRpe;
    set.restSeconds = exercise.restSeconds;
    set.setType = fromView(DEFAULT_SET_TYPE);
    sets.append(set);
  }
  return sets;
}

QList<ExerciseSet> programmedSets(const Exercise& exercise, const IdGenerator& newId) {
  // Stored sets take precedence; expansion happens only when there are none.
  if (!exercise.exerciseSets.isEmpty()) return sortSets(exercise.exerciseSets);
  return expandLegacySets(exercise, newId);
}

QList<SaveSetEntry> setsForSave(const QList<ExerciseSet>& sets) {
  QList<SaveSetEntry> entries;
  entries.reserve(sets.size());
  // Entries follow set number, with reps trimmed and blank weight or notes sent as null.
  for (const auto& set : sortSets(sets)) {
    entries.append(SaveSetEntry{set.id, set.reps.trimmed(), optionalText(set.weight), set.targetRpe,
                                set.restSeconds, set.setType, optionalText(set.notes)});
  }
  return entries;
}

QJsonObject toJson(const SaveSetEntry& entry) {
  return QJsonObject{
      {QStringLiteral("id"), entry.id},
      {QStringLiteral("reps"), entry.reps},
      {QStringLiteral("weight"), jsonOf(entry.weight)},
      {QStringLiteral("targetRpe"), jsonOf(entry.targetRpe)},
      {QStringLiteral("restSeconds"), jsonOf(entry.restSeconds)},
      {QStringLiteral("setType"), entry.setType},
      {QStringLiteral("notes"), jsonOf(entry.notes)},
  };
}

QList<ExportRow> exportRows(const Exercise& exercise) {
  // Identifiers of generated sets only exist inside this function.
  int counter = 0;
  // Yields "export-1", "export-2" and so on; the counter lives only for this call.
  const IdGenerator exportId = [&counter]() -> QString { return QStringLiteral("export-") + QString::number(++counter); };

  QList<ExerciseSet> sets = programmedSets(exercise, exportId);
  // An exercise with no sets and a legacy count of 0 still exports one row built from its summary.
  if (sets.isEmpty()) {
    Exercise single = exercise;
    single.sets = 1;
    single.exerciseSets.clear();
    sets = expandLegacySets(single, exportId);
  }

  const std::optional<QString> exerciseNote = optionalText(exercise.notes);
  QList<ExportRow> rows;
  rows.reserve(sets.size());
  for (qsizetype i = 0; i < sets.size(); ++i) {
    const ExerciseSet& set = sets.at(i);
    QStringList notes;
    // The exercise's own note goes on the first row only, ahead of that set's note.
    if (i == 0 && exerciseNote) notes.append(*exerciseNote);
    if (const auto setNote = optionalText(set.notes)) notes.append(*setNote);
    ExportRow row;
    row.exercise = exercise.name;
    row.setNumber = set.setNumber;
    row.setType = set.setType;
    row.reps = set.reps;
    row.weight = optionalText(set.weight);
    row.targetRpe = set.targetRpe;
    row.restSeconds = set.restSeconds;
    if (!notes.isEmpty()) row.notes = notes.join(kMiddleDotSeparator);
    rows.append(row);
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Defaults

RoutineDay newDay(const QList<RoutineDay>& existing, const IdGenerator& newId) {
  RoutineDay day;
  day.id = newId();
  day.dayName = QLatin1String("");
  // The weekday follows the last existing day; the first day gets 1.
  day.weekday = nextWeekday(existing.isEmpty() ? std::nullopt : existing.last().weekday);
  // Order equals the count, so the day is appended at the 0-based end.
  day.order = static_cast<int>(existing.size());
  return day;
}

ExerciseSet defaultSet(int setNumber, const IdGenerator& newId) {
  ExerciseSet set;
  set.id = newId();
  set.setNumber = setNumber;
  set.reps = fromView(DEFAULT_SET_REPS);
  set.targetRpe = DEFAULT_SET_RPE;
  set.restSeconds = DEFAULT_SET_REST_SECONDS;
  set.setType = fromView(DEFAULT_SET_TYPE);
  return set;
}

Exercise newExercise(int order, const IdGenerator& newId) {
  Exercise exercise;
  exercise.id = newId();
  exercise.name = QLatin1String("");
  exercise.order = order;
  // Sets are numbered from 1 and linked to the new exercise's id.
  for (int number = 1; number <= DEFAULT_EXERCISE_SET_COUNT; ++number) {
    ExerciseSet set = defaultSet(number, newId);
    set.exerciseId = exercise.id;
    exercise.exerciseSets.append(set);
  }
  // Keep the legacy columns in step with the sets from the start.
  const SetSummary summary = summarizeSets(exercise.exerciseSets);
  exercise.sets = summary.sets;
  exercise.reps = summary.reps;
  exercise.weight = summary.weight;
  exercise.restSeconds = summary.restSeconds;
  exercise.targetRpe = summary.targetRpe;
  return exercise;
}

ExerciseSet addedSet(const QList<ExerciseSet>& current, const IdGenerator& newId) {
  const int number = static_cast<int>(current.size()) + 1;
  // The first set starts from defaults and has no exerciseId yet.
  if (current.isEmpty()) return defaultSet(number, newId);
  const ExerciseSet& last = current.last();
  ExerciseSet set = defaultSet(number, newId);
  set.exerciseId = last.exerciseId;
  // Each non-blank value of the last set carries over; blank ones keep the defaults.
  if (!last.reps.trimmed().isEmpty()) set.reps = last.reps;
  if (optionalText(last.weight)) set.weight = last.weight;
  if (last.targetRpe) set.targetRpe = last.targetRpe;
  if (last.restSeconds) set.restSeconds = last.restSeconds;
  return set;
}

ExerciseSet duplicatedSet(const QList<ExerciseSet>& current, const ExerciseSet& chosen,
                          const IdGenerator& newId) {
  // Everything, notes and exerciseId included, is copied; only the id and the number (count plus
  // one) are new.
  ExerciseSet set = chosen;
  set.id = newId();
  set.setNumber = static_cast<int>(current.size()) + 1;
  return set;
}

// ---------------------------------------------------------------------------
// Copies

QString uniqueCopyName(const QString& name, const QStringList& existing) {
  const QSet<QString> taken(existing.begin(), existing.end());
  QString candidate = name + QStringLiteral(" (copy)");
  // E.g. "Legs" with "Legs (copy)" taken gives "Legs (copy 2)", then "(copy 3)" and so on.
  for (int counter = 2; taken.contains(candidate); ++counter)
    candidate = name + QStringLiteral(" (copy ") + QString::number(counter) + u')';
  return candidate;
}

QString copyTargetName(const QString& name, const QStringList& existing,
                       const std::optional<QString>& targetClientId) {
  // A copy for a client keeps its name; only template copies are made unique.
  if (targetClientId) return name;
  return uniqueCopyName(name, existing);
}

RoutineCopy buildRoutineCopy(const Routine& source, const CopyTarget& target,
                             const IdGenerator& newId) {
  RoutineCopy copy;
  copy.routine.id = newId();
  copy.routine.trainerId = target.trainerId;
  copy.routine.clientId = target.clientId;
  copy.routine.name = target.name;
  // Copies always start inactive.
  copy.routine.isActive = false;
  copy.routine.progressionType = source.progressionType;

  for (const RoutineDay& sourceDay : source.days) {
    RoutineDay day;
    day.id = newId();
    day.routineId = copy.routine.id;
    day.dayName = sourceDay.dayName;
    day.weekday = sourceDay.weekday;
    day.order = sourceDay.order;
    copy.days.append(day);

    for (const Exercise& sourceExercise : sourceDay.exercises) {
      // Summary fields are copied as they are; sets are cleared because they go to the flat
      // copy.sets list.
      Exercise exercise = sourceExercise;
      exercise.id = newId();
      exercise.routineDayId = day.id;
      exercise.exerciseSets.clear();
      copy.exercises.append(exercise);

      // Only stored sets are copied; an exercise with only a legacy summary yields no set rows.
      for (const ExerciseSet& sourceSet : sourceExercise.exerciseSets) {
        ExerciseSet set = sourceSet;
        set.id = newId();
        set.exerciseId = exercise.id;
        copy.sets.append(set);
      }
    }
  }
  return copy;
}

QString routineDisplayName(const QString& name) {
  // Matches "(backlog)" at the very end of the text, in any case, with surrounding whitespace.
  static const QRegularExpression marker(
      QStringLiteral("\\s*\\(backlog\\)\\s*\\z"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString shown = name;
  shown.remove(marker);
  // If stripping leaves nothing, the original name is shown, so "(backlog)" alone stays.
  return shown.trimmed().isEmpty() ? name : shown;
}

}  // namespace novaro::routines

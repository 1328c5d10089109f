/*
 * Builders for the routine fixtures used by the export tests. q turns UTF-8 literals into QString,
 * and translator gives a FixedTranslator for a language. prescription, exercise and day fill model
 * structs, which sampleRoutine puts together into one routine. An optional argument left as
 * std::nullopt leaves its field at the struct's default.
 */
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "i18n/Catalogues.h"
#include "i18n/FixedTranslator.h"
#include "lib/routines/RoutineModel.h"

namespace novaro::routines::testing {

inline QString q(const char* text) { return QString::fromUtf8(text); }

// The catalogues are built once, on the first call, and every translator returned shares them
// whatever language is asked for.
inline i18n::FixedTranslator translator(const char* language = "en") {
  static const auto catalogues = std::make_shared<i18n::Catalogues>();
  return i18n::FixedTranslator(catalogues, QString::fromLatin1(language));
}

// The id comes from the number, so prescription(2, ...) gets "set-2", and the same number in two
// exercises gives the same id. Weight and notes are set only when given; RPE and rest take the
// optional as it is.
inline ExerciseSet prescription(int number, const char* type, const char* reps,
                                std::optional<const char*> weight = std::nullopt,
                                std::optional<int> rpe = std::nullopt,
                                std::optional<int> rest = std::nullopt,
                                std::optional<const char*> notes = std::nullopt) {
  ExerciseSet set;
  set.id = QStringLiteral("set-%1").arg(number);
  set.setNumber = number;
  set.setType = q(type);
  set.reps = q(reps);
  if (weight) set.weight = q(*weight);
  set.targetRpe = rpe;
  set.restSeconds = rest;
  if (notes) set.notes = q(*notes);
  return set;
}

// The name doubles as the id, so two exercises with one name share an id.
inline Exercise exercise(const char* name, QList<ExerciseSet> sets = {},
                         std::optional<const char*> notes = std::nullopt) {
  Exercise e;
  e.id = q(name);
  e.name = q(name);
  e.exerciseSets = std::move(sets);
  if (notes) e.notes = q(*notes);
  return e;
}

inline RoutineDay day(const char* name, std::optional<int> weekday, QList<Exercise> exercises) {
  RoutineDay d;
  d.dayName = q(name);
  d.weekday = weekday;
  d.exercises = std::move(exercises);
  return d;
}

// Two days: a named Monday with a three-set squat and an empty exercise, and a
// day known only by its weekday holding a press whose texts need defusing.
inline Routine sampleRoutine() {
  Routine routine;
  routine.id = QStringLiteral("r1");
  // The slash and colon let the HTML tests see that titles are printed without file-name cleaning.
  routine.name = q("Upper/Lower: strength block with a long name");
  routine.days = {
      day("Legs", 1,
          {exercise("Squat",
                    {prescription(1, "warmup", "10", "40 kg", std::nullopt, 60),
                     prescription(2, "working", "5", "100 kg", 8, 180, "brace, then \"drive\""),
                     prescription(3, "backoff", "8-10", std::nullopt, 7, std::nullopt)},
                    "Keep the chest up"),
           exercise("Plank")}),
      day("", 3, {exercise("=Press", {prescription(1, "dropset", "AMRAP", "-5 kg")})}),
  };
  return routine;
}

}  // namespace novaro::routines::testing

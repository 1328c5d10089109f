#pragma once

// Routine programming rules: the weekday model of a routine day, the per-set
// prescription rules, defaults for new programme elements and routine copies.
// Everything here is pure: no storage, no widgets, no translation catalogue.

#include <array>
#include <string_view>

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

}  // namespace novaro::routines

/*
 * Picks the first record matching a key press, and tells which matched keys may fire inside a text
 * field.
 */
#include "shell/shortcut_rules.h"

namespace novaro::shell {

std::optional<qsizetype> matchShortcut(const QList<ShortcutRecord>& records, const KeyPress& press) {
  for (qsizetype i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.key != press.key || r.meta != press.primaryHeld) continue;
    // An unset or false shift never checks Shift, so a press with extra Shift still matches.
    if (r.shift.value_or(false) && !press.shiftHeld) continue;
    return i;
  }
  return std::nullopt;
}

bool shortcutRunsInTextField(const QString& key) {
  // Exact names only: "S", as Shift reports it, does not qualify.
  return key == QStringLiteral("s") || key == QStringLiteral("k");
}

}  // namespace novaro::shell

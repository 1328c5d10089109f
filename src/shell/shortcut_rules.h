#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Global keyboard shortcuts: the records and how a key press picks one.
namespace novaro::shell {

struct ShortcutRecord {
  QString key;  // the key as the platform names it: "n", "N" with Shift, "Escape"
  bool meta = false;  // the primary modifier (Cmd on macOS, else Ctrl) must be held
  std::optional<bool> shift;  // when set, Shift must be held as well
  QString description;
  std::function<void()> action;
};

struct KeyPress {
  QString key;
  bool primaryHeld = false;  // Ctrl, or Cmd on macOS
  bool shiftHeld = false;
};

// The first record matching the press: same key, same primary state, Shift held when asked.
std::optional<qsizetype> matchShortcut(const QList<ShortcutRecord>& records, const KeyPress& press);

// Whether a match may run while the focus is in a text field; only save and search may.
bool shortcutRunsInTextField(const QString& key);

}  // namespace novaro::shell

#pragma once

#include <QList>
#include <functional>

#include "shell/shortcut_rules.h"

class QWidget;

namespace novaro::shell {

// Listens to every key press in `window` for the given records and returns the function
// that stops listening. Several lists may be registered at once; each listener runs at
// most the first record of its own list that matches.
std::function<void()> registerShortcuts(QWidget* window, QList<ShortcutRecord> records);

// Whether the focus is in a text input, text area, selection list or editable element.
bool isTextEntryWidget(const QWidget* widget);

}  // namespace novaro::shell

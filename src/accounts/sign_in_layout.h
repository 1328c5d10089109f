#pragma once

#include <QString>

#include "kit/Theme.h"

class QLabel;
class QVBoxLayout;
class QWidget;

// Pieces shared by the two signed-out screens.
namespace novaro::kit {
class Input;
}

namespace novaro::accounts {

// A centred column of fixed width on the screen; returns the column's layout.
QVBoxLayout* centredColumn(QWidget* screen);
// The 64-pixel application mark, drawn from the theme's primary colour.
QLabel* makeAppMark(QWidget* parent);
// Draws the mark again in the label's current colours (after a change of scheme).
void paintAppMark(QLabel* mark);
// A field's label above it (the kit takes labels at construction only) and its accessible name.
void setFieldLabel(kit::Input* field, const QString& text);
// Styles of the signed-out screens' own parts (message boxes, provider buttons, links).
QString signInStyleSheet(const kit::Theme& theme);
// The error box: hidden while empty.
void showBoxText(QLabel* box, const QString& text);

}  // namespace novaro::accounts

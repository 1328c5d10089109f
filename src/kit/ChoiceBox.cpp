/*
 * Draws the standard combo box first, then paints the theme's chevron icon over its right edge,
 * using the muted colour while the box is disabled.
 */
#include "kit/ChoiceBox.h"

#include <QPainter>

#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::kit {

namespace {
constexpr int kChevron = 14;
constexpr int kChevronInset = 10;
}  // namespace

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) { setProperty("kitRole", QStringLiteral("input")); }

void ChoiceBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QPainter painter(this);
  // A 14 px square, 10 px in from the right edge and vertically centred.
  const QRect chevron(width() - kChevronInset - kChevron, (height() - kChevron) / 2, kChevron, kChevron);
  Icons::icon(u"chevron-down", isEnabled() ? u"--color-text-secondary" : u"--color-text-muted", Theme::of(*this))
      .paint(&painter, chevron);
}

}  // namespace novaro::kit

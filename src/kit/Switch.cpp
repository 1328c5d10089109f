/*
 * Paints a checkable QAbstractButton as a 36×20 rounded track with a round knob that sits on the
 * right when checked. Colours are read from the Theme on every paint, so a scheme change shows on
 * the next repaint. Focus adds a 2 px primary-coloured ring around the track.
 */
#include "kit/Switch.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "kit/Theme.h"

namespace novaro::kit {

namespace {
constexpr int kTrackWidth = 36;
constexpr int kTrackHeight = 20;
constexpr int kKnobMargin = 2;
}  // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The 2 px margin on each side leaves room for the focus ring, which is drawn 2 px outside the
// track.
QSize Switch::sizeHint() const { return {kTrackWidth + 4, kTrackHeight + 4}; }

// The whole widget responds to clicks, not just the track.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
  const Theme theme = Theme::of(*this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The track is inset 2 px from the left and centred vertically.
  const QRectF track(2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
  QColor fill = isChecked() ? theme.color(u"--color-primary") : theme.color(u"--color-border");
  if (!isEnabled()) fill = Theme::mix(fill, theme.color(u"--color-surface"), 0.5);
  if (hasFocus()) {
    painter.setPen(QPen(theme.color(u"--color-primary"), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), (kTrackHeight + 4) / 2.0, (kTrackHeight + 4) / 2.0);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
  // The knob is 16 px (20 − 2 × 2). Its left edge is at 4 when unchecked and at 2 + 36 − 2 − 16 =
  // 20 when checked.
  const qreal knob = kTrackHeight - 2 * kKnobMargin;
  const qreal x = isChecked() ? track.right() - kKnobMargin - knob : track.left() + kKnobMargin;
  painter.setBrush(isEnabled() ? QColor(Qt::white) : Theme::mix(Qt::white, fill, 0.3));
  painter.drawEllipse(QRectF(x, track.top() + kKnobMargin, knob, knob));
}

}  // namespace novaro::kit

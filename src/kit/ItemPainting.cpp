/*
 * Paints badges, small buttons and the round avatar straight onto a QPainter for item delegates,
 * and reports the size a badge or small button needs for a text. Each size function and its paint
 * function build the same font from the caller's base font, so a text measured for layout matches
 * the text drawn. Colours come from the Theme by variant name. Every paint function saves and
 * restores the painter, so the caller's pen, brush, font and render hints come back unchanged.
 */
#include "kit/ItemPainting.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include "kit/Theme.h"

namespace novaro::kit {

namespace {

// Horizontal padding on each side of the text, in pixels; the size functions also add 2 px to each
// padded width.
constexpr int kBadgePadding = 8;
constexpr int kButtonPaddingX = 12;
constexpr int kButtonPaddingY = 4;

// Badges take the first step of the type scale and buttons the second, both at the button weight,
// so layout and painting measure with identical fonts.
QFont badgeFont(const QFont& base) { return sizedFont(base, rem(metrics::kTypeScale[0]), metrics::kButtonFontWeight); }
QFont buttonFont(const QFont& base) { return sizedFont(base, rem(metrics::kTypeScale[1]), metrics::kButtonFontWeight); }

}  // namespace

QFont sizedFont(const QFont& base, int pixelSize, int weight) {
  QFont font(base);
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QSize badgeSize(const QString& text, const QFont& base) {
  const QFontMetrics metrics(badgeFont(base));
  // The width follows the text, but the height is always rem(1.25) whatever the font. For example,
  // a 40 px advance gives 40 + 2 * 8 + 2 = 58 px.
  return {metrics.horizontalAdvance(text) + 2 * kBadgePadding + 2, rem(1.25)};
}

void paintBadge(QPainter& painter, const QRect& rect, const QString& text, QStringView variant, const Theme& theme,
                const QFont& base) {
  const Theme::PartColours colours = theme.badgeColours(variant);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A half-pixel inset puts the 1 px antialiased stroke on pixel centres, so the border stays
  // sharp and inside `rect`.
  const QRectF pill = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // A radius of half the height turns both ends into full semicircles, giving a pill at any width.
  const qreal radius = pill.height() / 2;
  // A fully transparent border draws no stroke at all rather than an invisible one.
  painter.setPen(colours.border.alpha() == 0 ? Qt::NoPen : QPen(colours.border, 1));
  painter.setBrush(colours.fill);
  painter.drawRoundedRect(pill, radius, radius);
  painter.setPen(colours.text);
  painter.setFont(badgeFont(base));
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

QSize smallButtonSize(const QString& text, const QFont& base) {
  const QFontMetrics metrics(buttonFont(base));
  return {metrics.horizontalAdvance(text) + 2 * kButtonPaddingX + 2, metrics.height() + 2 * kButtonPaddingY + 2};
}

void paintSmallButton(QPainter& painter, const QRect& rect, const QString& text, QStringView variant,
                      const Theme& theme, const QFont& base, bool hovered, bool focused) {
  const Theme::PartColours colours = theme.buttonColours(variant);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = rem(metrics::kRadiusButton);
  QColor border = colours.border;
  // Focus swaps the variant's border for the primary text colour; it is the only focus mark drawn.
  if (focused) border = QColor::fromString(theme.tokens().primaryText);
  painter.setPen(border.alpha() == 0 ? Qt::NoPen : QPen(border, 1));
  // Hover changes only the fill; border and text keep the variant's colours.
  painter.setBrush(hovered ? colours.hoverFill : colours.fill);
  painter.drawRoundedRect(shape, radius, radius);
  painter.setPen(colours.text);
  painter.setFont(buttonFont(base));
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

void paintAvatar(QPainter& painter, const QRect& rect, const QString& name, const Theme& theme, const QFont& base) {
  const auto& t = theme.tokens();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The circle's fill is the surface colour mixed 14% toward the primary colour.
  painter.setBrush(Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), 0.14));
  painter.drawEllipse(rect);
  painter.setPen(QColor::fromString(t.primaryText));
  // The initial is always 14 px bold, whatever the size of `rect`.
  painter.setFont(sizedFont(base, 14, QFont::Bold));
  // Shows only the first character, upper-cased; an empty name shows "?".
  painter.drawText(rect, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
  painter.restore();
}

}  // namespace novaro::kit

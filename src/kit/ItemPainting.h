#pragma once

#include <QSize>
#include <QString>
#include <QStringView>

class QFont;
class QPainter;
class QRect;

namespace novaro::kit {

class Theme;

// The kit's small parts painted by item delegates, with the sizes and colours of their
// widget forms (Badge, small Button, the round avatar), so a painted row looks like a built one.
QSize badgeSize(const QString& text, const QFont& base);
void paintBadge(QPainter& painter, const QRect& rect, const QString& text, QStringView variant, const Theme& theme,
                const QFont& base);

QSize smallButtonSize(const QString& text, const QFont& base);
void paintSmallButton(QPainter& painter, const QRect& rect, const QString& text, QStringView variant,
                      const Theme& theme, const QFont& base, bool hovered, bool focused);

// A circle in the primary tint with the name's first letter ("?" without a name).
void paintAvatar(QPainter& painter, const QRect& rect, const QString& name, const Theme& theme, const QFont& base);

// The font of a text in px and weight, from the widget's base font.
QFont sizedFont(const QFont& base, int pixelSize, int weight);

}  // namespace novaro::kit

#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "kit/DesignTokens.h"

class QApplication;
class QWidget;

namespace novaro::kit {

// Pixels for a size in rem (1 rem = 16 px at 100 % scale).
constexpr int rem(double value) {
  return static_cast<int>(value * metrics::kPixelsPerRem + 0.5);
}

// One colour scheme of the interface: the palette and the single style sheet
// every kit widget is drawn with. Every colour comes from the design tokens;
// tints (badge backgrounds, disabled text) are mixes of two tokens.
class Theme final {
 public:
  explicit Theme(bool darkMode);

  static Theme light() { return Theme(false); }
  static Theme dark() { return Theme(true); }
  // The scheme a widget is drawn in, read from its window's palette.
  static Theme of(const QWidget& widget);
  // The scheme a palette is drawn in (by its window colour). For a widget reacting to its own
  // palette change, before its window has been told.
  static Theme fromPalette(const QPalette& palette);

  bool isDark() const { return m_dark; }
  const ColorTokens& tokens() const { return *m_tokens; }
  // A token by its style name ("--color-primary"); invalid when unknown.
  QColor color(QStringView tokenName) const;

  QPalette palette() const;
  QString styleSheet() const;

  // Installs palette and style sheet for the whole application (every window).
  void apply(QApplication& app) const;
  // Only for one window and its children, e.g. a preview in the other scheme.
  void apply(QWidget& window) const;

  // The colours of a badge or button variant ("warning", "outline", ...), for item delegates
  // that paint them in place of the widget; the same values the style sheet gives the widgets.
  struct PartColours {
    QColor fill;
    QColor text;
    QColor border;
    QColor hoverFill;
  };
  PartColours badgeColours(QStringView variant) const;
  PartColours buttonColours(QStringView variant) const;

  // `a` blended towards `b` by `amount` (0 = a, 1 = b); opaque result.
  static QColor mix(const QColor& a, const QColor& b, double amount);

 private:
  bool m_dark;
  const ColorTokens* m_tokens;
};

}  // namespace novaro::kit

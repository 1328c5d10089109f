#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace novaro::kit {

// The colour tokens of one scheme, as CSS colour texts ("#397fed", "#fff") so
// they drop straight into style sheets and QColor::fromString.
struct ColorTokens {
  QString primary;
  QString primaryHover;
  QString primaryText;
  QString secondary;
  QString danger;
  QString dangerFg;
  QString onPrimary;
  QString onSecondary;
  QString onDanger;
  QString success;
  QString successSubtle;
  QString successOnSubtle;
  QString warning;
  QString background;
  QString surface;
  QString surfaceHover;
  QString border;
  QString text;
  QString textSecondary;
  QString textMuted;
  // Declared by the dark scheme only (empty in the light one).
  QString primaryDark;

  static const ColorTokens& light();
  static const ColorTokens& dark();
  static const ColorTokens& forScheme(bool darkMode) { return darkMode ? dark() : light(); }

  // The value of a token by its style name ("--color-primary"); empty when the
  // name is unknown or the scheme does not declare it.
  QString value(QStringView name) const;
  // Every token style name, in table order.
  static const std::array<QStringView, 21>& names();
};

// Sizes in rem; one rem is 16 px at 100 % scale.
namespace metrics {
inline constexpr double kPixelsPerRem = 16.0;
inline constexpr double kRadiusButton = 0.5;  // buttons and inputs
inline constexpr double kRadiusCard = 0.75;
// Badges are fully rounded: half their height.
inline constexpr int kButtonFontWeight = 500;
inline constexpr std::array<double, 6> kTypeScale{0.75, 0.875, 1.0, 1.125, 1.25, 1.5};
}  // namespace metrics

}  // namespace novaro::kit

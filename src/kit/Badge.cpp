/*
 * Styles a label as a badge by setting a "kitBadge" dynamic property to the variant's name, which
 * style sheets can select on. One name table serves both directions, so variantName and
 * parseVariant agree for all four variants.
 */
#include "kit/Badge.h"

#include <QStyle>
#include <array>

#include "kit/Theme.h"

namespace novaro::kit {

namespace {
struct VariantName {
  Badge::Variant variant;
  QStringView name;
};
constexpr std::array<VariantName, 4> kVariants{{
    {Badge::Variant::Success, u"success"},
    {Badge::Variant::Warning, u"warning"},
    {Badge::Variant::Danger, u"danger"},
    {Badge::Variant::Neutral, u"neutral"},
}};
}  // namespace

Badge::Badge(const QString& text, Variant variant, QWidget* parent)
    : QLabel(text, parent), m_variant(variant) {
  // Pill ends: the style sheet's radius is half this height.
  setFixedHeight(rem(1.25));
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setTextFormat(Qt::PlainText);
  setProperty("kitBadge", variantName(variant));
}

QString Badge::variantName(Variant variant) {
  for (const auto& entry : kVariants) {
    if (entry.variant == variant) return entry.name.toString();
  }
  return {};
}

std::optional<Badge::Variant> Badge::parseVariant(QStringView name) {
  for (const auto& entry : kVariants) {
    // Matching is exact and case-sensitive: "Success" gives nothing.
    if (entry.name == name) return entry.variant;
  }
  return std::nullopt;
}

void Badge::setVariant(Variant variant) {
  if (m_variant == variant) return;
  m_variant = variant;
  setProperty("kitBadge", variantName(variant));
  // Qt re-evaluates property-based style-sheet selectors only on repolish. Without unpolish and
  // polish, the new property would not change the colours.
  style()->unpolish(this);
  style()->polish(this);
  update();
}

}  // namespace novaro::kit

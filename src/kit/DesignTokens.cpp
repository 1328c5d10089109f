/*
 * Defines the light and dark colour schemes and looks up colours by their CSS-style token names.
 * kMembers pairs each token name with a pointer to a ColorTokens member. That one table drives
 * filling the schemes, looking up a value by name and listing the names. Each scheme is built
 * once, on first use, by assigning its values to the members in table order.
 */
#include "kit/DesignTokens.h"

namespace novaro::kit {

namespace {

using Member = QString ColorTokens::*;

struct NamedMember {
  QStringView name;
  Member member;
};

// The order here fixes the meaning of the positional values passed to makeTokens; inserting a name
// shifts every later value.
constexpr std::array<NamedMember, 21> kMembers{{
    {u"--color-primary", &ColorTokens::primary},
    {u"--color-primary-hover", &ColorTokens::primaryHover},
    {u"--color-primary-text", &ColorTokens::primaryText},
    {u"--color-secondary", &ColorTokens::secondary},
    {u"--color-danger", &ColorTokens::danger},
    {u"--color-danger-fg", &ColorTokens::dangerFg},
    {u"--color-on-primary", &ColorTokens::onPrimary},
    {u"--color-on-secondary", &ColorTokens::onSecondary},
    {u"--color-on-danger", &ColorTokens::onDanger},
    {u"--color-success", &ColorTokens::success},
    {u"--color-success-subtle", &ColorTokens::successSubtle},
    {u"--color-success-on-subtle", &ColorTokens::successOnSubtle},
    {u"--color-warning", &ColorTokens::warning},
    {u"--color-background", &ColorTokens::background},
    {u"--color-surface", &ColorTokens::surface},
    {u"--color-surface-hover", &ColorTokens::surfaceHover},
    {u"--color-border", &ColorTokens::border},
    {u"--color-text", &ColorTokens::text},
    {u"--color-text-secondary", &ColorTokens::textSecondary},
    {u"--color-text-muted", &ColorTokens::textMuted},
    {u"--color-primary-dark", &ColorTokens::primaryDark},
}};

// Assigns values pairwise in table order: fewer values leave the remaining members empty, and
// values past the 21st are ignored.
ColorTokens makeTokens(std::initializer_list<const char16_t*> values) {
  ColorTokens tokens;
  auto value = values.begin();
  for (const NamedMember& entry : kMembers) {
    if (value == values.end()) break;
    tokens.*entry.member = QString::fromUtf16(*value++);
  }
  return tokens;
}

}  // namespace

const ColorTokens& ColorTokens::light() {
  static const ColorTokens tokens = makeTokens({
      u"#397fed", u"#4a8aef", u"#2766d9", u"#6b7280", u"#e86a62", u"#be3834", u"#111827",
      u"#fff",    u"#111827", u"#10b981", u"#d1fae5", u"#047857", u"#f59e0b", u"#f9fafb",
      u"#fff",    u"#f3f4f6", u"#e5e7eb", u"#111827", u"#6b7280", u"#6b7280", u"",
  });
  return tokens;
}

const ColorTokens& ColorTokens::dark() {
  static const ColorTokens tokens = makeTokens({
      u"#6fa3f2", u"#6fa3f2", u"#6fa3f2", u"#9ca3af", u"#e86a62", u"#ee8179", u"#111827",
      u"#111827", u"#111827", u"#34d399", u"#064e3b", u"#34d399", u"#fbbf24", u"#111827",
      u"#1f2937", u"#111827", u"#374151", u"#f9fafb", u"#9ca3af", u"#8a94a3", u"#397fed",
  });
  return tokens;
}

QString ColorTokens::value(QStringView name) const {
  for (const NamedMember& entry : kMembers) {
    // A linear scan over the 21 entries; an unknown name yields an empty QString.
    if (entry.name == name) return this->*entry.member;
  }
  return {};
}

const std::array<QStringView, 21>& ColorTokens::names() {
  // Built once from kMembers, so the list always matches the table's order and size.
  static const std::array<QStringView, 21> list = [] {
    std::array<QStringView, 21> out{};
    for (std::size_t i = 0; i < kMembers.size(); ++i) out[i] = kMembers[i].name;
    return out;
  }();
  return list;
}

}  // namespace novaro::kit

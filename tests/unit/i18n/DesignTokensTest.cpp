/*
 * Checks the colour tokens of the kit against the values each scheme returns by their style names.
 * It checks that forScheme(true) returns the dark token object itself, and that forScheme(false)
 * returns the light one. Every name listed by names() must map to a lowercase three- or six-digit
 * hex colour in both schemes.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/QStringPrinter.h"
#include "kit/DesignTokens.h"

using novaro::kit::ColorTokens;

namespace {

// One expected row per style name; an empty light or dark string means that scheme returns no
// value for the name.
struct TokenCase {
  const char16_t* name;
  const char16_t* light;
  const char16_t* dark;
};

TEST(ColorTokensTest, SchemesHoldTheirValuesByStyleName) {
  const TokenCase cases[] = {
      {u"--color-primary", u"#397fed", u"#6fa3f2"},
      {u"--color-on-secondary", u"#fff", u"#111827"},
      {u"--color-danger-fg", u"#be3834", u"#ee8179"},
      {u"--color-success-subtle", u"#d1fae5", u"#064e3b"},
      {u"--color-background", u"#f9fafb", u"#111827"},
      {u"--color-surface", u"#fff", u"#1f2937"},
      {u"--color-text-muted", u"#6b7280", u"#8a94a3"},
      {u"--color-primary-dark", u"", u"#397fed"},
      {u"--color-unknown", u"", u""},
  };
  for (const TokenCase& c : cases) {
    const QString name = QString::fromUtf16(c.name);
    EXPECT_EQ(ColorTokens::light().value(name), QString::fromUtf16(c.light)) << name.toStdString();
    EXPECT_EQ(ColorTokens::dark().value(name), QString::fromUtf16(c.dark)) << name.toStdString();
  }
  // Compares addresses, so forScheme(true) must return the same object as dark(), not an equal
  // copy.
  EXPECT_EQ(&ColorTokens::forScheme(true), &ColorTokens::dark());
  EXPECT_EQ(ColorTokens::forScheme(false).text, QStringLiteral("#111827"));
}

TEST(ColorTokensTest, EveryDeclaredTokenIsAHexColour) {
  static const QRegularExpression hex(QStringLiteral("^#([0-9a-f]{3}|[0-9a-f]{6})$"));
  for (const bool dark : {false, true}) {
    for (const QStringView name : ColorTokens::names()) {
      const QString value = ColorTokens::forScheme(dark).value(name);
      // The light scheme has no value for "--color-primary-dark", so that one name is allowed to
      // be empty there and is skipped.
      if (!dark && name == u"--color-primary-dark") {
        EXPECT_TRUE(value.isEmpty());
        continue;
      }
      EXPECT_TRUE(hex.match(value).hasMatch()) << name.toString().toStdString() << " " << dark;
    }
  }
}

}  // namespace

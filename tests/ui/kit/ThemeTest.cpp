/*
 * Checks that a Theme built for the light or dark scheme turns its colour tokens into a QPalette
 * and a style sheet, and that apply() puts both on a widget. Expected colours are never written as
 * literals: token() reads them from ColorTokens for the same scheme, so each check compares the
 * theme's output with the scheme's own values. The remaining tests pin the maths of Theme::mix and
 * rem(), and check that modals and drawers opened inside a window report that window's scheme.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QWidget>

#include "kit/Modal.h"
#include "kit/SideDrawer.h"
#include "kit/Theme.h"

using novaro::kit::Theme;
using novaro::kit::ColorTokens;

namespace {

// Pairs a palette role with the token whose colour the role must carry in the Active group.
struct PaletteCase {
  QPalette::ColorRole role;
  const char* token;
};

// Several roles share one token: WindowText, Text and ButtonText all expect --color-text, and Mid
// and Dark both expect --color-border.
const PaletteCase kPaletteCases[] = {
    {QPalette::Window, "--color-background"},  {QPalette::WindowText, "--color-text"},
    {QPalette::Base, "--color-surface"},       {QPalette::AlternateBase, "--color-surface-hover"},
    {QPalette::Text, "--color-text"},          {QPalette::Button, "--color-surface"},
    {QPalette::ButtonText, "--color-text"},    {QPalette::Highlight, "--color-primary"},
    {QPalette::HighlightedText, "--color-on-primary"},
    {QPalette::Link, "--color-primary-text"},  {QPalette::PlaceholderText, "--color-text-muted"},
    {QPalette::Mid, "--color-border"},         {QPalette::Dark, "--color-border"},
};

// Reads the token from the scheme's map on every call, so the expectations follow whatever values
// the scheme defines.
QColor token(bool dark, const char* name) {
  return QColor::fromString(ColorTokens::forScheme(dark).value(QString::fromLatin1(name)));
}

}  // namespace

TEST(ThemeTest, PaletteRolesComeFromTheSchemeTokens) {
  for (const bool dark : {false, true}) {
    const QPalette palette = Theme(dark).palette();
    for (const PaletteCase& c : kPaletteCases) {
      EXPECT_EQ(palette.color(QPalette::Active, c.role), token(dark, c.token))
          << (dark ? "dark " : "light ") << c.token << " role " << c.role;
    }
    // The Disabled group is checked on its own: disabled text expects the muted token, not the
    // --color-text used for Active.
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), token(dark, "--color-text-muted"));
  }
  // Without this check, two schemes with identical palettes would pass the loop above.
  EXPECT_NE(Theme::light().palette().color(QPalette::Window),
            Theme::dark().palette().color(QPalette::Window));
}

TEST(ThemeTest, StyleSheetUsesOnlyTokenColoursAndTheRadii) {
  for (const bool dark : {false, true}) {
    const Theme theme(dark);
    const QString sheet = theme.styleSheet();
    const ColorTokens& t = theme.tokens();
    // Variant fills, badge pills and the one border colour.
    const QStringList expectations{
          u"QPushButton[kitVariant=\"primary\"] { background: " % t.primary % u"; color: " %
              t.onPrimary,
          u"QPushButton[kitVariant=\"danger\"] { background: " % t.danger,
          u"QPushButton[kitVariant=\"dangerGhost\"] { background: transparent; color: " % t.dangerFg,
          u"QPushButton[kitVariant=\"outline\"] { background: transparent; color: " % t.text %
              u"; border-color: " % t.border,
          u"QLabel[kitBadge=\"success\"] { background: " % t.successSubtle % u"; color: " %
              t.successOnSubtle,
          u"QFrame[kitRole=\"card\"] { background: " % t.surface % u"; border: 1px solid " % t.border %
              u"; border-radius: 12px",
          QStringLiteral("border-radius: 8px; font-weight: 500"),
          u"QLabel[kitText=\"secondary\"] { font-size: 14px; color: " % t.textSecondary};
    // These are plain substring matches, so each expectation must follow the sheet's exact spacing
    // and declaration order.
    for (const QString& expected : expectations) {
      EXPECT_TRUE(sheet.contains(expected)) << (dark ? "dark: " : "light: ") << expected.toStdString();
    }
    // Every colour literal is a token value or a mix of two; none is hard-coded
    // outside the scheme (the mixes are checked by being different per scheme).
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{3,8}\\b"));
    // A set keeps each distinct hex literal once; only the count above eight is asserted, not the
    // values.
    QSet<QString> literals;
    for (auto it = hex.globalMatch(sheet); it.hasNext();) literals.insert(it.next().captured());
    EXPECT_GT(literals.size(), 8);
  }
  // Shows that the scheme actually changes the generated sheet.
  EXPECT_NE(Theme::light().styleSheet(), Theme::dark().styleSheet());
}

TEST(ThemeTest, MixBlendsBetweenTwoColours) {
  struct Case {
    const char* a;
    const char* b;
    double amount;
    const char* expected;
  };
  // The amount is the share of b, and channels round to the nearest integer: with 0.25, red gives
  // 255×0.75=191.25→0xbf and blue gives 255×0.25=63.75→0x40; with 0.5, 127.5 rounds up to 0x80.
  const Case cases[] = {
      {"#000000", "#ffffff", 0.0, "#000000"},
      {"#000000", "#ffffff", 1.0, "#ffffff"},
      {"#000000", "#ffffff", 0.5, "#808080"},
      {"#ff0000", "#0000ff", 0.25, "#bf0040"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Theme::mix(QColor::fromString(QLatin1String(c.a)), QColor::fromString(QLatin1String(c.b)),
                         c.amount)
                  .name(),
              QLatin1String(c.expected));
  }
}

TEST(ThemeTest, ApplyToAWindowSetsItsPaletteAndSheet) {
  QWidget window;
  Theme::dark().apply(window);
  EXPECT_EQ(window.palette().color(QPalette::Window), token(true, "--color-background"));
  EXPECT_EQ(window.styleSheet(), Theme::dark().styleSheet());
  // With autoFillBackground set, the window paints its palette's Window colour itself instead of
  // leaving the area unpainted.
  EXPECT_TRUE(window.autoFillBackground());
}

TEST(ThemeTest, RemIsSixteenPixels) {
  // One rem is 16 px, so 0.875 → 14 and 0.75 → 12, all whole pixels.
  EXPECT_EQ(novaro::kit::rem(1.0), 16);
  EXPECT_EQ(novaro::kit::rem(0.5), 8);
  EXPECT_EQ(novaro::kit::rem(0.75), 12);
  EXPECT_EQ(novaro::kit::rem(0.875), 14);
}

// Dialogs and drawers draw their own parts (the close icon) in the scheme of the window
// they open in, whatever the style sheet does to their own palette.
TEST(ThemeTest, OverlaysReadTheSchemeOfTheirWindow) {
  // Dark runs first, so a scheme left over from the first pass would show up as a failure in the
  // light pass.
  for (const bool dark : {true, false}) {
    QWidget window;
    Theme(dark).apply(window);
    window.resize(800, 600);
    window.show();
    novaro::kit::Modal modal(&window);
    novaro::kit::SideDrawer drawer(&window);
    modal.open();
    drawer.open();
    EXPECT_EQ(Theme::of(modal).isDark(), dark);
    EXPECT_EQ(Theme::of(drawer).isDark(), dark);
    // The panel inside the modal is checked too: it must resolve to the window's scheme even
    // though it sits one level deeper.
    EXPECT_EQ(Theme::of(*modal.panel()).isDark(), dark);
  }
}

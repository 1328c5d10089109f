/*
 * Checks the kit's Button widget. Variant and size names must convert to text and back, each
 * variant's fill on screen must match its light-theme colour, size hints must grow with the size,
 * and mouse and Space clicks must emit clicked. The loading tests check that loading disables the
 * button, shows a spinner icon, sets a forbidden cursor and reports busy to accessibility. They
 * also check that clearing loading brings back the enabled state, icon and cursor from before.
 * Most tests build a Fixture, which themes and shows a window before any check that depends on the
 * style sheet.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "kit/Button.h"
#include "kit/Theme.h"

using novaro::kit::Button;
using novaro::kit::Theme;

namespace {

// One row of the variant table: the enum value, the exact text name it must map to, and the theme
// token whose colour must fill the button.
struct VariantCase {
  Button::Variant variant;
  const char* name;
  const char* fillToken;  // nullptr: transparent
};

// The three rows with a nullptr token are expected to let the window show through, so the fill
// test compares them with the palette's Window colour instead of a token colour.
const VariantCase kVariants[] = {
    {Button::Variant::Primary, "primary", "--color-primary"},
    {Button::Variant::Secondary, "secondary", "--color-secondary"},
    {Button::Variant::Outline, "outline", nullptr},
    {Button::Variant::Danger, "danger", "--color-danger"},
    {Button::Variant::DangerGhost, "dangerGhost", nullptr},
    {Button::Variant::Ghost, "ghost", nullptr},
};

// A themed window holding one button, shown so that the style sheet applies.
struct Fixture {
  QWidget window;
  Button* button;
  explicit Fixture(Button::Variant variant = Button::Variant::Primary,
                   Button::Size size = Button::Size::Md) {
    Theme::light().apply(window);
    button = new Button(QStringLiteral("Save"), variant, size, &window);
    button->setObjectName(QStringLiteral("saveButton"));
    button->move(10, 10);
    window.resize(300, 120);
    window.show();
    // The button is sized to its hint only after the window is shown, once the style sheet
    // applies; the pixel test halves this width to find its sample point.
    button->adjustSize();
  }
};

// The colour on screen at a point of a child, its window's background included.
QColor pixelAt(QWidget* window, QWidget* child, QPoint point) {
  // The window is grabbed over the child's rectangle, not the child alone, so transparent variants
  // show the themed background in the image. The point is in logical pixels and is scaled to the
  // image: on a 2x screen the point (40, 3) reads pixel (80, 6).
  const QImage image = window->grab(child->geometry()).toImage();
  return image.pixelColor(point * image.devicePixelRatio());
}

}  // namespace

// Parsing is exact and case-sensitive: "Primary" and the empty string are refused, as is the
// unknown size "xl".
TEST(ButtonTest, VariantNamesRoundTripAndUnknownNamesAreRefused) {
  for (const VariantCase& c : kVariants) {
    EXPECT_EQ(Button::variantName(c.variant), QLatin1String(c.name));
    EXPECT_EQ(Button::parseVariant(QString::fromLatin1(c.name)), c.variant);
  }
  EXPECT_EQ(Button::parseVariant(u"Primary"), std::nullopt);
  EXPECT_EQ(Button::parseVariant(u""), std::nullopt);
  EXPECT_EQ(Button::parseSize(u"sm"), Button::Size::Sm);
  EXPECT_EQ(Button::parseSize(u"lg"), Button::Size::Lg);
  EXPECT_EQ(Button::parseSize(u"xl"), std::nullopt);
  // A default-constructed Button must be Primary and Md.
  Button plain;
  EXPECT_EQ(plain.variant(), Button::Variant::Primary);
  EXPECT_EQ(plain.size(), Button::Size::Md);
}

TEST(ButtonTest, EachVariantIsDrawnWithItsTokenFill) {
  for (const VariantCase& c : kVariants) {
    Fixture f(c.variant);
    EXPECT_EQ(f.button->property("kitVariant").toString(), QLatin1String(c.name));
    // Sample inside the rounded shape, away from the text.
    const QColor sample = pixelAt(&f.window, f.button, QPoint(f.button->width() / 2, 3));
    const QColor expected = c.fillToken
                                ? Theme::light().color(QString::fromLatin1(c.fillToken))
                                : Theme::light().palette().color(QPalette::Window);
    // name() compares only the #rrggbb form, so any alpha difference between the sample and the
    // expected colour is ignored.
    EXPECT_EQ(sample.name(), expected.name()) << c.name;
  }
}

TEST(ButtonTest, SizesGrowFromSmallToLarge) {
  Fixture sm(Button::Variant::Primary, Button::Size::Sm);
  Fixture md(Button::Variant::Primary, Button::Size::Md);
  Fixture lg(Button::Variant::Primary, Button::Size::Lg);
  EXPECT_LT(sm.button->sizeHint().height(), md.button->sizeHint().height());
  EXPECT_LT(md.button->sizeHint().height(), lg.button->sizeHint().height());
  // Width is compared only from medium to large; small is checked by height alone.
  EXPECT_LT(md.button->sizeHint().width(), lg.button->sizeHint().width());
  EXPECT_EQ(sm.button->property("kitSize").toString(), QStringLiteral("sm"));
}

TEST(ButtonTest, ClickEmitsClicked) {
  Fixture f;
  QSignalSpy clicked(f.button, &QPushButton::clicked);
  QTest::mouseClick(f.button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // Focus is given first so the Space key acts on this button; the spy then counts the mouse click
  // and the key press together.
  f.button->setFocus();
  QTest::keyClick(f.button, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 2);
}

TEST(ButtonTest, LoadingDisablesReportsBusyAndRestores) {
  Fixture f;
  QSignalSpy clicked(f.button, &QPushButton::clicked);
  QSignalSpy loading(f.button, &Button::loadingChanged);
  f.button->setLoading(true);
  EXPECT_TRUE(f.button->isLoading());
  EXPECT_FALSE(f.button->isEnabled());
  EXPECT_FALSE(f.button->icon().isNull()) << "spinner in place of the icon";
  // While loading, the cursor shows the action is not available.
  EXPECT_EQ(f.button->cursor().shape(), Qt::ForbiddenCursor);
  // A click on the disabled, loading button must not emit clicked.
  QTest::mouseClick(f.button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.button);
  ASSERT_NE(accessible, nullptr);
  // Busy is checked on the same interface object again after loading ends, so the state must
  // update in place.
  EXPECT_TRUE(accessible->state().busy);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  // The accessible name stays the label text while the spinner is shown.
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Save"));

  f.button->setLoading(false);
  EXPECT_TRUE(f.button->isEnabled());
  EXPECT_TRUE(f.button->icon().isNull()) << "no icon was given";
  EXPECT_FALSE(accessible->state().busy);
  EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(f.button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  // loadingChanged is expected once per change: once for true and once for false.
  EXPECT_EQ(loading.count(), 2);
}

// Whatever setEnabled requests during loading, the button stays disabled until loading ends;
// afterwards it takes the last requested state, or the state from before if none was requested.
TEST(ButtonTest, EnabledStateChosenDuringLoadingHoldsAfterwards) {
  struct Case {
    bool enabledBefore;
    // nullopt means setEnabled is not called while loading.
    std::optional<bool> setDuringLoading;
    bool enabledAfter;
  };
  const Case cases[] = {
      {true, std::nullopt, true},
      {false, std::nullopt, false},
      {false, true, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.button->setEnabled(c.enabledBefore);
    f.button->setLoading(true);
    if (c.setDuringLoading) f.button->setEnabled(*c.setDuringLoading);
    EXPECT_FALSE(f.button->isEnabled()) << "a loading button is never enabled";
    f.button->setLoading(false);
    // The failure message prints -1 for "not set during loading".
    EXPECT_EQ(f.button->isEnabled(), c.enabledAfter)
        << "before " << c.enabledBefore << " during "
        << (c.setDuringLoading ? int(*c.setDuringLoading) : -1);
  }
}

TEST(ButtonTest, LeadingIconReturnsAfterLoadingAndDisabledShowsNotAllowed) {
  Fixture f;
  QPixmap dot(16, 16);
  dot.fill(Qt::red);
  f.button->setLeadingIcon(QIcon(dot));
  // cacheKey identifies the icon: the spinner must have a different key, and the original icon
  // must come back with the same key.
  const qint64 iconKey = f.button->icon().cacheKey();
  f.button->setLoading(true);
  EXPECT_NE(f.button->icon().cacheKey(), iconKey);
  f.button->setLoading(false);
  EXPECT_EQ(f.button->icon().cacheKey(), iconKey);
  // Being disabled without loading also gives the forbidden cursor.
  f.button->setEnabled(false);
  EXPECT_EQ(f.button->cursor().shape(), Qt::ForbiddenCursor);
}

/*
 * Checks the Badge, Card, EmptyState and Skeleton widgets, each placed in a themed Window. Badges
 * must round-trip their variant names, draw a different tint for each variant and show their text
 * as plain text. Cards must show only the section frames that have content and pick a header role
 * from the others present; in clickable mode they emit clicked for mouse, Return and Space. Empty
 * states hide their buttons and description until these are set. Skeletons must grow with their
 * block count, pulse, and be hidden from accessibility.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/EmptyState.h"
#include "kit/Skeleton.h"
#include "kit/Theme.h"

using namespace novaro::kit;

namespace {

// A shown, themed window for one widget under test.
struct Window {
  QWidget widget;
  QVBoxLayout* layout;
  // The layout is parented to the widget, so it and every widget added to it are destroyed with
  // the Window.
  explicit Window(bool dark = false) {
    Theme(dark).apply(widget);
    layout = new QVBoxLayout(&widget);
    widget.resize(480, 360);
  }
  // Waiting for the window to be exposed makes isVisible and grab reflect a drawn window; tests
  // that check visibility call this before they check.
  void show() {
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
  }
};

// Finds a card's section frame by its object name; findChild returns nullptr when no frame has
// that name.
QFrame* section(Card& card, const char* name) {
  return card.findChild<QFrame*>(QString::fromLatin1(name));
}

}  // namespace

TEST(BadgeTest, VariantsAreTintedPillsAndDefaultIsNeutral) {
  struct Case {
    Badge::Variant variant;
    const char* name;
  };
  const Case cases[] = {{Badge::Variant::Success, "success"},
                        {Badge::Variant::Warning, "warning"},
                        {Badge::Variant::Danger, "danger"},
                        {Badge::Variant::Neutral, "neutral"}};
  // All four badges share one window so their tints can be compared with each other after a single
  // show.
  Window w;
  QList<QColor> fills;
  for (const Case& c : cases) {
    auto* badge = new Badge(QStringLiteral("Active"), c.variant);
    // Left alignment keeps each badge at its own width instead of stretching it across the layout.
    w.layout->addWidget(badge, 0, Qt::AlignLeft);
    EXPECT_EQ(Badge::variantName(c.variant), QLatin1String(c.name));
    EXPECT_EQ(Badge::parseVariant(QString::fromLatin1(c.name)), c.variant);
    EXPECT_EQ(badge->property("kitBadge").toString(), QLatin1String(c.name));
  }
  w.show();
  // findChildren returns the badges in the order they were added, which matches the cases, so
  // fills[0] belongs to Success.
  for (Badge* badge : w.widget.findChildren<Badge*>()) {
    const QImage image = badge->grab().toImage();
    // The centre-left inside the pill carries the tint; the corner is outside it.
    const QColor fill = image.pixelColor(QPoint(4, image.height() / 2));
    fills.append(fill);
    EXPECT_NE(fill, Theme::light().palette().color(QPalette::Window));
  }
  // Converting to a set of RGB values removes duplicates, so a size of 4 means no two variants
  // share a tint.
  EXPECT_EQ(QSet<QRgb>({fills[0].rgb(), fills[1].rgb(), fills[2].rgb(), fills[3].rgb()}).size(), 4)
      << "each variant has its own tint";
  EXPECT_EQ(fills[0].name(), Theme::light().color(u"--color-success-subtle").name());
  EXPECT_EQ(Badge().variant(), Badge::Variant::Neutral);
  EXPECT_EQ(Badge::parseVariant(u"info"), std::nullopt);
  // Markup in the text must not be rendered: the badge keeps plain-text format, so "<b>x</b>"
  // appears as typed.
  Badge text(QStringLiteral("<b>x</b>"));
  EXPECT_EQ(text.textFormat(), Qt::PlainText);
}

TEST(CardTest, SectionsAndTheHeaderLineFollowTheContent) {
  struct Case {
    bool header, body, footer;
    const char* headerRole;
  };
  // A header with no other section gets the role "cardHeaderAlone"; with a body or a footer it
  // gets "cardHeader". A nullptr role skips the header checks for the case without a header.
  const Case cases[] = {
      {true, false, false, "cardHeaderAlone"},
      {true, true, false, "cardHeader"},
      {true, false, true, "cardHeader"},
      {false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    Window w;
    auto* card = new Card;
    w.layout->addWidget(card);
    if (c.header) card->setHeaderText(QStringLiteral("My Clients"));
    if (c.body) card->addContent(new QLabel(QStringLiteral("Alessandro")));
    if (c.footer) card->setFooter(new QLabel(QStringLiteral("View all")));
    w.show();
    // Each section frame must be visible exactly when content was given for it.
    EXPECT_EQ(section(*card, "cardHeaderFrame")->isVisible(), c.header);
    EXPECT_EQ(section(*card, "cardBodyFrame")->isVisible(), c.body);
    EXPECT_EQ(section(*card, "cardFooterFrame")->isVisible(), c.footer);
    if (c.headerRole) {
      EXPECT_EQ(section(*card, "cardHeaderFrame")->property("kitRole").toString(),
                QLatin1String(c.headerRole));
      EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("cardTitleLabel"))->text(),
                QStringLiteral("My Clients"));
    }
    // Cards start out not clickable and do not take focus.
    EXPECT_FALSE(card->isClickable());
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
  }
}

TEST(CardTest, ClickableCardIsOneButtonForMouseAndKeys) {
  Window w;
  auto* card = new Card;
  card->setObjectName(QStringLiteral("clientCard"));
  card->setHeaderText(QStringLiteral("Tom Parker"));
  card->addContent(new QLabel(QStringLiteral("3 routines")));
  w.layout->addWidget(card);
  w.show();
  QSignalSpy clicked(card, &Card::clicked);
  QTest::mouseClick(card, Qt::LeftButton);
  // Before setClickable, a click must emit nothing.
  EXPECT_EQ(clicked.count(), 0) << "a plain card is not a button";

  card->setClickable(true);
  EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(card, Qt::LeftButton);
  // Clicking on the body's label still opens the card.
  QTest::mouseClick(card->findChild<QLabel*>(QString()), Qt::LeftButton);
  card->setFocus();
  QTest::keyClick(card, Qt::Key_Return);
  QTest::keyClick(card, Qt::Key_Space);
  QTest::keyClick(card, Qt::Key_A);
  // Four emissions are expected: the card click, the label click, Return and Space; the A key must
  // not count.
  EXPECT_EQ(clicked.count(), 4);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card);
  ASSERT_NE(accessible, nullptr);
  // The accessible name comes from the header text.
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Tom Parker"));
}

TEST(EmptyStateTest, ActionsAppearOnlyWhenGivenAndReportPresses) {
  Window w;
  auto* empty = new EmptyState(QStringLiteral("No clients yet"));
  w.layout->addWidget(empty);
  w.show();
  // With only a title set, both action buttons and the description stay hidden.
  EXPECT_FALSE(empty->actionButton()->isVisible());
  EXPECT_FALSE(empty->secondaryActionButton()->isVisible());
  EXPECT_FALSE(empty->findChild<QLabel*>(QStringLiteral("emptyStateDescriptionLabel"))->isVisible());

  empty->setDescription(QStringLiteral("Invite your first client."));
  empty->setAction(QStringLiteral("Invite client"));
  empty->setSecondaryAction(QStringLiteral("Import"));
  EXPECT_TRUE(empty->findChild<QLabel*>(QStringLiteral("emptyStateDescriptionLabel"))->isVisible());
  // These are asserts because the clicks below need visible buttons.
  ASSERT_TRUE(empty->actionButton()->isVisible());
  ASSERT_TRUE(empty->secondaryActionButton()->isVisible());
  EXPECT_EQ(empty->actionButton()->variant(), Button::Variant::Primary);
  EXPECT_EQ(empty->actionButton()->size(), Button::Size::Sm);
  EXPECT_EQ(empty->secondaryActionButton()->variant(), Button::Variant::Outline);
  EXPECT_EQ(empty->secondaryActionButton()->size(), Button::Size::Sm);
  // The primary action comes first.
  EXPECT_LT(empty->actionButton()->x(), empty->secondaryActionButton()->x());

  QSignalSpy action(empty, &EmptyState::actionTriggered);
  QSignalSpy secondary(empty, &EmptyState::secondaryActionTriggered);
  QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
  QTest::mouseClick(empty->secondaryActionButton(), Qt::LeftButton);
  // Each press emits again, so two clicks give a count of two.
  QTest::mouseClick(empty->secondaryActionButton(), Qt::LeftButton);
  EXPECT_EQ(action.count(), 1);
  EXPECT_EQ(secondary.count(), 2);
  EXPECT_EQ(empty->property("kitRole").toString(), QStringLiteral("emptyState"));
}

TEST(SkeletonTest, VariantsRepeatPulseAndAreHiddenFromAssistiveTechnology) {
  struct Case {
    Skeleton::Variant variant;
    const char* name;
    bool fullWidth;
  };
  // fullWidth means blockSize reports a negative width; Avatar and Button have a fixed width.
  const Case cases[] = {{Skeleton::Variant::Text, "text", true},
                        {Skeleton::Variant::Card, "card", true},
                        {Skeleton::Variant::TableRow, "table-row", true},
                        {Skeleton::Variant::Avatar, "avatar", false},
                        {Skeleton::Variant::Button, "button", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Skeleton::variantName(c.variant), QLatin1String(c.name));
    EXPECT_EQ(Skeleton::parseVariant(QString::fromLatin1(c.name)), c.variant);
    EXPECT_EQ(Skeleton::blockSize(c.variant).width() < 0, c.fullWidth) << c.name;
    const Skeleton one(c.variant, 1);
    const Skeleton three(c.variant, 3);
    // Three blocks must be at least three single blocks tall: for a single height of 16, the
    // three-block hint must exceed 47.
    EXPECT_GT(three.sizeHint().height(), 3 * one.sizeHint().height() - 1) << c.name;
  }
  // Names are exact: only the hyphenated "table-row" parses.
  EXPECT_EQ(Skeleton::parseVariant(u"tableRow"), std::nullopt);
  // A count of zero is raised to one block.
  EXPECT_EQ(Skeleton(Skeleton::Variant::Text, 0).count(), 1) << "at least one block";

  Window w;
  auto* skeleton = new Skeleton(Skeleton::Variant::Text, 2);
  w.layout->addWidget(skeleton);
  w.show();
  // The pulse is polled for up to 3000 ms until it drops below 0.95, which shows the animation is
  // running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return skeleton->pulse() < 0.95; }, 3000)) << "it pulses";
  EXPECT_EQ(skeleton->blockColor().name(), Theme::light().color(u"--color-border").name());
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(skeleton);
  ASSERT_NE(accessible, nullptr);
  // The skeleton is marked invisible and shows no children to assistive technology.
  EXPECT_TRUE(accessible->state().invisible);
  EXPECT_EQ(accessible->childCount(), 0);
}

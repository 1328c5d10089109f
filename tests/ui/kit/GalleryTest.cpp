// Draws the kit in both schemes and saves the pictures under the temp folder, so
// that the look can be checked by eye against the design.
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// Lays the widgets left to right with no margins, and a trailing stretch keeps them at their hint
// widths against the left edge; the caller takes ownership of the returned holder.
QWidget* row(const QList<QWidget*>& widgets) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(rem(0.75));
  for (QWidget* w : widgets) layout->addWidget(w);
  layout->addStretch(1);
  return holder;
}

// The returned pointer owns the window, and the layouts parent every widget added here to it, so
// all are freed with the window.
std::unique_ptr<QWidget> makeGallery(bool dark) {
  auto window = std::make_unique<QWidget>();
  // The scheme is applied to the window before any child is created.
  Theme(dark).apply(*window);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(rem(2), rem(2), rem(2), rem(2));
  layout->setSpacing(rem(1));

  auto* heading = new QLabel(QStringLiteral("Interface kit"));
  heading->setProperty("kitText", QStringLiteral("heading"));
  auto* sub = new QLabel(QStringLiteral("Buttons, badges, cards, empty state, placeholders"));
  sub->setProperty("kitText", QStringLiteral("secondary"));
  layout->addWidget(heading);
  layout->addWidget(sub);

  QList<QWidget*> buttons;
  // One button per variant, each labelled with its own variant name.
  for (const auto v : {Button::Variant::Primary, Button::Variant::Secondary, Button::Variant::Outline,
                       Button::Variant::Danger, Button::Variant::DangerGhost, Button::Variant::Ghost}) {
    buttons.append(new Button(Button::variantName(v), v));
  }
  layout->addWidget(row(buttons));
  // One loading button and one disabled button sit beside the three sizes so those states appear
  // in the pictures.
  auto* loading = new Button(QStringLiteral("Saving"));
  loading->setLoading(true);
  auto* disabled = new Button(QStringLiteral("Disabled"), Button::Variant::Outline);
  disabled->setEnabled(false);
  layout->addWidget(row({new Button(QStringLiteral("Small"), Button::Variant::Primary, Button::Size::Sm),
                         new Button(QStringLiteral("Medium")),
                         new Button(QStringLiteral("Large"), Button::Variant::Primary, Button::Size::Lg),
                         loading, disabled}));
  layout->addWidget(row({new Badge(QStringLiteral("Active"), Badge::Variant::Success),
                         new Badge(QStringLiteral("No workout in 9 days"), Badge::Variant::Warning),
                         new Badge(QStringLiteral("2 hard-rated lifts"), Badge::Variant::Danger),
                         new Badge(QStringLiteral("Inactive"))}));

  // The card has a header, two text labels and a search field as its body.
  auto* card = new Card;
  card->setHeaderText(QStringLiteral("My Clients"));
  auto* name = new QLabel(QStringLiteral("Alessandro Greco"));
  name->setProperty("kitText", QStringLiteral("body"));
  auto* email = new QLabel(QStringLiteral("alessandro.greco@example.com"));
  email->setProperty("kitText", QStringLiteral("secondary"));
  card->addContent(name);
  card->addContent(email);
  auto* input = new QLineEdit;
  input->setPlaceholderText(QStringLiteral("Search clients"));
  card->addContent(input);

  // Setting a description and both actions makes every part of the empty state visible.
  auto* empty = new EmptyState(QStringLiteral("No routines yet"));
  empty->setDescription(QStringLiteral("Create a routine to assign it to your clients."));
  empty->setAction(QStringLiteral("Create routine"));
  empty->setSecondaryAction(QStringLiteral("Import"));

  // The placeholder column stacks an avatar, three text lines and a button skeleton; the stretch
  // keeps them at the top.
  auto* placeholders = new QWidget;
  auto* pl = new QVBoxLayout(placeholders);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(new Skeleton(Skeleton::Variant::Avatar));
  pl->addWidget(new Skeleton(Skeleton::Variant::Text, 3));
  pl->addWidget(new Skeleton(Skeleton::Variant::Button));
  pl->addStretch(1);

  auto* cards = new QWidget;
  auto* cl = new QHBoxLayout(cards);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(rem(1));
  // The card is aligned to the top so it keeps its own height; each of the three columns has
  // stretch 1.
  cl->addWidget(card, 1, Qt::AlignTop);
  cl->addWidget(empty, 1);
  cl->addWidget(placeholders, 1);
  layout->addWidget(cards);
  layout->addStretch(1);
  // A fixed window size keeps the saved pictures the same size from run to run.
  window->resize(1100, 620);
  return window;
}

}  // namespace

TEST(GalleryTest, KitDrawsInLightAndDark) {
  for (const bool dark : {false, true}) {
    // Each scheme gets its own gallery, destroyed at the end of its loop pass.
    auto gallery = makeGallery(dark);
    gallery->show();
    // Waiting for exposure makes the grab show the finished layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery.get()));
    const QImage image = gallery->grab().toImage();
    // The page colour is the scheme's background token.
    EXPECT_EQ(image.pixelColor(2, 2).name(), Theme(dark).color(u"--color-background").name());
    const QString path = QDir::temp().filePath(dark ? QStringLiteral("novaro-kit-dark.png")
                                                    : QStringLiteral("novaro-kit-light.png"));
    EXPECT_TRUE(image.save(path));
  }
}

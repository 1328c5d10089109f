/*
 * Checks the Icons registry. A list of everyday names must be present, "close" must resolve to
 * "x", and names() must list at least 30 entries. Pixmaps must draw in the requested colour at 16,
 * 24 and 48 pixels with a transparent corner. An icon tinted from a dark-theme token must be fully
 * opaque when normal and faded when disabled, and unknown names must give a null icon and a null
 * pixmap.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "kit/Icons.h"
#include "kit/Theme.h"

using namespace novaro::kit;

TEST(IconsTest, TheFrameSetIsEmbeddedUnderItsEverydayNames) {
  const char* names[] = {"dashboard", "home", "users", "dumbbell", "settings", "bell", "search",
                         "log-out", "sun", "moon", "refresh", "check", "x", "close",
                         "alert-triangle", "info", "plus", "chevron-down", "chevron-up",
                         "more-horizontal", "download", "printer", "trash", "edit", "copy", "link",
                         "mail", "calendar", "cloud-off", "loader"};
  for (const char* name : names) {
    EXPECT_TRUE(Icons::has(QString::fromLatin1(name))) << name;
  }
  // "close" resolves to "x", while a name that is its own entry resolves to itself.
  EXPECT_EQ(Icons::resolve(u"close"), QStringLiteral("x"));
  EXPECT_EQ(Icons::resolve(u"users"), QStringLiteral("users"));
  EXPECT_GE(Icons::names().size(), 30);
  EXPECT_TRUE(Icons::names().contains(QStringLiteral("dumbbell")));
}

TEST(IconsTest, DrawsInTheTokenColourAtAnySize) {
  const Theme theme = Theme::light();
  const QColor primary = theme.color(u"--color-primary");
  for (const int side : {16, 24, 48}) {
    const QImage image = Icons::pixmap(u"plus", primary, QSize(side, side)).toImage();
    ASSERT_EQ(image.size(), QSize(side, side));
    // The strokes are in the primary colour; the corner stays clear.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const QColor px = image.pixelColor(x, y);
        if (px.alpha() > strongest.alpha()) strongest = px;
      }
    }
    EXPECT_GE(strongest.alpha(), 200) << side;
    EXPECT_NEAR(strongest.red(), primary.red(), 3) << side;
    EXPECT_NEAR(strongest.green(), primary.green(), 3) << side;
    EXPECT_NEAR(strongest.blue(), primary.blue(), 3) << side;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
  }
  // The colour comes from the dark theme's success token.
  const QIcon tinted = Icons::icon(u"check", u"--color-success", Theme::dark());
  ASSERT_FALSE(tinted.isNull());
  // The same icon is drawn at 32 by 32 in both modes so their strongest alpha values can be
  // compared.
  const QImage disabled = tinted.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
  const QImage normal = tinted.pixmap(QSize(32, 32), QIcon::Normal).toImage();
  int normalAlpha = 0, disabledAlpha = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      normalAlpha = qMax(normalAlpha, normal.pixelColor(x, y).alpha());
      disabledAlpha = qMax(disabledAlpha, disabled.pixelColor(x, y).alpha());
    }
  }
  // A normal icon must reach full alpha somewhere, while a disabled one must stay below 200
  // everywhere.
  EXPECT_EQ(normalAlpha, 255);
  EXPECT_LT(disabledAlpha, 200) << "disabled icons are drawn faded";
}

TEST(IconsTest, UnknownNamesGiveNoIcon) {
  // A path-like name is not a known icon.
  EXPECT_FALSE(Icons::has(u"../../etc/passwd"));
  EXPECT_TRUE(Icons::icon(u"no-such-icon", Qt::red).isNull());
  EXPECT_TRUE(Icons::pixmap(u"no-such-icon", Qt::red, QSize(16, 16)).isNull());
}

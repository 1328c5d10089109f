#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

namespace novaro::kit {

class Theme;

// The interface's line icons (a curated subset of Lucide, ISC licence, embedded
// as resources). Icons are drawn from the SVG at whatever size is asked for and
// tinted with one colour; disabled icons are drawn half transparent.
class Icons final {
 public:
  // Tinted with a design token of the theme ("--color-primary"); an unknown token
  // falls back to the theme's text colour.
  static QIcon icon(QStringView name, QStringView colorToken, const Theme& theme);
  static QIcon icon(QStringView name, const QColor& color);
  static QPixmap pixmap(QStringView name, const QColor& color, const QSize& size,
                        qreal devicePixelRatio = 1.0);

  // Whether `name` (or one of its aliases such as "close" or "edit") is embedded.
  static bool has(QStringView name);
  // The embedded file names, sorted.
  static QStringList names();
  // The embedded name an alias stands for; the name itself otherwise.
  static QString resolve(QStringView name);
};

}  // namespace novaro::kit

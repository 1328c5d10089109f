/*
 * Builds the frame's icons in a single colour. A kind with a line icon name is fetched from the
 * kit's icon set. The two brand kinds, which have no name, are painted here on a 24-unit grid onto
 * transparent pixmaps at 1x and 2x pixel ratios. appMark paints the application mark as one plain
 * pixmap.
 */
#include "kit/frame_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "kit/Icons.h"

namespace novaro::kit {

namespace {

// The brand marks, drawn on a 24-unit grid and scaled to the requested size.
void drawBrandMark(QPainter& p, FrameIcon kind, const QColor& color) {
  switch (kind) {
    case FrameIcon::Apple: {
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      QPainterPath apple;
      apple.moveTo(12, 7.5);
      apple.cubicTo(9, 5.5, 4, 6.5, 4.5, 12.5);
      apple.cubicTo(5, 18, 8, 21.5, 10, 21);
      apple.cubicTo(11, 20.7, 13, 20.7, 14, 21);
      apple.cubicTo(16, 21.5, 19, 18, 19.5, 14.5);
      apple.cubicTo(17, 13.5, 16.5, 9, 19, 8);
      apple.cubicTo(17, 5.5, 14, 6.5, 12, 7.5);
      p.drawPath(apple);
      p.drawEllipse(QRectF(12.5, 2, 3.5, 4.5));
      break;
    }
    case FrameIcon::Google: {
      const QColor blue(66, 133, 244), red(234, 67, 53), yellow(251, 188, 5), green(52, 168, 83);
      const QRectF ring(4, 4, 16, 16);
      // drawArc takes angles in sixteenths of a degree. The four spans start at 40 and add up to
      // 360, so the flat-capped segments close the ring without overlapping.
      auto arc = [&](const QColor& c, int startDeg, int spanDeg) {
        p.setPen(QPen(c, 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, startDeg * 16, spanDeg * 16);
      };
      arc(red, 40, 100);
      arc(yellow, 140, 80);
      arc(green, 220, 95);
      arc(blue, 315, 45);
      p.setPen(QPen(blue, 3.2, Qt::SolidLine, Qt::FlatCap));
      // The bar runs from just right of the centre to the ring's right edge at x 20 (4 + 16).
      p.drawLine(QPointF(12.5, 12), QPointF(20, 12));
      break;
    }
    default:
      break;  // the line icons come from the kit's set
  }
}

// The kit's line icon for a kind; empty for the brand marks, which are drawn here.
QStringView lineIconName(FrameIcon kind) {
  switch (kind) {
    case FrameIcon::Dashboard: return u"layout-dashboard";
    case FrameIcon::Clients: return u"users";
    case FrameIcon::Routines: return u"dumbbell";
    case FrameIcon::Bell: return u"bell";
    case FrameIcon::Sun: return u"sun";
    case FrameIcon::Moon: return u"moon";
    case FrameIcon::Settings: return u"settings";
    case FrameIcon::LogOut: return u"log-out";
    case FrameIcon::Search: return u"search";
    case FrameIcon::Sync: return u"refresh-cw";
    case FrameIcon::Apple:
    case FrameIcon::Google: break;
  }
  // An empty name is what makes frameIcon paint the mark itself.
  return {};
}

}  // namespace

QIcon frameIcon(FrameIcon kind, const QColor& color, int size) {
  // `size` is not passed on in this branch.
  if (const QStringView name = lineIconName(kind); !name.isEmpty()) return kit::Icons::icon(name, color);
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    // The pixmap holds size × scale device pixels but, with the ratio set, paints in `size`
    // logical units. Scaling by size / 24 then maps the grid onto it: size 18 gives a factor of
    // 0.75 and a 36-pixel 2x pixmap.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    drawBrandMark(p, kind, color);
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap appMark(const QColor& background, const QColor& foreground, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  // The corner radius is a fifth of the side. The font size, 2/5 of the side in integer
  // arithmetic, rounds down, so size 32 gives 12 pixels.
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  QFont font;
  font.setPixelSize(size * 2 / 5);
  font.setBold(true);
  p.setFont(font);
  p.setPen(foreground);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("N"));
  return pixmap;
}

}  // namespace novaro::kit

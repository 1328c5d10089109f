/*
 * Paints the frame's line icons and the application mark with QPainter. draw places each icon on a
 * 24-by-24 grid with one rounded stroke style. frameIcon scales that grid to the requested size
 * and renders it at device pixel ratios 1 and 2 into one QIcon. appMark draws a rounded square
 * with a centred letter at a single pixel size.
 */
#include "shell/frame_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace novaro::shell {

namespace {

// Drawn on a 24-unit grid like common line-icon sets, scaled to the requested size.
void draw(QPainter& p, FrameIcon kind, const QColor& color) {
  // The width is in grid units: at size 16 a stroke is 1.8 × 16 / 24 = 1.2 logical pixels.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case FrameIcon::Dashboard:
      for (const QRectF r : {QRectF(3, 3, 7, 7), QRectF(14, 3, 7, 7), QRectF(3, 14, 7, 7), QRectF(14, 14, 7, 7)})
        p.drawRoundedRect(r, 1, 1);
      break;
    case FrameIcon::Clients: {
      p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
      QPainterPath body;
      body.moveTo(2.5, 20);
      body.cubicTo(2.5, 14.5, 15.5, 14.5, 15.5, 20);
      p.drawPath(body);
      QPainterPath second;
      second.moveTo(16, 4.8);
      second.cubicTo(19.5, 5.5, 19.5, 10.5, 16, 11.2);
      second.moveTo(18.5, 14.8);
      second.cubicTo(20.5, 15.5, 21.5, 17.5, 21.5, 20);
      p.drawPath(second);
      break;
    }
    case FrameIcon::Routines:
      p.drawLine(QPointF(7, 12), QPointF(17, 12));
      p.drawRoundedRect(QRectF(4.5, 7.5, 2.5, 9), 0.8, 0.8);
      p.drawRoundedRect(QRectF(17, 7.5, 2.5, 9), 0.8, 0.8);
      p.drawLine(QPointF(2, 10), QPointF(2, 14));
      p.drawLine(QPointF(22, 10), QPointF(22, 14));
      break;
    case FrameIcon::Bell: {
      QPainterPath bell;
      bell.moveTo(6, 16);
      bell.lineTo(6, 10.5);
      bell.cubicTo(6, 3, 18, 3, 18, 10.5);
      bell.lineTo(18, 16);
      bell.lineTo(19.5, 17.5);
      bell.lineTo(4.5, 17.5);
      bell.closeSubpath();
      p.drawPath(bell);
      // Arc angles are in sixteenths of a degree, anticlockwise from three o'clock, so this traces
      // the lower half, under the rim.
      p.drawArc(QRectF(10, 18, 4, 3.5), 180 * 16, 180 * 16);
      break;
    }
    case FrameIcon::Sun:
      p.drawEllipse(QPointF(12, 12), 4, 4);
      // There are eight rays at 45-degree steps, each running from radius 7 to 9.5.
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                   QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
      }
      break;
    case FrameIcon::Moon: {
      QPainterPath moon;
      moon.moveTo(20, 14.5);
      moon.cubicTo(15, 17, 7.5, 12.5, 10, 4);
      moon.cubicTo(3, 6, 2.5, 17, 10, 20);
      moon.cubicTo(14.5, 21.5, 18.5, 19, 20, 14.5);
      p.drawPath(moon);
      break;
    }
    case FrameIcon::Settings:
      p.drawEllipse(QPointF(12, 12), 3, 3);
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                   QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
      }
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      break;
    case FrameIcon::LogOut: {
      QPainterPath door;
      door.moveTo(9, 21);
      door.lineTo(5, 21);
      door.lineTo(5, 3);
      door.lineTo(9, 3);
      p.drawPath(door);
      p.drawLine(QPointF(10, 12), QPointF(21, 12));
      p.drawLine(QPointF(17, 8), QPointF(21, 12));
      p.drawLine(QPointF(17, 16), QPointF(21, 12));
      break;
    }
    case FrameIcon::Search:
      p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
      p.drawLine(QPointF(15.5, 15.5), QPointF(21, 21));
      break;
    case FrameIcon::Sync:
      // The arc runs anticlockwise from 30 degrees through 270, which leaves a gap on the right.
      // The two lines form an arrow head at the arc's start.
      p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 270 * 16);
      p.drawLine(QPointF(19, 4), QPointF(19, 8.5));
      p.drawLine(QPointF(19, 8.5), QPointF(14.5, 8.5));
      break;
    case FrameIcon::Apple: {
      // This case is filled rather than stroked.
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
      // Flat caps let neighbouring colours butt cleanly. The arcs cover 40 to 360 degrees, and the
      // bar out to the right edge borders the open sector.
      auto arc = [&](const QColor& c, int startDeg, int spanDeg) {
        p.setPen(QPen(c, 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, startDeg * 16, spanDeg * 16);
      };
      arc(red, 40, 100);
      arc(yellow, 140, 80);
      arc(green, 220, 95);
      arc(blue, 315, 45);
      p.setPen(QPen(blue, 3.2, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(12.5, 12), QPointF(20, 12));
      break;
    }
  }
}

}  // namespace

QIcon frameIcon(FrameIcon kind, const QColor& color, int size) {
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) {
    // With the ratio set, painting uses size logical units. At size 20 the 2x copy is 40 by 40
    // pixels.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p, kind, color);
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
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  QFont font;
  // Integer arithmetic: size 48 gives 96 / 5 = 19-pixel text.
  font.setPixelSize(size * 2 / 5);
  font.setBold(true);
  p.setFont(font);
  p.setPen(foreground);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("N"));
  return pixmap;
}

}  // namespace novaro::shell

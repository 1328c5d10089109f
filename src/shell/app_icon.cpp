#include "shell/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace novaro::shell {

QIcon applicationIcon() {
  QIcon icon;
  for (const int size : {16, 22, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    painter.fillPath(tile, QColor(QStringLiteral("#3b82f6")));
    QFont font;
    font.setBold(true);
    font.setPixelSize(static_cast<int>(size * 0.62));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("N"));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace novaro::shell

#include "shell/app_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace novaro::shell {

namespace {

constexpr int kSizes[] = {16, 22, 32, 48, 64, 128, 256};

// Paints the mark at whatever size is asked for, when it is asked for: start-up makes the
// icon but nothing on screen may need it for a while.
class AppIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF tileRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    QPainterPath tile;
    tile.addRoundedRect(tileRect, side * 0.22, side * 0.22);
    painter->fillPath(tile, QColor(QStringLiteral("#3b82f6")));
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(1, static_cast<int>(side * 0.62)));
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(tileRect, Qt::AlignCenter, QStringLiteral("N"));
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    if (size.isEmpty()) return pixmap;
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    return {side, side};
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int side : kSizes) sizes.append(QSize(side, side));
    return sizes;
  }

  QIconEngine* clone() const override { return new AppIconEngine; }
  QString key() const override { return QStringLiteral("novaro-app-icon"); }
};

}  // namespace

QIcon applicationIcon() { return QIcon(new AppIconEngine); }

}  // namespace novaro::shell

#include "shell/app_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <memory>

namespace novaro::shell {

namespace {

constexpr int kSizes[] = {16, 22, 32, 48, 64, 128, 256};

// Paints the mark at whatever size is asked for, when it is asked for: start-up makes the
// icon but nothing on screen may need it for a while. The drawing is the same vector file
// the installed icons are rendered from, so window, tray and menu show one mark.
class AppIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    if (!m_renderer) m_renderer = std::make_unique<QSvgRenderer>(QStringLiteral(":/shell/app-icon.svg"));
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    m_renderer->render(painter, square);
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

 private:
  std::unique_ptr<QSvgRenderer> m_renderer;
};

}  // namespace

QIcon applicationIcon() { return QIcon(new AppIconEngine); }

}  // namespace novaro::shell

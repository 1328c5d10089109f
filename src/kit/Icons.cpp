/*
 * Loads icons from embedded SVG resources and draws them through a custom QIconEngine that
 * recolours the SVG on every paint. Names first pass through an alias table, and icon() checks
 * that the resource exists before building the engine. The engine's paint, pixmap and scaledPixmap
 * all lead to tintedSvg, which writes the colour into cached file text.
 */
#include "kit/Icons.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include "kit/Theme.h"
#include "lib/util/Logging.h"

namespace novaro::kit {

namespace {

constexpr QStringView kResourceDir = u":/kit/icons/";

struct Alias {
  QStringView alias;
  QStringView name;
};
// Everyday names the screens use for the set's own file names.
constexpr Alias kAliases[] = {
    {u"dashboard", u"layout-dashboard"}, {u"home", u"house"},
    {u"close", u"x"},                    {u"alert-triangle", u"triangle-alert"},
    {u"warning", u"triangle-alert"},     {u"more-horizontal", u"ellipsis"},
    {u"more", u"ellipsis"},              {u"trash", u"trash-2"},
    {u"edit", u"square-pen"},            {u"refresh", u"refresh-cw"},
    {u"loader", u"loader-circle"},       {u"success", u"circle-check"},
    {u"error", u"circle-x"},             {u"close-circle", u"circle-x"},
};

QString resourcePath(const QString& name) { return kResourceDir % name % u".svg"; }

// The SVG text with its stroke colour set; empty when the icon is unknown.
QByteArray tintedSvg(const QString& name, const QColor& color) {
  // Raw file contents are cached per resolved name, with missing files stored as empty entries, so
  // each resource is read at most once; only the tinted copy is made on each call.
  static QHash<QString, QByteArray> sources;
  auto it = sources.find(name);
  if (it == sources.end()) {
    QFile file(resourcePath(name));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) data = file.readAll();
    it = sources.insert(name, data);
  }
  if (it->isEmpty()) return {};
  QByteArray svg = *it;
  // The stroke colour comes from replacing the literal currentColor with #rrggbb, which carries no
  // alpha.
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  // Translucency is added as a stroke-opacity attribute placed in front of each stroke-width
  // attribute. For example, alpha 128 gives alphaF of about 0.502, written as
  // stroke-opacity="0.502". An SVG without a stroke-width attribute therefore stays opaque.
  if (color.alpha() < 255) {
    QByteArray opacity = " stroke-opacity=\"";
    opacity.append(QByteArray::number(color.alphaF(), 'f', 3)).append("\" stroke-width=");
    svg.replace(QByteArray("stroke-width="), opacity);
  }
  return svg;
}

class TintedSvgEngine final : public QIconEngine {
 public:
  TintedSvgEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = m_color;
    // Disabled mode halves the alpha, so an opaque colour becomes 0.5 and tintedSvg writes
    // stroke-opacity="0.500".
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.5f);
    QSvgRenderer renderer(tintedSvg(m_name, color));
    if (renderer.isValid()) renderer.render(painter, QRectF(rect));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // The pixmap holds size × scale device pixels but reports size in logical units. For example,
    // 24×24 at scale 2 is a 48×48 image painted into a 24×24 rect.
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    // Icons are treated as square, so a 24×16 request yields 16×16.
    const int side = qMin(size.width(), size.height());
    return QSize(side, side);
  }

  QIconEngine* clone() const override { return new TintedSvgEngine(m_name, m_color); }
  QString key() const override { return QStringLiteral("novaro-tinted-svg"); }
  QString iconName() override { return m_name; }
  // Never null, since icon() builds an engine only after the resource is found.
  bool isNull() override { return false; }

 private:
  QString m_name;
  QColor m_color;
};

}  // namespace

QString Icons::resolve(QStringView name) {
  for (const Alias& a : kAliases) {
    // A linear search; names that are not aliases, including the set's own file names, pass
    // through unchanged.
    if (a.alias == name) return a.name.toString();
  }
  return name.toString();
}

bool Icons::has(QStringView name) { return QFile::exists(resourcePath(resolve(name))); }

QStringList Icons::names() {
  QStringList out;
  const QStringList files = QDir(kResourceDir.toString()).entryList({QStringLiteral("*.svg")}, QDir::Files,
                                                                    QDir::Name);
  // chopped(4) drops the ".svg" suffix.
  for (const QString& file : files) out.append(file.chopped(4));
  return out;
}

QIcon Icons::icon(QStringView name, const QColor& color) {
  const QString file = resolve(name);
  if (!has(file)) {
    qCWarning(log::errors) << "unknown icon" << name;
    return {};
  }
  return QIcon(new TintedSvgEngine(file, color));
}

QIcon Icons::icon(QStringView name, QStringView colorToken, const Theme& theme) {
  QColor color = theme.color(colorToken);
  if (!color.isValid()) {
    qCWarning(log::errors) << "unknown colour token" << colorToken << "for icon" << name;
    // Falls back to the text colour, so an unknown token still gives a visible icon instead of an
    // invalid colour.
    color = theme.color(u"--color-text");
  }
  return icon(name, color);
}

QPixmap Icons::pixmap(QStringView name, const QColor& color, const QSize& size, qreal devicePixelRatio) {
  const QIcon i = icon(name, color);
  if (i.isNull()) return {};
  QPixmap pm(size * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  painter.setRenderHint(QPainter::Antialiasing);
  i.paint(&painter, QRect(QPoint(0, 0), size));
  return pm;
}

}  // namespace novaro::kit

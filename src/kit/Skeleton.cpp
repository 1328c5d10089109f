/*
 * Paints count stacked rounded blocks of the variant's size, spaced kGap apart and filled with
 * blockColor at opacity m_pulse. A looping QVariantAnimation eases m_pulse from 1 down to 0.4 and
 * back over 2 s, and repaints on every step. The animation runs only while the widget is shown.
 * kVariants maps each variant to its text name in both directions.
 */
#include "kit/Skeleton.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <array>

#include "kit/KitAccessibility.h"
#include "kit/Theme.h"

namespace novaro::kit {

namespace {

struct VariantName {
  Skeleton::Variant variant;
  QStringView name;
};
constexpr std::array<VariantName, 5> kVariants{{
    {Skeleton::Variant::Text, u"text"},
    {Skeleton::Variant::Card, u"card"},
    {Skeleton::Variant::TableRow, u"table-row"},
    {Skeleton::Variant::Avatar, u"avatar"},
    {Skeleton::Variant::Button, u"button"},
}};

constexpr int kPulseMs = 2000;
// rem is evaluated once, at static initialisation.
const int kGap = rem(0.5);

}  // namespace

Skeleton::Skeleton(Variant variant, int count, QWidget* parent)
    : QWidget(parent), m_variant(variant), m_count(std::max(1, count)) {
  installKitAccessibility();
  setObjectName(QStringLiteral("skeleton"));
  // Variants with a width of -1 stretch horizontally; the rest keep their fixed size.
  const bool fullWidth = blockSize(variant).width() < 0;
  setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::NoFocus);
  m_animation = new QVariantAnimation(this);
  m_animation->setDuration(kPulseMs);
  m_animation->setStartValue(1.0);
  m_animation->setKeyValueAt(0.5, 0.4);
  m_animation->setEndValue(1.0);
  // A loop count of -1 repeats until stop() is called in hideEvent.
  m_animation->setLoopCount(-1);
  m_animation->setEasingCurve(QEasingCurve::InOutSine);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_pulse = value.toReal();
    update();
  });
}

QString Skeleton::variantName(Variant variant) {
  for (const auto& entry : kVariants) {
    if (entry.variant == variant) return entry.name.toString();
  }
  return {};
}

std::optional<Skeleton::Variant> Skeleton::parseVariant(QStringView name) {
  for (const auto& entry : kVariants) {
    if (entry.name == name) return entry.variant;
  }
  return std::nullopt;
}

QSize Skeleton::blockSize(Variant variant) {
  switch (variant) {
    case Variant::Text: return {-1, rem(1.0)};
    case Variant::Card: return {-1, rem(8.0)};
    case Variant::TableRow: return {-1, rem(3.0)};
    case Variant::Avatar: return {rem(2.5), rem(2.5)};
    case Variant::Button: return {rem(6.0), rem(2.5)};
  }
  // Reached only for a value outside the enum, which is then drawn like Text.
  return {-1, rem(1.0)};
}

void Skeleton::setBlockColor(const QColor& color) {
  m_blockColor = color;
  update();
}

QSize Skeleton::sizeHint() const {
  const QSize block = blockSize(m_variant);
  const int width = block.width() < 0 ? rem(12.0) : block.width();
  // For example, Text with a count of 3 is 3 × rem(1) + 2 × rem(0.5) = rem(4) tall. Full-width
  // variants report a 12 rem width as their hint.
  return {width, m_count * block.height() + (m_count - 1) * kGap};
}

void Skeleton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setOpacity(m_pulse);
  painter.setBrush(m_blockColor);
  const QSize block = blockSize(m_variant);
  const int width = block.width() < 0 ? this->width() : block.width();
  for (int i = 0; i < m_count; ++i) {
    const QRectF r(0, i * (block.height() + kGap), width, block.height());
    // An avatar block is square, so a radius of half its height draws a circle.
    const qreal radius = m_variant == Variant::Avatar ? r.height() / 2.0 : rem(0.25);
    painter.drawRoundedRect(r, radius, radius);
  }
}

void Skeleton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_animation->start();
}

void Skeleton::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_animation->stop();
  // Resetting the opacity means the next show starts fully opaque, and pulse() reports 1 while the
  // widget is hidden.
  m_pulse = 1.0;
}

}  // namespace novaro::kit

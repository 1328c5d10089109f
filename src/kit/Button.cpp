/*
 * Provides a push button whose look the style sheet picks through the "kitVariant" and "kitSize"
 * properties, which repolish() refreshes whenever either value changes. setLoading(true) records
 * the enabled state, disables the button and shows a spinner pixmap in place of the icon; a child
 * timer redraws that pixmap on each step. setLoading(false) puts back the stored icon and the
 * recorded enabled state. While loading, changeEvent turns outside calls to setEnabled into that
 * recorded state, and m_adjustingEnabled keeps it from reacting to the button's own calls. The
 * name tables convert the enums to and from their style strings.
 */
#include "kit/Button.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <array>

#include "kit/KitAccessibility.h"

namespace novaro::kit {

namespace {

struct VariantName {
  Button::Variant variant;
  QStringView name;
};
// Lookups in both directions scan this table linearly; parsing needs an exact, case-sensitive
// match, and any other text yields std::nullopt.
constexpr std::array<VariantName, 6> kVariants{{
    {Button::Variant::Primary, u"primary"},
    {Button::Variant::Secondary, u"secondary"},
    {Button::Variant::Outline, u"outline"},
    {Button::Variant::Danger, u"danger"},
    {Button::Variant::DangerGhost, u"dangerGhost"},
    {Button::Variant::Ghost, u"ghost"},
}};

struct SizeName {
  Button::Size size;
  QStringView name;
};
constexpr std::array<SizeName, 3> kSizes{{
    {Button::Size::Sm, u"sm"},
    {Button::Size::Md, u"md"},
    {Button::Size::Lg, u"lg"},
}};

// With 30 degrees per step, one full turn takes 12 steps of 80 ms, which is 960 ms.
constexpr int kSpinnerStepMs = 80;
constexpr int kSpinnerStepDegrees = 30;

}  // namespace

Button::Button(const QString& text, QWidget* parent) : Button(text, Variant::Primary, Size::Md, parent) {}

Button::Button(const QString& text, Variant variant, Size size, QWidget* parent)
    : QPushButton(text, parent), m_variant(variant), m_size(size) {
  installKitAccessibility();
  // A plain button, never a form's default.
  setAutoDefault(false);
  setDefault(false);
  // The spinner pixmap is drawn at this logical size, so changing it also resizes the spinner.
  setIconSize(QSize(16, 16));
  // The timer is parented to the button and is deleted with it; it only runs while loading.
  m_spinnerTimer = new QTimer(this);
  m_spinnerTimer->setInterval(kSpinnerStepMs);
  connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
    // The modulo keeps the angle within 0..330 in steps of 30.
    m_spinnerAngle = (m_spinnerAngle + kSpinnerStepDegrees) % 360;
    updateSpinner();
  });
  updateCursor();
  repolish();
}

Button::~Button() = default;

QString Button::variantName(Variant variant) {
  for (const auto& entry : kVariants) {
    if (entry.variant == variant) return entry.name.toString();
  }
  return {};
}

std::optional<Button::Variant> Button::parseVariant(QStringView name) {
  for (const auto& entry : kVariants) {
    if (entry.name == name) return entry.variant;
  }
  return std::nullopt;
}

QString Button::sizeName(Size size) {
  for (const auto& entry : kSizes) {
    if (entry.size == size) return entry.name.toString();
  }
  return {};
}

std::optional<Button::Size> Button::parseSize(QStringView name) {
  for (const auto& entry : kSizes) {
    if (entry.name == name) return entry.size;
  }
  return std::nullopt;
}

void Button::setVariant(Variant variant) {
  // Returning early on an unchanged value avoids a needless unpolish/polish pass.
  if (m_variant == variant) return;
  m_variant = variant;
  repolish();
}

void Button::setSize(Size size) {
  if (m_size == size) return;
  m_size = size;
  repolish();
}

void Button::setLeadingIcon(const QIcon& icon) {
  m_icon = icon;
  // While loading, the icon is only stored; setLoading(false) shows it.
  if (!m_loading) setIcon(icon);
}

void Button::setLoading(bool loading) {
  if (m_loading == loading) return;
  // Marks the setEnabled calls below as the button's own, so changeEvent does not record them as
  // the owner's wish.
  m_adjustingEnabled = true;
  if (loading) {
    // Taken before disabling, so a button that was already disabled stays disabled once loading
    // ends.
    m_enabledAfterLoading = isEnabled();
    m_loading = true;
    setEnabled(false);
    // The first frame is drawn at once, so the old icon never shows during the first 80 ms.
    m_spinnerAngle = 0;
    updateSpinner();
    m_spinnerTimer->start();
  } else {
    m_loading = false;
    m_spinnerTimer->stop();
    setIcon(m_icon);
    setEnabled(m_enabledAfterLoading);
  }
  m_adjustingEnabled = false;
  // Runs after the flag is cleared, so the cursor follows the final enabled state.
  updateCursor();
  notifyBusyChanged(this);
  Q_EMIT loadingChanged(m_loading);
}

void Button::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() != QEvent::EnabledChange || m_adjustingEnabled) return;
  if (m_loading && isEnabled()) {
    // Enabling during loading is remembered for afterwards; the button stays off.
    m_enabledAfterLoading = true;
    m_adjustingEnabled = true;
    setEnabled(false);
    m_adjustingEnabled = false;
  } else if (m_loading) {
    // A disable during loading is recorded too, so the button stays off after loading ends.
    m_enabledAfterLoading = false;
  }
  updateCursor();
}

void Button::repolish() {
  setProperty("kitVariant", variantName(m_variant));
  setProperty("kitSize", sizeName(m_size));
  // Setting a dynamic property does not restyle the widget by itself; unpolish and polish make the
  // style sheet evaluate the property selectors again.
  style()->unpolish(this);
  style()->polish(this);
  update();
}

void Button::updateCursor() {
  if (isEnabled()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    setCursor(Qt::ForbiddenCursor);
  }
}

void Button::updateSpinner() {
  // The pixmap is allocated in device pixels and tagged with the ratio: a 16x16 icon at ratio 2
  // becomes 32x32 pixels that paint as 16x16.
  const qreal ratio = devicePixelRatioF();
  const QSize logical = iconSize();
  QPixmap pixmap(logical * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // A 2-pixel inset on each side leaves a 12x12 arc inside a 16x16 icon, so the 2-pixel
    // round-capped pen is not clipped.
    const QRectF arc = QRectF(QPointF(0, 0), QSizeF(logical)).adjusted(2, 2, -2, -2);
    // Qt angles are in 1/16 degree, counter-clockwise.
    painter.drawArc(arc, -m_spinnerAngle * 16, 270 * 16);
  }
  QIcon spinner;
  spinner.addPixmap(pixmap, QIcon::Normal);
  // The same pixmap serves the Disabled mode because the button is always disabled while loading;
  // otherwise the style would derive a greyed version of it.
  spinner.addPixmap(pixmap, QIcon::Disabled);
  setIcon(spinner);
}

}  // namespace novaro::kit

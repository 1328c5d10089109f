/*
 * Base of the window overlays: a child of the anchor's top-level window that fills it, paints a
 * dimmed backdrop and holds one panel that the subclass places. open and close flip m_open at
 * once, emit their signals and animate m_reveal toward 1 or 0. Each animation step calls
 * applyReveal and repaints, and the widget hides only when a closing animation finishes. A
 * subclass must call setPanel before open, since open uses the focus trap created there. An event
 * filter on the window keeps the overlay covering it while visible.
 */
#include "kit/Overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include "kit/FocusTrap.h"
#include "kit/Toasts.h"

namespace novaro::kit {

Overlay::Overlay(QWidget* anchor) : QWidget(anchor ? anchor->window() : nullptr) {
  // A null anchor throws, after the base QWidget has already been built without a parent.
  if (!anchor) throw std::invalid_argument("an overlay needs a window to live in");
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
  // Watches the window's resizes so the overlay can follow them in eventFilter.
  parentWidget()->installEventFilter(this);
  m_animation = new QVariantAnimation(this);
  m_animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_reveal = value.toReal();
    applyReveal(m_reveal);
    update();
  });
  connect(m_animation, &QVariantAnimation::finished, this, [this] {
    // If the overlay was reopened before the closing fade finished, m_open is true again and it
    // stays visible.
    if (!m_open) hide();
  });
}

Overlay::~Overlay() = default;

void Overlay::setBackdropColor(const QColor& color) {
  m_backdropColor = color;
  update();
}

void Overlay::setInitialFocus(QWidget* widget) { m_initialFocus = widget; }

void Overlay::setPanel(QWidget* panel) {
  m_panel = panel;
  m_panel->setParent(this);
  m_trap = new FocusTrap(m_panel);
  connect(m_trap, &FocusTrap::escapePressed, this, &Overlay::requestClose);
}

void Overlay::open() {
  if (m_open) return;
  m_open = true;
  // Sized to the window on every open, since resizes are only tracked while visible.
  setGeometry(parentWidget()->rect());
  show();
  raiseAboveContent();
  relayout();
  m_trap->activate(m_initialFocus);
  animateTo(1.0);
  Q_EMIT opened();
}

void Overlay::close() {
  if (!m_open) return;
  m_open = false;
  m_trap->deactivate();
  animateTo(0.0);
  Q_EMIT closed();
}

void Overlay::requestClose() {
  if (!m_open) return;
  Q_EMIT closeRequested();
  if (m_closesOnRequest) close();
}

void Overlay::animateTo(qreal target) {
  m_animation->stop();
  m_animation->setStartValue(m_reveal);
  m_animation->setEndValue(target);
  // Duration scales with the distance left. For example, going from 0.4 to 1.0 takes 0.6 * 200 + 1
  // = 121 ms; the +1 keeps the duration above zero when already at the target.
  m_animation->setDuration(static_cast<int>(kAnimationMs * std::abs(target - m_reveal)) + 1);
  m_animation->start();
}

void Overlay::raiseAboveContent() {
  raise();
  // Toasts stay above every dialog.
  for (QObject* child : parentWidget()->children()) {
    // Toasts are raised after the overlay, so they end up above it.
    if (auto* toasts = child ? qobject_cast<Toasts*>(child) : nullptr) toasts->raise();
  }
}

void Overlay::relayout() {
  if (!m_panel) return;
  applyReveal(m_reveal);
}

void Overlay::applyReveal(qreal reveal) {
  Q_UNUSED(reveal);
  if (m_panel) m_panel->setGeometry(panelRect());
}

void Overlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor dim = m_backdropColor;
  // The backdrop's alpha scales with the reveal; the default alpha of 128 gives 64 at half reveal.
  dim.setAlphaF(dim.alphaF() * static_cast<float>(m_reveal));
  painter.fillRect(rect(), dim);
}

void Overlay::mousePressEvent(QMouseEvent* event) {
  // Only a press that starts outside the panel can close; a drag that begins inside the panel and
  // ends outside it does not.
  m_pressOnBackdrop = m_panel && !m_panel->geometry().contains(event->position().toPoint());
  event->accept();
}

void Overlay::mouseReleaseEvent(QMouseEvent* event) {
  const bool onBackdrop = m_panel && !m_panel->geometry().contains(event->position().toPoint());
  if (m_pressOnBackdrop && onBackdrop && event->button() == Qt::LeftButton) {
    // requestClose emits a signal whose handler may delete the overlay; the QPointer then shows it
    // is gone, so no member is touched.
    const QPointer<Overlay> alive(this);
    requestClose();
    if (!alive) return;
  }
  m_pressOnBackdrop = false;
  event->accept();
}

void Overlay::wheelEvent(QWheelEvent* event) {
  // The page behind does not scroll while a dialog is open.
  event->accept();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  // Follows the window only while visible; open() sets the geometry itself.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    setGeometry(parentWidget()->rect());
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace novaro::kit

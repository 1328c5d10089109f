/*
 * Adds a checkable eye button inside a password Input's line edit; toggling it switches the echo
 * mode between Password and Normal. updateToggle derives the button's icon, accessible name,
 * tooltip and position from the current echo mode. It runs after each toggle, each label change,
 * each line-edit resize, and each palette change that flips between dark and light.
 */
#include "kit/PasswordInput.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolButton>

#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::kit {

PasswordInput::PasswordInput(const QString& label, QWidget* parent)
    : Input(label, Type::Password, parent) {
  // A child of the line edit, so it is drawn over the edit's right end.
  m_toggle = new QToolButton(lineEdit());
  m_toggle->setObjectName(QStringLiteral("showPasswordButton"));
  m_toggle->setCheckable(true);
  m_toggle->setAutoRaise(true);
  m_toggle->setCursor(Qt::PointingHandCursor);
  // The right text margin keeps typed text from running under the button.
  lineEdit()->setTextMargins(0, 0, rem(2.0), 0);
  connect(m_toggle, &QToolButton::toggled, this, [this](bool visible) {
    lineEdit()->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    updateToggle();
  });
  lineEdit()->installEventFilter(this);
  updateToggle();
}

void PasswordInput::setShowPasswordLabel(const QString& label) {
  m_showLabel = label;
  updateToggle();
}

void PasswordInput::setHidePasswordLabel(const QString& label) {
  m_hideLabel = label;
  updateToggle();
}

bool PasswordInput::isPasswordVisible() const { return lineEdit()->echoMode() == QLineEdit::Normal; }

void PasswordInput::updateToggle() {
  const bool visible = isPasswordVisible();
  // An eye while hidden, a crossed-out eye while shown, in the secondary text colour.
  const Theme theme = Theme::of(*this);
  m_toggle->setIcon(Icons::icon(visible ? u"eye-off" : u"eye", u"--color-text-secondary", theme));
  m_toggle->setIconSize(QSize(16, 16));
  m_iconDark = theme.isDark();
  // The name tells what pressing does: "hide" while the text is shown, "show" while it is hidden.
  m_toggle->setAccessibleName(visible ? m_hideLabel : m_showLabel);
  m_toggle->setToolTip(m_toggle->accessibleName());
  m_toggle->adjustSize();
  // Right-aligned with an inset of rem(0.375) and centred vertically; it is recomputed on every
  // resize.
  m_toggle->move(lineEdit()->width() - m_toggle->width() - rem(0.375),
                 (lineEdit()->height() - m_toggle->height()) / 2);
}

void PasswordInput::changeEvent(QEvent* event) {
  Input::changeEvent(event);
  // Icons are rebuilt only when darkness flips, not on every palette change.
  if (event->type() == QEvent::PaletteChange && Theme::of(*this).isDark() != m_iconDark) updateToggle();
}

bool PasswordInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::Resize) updateToggle();
  return Input::eventFilter(watched, event);
}

}  // namespace novaro::kit

/*
 * Builds a labelled line edit with an error line beneath it and a clear button floating inside the
 * edit. The clear button's visibility is recomputed by updateClearButton whenever the edit's text,
 * focus, hover, enabled state, read-only state or size changes. Text changes arrive through the
 * textChanged signal and the rest through an event filter on the edit. setError drives both the
 * error label and a kitInvalid property that the style sheet reads.
 */
#include "kit/Input.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/Theme.h"

namespace novaro::kit {

Input::Input(const QString& label, Type type, QWidget* parent) : QWidget(parent), m_type(type) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(rem(0.25));
  m_label = new QLabel(label, this);
  m_label->setObjectName(QStringLiteral("inputLabel"));
  m_label->setProperty("kitText", QStringLiteral("body"));
  m_label->setTextFormat(Qt::PlainText);
  // Without a label, the label row is hidden and takes no room.
  m_label->setVisible(!label.isEmpty());
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("inputLineEdit"));
  m_edit->setAccessibleName(label);
  // The buddy link lets the label's mnemonic move focus to the edit.
  m_label->setBuddy(m_edit);
  if (type == Type::Password) m_edit->setEchoMode(QLineEdit::Password);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("inputErrorLabel"));
  m_error->setProperty("kitText", QStringLiteral("error"));
  m_error->setTextFormat(Qt::PlainText);
  m_error->setAccessibleDescription(QStringLiteral("alert"));
  m_error->hide();
  layout->addWidget(m_label);
  layout->addWidget(m_edit);
  layout->addWidget(m_error);

  // Parented to the edit, so placeClearButton positions it in the edit's own coordinates.
  m_clear = new QToolButton(m_edit);
  m_clear->setObjectName(QStringLiteral("clearButton"));
  m_clear->setText(QStringLiteral("×"));
  m_clear->setFocusPolicy(Qt::NoFocus);
  m_clear->setCursor(Qt::PointingHandCursor);
  m_clear->setAutoRaise(true);
  m_clear->setAccessibleName(m_clearLabel);
  m_clear->setToolTip(m_clearLabel);
  m_clear->hide();
  connect(m_clear, &QToolButton::clicked, this, [this] {
    // Through the editing path, so that textEdited listeners hear it too.
    m_edit->selectAll();
    m_edit->del();
    m_edit->setFocus(Qt::OtherFocusReason);
    updateClearButton();
  });
  connect(m_edit, &QLineEdit::textChanged, this, &Input::updateClearButton);
  m_edit->installEventFilter(this);
  // The hover attribute makes the edit receive HoverEnter and HoverLeave, which the filter uses to
  // show the button while the pointer is over the edit.
  m_edit->setAttribute(Qt::WA_Hover);
  // Names the edit from the label: for example, the label "First name" gives "first-nameLineEdit",
  // and with no label the name stays "inputLineEdit".
  setFieldId({});
}

QString Input::idFromLabel(const QString& label) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // For example, "Email  Address" becomes "email-address".
  return label.toLower().replace(blanks, QStringLiteral("-"));
}

QString Input::fieldId() const { return m_id.isEmpty() ? idFromLabel(m_label->text()) : m_id; }

void Input::setFieldId(const QString& id) {
  m_id = id;
  m_edit->setObjectName(fieldId().isEmpty() ? QStringLiteral("inputLineEdit")
                                            : fieldId() % u"LineEdit");
}

void Input::setError(const QString& error) {
  m_error->setText(error);
  m_error->setVisible(!error.isEmpty());
  m_edit->setProperty("kitInvalid", error.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
  m_edit->setAccessibleDescription(error);
  // Re-polishing makes the style sheet re-evaluate the kitInvalid property, which it does not do
  // on its own when a property changes.
  m_edit->style()->unpolish(m_edit);
  m_edit->style()->polish(m_edit);
}

QString Input::error() const { return m_error->text(); }

void Input::setClearable(bool clearable) {
  m_clearable = clearable;
  updateClearButton();
}

void Input::setClearLabel(const QString& label) {
  m_clearLabel = label;
  m_clear->setAccessibleName(label);
  m_clear->setToolTip(label);
  updateClearButton();
}

bool Input::offersClear() const {
  const bool textKind = m_type == Type::Text || m_type == Type::Search || m_type == Type::Email ||
                        m_type == Type::Tel || m_type == Type::Url;
  return textKind && m_clearable && !m_clearLabel.isEmpty();
}

void Input::updateClearButton() {
  const bool show = offersClear() && !m_edit->text().isEmpty() && m_edit->isEnabled() &&
                    !m_edit->isReadOnly() && (m_edit->hasFocus() || m_edit->underMouse());
  m_clear->setVisible(show);
  // The right text margin is reserved whenever this kind of field offers a clear button, shown or
  // not, so the text does not shift when the button appears.
  const int room = offersClear() ? rem(1.75) : 0;
  m_edit->setTextMargins(0, 0, room, 0);
  if (show) placeClearButton();
}

void Input::placeClearButton() {
  const int side = rem(1.5);
  m_clear->resize(side, side);
  // Placed rem(0.375) from the right edge and centred vertically; the event filter calls this
  // again on each resize while the button shows.
  m_clear->move(m_edit->width() - side - rem(0.375), (m_edit->height() - side) / 2);
}

bool Input::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::HoverEnter:
      case QEvent::HoverLeave:
      case QEvent::EnabledChange:
      case QEvent::ReadOnlyChange:
      case QEvent::Resize:
        updateClearButton();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace novaro::kit

/*
 * Builds a small confirmation modal on top of Modal. It has a hidden description label, a Cancel
 * button and a confirm button whose look follows the variant, and their default texts are bound to
 * the catalogue. Opening resets a confirmed flag, and confirm sets that flag before emitting
 * confirmed. The closed handler emits cancelled only while the flag is still unset, so every close
 * that does not follow a confirmation reports a cancel.
 */
#include "kit/ConfirmDialog.h"

#include <QLabel>
#include <QPointer>
#include <QStyle>

#include "kit/Button.h"
#include "kit/KitTexts.h"

namespace novaro::kit {

ConfirmDialog::ConfirmDialog(QWidget* anchor, const QString& title, Variant variant)
    : Modal(anchor, title, Size::Sm), m_variant(variant) {
  setObjectName(QStringLiteral("confirmDialogOverlay"));
  m_description = new QLabel;
  m_description->setObjectName(QStringLiteral("confirmDescriptionLabel"));
  m_description->setProperty("kitText", QStringLiteral("secondary"));
  m_description->setWordWrap(true);
  m_description->hide();
  addContent(m_description);

  m_cancel = new Button(QString(), Button::Variant::Secondary);
  m_cancel->setObjectName(QStringLiteral("confirmCancelButton"));
  m_confirm = new Button(QString(), Button::Variant::Danger);
  m_confirm->setObjectName(QStringLiteral("confirmConfirmButton"));
  m_texts = new KitTexts(anchor, this);
  // The catalogue callbacks only apply while no custom text is set, so a language change never
  // overwrites a caller's text.
  m_texts->bind(QStringLiteral("common.cancel"), [this](const QString& text) {
    if (m_cancelText.isEmpty()) m_cancel->setText(text);
  });
  m_texts->bind(QStringLiteral("common.confirm"), [this](const QString& text) {
    if (m_confirmText.isEmpty()) m_confirm->setText(text);
  });
  addFooterWidget(m_cancel);
  addFooterWidget(m_confirm);
  setVariant(variant);

  connect(m_cancel, &QPushButton::clicked, this, &Overlay::close);
  connect(m_confirm, &QPushButton::clicked, this, &ConfirmDialog::confirm);
  // Reset on each opening, so a dialog that was confirmed once and then reopened can still report
  // cancel.
  connect(this, &Overlay::opened, this, [this] { m_confirmed = false; });
  connect(this, &Overlay::closed, this, [this] {
    if (!m_confirmed) Q_EMIT cancelled();
  });
}

void ConfirmDialog::setDescription(const QString& description) {
  m_description->setText(description);
  m_description->setVisible(!description.isEmpty());
  relayout();
}

QString ConfirmDialog::description() const { return m_description->text(); }

void ConfirmDialog::setConfirmText(const QString& text) {
  m_confirmText = text;
  m_confirm->setText(text.isEmpty() ? m_texts->t(QStringLiteral("common.confirm")) : text);
}

void ConfirmDialog::setCancelText(const QString& text) {
  m_cancelText = text;
  m_cancel->setText(text.isEmpty() ? m_texts->t(QStringLiteral("common.cancel")) : text);
}

void ConfirmDialog::setVariant(Variant variant) {
  m_variant = variant;
  m_confirm->setVariant(variant == Variant::Danger ? Button::Variant::Danger
                                                   : Button::Variant::Primary);
  m_confirm->setProperty("kitTone", variant == Variant::Warning ? QStringLiteral("warning")
                                                                : QString());
  // Repolishing makes the style sheet pick up the changed kitTone property and variant.
  m_confirm->style()->unpolish(m_confirm);
  m_confirm->style()->polish(m_confirm);
}

void ConfirmDialog::setConfirmDisabled(bool disabled) { m_confirm->setEnabled(!disabled); }

void ConfirmDialog::confirm() {
  if (!isOpen()) return;
  // A handler of confirmed may delete the dialog; the QPointer is then null, and the early return
  // avoids touching freed members.
  const QPointer<ConfirmDialog> alive(this);
  // Closing after a confirmation, by us or by the owner, is no cancel.
  m_confirmed = true;
  Q_EMIT confirmed();
  if (!alive || !m_closesOnConfirm) return;
  close();
}

}  // namespace novaro::kit

#pragma once

#include "kit/Modal.h"

class QLabel;

namespace novaro::kit {

class KitTexts;

// A small modal asking to confirm an action: the title, a description and a
// footer with Cancel first and the confirm button second. Closing it any other
// way counts as cancel.
class ConfirmDialog : public Modal {
  Q_OBJECT

 public:
  // Danger: the confirm button is a danger button. Warning: a primary button on
  // the warning colour.
  enum class Variant { Danger, Warning };

  explicit ConfirmDialog(QWidget* anchor, const QString& title = {}, Variant variant = Variant::Danger);

  // An empty text hides the paragraph.
  void setDescription(const QString& description);
  QString description() const;
  // The button texts; an empty text restores the catalogue's default ("Confirm", "Cancel"
  // in English), which follows the window's language.
  void setConfirmText(const QString& text);
  void setCancelText(const QString& text);
  Variant variant() const { return m_variant; }
  void setVariant(Variant variant);
  // Disables only the confirm button.
  void setConfirmDisabled(bool disabled);

  // Off: confirming leaves the dialog open (e.g. to show the work in progress);
  // the owner closes it.
  void setClosesOnConfirm(bool closes) { m_closesOnConfirm = closes; }

  Button* confirmButton() const { return m_confirm; }
  Button* cancelButton() const { return m_cancel; }

 Q_SIGNALS:
  void confirmed();
  void cancelled();

 private:
  void confirm();

  KitTexts* m_texts;
  QString m_confirmText;
  QString m_cancelText;
  QLabel* m_description;
  Button* m_cancel;
  Button* m_confirm;
  Variant m_variant;
  bool m_closesOnConfirm = true;
  bool m_confirmed = false;
};

}  // namespace novaro::kit

#pragma once

#include "kit/Input.h"

namespace novaro::kit {

// A password field with a switch between hidden and visible text. The switch's
// accessible name says what pressing it does: show while hidden, hide while shown.
class PasswordInput : public Input {
  Q_OBJECT

 public:
  explicit PasswordInput(const QString& label = {}, QWidget* parent = nullptr);

  void setShowPasswordLabel(const QString& label);
  void setHidePasswordLabel(const QString& label);
  bool isPasswordVisible() const;
  QToolButton* visibilityButton() const { return m_toggle; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateToggle();

  QToolButton* m_toggle;
  bool m_iconDark = false;
  QString m_showLabel = QStringLiteral("Show password");
  QString m_hideLabel = QStringLiteral("Hide password");
};

}  // namespace novaro::kit

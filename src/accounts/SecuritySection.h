#pragma once

#include "accounts/SettingsDeps.h"
#include "accounts/SettingsPanel.h"

class QLabel;

namespace novaro::kit {
class Button;
class PasswordInput;
}  // namespace novaro::kit

namespace novaro::accounts {

// "Change password": current, new and confirmation, checked locally, then the current
// password confirmed with the backend before the change.
class SecuritySection final : public SettingsPanel {
  Q_OBJECT

 public:
  SecuritySection(const SettingsDeps& deps, QWidget* parent = nullptr);

 private:
  void retranslate();
  void updateSubmit();
  void submit();
  void showLine(QLabel* line, const QString& text);

  SettingsDeps m_deps;
  kit::PasswordInput* m_current;
  kit::PasswordInput* m_new;
  kit::PasswordInput* m_confirm;
  QLabel* m_success;
  QLabel* m_error;
  QLabel* m_offline;
  kit::Button* m_submit;
  bool m_busy = false;
};

}  // namespace novaro::accounts

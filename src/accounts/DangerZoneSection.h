#pragma once

#include "accounts/SettingsDeps.h"
#include "accounts/SettingsPanel.h"

class QLabel;

namespace novaro::kit {
class Button;
class Input;
}  // namespace novaro::kit

namespace novaro::accounts {

// Account deletion behind the typed confirmation word; online only.
class DangerZoneSection final : public SettingsPanel {
  Q_OBJECT

 public:
  DangerZoneSection(const SettingsDeps& deps, QWidget* parent = nullptr);

 private:
  void retranslate();
  void updateButton();
  void remove();
  QString confirmationWord() const;

  SettingsDeps m_deps;
  QLabel* m_warning;
  kit::Input* m_confirm;
  QLabel* m_error;
  QLabel* m_offline;
  kit::Button* m_delete;
  bool m_busy = false;
};

}  // namespace novaro::accounts

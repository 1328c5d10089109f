#pragma once

#include "accounts/SettingsDeps.h"
#include "accounts/SettingsPanel.h"

class QFrame;
class QLabel;

namespace novaro::kit {
class Button;
}

namespace novaro::accounts {

// The short sync summary: last sync, its error, the drift warning, refused pushes, Sync
// Now, and the box of changes that were given up on with Try again.
class SyncSection final : public SettingsPanel {
  Q_OBJECT

 public:
  SyncSection(const SettingsDeps& deps, QWidget* parent = nullptr);

 private:
  void retranslate();
  void render();
  void syncNow();
  void retryDeadLettered();

  SettingsDeps m_deps;
  QLabel* m_lastSyncCaption;
  QLabel* m_lastSyncValue;
  QLabel* m_lastError;
  QLabel* m_drift;
  QLabel* m_failures;
  kit::Button* m_syncNow;
  QFrame* m_deadBox;
  QLabel* m_deadText;
  kit::Button* m_retry;
  QString m_errorSource;
  QString m_errorLanguage;
};

}  // namespace novaro::accounts

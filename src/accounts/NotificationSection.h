#pragma once

#include <QJsonObject>
#include <QMap>
#include <optional>

#include "accounts/SettingsDeps.h"
#include "accounts/SettingsPanel.h"

class QLabel;

namespace novaro::kit {
class Switch;
}

namespace novaro::accounts {

// The notification switches: e-mail and client activity. Each toggle saves at once; the
// switches show what was chosen even when saving failed, until the stored preferences change.
class NotificationSection final : public SettingsPanel {
  Q_OBJECT

 public:
  NotificationSection(const SettingsDeps& deps, QWidget* parent = nullptr);

  kit::Switch* switchFor(const QString& key) const { return m_switches.value(key); }

 private:
  QWidget* buildGroup(const QString& name, const QString& iconName, const QStringList& keys, bool described);
  void retranslate();
  void render();
  void toggle(const QString& key);
  QJsonObject shownPrefs() const;

  SettingsDeps m_deps;
  QLabel* m_unavailable;
  QWidget* m_groups;
  QLabel* m_emailTitle;
  QLabel* m_activityTitle;
  QLabel* m_status;
  QMap<QString, kit::Switch*> m_switches;
  QMap<QString, QLabel*> m_labels;
  QMap<QString, QLabel*> m_descriptions;

  std::optional<QJsonObject> m_stored;  // the stored preferences last seen
  std::optional<QJsonObject> m_chosen;  // what the last toggle asked for
  bool m_saving = false;
};

}  // namespace novaro::accounts

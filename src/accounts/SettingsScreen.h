#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

#include "accounts/SettingsDeps.h"
#include "accounts/settings_rules.h"

class QLabel;
class QVBoxLayout;

namespace novaro::kit {
class Button;
}

namespace novaro::accounts {

class SettingsPanel;

// "/settings": profile and avatar, password, notification switches, language, theme,
// keyboard shortcuts, sync, legal links, version and account deletion, each in its own
// titled panel in that fixed order.
class SettingsScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsScreen(SettingsDeps deps, QWidget* parent = nullptr);
  ~SettingsScreen() override;

  // The panels shown, top to bottom.
  QList<SettingsSection> sections() const { return m_sections; }
  SettingsPanel* panel(SettingsSection section) const { return m_panels.value(section); }

  // Every section this screen offers, for the desktop.
  static QList<SectionDeclaration> declaredSections();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  SettingsPanel* buildSection(SettingsSection section);
  SettingsPanel* buildLanguage();
  SettingsPanel* buildAppearance();
  SettingsPanel* buildShortcuts();
  SettingsPanel* buildLegal();
  SettingsPanel* buildAbout();
  void retranslate();
  void renderAppearance();
  void applyStyle();
  void openLegal(LegalPage page);
  QString tx(const char* key) const;

  SettingsDeps m_deps;
  QLabel* m_title;
  QList<SettingsSection> m_sections;
  QMap<SettingsSection, SettingsPanel*> m_panels;

  QMap<QString, kit::Button*> m_languageButtons;
  QLabel* m_themeDescription = nullptr;
  QLabel* m_themeLabel = nullptr;
  QMap<QString, kit::Button*> m_themeButtons;
  QList<QLabel*> m_shortcutLabels;
  kit::Button* m_privacy = nullptr;
  kit::Button* m_terms = nullptr;
  QLabel* m_tagline = nullptr;
  QLabel* m_version = nullptr;
  bool m_styling = false;
};

}  // namespace novaro::accounts

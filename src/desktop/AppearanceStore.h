#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>

namespace novaro {
class KeyValueStore;
namespace i18n {
class Translator;
}
}  // namespace novaro

namespace novaro::desktop {

class SystemSchemeSource;

enum class ThemeMode { Light, Dark, System };

// "light", "dark", "system".
QString themeModeName(ThemeMode mode);
// Only the three exact names; anything else is nothing.
std::optional<ThemeMode> parseThemeMode(const QString& name);

struct AppearanceState {
  // The stored language code, or "en" when none is stored (the interface may
  // still show the platform's language until the user picks one).
  QString language = QStringLiteral("en");
  ThemeMode theme = ThemeMode::Dark;
  // Whether the dark colours are in effect now.
  bool darkMode = true;
};

// The device's interface language and appearance, kept in the key-value store.
// Start-up rules run in the constructor:
//  - language: stored `corvia-language`, else the platform tag's language, else "en";
//  - theme: stored `corvia-theme` when it is "light", "dark" or "system"; else the
//    older `corvia-dark-mode` ("true" → dark, anything else → light); else dark.
// "system" follows the platform preference (dark when it cannot tell), with at most
// one subscription to the source at any time.
class AppearanceStore : public QObject {
  Q_OBJECT

 public:
  static inline const QString kLanguageKey = QStringLiteral("corvia-language");
  static inline const QString kThemeKey = QStringLiteral("corvia-theme");
  static inline const QString kLegacyDarkModeKey = QStringLiteral("corvia-dark-mode");

  AppearanceStore(KeyValueStore& storage, i18n::Translator& translator,
                  SystemSchemeSource& systemScheme, const QString& platformLanguageTag,
                  QObject* parent = nullptr);
  ~AppearanceStore() override;

  const AppearanceState& state() const { return m_state; }

  // Switches the interface language at once and stores it. Refuses (false, with a
  // logged warning, nothing changed) a code without a catalogue.
  bool setLanguage(const QString& code);
  // Stores the theme (a storage failure is ignored), applies it and starts or
  // stops following the system preference.
  void setTheme(ThemeMode theme);
  void setDarkMode(bool on);
  void toggleDarkMode();

  // Whether the store currently listens to the system preference.
  bool followsSystem() const { return static_cast<bool>(m_systemFollower); }

 Q_SIGNALS:
  void changed();

 private:
  bool computeDarkMode(ThemeMode theme) const;
  void follow(ThemeMode theme);
  void onSystemPreferenceChanged();

  KeyValueStore& m_storage;
  i18n::Translator& m_translator;
  SystemSchemeSource& m_systemScheme;
  AppearanceState m_state;
  QMetaObject::Connection m_systemFollower;
};

}  // namespace novaro::desktop

/*
 * Holds the interface language and theme, both in the key-value store and in an AppearanceState
 * that the rest of the program reads. The constructor resolves both at start-up and hands the
 * language to the translator. Each setter writes storage, updates the state and emits changed. For
 * the System theme, follow subscribes to the scheme source, and onSystemPreferenceChanged
 * recomputes darkMode from it.
 */
#include "desktop/AppearanceStore.h"

#include "i18n/Translator.h"
#include "i18n/languages.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/Logging.h"
#include "desktop/SystemSchemeSource.h"

namespace novaro::desktop {

namespace {

// If the stored theme does not parse, the legacy key is used instead. For example, "corvia-theme"
// = "blue" with "corvia-dark-mode" = "true" gives Dark.
ThemeMode startupTheme(const KeyValueStore& storage) {
  if (const auto stored = storage.value(AppearanceStore::kThemeKey)) {
    if (const auto theme = parseThemeMode(*stored)) return *theme;
  }
  if (const auto legacy = storage.value(AppearanceStore::kLegacyDarkModeKey)) {
    return *legacy == u"true" ? ThemeMode::Dark : ThemeMode::Light;
  }
  return ThemeMode::Dark;
}

}  // namespace

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Light:
      return QStringLiteral("light");
    case ThemeMode::Dark:
      return QStringLiteral("dark");
    case ThemeMode::System:
      return QStringLiteral("system");
  }
  return QStringLiteral("dark");
}

std::optional<ThemeMode> parseThemeMode(const QString& name) {
  if (name == u"light") return ThemeMode::Light;
  if (name == u"dark") return ThemeMode::Dark;
  if (name == u"system") return ThemeMode::System;
  return std::nullopt;
}

AppearanceStore::AppearanceStore(KeyValueStore& storage, i18n::Translator& translator,
                                 SystemSchemeSource& systemScheme,
                                 const QString& platformLanguageTag, QObject* parent)
    : QObject(parent), m_storage(storage), m_translator(translator), m_systemScheme(systemScheme) {
  std::optional<QString> storedLanguage = m_storage.value(kLanguageKey);
  // A whitespace-only stored language counts as none. startupLanguage then falls to the platform
  // tag, and the state reports "en".
  if (storedLanguage && storedLanguage->trimmed().isEmpty()) storedLanguage.reset();
  m_translator.setLanguage(i18n::startupLanguage(storedLanguage, platformLanguageTag));
  m_state.language = storedLanguage ? storedLanguage->trimmed() : QStringLiteral("en");

  m_state.theme = startupTheme(m_storage);
  m_state.darkMode = computeDarkMode(m_state.theme);
  // Subscribes only when the start-up theme is System. darkMode was set just above, so the first
  // state is already correct before any signal arrives.
  follow(m_state.theme);
}

AppearanceStore::~AppearanceStore() { QObject::disconnect(m_systemFollower); }

bool AppearanceStore::setLanguage(const QString& code) {
  if (!i18n::isSupportedLanguage(code)) {
    qCWarning(log::settings) << "ignored an unsupported interface language";
    return false;
  }
  m_translator.setLanguage(code);
  // A failed write is only logged. The translator and the state still change, and the method
  // returns true.
  if (!m_storage.setValue(kLanguageKey, code)) {
    qCWarning(log::settings) << "could not store the interface language";
  }
  m_state.language = code;
  Q_EMIT changed();
  return true;
}

void AppearanceStore::setTheme(ThemeMode theme) {
  // A storage failure only costs persistence; the choice still applies now.
  m_storage.setValue(kThemeKey, themeModeName(theme));
  m_state.theme = theme;
  m_state.darkMode = computeDarkMode(theme);
  follow(theme);
  Q_EMIT changed();
}

// This always picks an explicit theme, so calling it while on System stops following the platform.
void AppearanceStore::setDarkMode(bool on) { setTheme(on ? ThemeMode::Dark : ThemeMode::Light); }

// The toggle works from the effective darkMode, not from the theme. For example, System with a
// dark platform preference becomes Light.
void AppearanceStore::toggleDarkMode() { setDarkMode(!m_state.darkMode); }

bool AppearanceStore::computeDarkMode(ThemeMode theme) const {
  if (theme != ThemeMode::System) return theme == ThemeMode::Dark;
  return m_systemScheme.prefersDark().value_or(true);
}

void AppearanceStore::follow(ThemeMode theme) {
  // Disconnecting and clearing the handle before reconnecting keeps repeated setTheme(System)
  // calls from stacking subscriptions.
  QObject::disconnect(m_systemFollower);
  m_systemFollower = {};
  if (theme == ThemeMode::System) {
    m_systemFollower = connect(&m_systemScheme, &SystemSchemeSource::preferenceChanged, this,
                               &AppearanceStore::onSystemPreferenceChanged);
  }
}

void AppearanceStore::onSystemPreferenceChanged() {
  if (m_state.theme != ThemeMode::System) return;
  const bool dark = computeDarkMode(ThemeMode::System);
  // Emits only on a real flip, so a preference change that leaves darkMode the same stays silent.
  if (dark == m_state.darkMode) return;
  m_state.darkMode = dark;
  Q_EMIT changed();
}

}  // namespace novaro::desktop

/*
 * Exercises AppearanceStore: how it works out the theme and language at start-up from a
 * KeyValueStore, what its setters change, persist and signal, and when it listens to the platform
 * colour scheme. Each test gets a fresh JSON file in a temporary directory, a Translator and a
 * fake scheme source. start() builds a store over these, so whatever a test writes to storage
 * beforehand is what start-up reads, and calling start() again acts as a restart. The fake counts
 * connections to preferenceChanged, which lets tests check that the store listens exactly while
 * the theme is System.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/QStringPrinter.h"
#include "i18n/Translator.h"
#include "lib/util/KeyValueStore.h"
#include "desktop/AppearanceStore.h"
#include "desktop/SystemSchemeSource.h"

using novaro::KeyValueStore;
using novaro::i18n::Translator;
using namespace novaro::desktop;

namespace {

// A platform preference the test sets, counting who listens to it.
class FakeSystemScheme final : public SystemSchemeSource {
 public:
  // The value prefersDark reports; nullopt stands for a platform that gives no answer.
  std::optional<bool> dark;
  // Net number of connections to preferenceChanged, raised and lowered by connectNotify and
  // disconnectNotify.
  int listeners = 0;

  std::optional<bool> prefersDark() const override { return dark; }
  // Changes the preference and emits the signal so a connected store re-evaluates. Assigning dark
  // directly, as the start-up tests do, sends no notification.
  void set(std::optional<bool> value) {
    dark = value;
    Q_EMIT preferenceChanged();
  }

 protected:
  // Qt calls this for connections to any signal of this object, so the signal is checked and only
  // preferenceChanged connections are counted.
  void connectNotify(const QMetaMethod& signal) override {
    if (signal == QMetaMethod::fromSignal(&SystemSchemeSource::preferenceChanged)) ++listeners;
  }
  void disconnectNotify(const QMetaMethod& signal) override {
    if (signal == QMetaMethod::fromSignal(&SystemSchemeSource::preferenceChanged)) --listeners;
  }
};

class AppearanceStoreTest : public ::testing::Test {
 protected:
  // The temporary directory must exist before the store path is built inside it. The file is new,
  // so each test starts from storage with no keys.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    storage = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("local-storage.json")));
  }

  // The platform tag defaults to "en-US". Storage, translator and scheme are shared by every store
  // a test starts, which is how the restart tests see earlier writes.
  std::unique_ptr<AppearanceStore> start(const QString& platformTag = QStringLiteral("en-US")) {
    return std::make_unique<AppearanceStore>(*storage, translator, scheme, platformTag);
  }

  // Declared before storage, so the directory is destroyed only after the store file's owner.
  QTemporaryDir dir;
  std::unique_ptr<KeyValueStore> storage;
  Translator translator;
  FakeSystemScheme scheme;
};

// In the stored fields, nullopt means the key is not written at all, while an empty QString writes
// an empty value. The last two fields are the expected results.
struct ThemeCase {
  const char* name;
  std::optional<QString> storedTheme;
  std::optional<QString> legacyDarkMode;
  std::optional<bool> systemDark;
  ThemeMode theme;
  bool darkMode;
};

class StoreStartupTheme : public AppearanceStoreTest, public ::testing::WithParamInterface<ThemeCase> {};

// The rows trace the precedence. A valid stored theme wins. An invalid one ("blue", "Light",
// empty) is ignored. Then a legacy flag, if present, gives Dark only when it is exactly "true" and
// Light otherwise. With neither key the result is Dark. Under System an unknown platform
// preference counts as dark.
TEST_P(StoreStartupTheme, FollowsStoredThenLegacyThenDark) {
  const ThemeCase& c = GetParam();
  if (c.storedTheme) storage->setValue(AppearanceStore::kThemeKey, *c.storedTheme);
  if (c.legacyDarkMode) storage->setValue(AppearanceStore::kLegacyDarkModeKey, *c.legacyDarkMode);
  scheme.dark = c.systemDark;

  const auto store = start();
  EXPECT_EQ(store->state().theme, c.theme);
  EXPECT_EQ(store->state().darkMode, c.darkMode);
  EXPECT_EQ(store->followsSystem(), c.theme == ThemeMode::System);
  // One listener only while following the system, so fixed themes never react to platform changes.
  EXPECT_EQ(scheme.listeners, c.theme == ThemeMode::System ? 1 : 0);
  // Start-up reads; it never writes either key.
  EXPECT_EQ(storage->value(AppearanceStore::kThemeKey), c.storedTheme);
  EXPECT_EQ(storage->value(AppearanceStore::kLegacyDarkModeKey), c.legacyDarkMode);
}

// The lambda turns each row's name into the test name suffix, so a failure names the rule it
// breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreStartupTheme,
    ::testing::Values(
        ThemeCase{"NothingStored", {}, {}, false, ThemeMode::Dark, true},
        ThemeCase{"StoredLight", QStringLiteral("light"), {}, true, ThemeMode::Light, false},
        ThemeCase{"StoredDark", QStringLiteral("dark"), {}, false, ThemeMode::Dark, true},
        ThemeCase{"SystemDark", QStringLiteral("system"), {}, true, ThemeMode::System, true},
        ThemeCase{"SystemLight", QStringLiteral("system"), {}, false, ThemeMode::System, false},
        ThemeCase{"SystemUnknown", QStringLiteral("system"), {}, std::nullopt, ThemeMode::System, true},
        ThemeCase{"StoredWinsOverLegacy", QStringLiteral("light"), QStringLiteral("true"), {},
                  ThemeMode::Light, false},
        ThemeCase{"InvalidThenLegacyTrue", QStringLiteral("blue"), QStringLiteral("true"), {},
                  ThemeMode::Dark, true},
        ThemeCase{"EmptyThenLegacyFalse", QString(), QStringLiteral("false"), {}, ThemeMode::Light,
                  false},
        ThemeCase{"LegacyOnlyTrue", {}, QStringLiteral("true"), {}, ThemeMode::Dark, true},
        ThemeCase{"LegacyOnlyFalse", {}, QStringLiteral("false"), {}, ThemeMode::Light, false},
        ThemeCase{"LegacyNotExactlyTrue", {}, QStringLiteral("TRUE"), {}, ThemeMode::Light, false},
        ThemeCase{"NamesAreCaseSensitive", QStringLiteral("Light"), {}, {}, ThemeMode::Dark, true}),
    [](const ::testing::TestParamInfo<ThemeCase>& param) { return std::string(param.param.name); });

// storeLanguage is what state() reports; interfaceLanguage is the code the translator ends up
// using.
struct LanguageCase {
  const char* name;
  std::optional<QString> stored;
  const char* platformTag;
  const char* storeLanguage;
  const char* interfaceLanguage;
};

class StoreStartupLanguage : public AppearanceStoreTest,
                        public ::testing::WithParamInterface<LanguageCase> {};

// With no stored code, state() still reports "en" while the translator takes the language part of
// the platform tag: "es-ES" and "es_ES" both give "es", and "pt-BR" gives "pt". An empty stored
// value counts as nothing stored. A stored "it" sets both.
TEST_P(StoreStartupLanguage, StoredCodeElsePlatformForTextsButEnglishInTheStore) {
  const LanguageCase& c = GetParam();
  if (c.stored) storage->setValue(AppearanceStore::kLanguageKey, *c.stored);
  const auto store = start(QString::fromUtf8(c.platformTag));
  EXPECT_EQ(store->state().language, QString::fromUtf8(c.storeLanguage));
  EXPECT_EQ(translator.language(), QString::fromUtf8(c.interfaceLanguage));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreStartupLanguage,
    ::testing::Values(LanguageCase{"SpanishSystem", {}, "es-ES", "en", "es"},
                      LanguageCase{"PortugueseSystem", {}, "pt-BR", "en", "pt"},
                      LanguageCase{"NoPlatformTag", {}, "", "en", "en"},
                      LanguageCase{"StoredItalian", QStringLiteral("it"), "es-ES", "it", "it"},
                      LanguageCase{"StoredEmpty", QString(), "es_ES", "en", "es"}),
    [](const ::testing::TestParamInfo<LanguageCase>& param) { return std::string(param.param.name); });

// "pt" has no built-in catalogue, yet the translator keeps the code "pt" and answers with English
// text.
TEST_F(AppearanceStoreTest, PortugueseSystemReadsEnglishTextsUnderItsOwnCode) {
  const auto store = start(QStringLiteral("pt-BR"));
  EXPECT_EQ(translator.t(QStringLiteral("settings.theme.dark")), QStringLiteral("Dark"));
  EXPECT_EQ(translator.language(), QStringLiteral("pt"));
}

// A single call emits one store change and one translator languageChanged, and writes the code.
TEST_F(AppearanceStoreTest, SetLanguageSwitchesAtOnceAndStoresTheCode) {
  const auto store = start(QStringLiteral("en-GB"));
  QSignalSpy changed(store.get(), &AppearanceStore::changed);
  QSignalSpy languageChanged(&translator, &Translator::languageChanged);

  EXPECT_TRUE(store->setLanguage(QStringLiteral("it")));
  EXPECT_EQ(store->state().language, QStringLiteral("it"));
  EXPECT_EQ(translator.t(QStringLiteral("days.monday")), QString::fromUtf8("Lunedì"));
  EXPECT_EQ(storage->value(AppearanceStore::kLanguageKey), QStringLiteral("it"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(languageChanged.count(), 1);
  // Kept across restarts.
  KeyValueStore reopened(storage->filePath());
  EXPECT_EQ(reopened.value(AppearanceStore::kLanguageKey), QStringLiteral("it"));
}

// Refused codes: an unknown "fr", an empty string, the wrong case "EN" and the path-like "../it".
// A refusal emits nothing, writes no key and leaves the translator on the platform's "es".
TEST_F(AppearanceStoreTest, SetLanguageRefusesCodesWithoutCatalogue) {
  const auto store = start(QStringLiteral("es-ES"));
  QSignalSpy changed(store.get(), &AppearanceStore::changed);
  for (const QString& code : {QStringLiteral("fr"), QStringLiteral(""), QStringLiteral("EN"),
                              QStringLiteral("../it")}) {
    EXPECT_FALSE(store->setLanguage(code)) << code.toStdString();
  }
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(translator.language(), QStringLiteral("es"));
  EXPECT_EQ(store->state().language, QStringLiteral("en"));
  EXPECT_FALSE(storage->contains(AppearanceStore::kLanguageKey));
}

// The legacy "false" gives Light at start. setTheme then writes only the new key and leaves the
// legacy value as it was. The inner scope destroys the store before storage is checked. On restart
// the new key outranks the legacy one.
TEST_F(AppearanceStoreTest, SetThemeStoresOnlyTheNewKeyAndLegacyStopsCounting) {
  storage->setValue(AppearanceStore::kLegacyDarkModeKey, QStringLiteral("false"));
  {
    const auto store = start();
    ASSERT_EQ(store->state().theme, ThemeMode::Light);
    QSignalSpy changed(store.get(), &AppearanceStore::changed);
    store->setTheme(ThemeMode::Dark);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store->state().darkMode);
  }
  EXPECT_EQ(storage->value(AppearanceStore::kThemeKey), QStringLiteral("dark"));
  EXPECT_EQ(storage->value(AppearanceStore::kLegacyDarkModeKey), QStringLiteral("false"));
  const auto restarted = start();
  EXPECT_EQ(restarted->state().theme, ThemeMode::Dark);
}

// Repeated setTheme(System) calls must not add connections. The preference then goes false to
// true, true to unknown, and unknown to false. The unknown step keeps darkMode true, so changed
// fires only twice. Switching to Light disconnects, and later platform changes are ignored.
TEST_F(AppearanceStoreTest, SystemThemeFollowsThePreferenceWithOneListener) {
  scheme.dark = false;
  const auto store = start();
  store->setTheme(ThemeMode::System);
  store->setTheme(ThemeMode::System);
  store->setTheme(ThemeMode::System);
  EXPECT_EQ(scheme.listeners, 1);
  EXPECT_FALSE(store->state().darkMode);

  QSignalSpy changed(store.get(), &AppearanceStore::changed);
  scheme.set(true);
  EXPECT_TRUE(store->state().darkMode);
  scheme.set(std::nullopt);  // the platform stops answering: counts as dark
  EXPECT_TRUE(store->state().darkMode);
  scheme.set(false);
  EXPECT_FALSE(store->state().darkMode);
  EXPECT_EQ(changed.count(), 2);

  store->setTheme(ThemeMode::Light);
  EXPECT_EQ(scheme.listeners, 0);
  scheme.set(true);
  EXPECT_FALSE(store->state().darkMode);
  EXPECT_EQ(store->state().theme, ThemeMode::Light);
}

// Run once per platform preference. Toggling while following the system stores the opposite of
// what is shown and stops listening. Afterwards, flipping the platform both ways leaves darkMode
// where the toggle put it.
TEST_F(AppearanceStoreTest, ToggleFromSystemStoresTheOppositeOfWhatIsShownAndStopsFollowing) {
  for (const bool systemDark : {false, true}) {
    scheme.dark = systemDark;
    const auto store = start();
    store->setTheme(ThemeMode::System);
    ASSERT_EQ(store->state().darkMode, systemDark);

    store->toggleDarkMode();
    EXPECT_EQ(store->state().theme, systemDark ? ThemeMode::Light : ThemeMode::Dark);
    EXPECT_EQ(store->state().darkMode, !systemDark);
    EXPECT_EQ(storage->value(AppearanceStore::kThemeKey), systemDark ? QStringLiteral("light")
                                                                      : QStringLiteral("dark"));
    EXPECT_FALSE(store->followsSystem());
    EXPECT_EQ(scheme.listeners, 0);
    scheme.set(!systemDark);
    scheme.set(systemDark);
    EXPECT_EQ(store->state().darkMode, !systemDark);
  }
}

// Destroying a store that follows the system must drop its connection, or the scheme would keep
// notifying a dead object.
TEST_F(AppearanceStoreTest, DestroyingTheStoreReleasesItsListener) {
  scheme.dark = true;
  storage->setValue(AppearanceStore::kThemeKey, QStringLiteral("system"));
  auto store = start();
  ASSERT_EQ(scheme.listeners, 1);
  store.reset();
  EXPECT_EQ(scheme.listeners, 0);
}

// The probe write must fail before the store exists, which shows storage cannot persist. Theme and
// language changes still apply in memory and still signal.
TEST_F(AppearanceStoreTest, ThemeAppliesEvenWhenItCannotBeStored) {
  // The settings file's folder cannot be created: its parent is a plain file.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  storage = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("blocker/local-storage.json")));
  ASSERT_FALSE(storage->setValue(QStringLiteral("probe"), QStringLiteral("x")));
  const auto store = start();
  QSignalSpy changed(store.get(), &AppearanceStore::changed);
  store->setTheme(ThemeMode::Light);
  EXPECT_EQ(store->state().theme, ThemeMode::Light);
  EXPECT_FALSE(store->state().darkMode);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(store->setLanguage(QStringLiteral("es")));
  EXPECT_EQ(translator.language(), QStringLiteral("es"));
}

// parseThemeMode accepts exactly the names themeModeName produces. An empty string, another case,
// a leading blank and an unknown word all give nullopt.
TEST(ThemeModeNames, RoundTripAndRefuseOthers) {
  for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::System}) {
    EXPECT_EQ(parseThemeMode(themeModeName(mode)), mode);
  }
  for (const QString& name : {QString(), QStringLiteral("DARK"), QStringLiteral(" dark"),
                              QStringLiteral("auto")}) {
    EXPECT_FALSE(parseThemeMode(name).has_value()) << name.toStdString();
  }
}

}  // namespace

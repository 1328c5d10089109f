/*
 * Builds the settings screen as a width-capped column with a heading and one SettingsPanel per
 * section. declaredSections lists every section with its platform limits. arrangeSettingsSections
 * picks and orders them for the desktop platform, and buildSection creates each panel, either from
 * a dedicated class or built here for language, appearance, shortcuts, legal and about.
 * retranslate refreshes the texts of the panels built here. renderAppearance highlights the
 * current language and theme from the appearance store. applyStyle rebuilds one shared style sheet
 * and recolours icons. Language and theme clicks only write to the store; the store's changed
 * signal leads back into renderAppearance.
 */
#include "accounts/SettingsScreen.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "accounts/DangerZoneSection.h"
#include "accounts/NotificationSection.h"
#include "accounts/ProfileSection.h"
#include "accounts/SecuritySection.h"
#include "accounts/SettingsPanel.h"
#include "accounts/SyncSection.h"
#include "i18n/Translator.h"
#include "i18n/languages.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "lib/util/Logging.h"
#include "desktop/AppearanceStore.h"
#include "lib/util/Version.h"

namespace novaro::accounts {

namespace {

// The column gets stretch factor 1 and grows up to this width; any space beyond it goes to the
// trailing stretch in the outer row.
constexpr int kColumnMaxWidth = 760;

QLabel* makeLabel(QWidget* parent, const QString& name, const char* kind) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setProperty("kitText", QString::fromLatin1(kind));
  label->setWordWrap(true);
  return label;
}

// Checked state and variant are kept together. applyStyle chooses icon colours by variant, so a
// change here needs a restyle afterwards.
void setHighlighted(kit::Button* button, bool on) {
  button->setChecked(on);
  button->setVariant(on ? kit::Button::Variant::Primary : kit::Button::Variant::Outline);
}

}  // namespace

// The order here is the order passed to arrangeSettingsSections. Only keyboard shortcuts and sync
// carry kDesktopPlatform in their lists.
QList<SectionDeclaration> SettingsScreen::declaredSections() {
  return {{SettingsSection::Profile, {}},           {SettingsSection::Security, {}},
          {SettingsSection::Notifications, {}},     {SettingsSection::Language, {}},
          {SettingsSection::Appearance, {}},        {SettingsSection::KeyboardShortcuts, {kDesktopPlatform}},
          {SettingsSection::Sync, {kDesktopPlatform}}, {SettingsSection::Legal, {}},
          {SettingsSection::About, {}},             {SettingsSection::DangerZone, {}}};
}

SettingsScreen::SettingsScreen(SettingsDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
  setObjectName(QStringLiteral("settingsScreen"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* columnHost = new QWidget(this);
  columnHost->setObjectName(QStringLiteral("settingsColumn"));
  columnHost->setMaximumWidth(kColumnMaxWidth);
  auto* column = new QVBoxLayout(columnHost);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::rem(1.25));
  outer->addWidget(columnHost, 1);
  outer->addStretch(0);

  m_title = makeLabel(columnHost, QStringLiteral("settingsTitleLabel"), "heading");
  m_title->setAccessibleDescription(QStringLiteral("heading"));
  column->addWidget(m_title);

  // The arranged order is kept in m_sections and used for the layout order below.
  m_sections = arrangeSettingsSections(declaredSections(), kDesktopPlatform);
  for (const SettingsSection section : m_sections) {
    SettingsPanel* panel = buildSection(section);
    // Mapping each section to its panel lets retranslate title only the panels that exist; value()
    // gives null for a section that was left out.
    m_panels.insert(section, panel);
    column->addWidget(panel);
  }
  column->addStretch(1);

  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &SettingsScreen::retranslate);
  connect(&m_deps.appearance, &desktop::AppearanceStore::changed, this, &SettingsScreen::renderAppearance);
  retranslate();
  applyStyle();
}

SettingsScreen::~SettingsScreen() = default;

QString SettingsScreen::tx(const char* key) const { return m_deps.translator.t(QString::fromLatin1(key)); }

SettingsPanel* SettingsScreen::buildSection(SettingsSection section) {
  QWidget* host = this;
  switch (section) {
    case SettingsSection::Profile: return new ProfileSection(m_deps, host);
    case SettingsSection::Security: return new SecuritySection(m_deps, host);
    case SettingsSection::Notifications: return new NotificationSection(m_deps, host);
    case SettingsSection::Language: return buildLanguage();
    case SettingsSection::Appearance: return buildAppearance();
    case SettingsSection::KeyboardShortcuts: return buildShortcuts();
    case SettingsSection::Sync: return new SyncSection(m_deps, host);
    case SettingsSection::Legal: return buildLegal();
    case SettingsSection::About: return buildAbout();
    case SettingsSection::DangerZone: return new DangerZoneSection(m_deps, host);
  }
  // Reached only for a value that no case handles, and then returns null.
  return nullptr;
}

SettingsPanel* SettingsScreen::buildLanguage() {
  auto* panel = new SettingsPanel(QStringLiteral("globe"), QStringLiteral("languagePanel"), this);
  auto* row = new QHBoxLayout;
  row->setSpacing(kit::rem(0.5));
  auto* group = new QButtonGroup(panel);
  group->setExclusive(true);
  // Each supported code gets one checkable button named after it; for a code such as de, the name
  // is deLanguageButton.
  for (const QString& code : i18n::supportedLanguages()) {
    auto* button = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Md, panel);
    button->setObjectName(code + QStringLiteral("LanguageButton"));
    button->setCheckable(true);
    group->addButton(button);
    row->addWidget(button);
    m_languageButtons.insert(code, button);
    // The click only tells the store the new language; the highlight is set by renderAppearance
    // from the store's state.
    connect(button, &QPushButton::clicked, this, [this, code] { m_deps.appearance.setLanguage(code); });
  }
  row->addStretch(1);
  panel->body()->addLayout(row);
  return panel;
}

SettingsPanel* SettingsScreen::buildAppearance() {
  auto* panel = new SettingsPanel(QStringLiteral("palette"), QStringLiteral("appearancePanel"), this);
  m_themeDescription = makeLabel(panel, QStringLiteral("themeDescriptionLabel"), "secondary");
  m_themeLabel = makeLabel(panel, QStringLiteral("themeTitleLabel"), "body");
  m_themeLabel->setProperty("settingsRole", QStringLiteral("groupTitle"));
  panel->body()->addWidget(m_themeDescription);
  panel->body()->addWidget(m_themeLabel);

  auto* choices = new QWidget(panel);
  choices->setObjectName(QStringLiteral("themeChoiceGroup"));
  auto* row = new QHBoxLayout(choices);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::rem(0.5));
  auto* group = new QButtonGroup(panel);
  group->setExclusive(true);
  // Each mode is paired with an icon name, stored in the settingsIcon property for applyStyle to
  // draw.
  const std::pair<desktop::ThemeMode, const char*> modes[] = {
      {desktop::ThemeMode::Light, "sun"}, {desktop::ThemeMode::Dark, "moon"}, {desktop::ThemeMode::System, "monitor"}};
  for (const auto& [mode, icon] : modes) {
    const QString name = desktop::themeModeName(mode);
    auto* button = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Md, choices);
    button->setObjectName(name + QStringLiteral("ThemeButton"));
    button->setCheckable(true);
    button->setProperty("settingsIcon", QString::fromLatin1(icon));
    group->addButton(button);
    row->addWidget(button);
    // Keyed by themeModeName, so renderAppearance can match the store's theme by name.
    m_themeButtons.insert(name, button);
    connect(button, &QPushButton::clicked, this, [this, mode] { m_deps.appearance.setTheme(mode); });
  }
  row->addStretch(1);
  panel->body()->addWidget(choices);
  return panel;
}

SettingsPanel* SettingsScreen::buildShortcuts() {
  auto* panel = new SettingsPanel(QStringLiteral("keyboard"), QStringLiteral("shortcutsPanel"), this);
  int index = 0;
  // The rows depend on platformName, which decides the command key cap.
  for (const ShortcutRow& shortcut : shortcutRows(m_deps.platformName)) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kit::rem(0.375));
    // The running index gives each label a unique object name: shortcutLabel0, shortcutLabel1, and
    // so on.
    auto* action = makeLabel(panel, QStringLiteral("shortcutLabel%1").arg(index++), "body");
    // The translation key is stored on the label so retranslate can read it back later.
    action->setProperty("settingsKey", shortcut.actionKey);
    action->setWordWrap(false);
    m_shortcutLabels.append(action);
    row->addWidget(action, 1);
    for (const QString& key : shortcut.keys) {
      // Key caps show their text as given and are styled by the keyCap rule in applyStyle.
      auto* cap = new QLabel(key, panel);
      cap->setObjectName(QStringLiteral("keyCapLabel"));
      cap->setProperty("settingsRole", QStringLiteral("keyCap"));
      cap->setAlignment(Qt::AlignCenter);
      row->addWidget(cap);
    }
    panel->body()->addLayout(row);
  }
  return panel;
}

SettingsPanel* SettingsScreen::buildLegal() {
  auto* panel = new SettingsPanel(QStringLiteral("scale"), QStringLiteral("legalPanel"), this);
  auto* row = new QHBoxLayout;
  row->setSpacing(kit::rem(0.5));
  m_privacy = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, panel);
  m_privacy->setObjectName(QStringLiteral("privacyPolicyButton"));
  m_terms = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, panel);
  m_terms->setObjectName(QStringLiteral("termsOfServiceButton"));
  for (kit::Button* link : {m_privacy, m_terms}) {
    // The external-link icon is drawn later by applyStyle, in a colour from the current scheme.
    link->setProperty("settingsIcon", QStringLiteral("external-link"));
    link->setCursor(Qt::PointingHandCursor);
    row->addWidget(link);
  }
  row->addStretch(1);
  panel->body()->addLayout(row);
  connect(m_privacy, &QPushButton::clicked, this, [this] { openLegal(LegalPage::Privacy); });
  connect(m_terms, &QPushButton::clicked, this, [this] { openLegal(LegalPage::Terms); });
  return panel;
}

SettingsPanel* SettingsScreen::buildAbout() {
  auto* panel = new SettingsPanel(QStringLiteral("info"), QStringLiteral("aboutPanel"), this);
  m_tagline = makeLabel(panel, QStringLiteral("taglineLabel"), "secondary");
  m_version = makeLabel(panel, QStringLiteral("versionLabel"), "body");
  panel->body()->addWidget(m_tagline);
  panel->body()->addWidget(m_version);
  return panel;
}

void SettingsScreen::openLegal(LegalPage page) {
  const QUrl url = legalPageUrl(m_deps.websiteBaseUrl, m_deps.translator.language(), page);
  // The checks short-circuit, so openUrl is called only with a valid address and only when it is
  // set. An invalid address, a missing function or a false result each log one warning.
  if (!url.isValid() || !m_deps.openUrl || !m_deps.openUrl(url))
    qCWarning(log::settings).noquote() << "could not open" << url.toString();
}

// Only the panels built in this file get titles here; SecuritySection, for one, translates itself.
void SettingsScreen::retranslate() {
  m_title->setText(tx("settings.title"));
  const std::pair<SettingsSection, const char*> titles[] = {{SettingsSection::Language, "settings.language"},
                                                            {SettingsSection::Appearance, "settings.appearance"},
                                                            {SettingsSection::KeyboardShortcuts, "settings.keyboardShortcuts"},
                                                            {SettingsSection::Legal, "settings.legal"},
                                                            {SettingsSection::About, "settings.about"}};
  for (const auto& [section, key] : titles)
    if (SettingsPanel* panel = m_panels.value(section)) panel->setTitle(tx(key));
  for (auto it = m_languageButtons.constBegin(); it != m_languageButtons.constEnd(); ++it)
    it.value()->setText(m_deps.translator.t(QStringLiteral("languages.") + it.key()));
  // Each block is skipped when its pointer is null, as for a panel that was not built.
  if (m_themeDescription) {
    m_themeDescription->setText(tx("settings.theme.description"));
    m_themeLabel->setText(tx("settings.theme.title"));
    for (auto it = m_themeButtons.constBegin(); it != m_themeButtons.constEnd(); ++it)
      it.value()->setText(m_deps.translator.t(QStringLiteral("settings.theme.") + it.key()));
    if (QWidget* group = findChild<QWidget*>(QStringLiteral("themeChoiceGroup")))
      group->setAccessibleName(tx("settings.theme.title"));
  }
  for (QLabel* label : m_shortcutLabels) label->setText(m_deps.translator.t(label->property("settingsKey").toString()));
  if (m_privacy) {
    m_privacy->setText(tx("settings.privacyPolicy"));
    m_terms->setText(tx("settings.termsOfService"));
  }
  if (m_tagline) {
    m_tagline->setText(tx("settings.appTagline"));
    // The version string is appended after a single space, outside the translation.
    m_version->setText(tx("settings.version") + QStringLiteral(" ") + util::applicationVersion());
  }
  // Rerun so the highlight and icons match the store after the captions change.
  renderAppearance();
}

void SettingsScreen::renderAppearance() {
  const desktop::AppearanceState& state = m_deps.appearance.state();
  for (auto it = m_languageButtons.constBegin(); it != m_languageButtons.constEnd(); ++it)
    setHighlighted(it.value(), it.key() == state.language);
  for (auto it = m_themeButtons.constBegin(); it != m_themeButtons.constEnd(); ++it)
    setHighlighted(it.value(), it.key() == desktop::themeModeName(state.theme));
  // Variants changed above, and icon colours depend on the variant, so the icons are redrawn.
  applyStyle();
}

void SettingsScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Any palette change rebuilds the sheet and icons with the new scheme's colours.
  if (event->type() == QEvent::PaletteChange) applyStyle();
}

void SettingsScreen::applyStyle() {
  // This stops re-entry when the change events from setStyleSheet come back through changeEvent.
  if (m_styling) return;
  m_styling = true;  // setting the style sheet sends change events of its own
  const kit::Theme theme = kit::Theme::of(*this);
  auto css = [&theme](QStringView token) { return theme.color(token).name(QColor::HexRgb); };
  // The warning fill mixes the surface and warning colours with a weight of 0.14, and is shared by
  // warning labels and the dead-letter box.
  const QString warningBack = kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-warning"), 0.14)
                                  .name(QColor::HexRgb);
  QString sheet;
  // The rules match dynamic properties and object names, and the sheet is set on the screen, so
  // widgets inside every panel pick them up, including panels from other classes.
  sheet += u"QLabel[settingsTone=\"success\"] { color: " + css(u"--color-success-on-subtle") + u"; }\n";
  sheet += u"QLabel[settingsTone=\"danger\"] { color: " + css(u"--color-danger-fg") + u"; }\n";
  sheet += u"QLabel[settingsTone=\"warning\"] { color: " + css(u"--color-text") + u"; background: " + warningBack +
           u"; border: 1px solid " + css(u"--color-warning") + u"; border-radius: 8px; padding: 8px 12px; }\n";
  sheet += u"QLabel[settingsRole=\"groupTitle\"] { font-weight: 600; color: " + css(u"--color-text") + u"; }\n";
  sheet += u"QLabel[settingsRole=\"keyCap\"] { min-width: 18px; padding: 2px 8px; border: 1px solid " +
           css(u"--color-border") + u"; border-bottom-width: 2px; border-radius: 6px; background: " +
           css(u"--color-surface-hover") + u"; color: " + css(u"--color-text") + u"; font-size: 12px; }\n";
  sheet += u"QFrame#deadLetterBox { background: " + warningBack + u"; border: 1px solid " + css(u"--color-warning") +
           u"; border-radius: 8px; }\n";
  sheet += u"QFrame#dangerZonePanel { border-color: " + css(u"--color-danger") + u"; }\n";
  setStyleSheet(sheet);

  // Icons are drawn in a colour of the scheme, so they follow it.
  for (kit::Button* button : findChildren<kit::Button*>()) {
    // Buttons without a settingsIcon property are left alone.
    const QString icon = button->property("settingsIcon").toString();
    if (icon.isEmpty()) continue;
    // Example: a highlighted, Primary theme button gets its icon in the on-primary colour; an
    // Outline one gets it in the text colour.
    const bool onPrimary = button->variant() == kit::Button::Variant::Primary;
    button->setLeadingIcon(kit::Icons::icon(icon, onPrimary ? u"--color-on-primary" : u"--color-text", theme));
  }
  for (QLabel* label : findChildren<QLabel*>()) {
    const QString icon = label->property("settingsIcon").toString();
    if (icon.isEmpty()) continue;
    // Labels with a settingsIcon get a 16 by 16 pixmap in the secondary text colour at the
    // screen's pixel ratio.
    label->setPixmap(kit::Icons::pixmap(icon, theme.color(u"--color-text-secondary"), QSize(16, 16),
                                        devicePixelRatioF()));
  }
  // The guard is released only after all restyling is done, so events raised along the way are
  // ignored.
  m_styling = false;
}

}  // namespace novaro::accounts

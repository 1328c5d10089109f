/*
 * Builds the notification settings panel: an e-mail group and a client-activity group of switches,
 * whose keys come from the settings rules, each saved as soon as it is clicked. render reads the
 * stored preferences from the auth store's profile into m_stored. It then sets every switch from
 * shownPrefs, which prefers m_chosen, the last toggle's value, over the stored one. toggle sets
 * m_chosen and m_saving and disables the switches; when saveNotificationPrefs completes, the
 * handler clears m_chosen on success or keeps it on failure, then shows a status line. Language
 * changes rerun retranslate, which also refreshes accessible names and renders again.
 */
#include "accounts/NotificationSection.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "accounts/account_actions.h"
#include "accounts/settings_rules.h"
#include "i18n/Translator.h"
#include "kit/Icons.h"
#include "kit/Switch.h"
#include "kit/Theme.h"

namespace novaro::accounts {

NotificationSection::NotificationSection(const SettingsDeps& deps, QWidget* parent)
    : SettingsPanel(QStringLiteral("bell"), QStringLiteral("notificationsPanel"), parent), m_deps(deps) {
  m_unavailable = new QLabel(this);
  m_unavailable->setObjectName(QStringLiteral("notificationsUnavailableLabel"));
  m_unavailable->setProperty("kitText", QStringLiteral("secondary"));
  m_unavailable->setWordWrap(true);
  body()->addWidget(m_unavailable);

  m_groups = new QWidget(this);
  m_groups->setObjectName(QStringLiteral("notificationGroups"));
  auto* groups = new QVBoxLayout(m_groups);
  groups->setContentsMargins(0, 0, 0, 0);
  groups->setSpacing(kit::rem(1.25));
  // Only the activity group is built with described set, so only its keys get description labels;
  // retranslate depends on this when it sets description texts for those keys.
  groups->addWidget(buildGroup(QStringLiteral("email"), QStringLiteral("mail"), emailNotificationKeys(), false));
  groups->addWidget(
      buildGroup(QStringLiteral("activity"), QStringLiteral("users"), clientActivityNotificationKeys(), true));
  body()->addWidget(m_groups);

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("notificationsStatusLabel"));
  m_status->setWordWrap(true);
  m_status->setAccessibleDescription(QStringLiteral("status"));
  m_status->hide();
  body()->addWidget(m_status);

  connect(&m_deps.auth, &AuthStore::changed, this, &NotificationSection::render);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &NotificationSection::retranslate);
  retranslate();
}

QWidget* NotificationSection::buildGroup(const QString& name, const QString& iconName, const QStringList& keys,
                                         bool described) {
  auto* group = new QWidget(m_groups);
  group->setObjectName(name + QStringLiteral("NotificationGroup"));
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::rem(0.625));

  auto* heading = new QHBoxLayout;
  heading->setSpacing(kit::rem(0.375));
  auto* icon = new QLabel(group);
  // The icon is drawn once here, at 16x16 logical pixels scaled by the widget's device pixel
  // ratio, in the theme's secondary text colour.
  icon->setPixmap(kit::Icons::pixmap(iconName, kit::Theme::of(*this).color(u"--color-text-secondary"), QSize(16, 16),
                                     devicePixelRatioF()));
  icon->setProperty("settingsIcon", iconName);
  auto* title = new QLabel(group);
  title->setObjectName(name + QStringLiteral("GroupTitleLabel"));
  title->setProperty("settingsRole", QStringLiteral("groupTitle"));
  heading->addWidget(icon);
  heading->addWidget(title);
  heading->addStretch(1);
  column->addLayout(heading);
  (name == QLatin1String("email") ? m_emailTitle : m_activityTitle) = title;

  for (const QString& key : keys) {
    auto* row = new QHBoxLayout;
    row->setSpacing(kit::rem(1));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new QLabel(group);
    label->setObjectName(key + QStringLiteral("Label"));
    label->setProperty("kitText", QStringLiteral("body"));
    label->setWordWrap(true);
    texts->addWidget(label);
    m_labels.insert(key, label);
    if (described) {
      auto* description = new QLabel(group);
      description->setObjectName(key + QStringLiteral("DescriptionLabel"));
      description->setProperty("kitText", QStringLiteral("muted"));
      description->setWordWrap(true);
      texts->addWidget(description);
      m_descriptions.insert(key, description);
    }
    auto* control = new kit::Switch(group);
    control->setObjectName(key + QStringLiteral("Switch"));
    // The key is captured by value so each switch toggles its own preference. clicked fires only
    // on user interaction, not on setChecked, so render never starts a save.
    connect(control, &QAbstractButton::clicked, this, [this, key] { toggle(key); });
    m_switches.insert(key, control);
    label->setBuddy(control);
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    column->addLayout(row);
  }
  return group;
}

void NotificationSection::retranslate() {
  const i18n::Translator& tr = m_deps.translator;
  setTitle(tr.t(QStringLiteral("settings.notifications")));
  m_unavailable->setText(tr.t(QStringLiteral("settings.notificationsUnavailable")));
  m_emailTitle->setText(tr.t(QStringLiteral("settings.emailNotifications")));
  m_activityTitle->setText(tr.t(QStringLiteral("coachDesktop.notifications.sectionTitle")));
  // E-mail keys translate as "settings.notification_<key>", while activity keys use
  // "coachDesktop.notifications.<key>" with ".label" and ".description" suffixes.
  for (const QString& key : emailNotificationKeys())
    m_labels.value(key)->setText(tr.t(QStringLiteral("settings.notification_") + key));
  for (const QString& key : clientActivityNotificationKeys()) {
    const QString base = QStringLiteral("coachDesktop.notifications.") + key;
    m_labels.value(key)->setText(tr.t(base + QStringLiteral(".label")));
    m_descriptions.value(key)->setText(tr.t(base + QStringLiteral(".description")));
  }
  // Accessible names are copied from the label texts just set, so this loop must stay after the
  // text updates.
  for (auto it = m_switches.constBegin(); it != m_switches.constEnd(); ++it) {
    it.value()->setAccessibleName(m_labels.value(it.key())->text());
    if (QLabel* description = m_descriptions.value(it.key()))
      it.value()->setAccessibleDescription(description->text());
  }
  render();
}

// Precedence is the pending or failed choice, then the stored preferences, then an empty object,
// from which notificationSwitchOn decides each switch.
QJsonObject NotificationSection::shownPrefs() const { return m_chosen.value_or(m_stored.value_or(QJsonObject())); }

void NotificationSection::render() {
  const auto& profile = m_deps.auth.state().profile;
  const std::optional<QJsonObject> stored = profile ? profile->notificationPrefs : std::nullopt;
  // Example: a save fails, so m_chosen keeps the new value and the switches still show it; once
  // the profile arrives with different preferences, that choice is dropped. During a save m_chosen
  // is kept, so the switches do not flash back to the old values.
  if (stored != m_stored) {
    // New stored values replace what a failed save left on screen.
    m_stored = stored;
    if (!m_saving) m_chosen.reset();
  }
  const bool loaded = m_stored.has_value();
  m_unavailable->setVisible(!loaded);
  m_groups->setVisible(loaded);
  // Without loaded preferences the groups are hidden, and a status left from an earlier save would
  // refer to nothing on screen.
  if (!loaded) m_status->hide();
  const QJsonObject shown = shownPrefs();
  for (auto it = m_switches.constBegin(); it != m_switches.constEnd(); ++it) {
    it.value()->setChecked(notificationSwitchOn(shown, it.key()));
    // Switches are disabled during a save so toggles cannot overlap; toggle also refuses them.
    it.value()->setEnabled(!m_saving);
  }
}

void NotificationSection::toggle(const QString& key) {
  // Nothing can be toggled before preferences load, and a second save may not start while one
  // runs.
  if (m_saving || !m_stored) return;
  // Built from what is shown, so a toggle after a failed save builds on the failed choice rather
  // than on the stored values.
  const QJsonObject next = toggledNotificationPrefs(shownPrefs(), key);
  m_chosen = next;
  m_saving = true;
  m_status->hide();
  // Rendering before the save starts shows the new state at once and disables every switch.
  render();
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  const i18n::Translator* translator = &m_deps.translator;
  QCoro::connect(saveNotificationPrefs(services, next, [translator](const QString& k) { return translator->t(k); }),
                 this, [this](const ActionOutcome& outcome) {
                   m_saving = false;
                   if (outcome.ok) {
                     m_chosen.reset();  // the stored preferences now hold it
                     m_status->setText(m_deps.translator.t(outcome.messageKey));
                     m_status->setProperty("kitText", QStringLiteral("secondary"));
                     m_status->setProperty("settingsTone", QStringLiteral("success"));
                   } else {
                     // Text carried in the outcome takes precedence over the translated message
                     // key.
                     m_status->setText(outcome.text.value_or(m_deps.translator.t(outcome.messageKey)));
                     m_status->setProperty("kitText", QStringLiteral("error"));
                     m_status->setProperty("settingsTone", QString());
                   }
                   // Re-polishing makes the style sheet re-read the changed kitText and
                   // settingsTone properties.
                   m_status->style()->unpolish(m_status);
                   m_status->style()->polish(m_status);
                   m_status->show();
                   render();
                 });
}

}  // namespace novaro::accounts

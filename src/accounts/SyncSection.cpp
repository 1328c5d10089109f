/*
 * Builds the settings sync panel and keeps it in step with the sync status store. Every changed
 * signal reruns render, which reads the store's state and the database's drift check and then sets
 * the texts, the visibility of each line and the button states. retranslate sets the fixed texts
 * and ends by calling render, so the date and the counts follow the language too. The two buttons
 * start detached coroutines on the store, and their failures are only logged; what the panel shows
 * comes from the store's state alone.
 */
#include "accounts/SyncSection.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"
#include "lib/util/Detached.h"

namespace novaro::accounts {

namespace {

// Makes a wrapped label that starts hidden. The tone goes into the settingsTone property only when
// one is given, and render decides when each label shows.
QLabel* line(QWidget* parent, const char* name, const char* kind, const char* tone = nullptr) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setProperty("kitText", QString::fromLatin1(kind));
  if (tone) label->setProperty("settingsTone", QString::fromLatin1(tone));
  label->setWordWrap(true);
  label->hide();
  return label;
}

// A failure is logged here and not shown; the panel only displays what the store records in its
// state.
QCoro::Task<void> runManualSync(sync::SyncStatusStore& store) {
  try {
    co_await store.syncNow();
  } catch (const std::exception& error) {
    qCWarning(log::settings).noquote() << "manual sync failed:" << errorMessage(error);
  }
}

QCoro::Task<void> runRetry(sync::SyncStatusStore& store) {
  try {
    co_await store.retryFailures();
  } catch (const std::exception& error) {
    qCWarning(log::settings).noquote() << "retry of given-up changes failed:" << errorMessage(error);
  }
}

}  // namespace

// Top to bottom: the last-sync row, the error, drift and failures lines, the Sync Now row, and the
// box of given-up changes with Try again, which stays hidden until render finds any.
SyncSection::SyncSection(const SettingsDeps& deps, QWidget* parent)
    : SettingsPanel(QStringLiteral("refresh-cw"), QStringLiteral("syncPanel"), parent), m_deps(deps) {
  auto* lastRow = new QHBoxLayout;
  lastRow->setSpacing(kit::rem(0.375));
  m_lastSyncCaption = new QLabel(this);
  m_lastSyncCaption->setObjectName(QStringLiteral("lastSyncCaptionLabel"));
  m_lastSyncCaption->setProperty("kitText", QStringLiteral("secondary"));
  m_lastSyncValue = new QLabel(this);
  m_lastSyncValue->setObjectName(QStringLiteral("lastSyncValueLabel"));
  m_lastSyncValue->setProperty("kitText", QStringLiteral("body"));
  lastRow->addWidget(m_lastSyncCaption);
  lastRow->addWidget(m_lastSyncValue);
  lastRow->addStretch(1);
  body()->addLayout(lastRow);

  m_lastError = line(this, "lastSyncErrorLabel", "secondary", "danger");
  m_drift = line(this, "schemaDriftLabel", "secondary", "warning");
  m_failures = line(this, "syncFailuresLabel", "secondary", "danger");
  for (QLabel* label : {m_lastError, m_drift, m_failures}) body()->addWidget(label);

  m_syncNow = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Md, this);
  m_syncNow->setObjectName(QStringLiteral("syncNowButton"));
  m_syncNow->setProperty("settingsIcon", QStringLiteral("refresh-cw"));
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(m_syncNow);
  buttonRow->addStretch(1);
  body()->addLayout(buttonRow);
  connect(m_syncNow, &QPushButton::clicked, this, &SyncSection::syncNow);

  m_deadBox = new QFrame(this);
  m_deadBox->setObjectName(QStringLiteral("deadLetterBox"));
  auto* box = new QHBoxLayout(m_deadBox);
  box->setContentsMargins(kit::rem(0.75), kit::rem(0.625), kit::rem(0.75), kit::rem(0.625));
  box->setSpacing(kit::rem(0.75));
  m_deadText = new QLabel(m_deadBox);
  m_deadText->setObjectName(QStringLiteral("deadLetterLabel"));
  m_deadText->setProperty("kitText", QStringLiteral("body"));
  m_deadText->setWordWrap(true);
  m_retry = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Sm, m_deadBox);
  m_retry->setObjectName(QStringLiteral("retryDeadLetteredButton"));
  box->addWidget(m_deadText, 1);
  box->addWidget(m_retry, 0, Qt::AlignVCenter);
  m_deadBox->hide();
  body()->addWidget(m_deadBox);
  connect(m_retry, &QPushButton::clicked, this, &SyncSection::retryDeadLettered);

  // render is not called here directly; retranslate ends with render, so the panel is filled once
  // during construction.
  connect(&m_deps.syncStatus, &sync::SyncStatusStore::changed, this, &SyncSection::render);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &SyncSection::retranslate);
  retranslate();
}

void SyncSection::retranslate() {
  const i18n::Translator& tr = m_deps.translator;
  setTitle(tr.t(QStringLiteral("settings.sync")));
  m_lastSyncCaption->setText(tr.t(QStringLiteral("settings.lastSync")));
  m_syncNow->setText(tr.t(QStringLiteral("settings.syncNow")));
  m_retry->setText(tr.t(QStringLiteral("settings.syncRetryDeadLettered")));
  m_drift->setText(tr.t(QStringLiteral("settings.schemaDrift")));
  render();
}

void SyncSection::render() {
  const i18n::Translator& tr = m_deps.translator;
  const sync::SyncStatusState& state = m_deps.syncStatus.state();
  // The epoch-millisecond timestamp is shown in the translator's locale in short format; before
  // any sync it shows a dash.
  m_lastSyncValue->setText(state.lastSyncAt ? tr.locale().toString(QDateTime::fromMSecsSinceEpoch(*state.lastSyncAt),
                                                                   QLocale::ShortFormat)
                                            : QStringLiteral("—"));
  // An error that is present but empty counts as no error.
  const bool hasError = state.lastError && !state.lastError->isEmpty();
  // Turned into a user text once per new error (toUserMessage logs the original).
  if (hasError && (*state.lastError != m_errorSource || m_errorLanguage != tr.language())) {
    // The check uses both the source text and the language, so a language switch while the same
    // error stands still translates it again.
    m_errorSource = *state.lastError;
    m_errorLanguage = tr.language();
    m_lastError->setText(toUserMessage(m_errorSource, [&tr](const QString& key) { return tr.t(key); }));
  }
  m_lastError->setVisible(hasError);
  // The drift warning depends on the database, not on the sync state, and is checked again on
  // every render.
  m_drift->setVisible(m_deps.database.getSchemaDriftError().has_value());
  const int failures = static_cast<int>(state.failures.size());
  // The count fills the translator's placeholder; for example, three failures pass count = 3. The
  // line shows only when the count is above zero.
  m_failures->setText(tr.t(QStringLiteral("settings.syncFailures"), {{QStringLiteral("count"), failures}}));
  m_failures->setVisible(failures > 0);

  // While a sync runs, Sync Now shows loading and Try again is disabled.
  m_syncNow->setLoading(state.isSyncing);
  const int dead = static_cast<int>(state.deadLettered.size());
  m_deadText->setText(tr.t(QStringLiteral("settings.syncDeadLettered"), {{QStringLiteral("count"), dead}}));
  m_deadBox->setVisible(dead > 0);
  m_retry->setEnabled(!state.isSyncing);
}

void SyncSection::syncNow() { util::startDetached(runManualSync(m_deps.syncStatus), log::sync()); }

void SyncSection::retryDeadLettered() { util::startDetached(runRetry(m_deps.syncStatus), log::sync()); }

}  // namespace novaro::accounts

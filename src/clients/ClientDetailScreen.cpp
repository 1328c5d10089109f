/*
 * Builds one client's detail page and keeps it in step with shared stores. The constructor stacks
 * three pages: a skeleton placeholder, a not-found state and a scrolling page. The scrolling page
 * holds cards for adherence, progress, routines, nutrition and exercise logs. The constructor then
 * wires store, auth, language and sync signals and calls storesChanged and loadStores.
 * storesChanged finds this client's relation; the first time it appears, the logs, planned
 * sessions and nutrition are loaded. The render methods repaint from member state (m_relation,
 * m_logs, m_planned, m_nutrition). Loads run as coroutines whose results come back through
 * QCoro::connect. Routine actions set m_assigning or m_toggling so that only one runs at a time.
 */
#include "clients/ClientDetailScreen.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/AuthStore.h"
#include "clients/DayStrip.h"
#include "clients/ProgressCard.h"
#include "clients/TableCellDelegate.h"
#include "clients/client_detail_rules.h"
#include "clients/seen_hard_ratings.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/ChoiceBox.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Icons.h"
#include "kit/Modal.h"
#include "kit/Skeleton.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"
#include "routines/RoutineStore.h"
#include "routines/export_files.h"
#include "lib/routines/programming.h"

namespace novaro::clients {

namespace {

// Sort rank of a routine's status: active first.
constexpr double kActiveRank = 0;
// Status sort ranks sort ascending, so active routines (0) come before inactive ones (1).
constexpr double kInactiveRank = 1;
// Caps the set lines shown in one log cell; the cap also bounds the row height computed in
// renderLogs.
constexpr int kMaxSetLines = 8;
// Delay of the reload fallback in showEvent, for when no paint reaches this widget itself.
constexpr int kDeferredReloadFallbackMs = 150;

// Plain-text format, so names and notes from the backend are never read as markup. The optional
// role picks the kit's text style, and the object name lets the widgets be found by name.
QLabel* text(const char* role, const char* name, QWidget* parent, const QString& value = {}) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Percent-encodes an id before it goes into a route, so a "/" or "?" in it stays inside one path
// segment: "a/b" becomes "a%2Fb".
QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// Each load has its own try, so a failing client load still lets both routine loads run. Errors
// are dropped here; the stores' changed signals are what drive the screen.
QCoro::Task<void> loadRelationsAndRoutines(ClientStore* clients, routines::RoutineStore* routines, QString trainerId) {
  try {
    co_await clients->loadClients(trainerId);
  } catch (const std::exception&) {
  }
  try {
    co_await routines->loadRoutines(trainerId);
  } catch (const std::exception&) {
  }
  try {
    co_await routines->loadBacklogRoutines(trainerId);
  } catch (const std::exception&) {
  }
}

// Turns a failed load into false instead of an exception, so logsArrived still runs and renders
// with the logs held before.
QCoro::Task<bool> loadLogsQuietly(ExerciseLogStore* store, QString clientId) {
  try {
    co_await store->loadExerciseLogs(clientId);
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

// Assigns and activates (the gym rule decides whether the others switch off).
QCoro::Task<bool> assignAndActivate(routines::RoutineStore* routines, QString routineId, QString clientId,
                                    bool deactivateOthers, QString trainerId) {
  // Assignment and activation share one try, so a failed assignment is never followed by an
  // activation. The lists are reloaded only after success, and a failed reload does not turn ok
  // false.
  bool ok = true;
  try {
    co_await routines->assignRoutineToClient(routineId, clientId);
    co_await routines->activateRoutine(routineId, clientId, deactivateOthers);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to assign routine:" << errorMessage(error);
    ok = false;
  }
  if (ok) {
    try {
      co_await routines->loadRoutines(trainerId);
      co_await routines->loadBacklogRoutines(trainerId);
    } catch (const std::exception&) {
    }
  }
  co_return ok;
}

// Activating goes through activateRoutine, which can switch the client's other routines off.
// Deactivating only patches isActive to false.
QCoro::Task<bool> toggleActive(routines::RoutineStore* routines, QString routineId, QString clientId, bool activate,
                               bool deactivateOthers, QString trainerId) {
  bool ok = true;
  try {
    if (activate) {
      co_await routines->activateRoutine(routineId, clientId, deactivateOthers);
    } else {
      routines::RoutinePatch patch;
      patch.isActive = false;
      co_await routines->updateRoutine(routineId, patch);
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to toggle routine active state:" << errorMessage(error);
    ok = false;
  }
  // The reload runs whatever the outcome, so the table shows the store's real state even after a
  // failed toggle.
  try {
    co_await routines->loadRoutines(trainerId);
  } catch (const std::exception&) {
  }
  co_return ok;
}

// Any status other than "active" or "pending", an empty one included, shows as neutral.
kit::Badge::Variant statusVariant(const QString& status) {
  if (status == u"active") return kit::Badge::Variant::Success;
  if (status == u"pending") return kit::Badge::Variant::Warning;
  return kit::Badge::Variant::Neutral;
}

}  // namespace

ClientDetailScreen::ClientDetailScreen(ClientDetailDeps deps, QString clientId, QWidget* parent)
    : QWidget(parent),
      m_deps(std::move(deps)),
      m_clientId(std::move(clientId)),
      m_nutritionView(std::make_unique<CrossNutritionView>(m_deps.database, m_deps.backend)) {
  setObjectName(QStringLiteral("clientDetailScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The stack shows the first widget added (the placeholder) until render chooses a page.
  m_stack = new QStackedWidget(this);
  outer->addWidget(m_stack);

  // While nothing is known yet.
  m_placeholder = new QWidget(m_stack);
  m_placeholder->setObjectName(QStringLiteral("clientDetailPlaceholder"));
  auto* placeholder = new QVBoxLayout(m_placeholder);
  placeholder->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Text, 2, m_placeholder));
  placeholder->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Card, 3, m_placeholder));
  placeholder->addStretch(1);
  // The not-found state's only action leads back to the client list.
  m_notFound = new kit::EmptyState({}, m_stack);
  m_notFound->setObjectName(QStringLiteral("clientNotFoundState"));
  connect(m_notFound, &kit::EmptyState::actionTriggered, this, [this] { Q_EMIT navigate(QStringLiteral("/clients")); });

  m_scroll = new QScrollArea(m_stack);
  m_scroll->setObjectName(QStringLiteral("clientDetailScroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // No parent here: setWidget below takes ownership of the content.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("clientDetailContent"));
  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(0, 0, kit::rem(0.5), 0);
  page->setSpacing(kit::rem(1.25));
  m_scroll->setWidget(content);
  m_stack->addWidget(m_placeholder);
  m_stack->addWidget(m_notFound);
  m_stack->addWidget(m_scroll);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(kit::rem(1));
  // Buttons and labels start without text; the render methods fill every text, so a language
  // change only needs another render.
  m_back = new kit::Button({}, kit::Button::Variant::Ghost, kit::Button::Size::Sm, content);
  m_back->setObjectName(QStringLiteral("backButton"));
  m_avatar = text("avatarLarge", "clientAvatarLabel", content);
  m_avatar->setAlignment(Qt::AlignCenter);
  m_avatar->setFixedSize(kit::rem(4), kit::rem(4));
  auto* who = new QVBoxLayout;
  who->setSpacing(kit::rem(0.25));
  m_name = text("heading", "clientNameLabel", content);
  m_email = text("secondary", "clientEmailLabel", content);
  m_status = new kit::Badge({}, kit::Badge::Variant::Neutral, content);
  m_status->setObjectName(QStringLiteral("clientStatusBadge"));
  who->addWidget(m_name);
  who->addWidget(m_email);
  who->addWidget(m_status, 0, Qt::AlignLeft);
  m_openWindow = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, content);
  m_openWindow->setObjectName(QStringLiteral("openInNewWindowButton"));
  header->addWidget(m_back, 0, Qt::AlignTop);
  header->addWidget(m_avatar, 0, Qt::AlignTop);
  header->addLayout(who, 1);
  header->addWidget(m_openWindow, 0, Qt::AlignTop);
  page->addLayout(header);
  connect(m_back, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/clients")); });
  connect(m_openWindow, &QPushButton::clicked, this, [this] {
    // Without an opener in the dependencies, the click does nothing.
    if (m_deps.openInNewWindow) m_deps.openInNewWindow(m_clientId);
  });

  // Adherence.
  m_adherenceCard = new kit::Card(content);
  m_adherenceCard->setObjectName(QStringLiteral("adherenceCard"));
  m_adherenceTitle = text("title", "adherenceTitleLabel", m_adherenceCard);
  m_adherenceCard->setHeader(m_adherenceTitle);
  auto* adherenceBody = new QWidget(m_adherenceCard);
  auto* adherenceRow = new QHBoxLayout(adherenceBody);
  adherenceRow->setContentsMargins(0, 0, 0, 0);
  m_adherenceLine = new QLabel(adherenceBody);
  m_adherenceLine->setObjectName(QStringLiteral("adherenceLineLabel"));
  // Rich text because renderAdherence bolds parts of the line; it escapes each part before adding
  // its own tags.
  m_adherenceLine->setTextFormat(Qt::RichText);
  m_adherenceLine->setWordWrap(true);
  m_strip = new DayStrip(adherenceBody);
  adherenceRow->addWidget(m_adherenceLine, 1);
  adherenceRow->addWidget(m_strip, 0, Qt::AlignRight | Qt::AlignVCenter);
  m_adherenceCard->addContent(adherenceBody);
  page->addWidget(m_adherenceCard);

  // Progress: strength, volume and consistency over time, from the same logs.
  m_progressCard = new ProgressCard(ProgressCardDeps{m_deps.translator, m_deps.clock, m_deps.downloadFolder}, content);
  page->addWidget(m_progressCard);
  // Images saved from the progress card get the same saved-file modal as the log exports.
  connect(m_progressCard, &ProgressCard::imageSaved, this, &ClientDetailScreen::offerSaved);
  connect(m_progressCard, &ProgressCard::imageSaveFailed, this,
          [this](const QString& message) { kit::Toasts::of(this)->error(message); });

  // Routines.
  m_routinesCard = new kit::Card(content);
  m_routinesCard->setObjectName(QStringLiteral("routinesCard"));
  auto* routinesHeader = new QWidget(m_routinesCard);
  auto* routinesHeaderRow = new QHBoxLayout(routinesHeader);
  routinesHeaderRow->setContentsMargins(0, 0, 0, 0);
  m_routinesTitle = text("title", "routinesTitleLabel", routinesHeader);
  m_picker = new kit::ChoiceBox(routinesHeader);
  m_picker->setObjectName(QStringLiteral("assignRoutineComboBox"));
  m_picker->setMinimumWidth(kit::rem(12));
  m_assign = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, routinesHeader);
  m_assign->setObjectName(QStringLiteral("assignButton"));
  m_createRoutine = new kit::Button({}, kit::Button::Variant::Primary, kit::Button::Size::Sm, routinesHeader);
  m_createRoutine->setObjectName(QStringLiteral("createRoutineButton"));
  routinesHeaderRow->addWidget(m_routinesTitle, 1);
  routinesHeaderRow->addWidget(m_picker);
  routinesHeaderRow->addWidget(m_assign);
  routinesHeaderRow->addWidget(m_createRoutine);
  m_routinesCard->setHeader(routinesHeader);
  m_noRoutines = new kit::EmptyState({}, m_routinesCard);
  m_noRoutines->setObjectName(QStringLiteral("noRoutinesState"));
  m_routinesTable = new kit::DataTable(m_routinesCard);
  m_routinesTable->setObjectName(QStringLiteral("clientRoutinesTable"));
  m_routinesCard->addContent(m_noRoutines);
  m_routinesCard->addContent(m_routinesTable);
  page->addWidget(m_routinesCard);
  // The new-routine route carries this client's id, encoded, as a query value. The header button
  // and the empty state's action share it.
  const auto newRoutine = [this] { Q_EMIT navigate(QStringLiteral("/routines/new?clientId=") + encoded(m_clientId)); };
  connect(m_createRoutine, &QPushButton::clicked, this, newRoutine);
  connect(m_noRoutines, &kit::EmptyState::actionTriggered, this, newRoutine);
  // Re-rendering on every pick keeps the assign button's enabled state in step with the choice.
  connect(m_picker, &QComboBox::currentIndexChanged, this, [this] { renderRoutines(); });
  connect(m_assign, &QPushButton::clicked, this, &ClientDetailScreen::assignPicked);
  // Activating a row opens that routine. The action column's own activate handler toggles instead,
  // without opening the row.
  connect(m_routinesTable, &kit::DataTable::rowActivated, this,
          [this](const QString& routineId, const QVariant&) { Q_EMIT navigate(QStringLiteral("/routines/") + encoded(routineId)); });

  // Nutrition.
  m_nutritionCard = new kit::Card(content);
  m_nutritionCard->setObjectName(QStringLiteral("nutritionCard"));
  auto* nutritionHeader = new QWidget(m_nutritionCard);
  auto* nutritionHeaderRow = new QHBoxLayout(nutritionHeader);
  nutritionHeaderRow->setContentsMargins(0, 0, 0, 0);
  m_nutritionTitle = text("title", "nutritionTitleLabel", nutritionHeader);
  m_readOnly = new kit::Badge({}, kit::Badge::Variant::Neutral, nutritionHeader);
  m_readOnly->setObjectName(QStringLiteral("readOnlyBadge"));
  nutritionHeaderRow->addWidget(m_nutritionTitle);
  nutritionHeaderRow->addWidget(m_readOnly);
  nutritionHeaderRow->addStretch(1);
  m_nutritionCard->setHeader(nutritionHeader);
  m_nutritionBody = new QWidget(m_nutritionCard);
  m_nutritionLayout = new QVBoxLayout(m_nutritionBody);
  m_nutritionLayout->setContentsMargins(0, 0, 0, 0);
  m_nutritionCard->addContent(m_nutritionBody);
  page->addWidget(m_nutritionCard);

  // Logs.
  m_logsCard = new kit::Card(content);
  m_logsCard->setObjectName(QStringLiteral("exerciseLogsCard"));
  auto* logsHeader = new QWidget(m_logsCard);
  auto* logsHeaderRow = new QHBoxLayout(logsHeader);
  logsHeaderRow->setContentsMargins(0, 0, 0, 0);
  m_logsTitle = text("title", "exerciseLogsTitleLabel", logsHeader);
  const auto dateEdit = [logsHeader](const char* name) {
    auto* edit = new QDateEdit(logsHeader);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The lowest date stands for "no bound" and shows blank.
    edit->setMinimumDate(QDate(1900, 1, 1));
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(edit->minimumDate());
    return edit;
  };
  m_fromEdit = dateEdit("fromDateEdit");
  m_toEdit = dateEdit("toDateEdit");
  m_exportCsv = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, logsHeader);
  m_exportCsv->setObjectName(QStringLiteral("exportCsvButton"));
  m_exportXlsx = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, logsHeader);
  m_exportXlsx->setObjectName(QStringLiteral("exportXlsxButton"));
  logsHeaderRow->addWidget(m_logsTitle, 1);
  logsHeaderRow->addWidget(m_fromEdit);
  logsHeaderRow->addWidget(new QLabel(QStringLiteral("-"), logsHeader));
  logsHeaderRow->addWidget(m_toEdit);
  logsHeaderRow->addWidget(m_exportCsv);
  logsHeaderRow->addWidget(m_exportXlsx);
  m_logsCard->setHeader(logsHeader);
  m_noLogs = new kit::EmptyState({}, m_logsCard);
  m_noLogs->setObjectName(QStringLiteral("noLogsState"));
  m_logsTable = new kit::DataTable(m_logsCard);
  m_logsTable->setObjectName(QStringLiteral("exerciseLogsTable"));
  m_logsTable->setMinimumHeight(kit::rem(24));
  m_logsCard->addContent(m_noLogs);
  m_logsCard->addContent(m_logsTable);
  page->addWidget(m_logsCard);
  page->addStretch(1);
  const auto dateChanged = [this] {
    const auto bound = [](QDateEdit* edit) {
      // A date at the minimum means no bound on that side; any other date is the bound.
      return edit->date() == edit->minimumDate() ? std::nullopt : std::optional<QDate>(edit->date());
    };
    setDateFilter(bound(m_fromEdit), bound(m_toEdit));
  };
  connect(m_fromEdit, &QDateEdit::dateChanged, this, dateChanged);
  connect(m_toEdit, &QDateEdit::dateChanged, this, dateChanged);
  connect(m_exportCsv, &QPushButton::clicked, this, [this] { exportCsv(); });
  connect(m_exportXlsx, &QPushButton::clicked, this, [this] { exportXlsx(); });

  setupRoutinesTable();
  setupLogsTable();

  connect(&m_deps.clients, &ClientStore::changed, this, &ClientDetailScreen::storesChanged);
  // Planned sessions are read again on every routine change. Without a relation, the full render
  // runs, because the routine store's loading flag decides between placeholder and not-found.
  connect(&m_deps.routines, &routines::RoutineStore::changed, this, [this] {
    updatePlanned();
    if (m_relation) {
      renderRoutines();
    } else {
      render();
    }
  });
  // loadStores reloads only when the trainer id really changed. Nutrition is reloaded when it was
  // loaded for a different trainer, or for none.
  connect(&m_deps.auth, &accounts::AuthStore::changed, this, [this] {
    loadStores();
    // The nutrition view belongs to the signed-in trainer.
    if (m_relation && trainerId() != m_nutritionFor) loadNutrition();
  });
  // Every visible text comes from tx inside the render methods, so re-rendering is all a language
  // switch needs.
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &ClientDetailScreen::render);
  if (m_deps.syncStatus) {
    // The current sync time is recorded first, so only a later sync, not the state at
    // construction, triggers a reload.
    m_lastSyncSeen = m_deps.syncStatus->state().lastSyncAt;
    connect(m_deps.syncStatus, &sync::SyncStatusStore::changed, this, [this] {
      // Other status changes, such as progress of a sync still running, leave the logs alone.
      if (m_deps.syncStatus->state().lastSyncAt == m_lastSyncSeen) return;
      m_lastSyncSeen = m_deps.syncStatus->state().lastSyncAt;
      // A pull may have brought new logs.
      if (m_relation) loadLogs();
    });
    // A landed batch of either log table may hold rows for this client, so the logs are read
    // again.
    connect(m_deps.syncStatus, &sync::SyncStatusStore::tableLanded, this, [this](const QString& table) {
      if (m_relation && (table == u"exercise_logs" || table == u"exercise_set_logs")) loadLogs();
    });
  }
  // storesChanged runs first, so a client the stores already hold sets m_relation. loadStores then
  // defers its reload until after the first paint.
  storesChanged();
  loadStores();
}

// m_savedDialog is a QPointer: it reads null once the modal has been deleted, and deleting null
// does nothing.
ClientDetailScreen::~ClientDetailScreen() { delete m_savedDialog.data(); }

QString ClientDetailScreen::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

QString ClientDetailScreen::trainerId() const {
  const auto& profile = m_deps.auth.state().profile;
  // Empty while nobody is signed in.
  return profile ? profile->id : QString();
}

void ClientDetailScreen::loadStores() {
  const QString id = trainerId();
  // A signed-out state or the trainer already loaded for does nothing, so repeated auth changes do
  // not reload.
  if (id.isEmpty() || id == m_loadedFor) return;
  m_loadedFor = id;
  // A client the stores already hold is shown from them at once; the reload follows the
  // first paint rather than delaying it.
  if (m_relation && !m_painted) {
    m_reloadAfterPaint = true;
    return;
  }
  // Started without waiting; the stores' changed signals bring the results to storesChanged and
  // renderRoutines.
  util::startDetached(loadRelationsAndRoutines(&m_deps.clients, &m_deps.routines, id), log::errors());
}

void ClientDetailScreen::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  m_painted = true;
  // Queued behind this paint's dispatch. Later paints may queue more calls, but
  // reloadDeferredStores clears the flag on its first run, so the reload happens once.
  if (m_reloadAfterPaint) QTimer::singleShot(0, this, &ClientDetailScreen::reloadDeferredStores);
}

void ClientDetailScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Should children cover every pixel so that no paint reaches this widget, the reload
  // still comes, a moment after the window shows.
  if (m_reloadAfterPaint) QTimer::singleShot(kDeferredReloadFallbackMs, this, &ClientDetailScreen::reloadDeferredStores);
}

// Setting m_painted here also covers the fallback path, so later trainer changes in loadStores
// reload at once instead of deferring again.
void ClientDetailScreen::reloadDeferredStores() {
  m_painted = true;
  if (!m_reloadAfterPaint) return;
  m_reloadAfterPaint = false;
  // A reload always needs the trainer id that loadStores recorded.
  if (m_loadedFor.isEmpty()) return;
  util::startDetached(loadRelationsAndRoutines(&m_deps.clients, &m_deps.routines, m_loadedFor), log::errors());
}

void ClientDetailScreen::storesChanged() {
  std::optional<ClientRelation> found;
  // Linear search for the first relation with this client's id; nullopt when the client is not in
  // the store.
  for (const ClientRelation& relation : m_deps.clients.state().clients) {
    if (relation.clientId == m_clientId) {
      found = relation;
      break;
    }
  }
  // True only on the step from unknown to known. A client that drops out of the store resets
  // m_relation, so its return starts the loads again.
  const bool firstKnown = found && !m_relation;
  const bool unchanged = found && m_relation && *found == *m_relation;
  m_relation = found;
  if (firstKnown) {
    loadLogs();
    updatePlanned();
    loadNutrition();
  }
  // A reload that left this client as it was changes nothing shown.
  if (unchanged) return;
  // Also runs when the client vanished, which switches to the placeholder or the not-found page.
  render();
}

void ClientDetailScreen::loadLogs() {
  QCoro::connect(loadLogsQuietly(&m_deps.exerciseLogs, m_clientId), this,
                 [this](bool ok) { logsArrived(ok); });
}

void ClientDetailScreen::logsArrived(bool ok) {
  // The store serves every window; take this client's logs while they are there.
  if (ok) {
    const ExerciseLogList& loaded = m_deps.exerciseLogs.state().exerciseLogs;
    // With an empty store list, all_of is true and m_logs takes that empty list.
    const bool allOurs = std::all_of(loaded.begin(), loaded.end(),
                                     [this](const ExerciseLogRecord& record) { return record.clientId == m_clientId; });
    if (allOurs) {
      m_logs = loaded.shared();
    } else {
      auto logs = std::make_shared<std::vector<ExerciseLogRecord>>();
      for (const ExerciseLogRecord& record : loaded) {
        if (record.clientId == m_clientId) logs->push_back(record);
      }
      m_logs = std::move(logs);
    }
    // Tells renderLogs to rebuild its rows; without it only the texts would be refreshed.
    m_logsChanged = true;
  }
  // Marks the client's hard ratings as seen for the signed-in trainer. This also runs after a
  // failed load, using the logs held before.
  if (!m_logs->empty() && !trainerId().isEmpty()) {
    markHardRatingsSeen(m_deps.settings, trainerId(), m_clientId, adherenceLogs(*m_logs),
                        AdherenceClock(m_deps.clock.nowMs()));
  }
  // Set after a failed load too, so the screen stops waiting for a first result.
  m_logsLoadedOnce = true;
  if (ok) m_progressCard->shareLogs(m_logs);
  renderAdherence();
  renderLogs();
  // Emitted whether or not the load succeeded.
  Q_EMIT logsLoaded();
}

void ClientDetailScreen::updatePlanned() {
  int planned = 0;
  try {
    // The database's planned-session counts for this client alone; a client missing from the
    // result, or a database error, counts as 0.
    planned = loadPlannedSessionsByClient(m_deps.database.getDb(), {m_clientId}).value(m_clientId, 0);
  } catch (const std::exception&) {
    planned = 0;
  }
  // An unchanged count skips the progress card and the adherence re-render.
  if (planned == m_planned) return;
  m_planned = planned;
  m_progressCard->setPlannedSessions(planned);
  renderAdherence();
}

void ClientDetailScreen::loadNutrition() {
  const QString trainer = trainerId();
  // Cleared and rendered before the load, so the view of a previous trainer never stays on screen
  // while the new one loads.
  m_nutrition = NutritionViewState{};
  renderNutrition();
  // Signed out: the view stays cleared and m_nutritionFor keeps the trainer it last loaded for.
  if (trainer.isEmpty()) return;
  m_nutritionFor = trainer;
  QCoro::connect(m_nutritionView->load(trainer, m_clientId), this,
                 [this](const std::optional<NutritionViewState>& state) {
                   if (!state) return;  // overtaken by a later run
                   m_nutrition = *state;
                   renderNutrition();
                   Q_EMIT nutritionChanged();
                 });
}

void ClientDetailScreen::retryNutrition() { loadNutrition(); }

void ClientDetailScreen::setDateFilter(std::optional<QDate> from, std::optional<QDate> to) {
  m_from = from;
  m_to = to;
  // Blocked so that setting the edits does not emit dateChanged, which would call back into this
  // method.
  const QSignalBlocker fromBlock(m_fromEdit);
  const QSignalBlocker toBlock(m_toEdit);
  // A missing bound puts the edit back at its minimum, which shows blank.
  m_fromEdit->setDate(from.value_or(m_fromEdit->minimumDate()));
  m_toEdit->setDate(to.value_or(m_toEdit->minimumDate()));
  m_logsChanged = true;
  renderLogs();
}

std::vector<const ExerciseLogRecord*> ClientDetailScreen::filteredLogs() const {
  // The pointers point into *m_logs and stay valid only while m_logs holds that list. renderLogs
  // rebuilds m_shownLogs whenever m_logs or the filter changes.
  return filterLogsByDate(*m_logs, m_from, m_to);
}

QString ClientDetailScreen::fileBase() const {
  const std::optional<QString> name = m_relation && m_relation->profile ? m_relation->profile->fullName : std::nullopt;
  // Built from the client's full name when the profile has one, otherwise from the client id.
  return logsFileBase(name, m_clientId);
}

// Exports only the date-filtered logs. It returns the written path, or an empty string after a
// failure, which also shows a generic error toast.
QString ClientDetailScreen::exportCsv() {
  const auto rows = historyRows(filteredLogs());
  QString path;
  try {
    const QString csv = routines::historyCsv(rows, m_deps.translator.current());
    // An empty download folder leaves the choice of folder to downloadCsv.
    path = m_deps.downloadFolder.isEmpty() ? routines::downloadCsv(csv, fileBase() + QStringLiteral(".csv"))
                                           : routines::downloadCsv(csv, fileBase() + QStringLiteral(".csv"),
                                                                   m_deps.downloadFolder);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to export logs CSV:" << errorMessage(error);
    kit::Toasts::of(this)->error(tx("errors.generic"));
    return {};
  }
  offerSaved(path);
  return path;
}

QString ClientDetailScreen::exportXlsx() {
  const auto rows = historyRows(filteredLogs());
  // The name is handed to the workbook separately from the file name.
  const std::optional<QString> name = m_relation && m_relation->profile ? m_relation->profile->fullName : std::nullopt;
  QString path;
  try {
    const QString file = fileBase() + QStringLiteral(".xlsx");
    path = m_deps.downloadFolder.isEmpty()
               ? routines::historyWorkbook(rows, m_deps.translator.current(), file, m_deps.clock, name)
               : routines::historyWorkbook(rows, m_deps.translator.current(), file, m_deps.clock, name,
                                           m_deps.downloadFolder);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to export logs XLSX:" << errorMessage(error);
    kit::Toasts::of(this)->error(tx("errors.generic"));
    return {};
  }
  offerSaved(path);
  return path;
}

void ClientDetailScreen::offerSaved(const QString& path) {
  // Emitted before the modal is built, for every saved file, exports and progress images alike.
  Q_EMIT exported(path);
  const QFileInfo info(path);
  auto* modal = new kit::Modal(this, tx("coachDesktop.export.savedTitle"), kit::Modal::Size::Sm);
  modal->setObjectName(QStringLiteral("exportSavedModal"));
  auto* body = text("secondary", "exportSavedLabel", nullptr,
                    tx("coachDesktop.export.savedBody",
                       {{QStringLiteral("name"), info.fileName()},
                        {QStringLiteral("folder"), QDir::toNativeSeparators(info.absolutePath())}}));
  body->setWordWrap(true);
  modal->addContent(body);
  auto* folder = new kit::Button(tx("coachDesktop.export.showInFolder"), kit::Button::Variant::Secondary);
  folder->setObjectName(QStringLiteral("showInFolderButton"));
  auto* open = new kit::Button(tx("coachDesktop.export.openFile"), kit::Button::Variant::Primary);
  open->setObjectName(QStringLiteral("openFileButton"));
  modal->addFooterWidget(folder);
  modal->addFooterWidget(open);
  // The guard reads null if the modal was already deleted by the time the opener returns.
  QPointer<kit::Modal> guard(modal);
  const auto openPath = [this, guard](const QString& target) {
    // A missing opener or one that reports failure shows the generic error; the modal closes
    // either way.
    if (!m_deps.openPath || !m_deps.openPath(target)) kit::Toasts::of(this)->error(tx("errors.generic"));
    if (guard) guard->close();
  };
  const QString file = info.absoluteFilePath();
  const QString dir = info.absolutePath();
  connect(open, &QPushButton::clicked, modal, [openPath, file] { openPath(file); });
  connect(folder, &QPushButton::clicked, modal, [openPath, dir] { openPath(dir); });
  // Closing deletes the modal once control returns to the event loop.
  connect(modal, &kit::Overlay::closed, modal, &QObject::deleteLater);
  // At most one saved-file modal exists: any earlier one is deleted before the new one is
  // recorded.
  delete m_savedDialog.data();
  m_savedDialog = modal;
  modal->open();
}

void ClientDetailScreen::assignPicked() {
  const QString routineId = m_picker->currentData().toString();
  // An empty id is the picker's first "assign routine" prompt item, which carries an empty
  // QString. The second condition blocks overlapping assignments.
  if (routineId.isEmpty() || m_assigning || !m_relation) return;
  m_assigning = true;
  renderRoutines();
  // The gym rule: a client with a gym id has the other routines switched off when this one is
  // activated.
  auto task = assignAndActivate(&m_deps.routines, routineId, m_clientId, m_relation->gymId.has_value(), trainerId());
  QCoro::connect(std::move(task), this, [this](bool ok) {
    m_assigning = false;
    if (ok) {
      // Back to the prompt item, since the routine just assigned leaves the backlog on the next
      // reload.
      m_picker->setCurrentIndex(0);
      kit::Toasts::of(this)->success(tx("trainer.routineUpdated"));
    } else {
      kit::Toasts::of(this)->error(tx("errors.generic"));
    }
    renderRoutines();
    Q_EMIT routineActionFinished();
  });
}

void ClientDetailScreen::toggleRoutine(const QString& routineId, bool active) {
  // Only one toggle at a time. m_toggling holds its routine id, which disables every toggle button
  // and shows the loading text in that row.
  if (!m_toggling.isEmpty() || !m_relation) return;
  m_toggling = routineId;
  renderRoutines();
  // The row's current state is passed in, so a currently inactive routine (active false) is
  // activated.
  auto task = toggleActive(&m_deps.routines, routineId, m_clientId, !active, m_relation->gymId.has_value(),
                           trainerId());
  QCoro::connect(std::move(task), this, [this](bool ok) {
    m_toggling.clear();
    if (!ok) kit::Toasts::of(this)->error(tx("errors.generic"));
    renderRoutines();
    Q_EMIT routineActionFinished();
  });
}

void ClientDetailScreen::render() {
  if (!m_relation) {
    // Without a relation, the placeholder shows while either store loads or before any trainer id
    // has been loaded for. Only after that is the client reported as not found.
    const bool loading = m_deps.clients.state().isLoadingClients || m_deps.routines.state().isLoadingRoutines ||
                         m_loadedFor.isEmpty();
    if (loading) {
      m_stack->setCurrentWidget(m_placeholder);
      return;
    }
    m_notFound->setIcon(kit::Icons::icon(u"user", u"--color-text-secondary", kit::Theme::of(*this)));
    m_notFound->setTitle(tx("errors.notFound"));
    m_notFound->setAction(tx("common.back"));
    m_stack->setCurrentWidget(m_notFound);
    return;
  }
  m_stack->setCurrentWidget(m_scroll);
  renderHeader();
  renderAdherence();
  renderRoutines();
  renderNutrition();
  renderLogs();
}

void ClientDetailScreen::renderHeader() {
  const ClientRelation& relation = *m_relation;
  const QString name = relation.profile && relation.profile->fullName ? relation.profile->fullName->trimmed() : QString();
  const QString email = relation.profile ? relation.profile->email : QString();
  // The initial comes from the trimmed name, else the trimmed email, else "?": a name of "  maria
  // " gives "M".
  const QString initialSource = !name.isEmpty() ? name : email.trimmed();
  m_avatar->setText(initialSource.isEmpty() ? QStringLiteral("?") : initialSource.left(1).toUpper());
  const kit::Theme theme = kit::Theme::of(*this);
  // A radius of half the 4 rem size makes the avatar round. The background mixes the surface and
  // primary colours at weight 0.18, and the text is in the primary colour.
  m_avatar->setStyleSheet(QStringLiteral("QLabel { border-radius: %1px; background: %2; color: %3; font-size: %4px; "
                                         "font-weight: 600; }")
                              .arg(kit::rem(2))
                              .arg(kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-primary"), 0.18)
                                       .name(),
                                   theme.color(u"--color-primary").name())
                              .arg(kit::rem(1.5)));
  m_name->setText(name.isEmpty() ? tx("settings.noName") : name);
  // The progress card falls back to the client id when there is no name.
  m_progressCard->setClientName(name.isEmpty() ? m_clientId : name);
  m_email->setText(email);
  // Any status other than active or pending reads as inactive.
  m_status->setText(relation.status == u"active"    ? tx("status.active")
                    : relation.status == u"pending" ? tx("status.pending")
                                                    : tx("status.inactive"));
  m_status->setVariant(statusVariant(relation.status));
  m_back->setText(tx("common.back"));
  m_back->setLeadingIcon(kit::Icons::icon(u"chevron-left", u"--color-text", kit::Theme::of(*this)));
  m_openWindow->setText(tx("common.openInNewWindow"));
  m_openWindow->setToolTip(tx("common.openInNewWindow"));
  m_openWindow->setLeadingIcon(kit::Icons::icon(u"external-link", u"--color-text", kit::Theme::of(*this)));
}

void ClientDetailScreen::renderAdherence() {
  m_adherenceTitle->setText(tx("coachDesktop.adherence.title"));
  const AdherenceClock clock(m_deps.clock.nowMs());
  const std::vector<AdherenceLog> logs = adherenceLogs(*m_logs);
  // The summary is taken at the injected clock's now, against the planned session count from
  // updatePlanned.
  const AdherenceSummary summary = clock.summary(logs, m_planned);
  const i18n::Translator& translator = m_deps.translator;
  QStringList parts;
  for (const LinePart& part : adherenceLine(summary, [&translator](const QString& key, const QVariantMap& values) {
         return translator.t(key, values);
       })) {
    // Each part is escaped before the bold tags go around it, so a translated text cannot add
    // markup of its own.
    const QString escaped = part.text.toHtmlEscaped();
    parts.append(part.bold ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped);
  }
  m_adherenceLine->setText(parts.join(QStringLiteral(" · ")));
  // The accessible name is the same line without the tags.
  m_adherenceLine->setAccessibleName(QTextDocumentFragment::fromHtml(m_adherenceLine->text()).toPlainText());

  const std::vector<DayStripEntry> days = clock.dayStrip(logs);
  // Weekday names follow the translator's language, not the system locale.
  const QLocale locale(translator.language());
  QStringList weekdays;
  QStringList states;
  for (const DayStripEntry& day : days) {
    weekdays.append(locale.dayName(day.date.dayOfWeek(), QLocale::ShortFormat));
    switch (day.state) {
      case DayStripEntry::State::Hard:
        states.append(tx("coachDesktop.adherence.state.hard"));
        break;
      case DayStripEntry::State::Trained:
        states.append(tx("coachDesktop.adherence.state.trained"));
        break;
      case DayStripEntry::State::Rest:
        states.append(tx("coachDesktop.adherence.state.rest"));
        break;
    }
  }
  m_strip->setDays(days, weekdays, states);
}

void ClientDetailScreen::setupRoutinesTable() {
  QList<kit::DataTableColumn> columns;
  kit::DataTableColumn name;
  name.key = QStringLiteral("name");
  // Rows are maps with id, name and active, as built in renderRoutines. The name shows and sorts
  // through routineDisplayName.
  name.render = [](const QVariant& row) { return routines::routineDisplayName(row.toMap().value(QStringLiteral("name")).toString()); };
  name.sortValue = [](const QVariant& row) -> kit::SortValue {
    return routines::routineDisplayName(row.toMap().value(QStringLiteral("name")).toString());
  };
  kit::DataTableColumn status;
  status.key = QStringLiteral("status");
  status.width = kit::rem(9);
  status.render = [this](const QVariant& row) {
    return row.toMap().value(QStringLiteral("active")).toBool() ? tx("status.active") : tx("status.inactive");
  };
  status.sortValue = [](const QVariant& row) -> kit::SortValue {
    return row.toMap().value(QStringLiteral("active")).toBool() ? kActiveRank : kInactiveRank;
  };
  kit::DataTableColumn action;
  action.key = QStringLiteral("action");
  action.width = kit::rem(13);
  action.sortable = false;
  // Shared by the action column's render and its painted button, so both show the loading text for
  // the routine being toggled.
  const auto toggleText = [this](const QVariant& row) {
    const QVariantMap values = row.toMap();
    if (values.value(QStringLiteral("id")).toString() == m_toggling) return tx("common.loading");
    return tx(values.value(QStringLiteral("active")).toBool() ? "routine.deactivateRoutine" : "routine.activateRoutine");
  };
  // A painted button: a click on it or Enter/Space on its cell toggles, without opening the row.
  action.render = toggleText;
  action.activate = [this](const QVariant& row) {
    const QVariantMap values = row.toMap();
    toggleRoutine(values.value(QStringLiteral("id")).toString(), values.value(QStringLiteral("active")).toBool());
  };
  columns << name << status << action;
  m_routinesTable->setColumns(columns);
  m_routinesTable->setRowsClickable(true);
  // Rows are keyed by routine id.
  m_routinesTable->setKeyExtractor([](const QVariant& row) { return row.toMap().value(QStringLiteral("id")).toString(); });
  QTableView* view = m_routinesTable->view();
  // Column 1 is the status column and column 2 the action column, in the order they are appended
  // above. The delegates paint a badge and a button in place of plain text.
  view->setItemDelegateForColumn(1, new TableCellDelegate(
                                        [this](const QVariant& row) {
                                          const bool active = row.toMap().value(QStringLiteral("active")).toBool();
                                          CellContent content;
                                          content.kind = CellContent::Kind::Badge;
                                          content.text = active ? tx("status.active") : tx("status.inactive");
                                          content.variant =
                                              active ? kit::Badge::Variant::Success : kit::Badge::Variant::Neutral;
                                          return content;
                                        },
                                        view));
  view->setItemDelegateForColumn(2, new TableCellDelegate(
                                        [this, toggleText](const QVariant& row) {
                                          CellContent content;
                                          content.kind = CellContent::Kind::Button;
                                          content.text = toggleText(row);
                                          content.buttonVariant =
                                              row.toMap().value(QStringLiteral("active")).toBool()
                                                  ? QStringLiteral("outline")
                                                  : QStringLiteral("primary");
                                          // While any toggle runs, every row's button is disabled.
                                          content.enabled = m_toggling.isEmpty();
                                          return content;
                                        },
                                        view));
}

void ClientDetailScreen::renderRoutines() {
  m_routinesTitle->setText(tx("trainer.routines"));
  m_assign->setText(tx("common.assign"));
  m_createRoutine->setText(tx("trainer.createRoutine"));
  m_noRoutines->setTitle(tx("trainer.noRoutines"));
  m_noRoutines->setDescription(tx("trainer.createFirstRoutine"));
  m_noRoutines->setAction(tx("trainer.newRoutine"));

  const auto& state = m_deps.routines.state();
  // The picker keeps the chosen routine while the list is refreshed.
  const QString picked = m_picker->currentData().toString();
  {
    // Clearing and refilling would otherwise emit currentIndexChanged, which re-enters
    // renderRoutines.
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    m_picker->addItem(tx("trainer.assignRoutine"), QString());
    for (const auto& routine : state.backlogRoutines)
      m_picker->addItem(routines::routineDisplayName(routine.name), routine.id);
    const int index = m_picker->findData(picked);
    // A pick that left the backlog, such as a routine just assigned, falls back to the prompt item
    // at index 0.
    m_picker->setCurrentIndex(picked.isEmpty() || index < 0 ? 0 : index);
  }
  const bool hasBacklog = !state.backlogRoutines.isEmpty();
  // Without backlog routines there is nothing to assign, so the picker and its button are hidden.
  m_picker->setVisible(hasBacklog);
  m_assign->setVisible(hasBacklog);
  m_assign->setEnabled(!m_picker->currentData().toString().isEmpty() && !m_assigning);
  m_assign->setLoading(m_assigning);

  QList<kit::DataTableColumn> columns = m_routinesTable->columns();
  // Headers are set only when the three columns from setupRoutinesTable are present.
  if (columns.size() == 3) {
    columns[0].header = tx("routine.name");
    columns[1].header = tx("status.label");
    columns[2].header = QString();
    m_routinesTable->setColumns(columns);
  }
  QList<QVariant> rows;
  for (const auto& routine : state.routines) {
    // The store holds routines of other clients too; only this client's own are listed.
    if (routine.clientId != m_clientId) continue;
    rows.append(QVariantMap{{QStringLiteral("id"), routine.id},
                            {QStringLiteral("name"), routine.name},
                            {QStringLiteral("active"), routine.isActive}});
  }
  m_noRoutines->setVisible(rows.isEmpty());
  m_routinesTable->setVisible(!rows.isEmpty());
  m_routinesTable->setRows(rows);
  // The height fits every row without scrolling inside the card. Two rows give header height + 2 ×
  // rem(3) + 4, and an empty list still counts one row.
  const int height = m_routinesTable->view()->horizontalHeader()->height() +
                     static_cast<int>(std::max<qsizetype>(rows.size(), 1)) * kit::rem(3) + 4;
  m_routinesTable->setFixedHeight(height);
}

void ClientDetailScreen::renderNutrition() {
  m_nutritionTitle->setText(tx("crossVisibility.nutritionTitle"));
  m_readOnly->setText(tx("crossVisibility.readOnly"));
  // Every call rebuilds the body. Old widgets are hidden at once, because deleteLater only removes
  // them later and they would show until then.
  while (QLayoutItem* item = m_nutritionLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QWidget* body = m_nutritionBody;
  const auto empty = [this, body](const char* title, const char* description) {
    auto* state = new kit::EmptyState(tx(title), body);
    state->setObjectName(QStringLiteral("nutritionState"));
    if (description) state->setDescription(tx(description));
    m_nutritionLayout->addWidget(state);
    return state;
  };
  switch (m_nutrition.kind) {
    case NutritionViewState::Kind::Loading:
      m_nutritionLayout->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Card, 1, body));
      return;
    // The error state's retry button runs the whole nutrition load again.
    case NutritionViewState::Kind::Error: {
      auto* state = empty("crossVisibility.offlineError", nullptr);
      state->setIcon(kit::Icons::icon(u"cloud-off", u"--color-text-secondary", kit::Theme::of(*this)));
      state->setAction(tx("common.tryAgain"));
      connect(state, &kit::EmptyState::actionTriggered, this, &ClientDetailScreen::retryNutrition);
      return;
    }
    case NutritionViewState::Kind::NoProfessional:
      empty("crossVisibility.noNutritionist", "crossVisibility.noNutritionistDesc");
      return;
    case NutritionViewState::Kind::SharingDisabled:
      empty("crossVisibility.sharingDisabled", "crossVisibility.sharingDisabledDesc");
      return;
    case NutritionViewState::Kind::Visible:
      break;
  }
  if (m_nutrition.nutritionistName) {
    m_nutritionLayout->addWidget(text(nullptr, "nutritionistLabel", body,
                                      tx("crossVisibility.nutritionist") + QStringLiteral(": ") +
                                          *m_nutrition.nutritionistName));
  }
  if (m_nutrition.mealPlans.empty()) {
    m_nutritionLayout->addWidget(text("secondary", "noMealPlansLabel", body, tx("crossVisibility.noMealPlans")));
  }
  // One row per meal plan, with its name, its targets and an active or inactive badge.
  for (const MealPlan& plan : m_nutrition.mealPlans) {
    auto* row = new QWidget(body);
    row->setObjectName(QStringLiteral("mealPlanRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, kit::rem(0.25), 0, kit::rem(0.25));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(text(nullptr, "mealPlanNameLabel", row, plan.name));
    // The targets line shows only when calories are set. Any macro left unset reads 0: calories
    // 2000 without protein give "2000 kcal · P 0g · …".
    if (plan.targetCalories) {
      const auto n = [](const std::optional<int>& value) { return QString::number(value.value_or(0)); };
      texts->addWidget(text("secondary", "mealPlanTargetsLabel", row,
                            n(plan.targetCalories) + QStringLiteral(" kcal · P ") + n(plan.targetProtein) +
                                QStringLiteral("g · C ") + n(plan.targetCarbs) + QStringLiteral("g · F ") +
                                n(plan.targetFat) + QStringLiteral("g")));
    }
    line->addLayout(texts, 1);
    line->addWidget(new kit::Badge(plan.isActive ? tx("status.active") : tx("status.inactive"),
                                   plan.isActive ? kit::Badge::Variant::Success : kit::Badge::Variant::Neutral, row));
    m_nutritionLayout->addWidget(row);
  }
  auto* links = new QHBoxLayout;
  auto* openApp = new kit::Button(tx("coachDesktop.nutrition.openInPlatewise"), kit::Button::Variant::Outline,
                                  kit::Button::Size::Sm, body);
  openApp->setObjectName(QStringLiteral("openInPlatewiseButton"));
  auto* getApp = new kit::Button(tx("coachDesktop.nutrition.getPlatewise"), kit::Button::Variant::Ghost,
                                 kit::Button::Size::Sm, body);
  getApp->setObjectName(QStringLiteral("getPlatewiseButton"));
  links->addWidget(openApp);
  links->addWidget(getApp);
  links->addStretch(1);
  auto* linkRow = new QWidget(body);
  linkRow->setLayout(links);
  // The buttons are created on the body and then moved into the link row that holds their layout.
  openApp->setParent(linkRow);
  getApp->setParent(linkRow);
  m_nutritionLayout->addWidget(linkRow);
  m_nutritionLayout->addWidget(text("secondary", "consentHintLabel", body, tx("coachDesktop.nutrition.consentHint")));
  connect(openApp, &QPushButton::clicked, this, [this] {
    // False both without an opener and when the opener fails.
    const bool opened = m_deps.openCompanionApp && m_deps.openCompanionApp(m_deps.companionAppUrl);
    // The opener gives no reason of its own: the generic text.
    if (!opened)
      kit::Toasts::of(this)->error(toUserMessage(QString(), [this](const QString& key) { return m_deps.translator.t(key); }));
  });
  connect(getApp, &QPushButton::clicked, this, [this] {
    // Without a browser opener, the click does nothing.
    if (m_deps.openInBrowser) m_deps.openInBrowser(m_deps.companionDownloadUrl);
  });
}

void ClientDetailScreen::setupLogsTable() {
  const auto record = [this](const QVariant& row) -> const ExerciseLogRecord& {
    // Table rows are indices into m_shownLogs, and each column resolves its record through this
    // lambda. at() throws for an index past the end, so rows must be rebuilt whenever m_shownLogs
    // changes, as renderLogs does.
    return *m_shownLogs.at(row.toUInt());
  };
  kit::DataTableColumn date;
  date.key = QStringLiteral("date");
  date.width = kit::rem(7);
  // The local day, as the date filter reads it (completion times are held in UTC).
  date.render = [record](const QVariant& row) {
    return QLocale::system().toString(record(row).completedAt.toLocalTime().date(), QLocale::ShortFormat);
  };
  date.sortValue = [record](const QVariant& row) -> kit::SortValue {
    // Sorted by the instant, in milliseconds since the epoch.
    return double(record(row).completedAt.toMSecsSinceEpoch());
  };
  kit::DataTableColumn exercise;
  exercise.key = QStringLiteral("exercise");
  exercise.render = [record](const QVariant& row) { return record(row).exerciseName; };
  exercise.sortValue = [record](const QVariant& row) -> kit::SortValue { return record(row).exerciseName; };
  kit::DataTableColumn programmed;
  programmed.key = QStringLiteral("programmed");
  programmed.width = kit::rem(9);
  programmed.render = [record](const QVariant& row) {
    return programmedText(record(row)).value_or(QStringLiteral("—"));
  };
  programmed.sortValue = [record](const QVariant& row) -> kit::SortValue {
    const auto value = programmedText(record(row));
    // A log with nothing programmed sorts as std::monostate; the dash is for display only.
    if (!value) return std::monostate{};
    return *value;
  };
  kit::DataTableColumn actual;
  actual.key = QStringLiteral("actual");
  actual.width = kit::rem(11);
  actual.render = [this, record](const QVariant& row) {
    const i18n::Translator& translator = m_deps.translator;
    QStringList lines{actualText(record(row))};
    const QStringList sets = setLines(record(row), [&translator](const QString& key, const QVariantMap& values) {
      return translator.t(key, values);
    });
    // Up to kMaxSetLines set lines under the summary; with more, " …" ends the last one shown. Ten
    // sets give the summary plus eight lines.
    lines << sets.mid(0, kMaxSetLines);
    if (sets.size() > kMaxSetLines) lines.last() += QStringLiteral(" …");
    return lines.join(u'\n');
  };
  // Sorted by the number of sets completed, not by the text.
  actual.sortValue = [record](const QVariant& row) -> kit::SortValue { return double(record(row).setsCompleted); };
  kit::DataTableColumn difficulty;
  difficulty.key = QStringLiteral("difficulty");
  difficulty.width = kit::rem(8);
  difficulty.render = [this, record](const QVariant& row) {
    const QString level = record(row).difficultyLevel;
    // The level picks the translation key; difficultyRank orders the levels, and a level it does
    // not rank sorts as std::monostate.
    return m_deps.translator.t(QStringLiteral("client.difficulty.") + level);
  };
  difficulty.sortValue = [record](const QVariant& row) -> kit::SortValue {
    const auto rank = difficultyRank(record(row).difficultyLevel);
    if (!rank) return std::monostate{};
    return double(*rank);
  };
  kit::DataTableColumn notes;
  notes.key = QStringLiteral("notes");
  // Read out as the icon's label and the note.
  notes.render = [this, record](const QVariant& row) {
    const QString note = record(row).notes.value_or(QString()).trimmed();
    // Read out as the notes label followed by the note.
    return note.isEmpty() ? QStringLiteral("—") : tx("exercise.notes") + QStringLiteral(": ") + note;
  };
  notes.sortValue = [record](const QVariant& row) -> kit::SortValue {
    const QString note = record(row).notes.value_or(QString()).trimmed();
    if (note.isEmpty()) return std::monostate{};
    return note;
  };
  m_logsTable->setColumns({date, exercise, programmed, actual, difficulty, notes});
  // Logs are keyed by their id, whatever their position in m_shownLogs.
  m_logsTable->setKeyExtractor([record](const QVariant& row) { return record(row).id; });
  QTableView* view = m_logsTable->view();
  view->setWordWrap(true);
  view->setTextElideMode(Qt::ElideRight);
  view->setItemDelegateForColumn(4, new TableCellDelegate(
                                        [this, record](const QVariant& row) {
                                          const QString level = record(row).difficultyLevel;
                                          CellContent content;
                                          content.kind = CellContent::Kind::Badge;
                                          content.text = m_deps.translator.t(QStringLiteral("client.difficulty.") + level);
                                          // Easy gets success, hard gets danger, and any other
                                          // level gets warning.
                                          content.variant = level == u"easy"   ? kit::Badge::Variant::Success
                                                            : level == u"hard" ? kit::Badge::Variant::Danger
                                                                               : kit::Badge::Variant::Warning;
                                          return content;
                                        },
                                        view));
  view->setItemDelegateForColumn(5, new TableCellDelegate(
                                        [this, record](const QVariant& row) {
                                          const QString note = record(row).notes.value_or(QString()).trimmed();
                                          CellContent content;
                                          // An empty note keeps the default cell kind with a dash;
                                          // only a real note is drawn as a note.
                                          if (note.isEmpty()) {
                                            content.text = QStringLiteral("—");
                                            return content;
                                          }
                                          content.kind = CellContent::Kind::Note;
                                          content.text = note;
                                          return content;
                                        },
                                        view));
}

void ClientDetailScreen::renderLogs() {
  m_logsTitle->setText(tx("trainer.exerciseLogs"));
  m_exportCsv->setText(tx("trainer.exportCSV"));
  m_exportXlsx->setText(tx("export.exportXlsx"));
  m_fromEdit->setAccessibleName(tx("common.date"));
  m_toEdit->setAccessibleName(tx("common.date"));
  m_noLogs->setTitle(tx("trainer.noLogs"));
  QList<kit::DataTableColumn> columns = m_logsTable->columns();
  const char* headers[] = {"common.date", "exercise.name", "exercise.programmed",
                           "exercise.actual", "client.difficulty.label", "exercise.notes"};
  // Headers are set by position, and only for as many columns as exist, up to six.
  for (int i = 0; i < columns.size() && i < 6; ++i) columns[i].header = tx(headers[i]);

  m_logsTable->setEmptyMessage(tx("trainer.noLogs"));
  m_logsTable->setColumns(columns);
  // Texts follow the language on every render; the rows only when the logs or the filter changed.
  if (!m_logsChanged) return;
  m_logsChanged = false;
  m_shownLogs = filteredLogs();
  // Decided on all the logs, not the filtered ones: a filter that excludes every log keeps the
  // table with its empty message but hides both export buttons.
  const bool any = !m_logs->empty();
  m_noLogs->setVisible(!any);
  m_logsTable->setVisible(any);
  m_exportCsv->setVisible(!m_shownLogs.empty());
  m_exportXlsx->setVisible(!m_shownLogs.empty());
  if (!any) {
    m_logsTable->setRows({});
    return;
  }
  // Every row is as tall as the longest list of set lines shown.
  std::size_t lines = 1;
  for (const ExerciseLogRecord* log : m_shownLogs)
    lines = std::max(lines, 1 + std::min<std::size_t>(log->setLogs.size(), kMaxSetLines));
  const int lineHeight = m_logsTable->view()->fontMetrics().lineSpacing();
  m_logsTable->view()->verticalHeader()->setDefaultSectionSize(
      std::max(kit::rem(3), static_cast<int>(lines) * lineHeight + kit::rem(1)));
  QList<QVariant> rows;
  rows.reserve(static_cast<qsizetype>(m_shownLogs.size()));
  // Each row is just its index into m_shownLogs.
  for (uint i = 0; i < m_shownLogs.size(); ++i) rows.append(QVariant(i));
  m_logsTable->setRows(rows);
}

void ClientDetailScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The avatar's style sheet and the header's icons are built from theme colours, so they are made
  // again when the palette changes.
  if (event->type() == QEvent::PaletteChange && m_relation) renderHeader();
}

}  // namespace novaro::clients

#include "clients/DashboardModel.h"

#include <QTimer>

#include "accounts/AuthStore.h"
#include "clients/AttentionListModel.h"
#include "clients/ClientStore.h"
#include "clients/NameCollator.h"
#include "clients/seen_hard_ratings.h"
#include "i18n/Translator.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "routines/RoutineStore.h"

namespace novaro::clients {

namespace {
// Loading failures carry no tag of their own.
Q_LOGGING_CATEGORY(dashboardLog, "default")
}  // namespace

DashboardModel::DashboardModel(DashboardDeps deps, QObject* parent)
    : QObject(parent),
      m_deps(deps),
      m_list(new AttentionListModel(deps.translator, this)),
      m_storesTimer(new QTimer(this)),
      m_attentionTimer(new QTimer(this)) {
  // A load reports its start and its end, and the two stores load together: one update
  // for all of it.
  m_storesTimer->setSingleShot(true);
  m_storesTimer->setInterval(0);
  connect(m_storesTimer, &QTimer::timeout, this, &DashboardModel::onStoresChanged);
  m_attentionTimer->setSingleShot(true);
  m_attentionTimer->setInterval(0);
  connect(m_attentionTimer, &QTimer::timeout, this, &DashboardModel::computeAttentionNow);

  connect(&m_deps.auth, &accounts::AuthStore::changed, this, [this] {
    Q_EMIT greetingChanged();
    loadStores();
  });
  connect(&m_deps.clients, &ClientStore::changed, m_storesTimer, qOverload<>(&QTimer::start));
  connect(&m_deps.routines, &routines::RoutineStore::changed, m_storesTimer, qOverload<>(&QTimer::start));
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    // The collation of names follows the language.
    m_attentionBasis.clear();
    m_list->retranslate();
    onStoresChanged();
  });
  if (const sync::SyncStatusStore* status = m_deps.syncStatus) {
    m_lastSyncSeen = status->state().lastSyncAt;
    // Read the stores again; logs may have changed even where relations and routines did not.
    const auto reload = [this] {
      m_loadedFor.clear();
      m_attentionBasis.clear();
      loadStores();
    };
    connect(status, &sync::SyncStatusStore::changed, this, [this, status, reload] {
      if (status->state().lastSyncAt == m_lastSyncSeen) return;
      m_lastSyncSeen = status->state().lastSyncAt;
      reload();
    });
    // A long first sync fills the dashboard table by table instead of at its end.
    connect(status, &sync::SyncStatusStore::tableLanded, this, reload);
  }
  loadStores();  // reads the local mirror at once
  onStoresChanged();
}

DashboardModel::~DashboardModel() = default;

bool DashboardModel::clientsLoading() const { return m_deps.clients.state().isLoadingClients; }
bool DashboardModel::routinesLoading() const { return m_deps.routines.state().isLoadingRoutines; }

QString DashboardModel::trainerName() const {
  const auto& profile = m_deps.auth.state().profile;
  return profile && profile->fullName && !profile->fullName->isEmpty() ? *profile->fullName
                                                                        : QStringLiteral("Trainer");
}

OverviewFigures DashboardModel::figures() const {
  return m_summary ? m_summary->figures : overviewFigures(relations(), routineList());
}
std::vector<DashboardRelation> DashboardModel::latestClients() const {
  return m_summary ? m_summary->latestClients : clients::latestClients(relations());
}
std::vector<routines::Routine> DashboardModel::latestRoutines() const {
  return m_summary ? m_summary->latestRoutines : clients::latestRoutines(routineList());
}

void DashboardModel::loadStores() {
  const auto& profile = m_deps.auth.state().profile;
  const QString id = profile ? profile->id : QString();
  if (id.isEmpty() || id == m_loadedFor) return;
  m_loadedFor = id;
  // Another trainer has other seen ratings: compute afresh.
  m_attentionBasis.clear();
  m_summary.reset();
  if (m_deps.storesAfterFirstPaint && !m_painted) {
    // The whole lists grow with the account; the first frame needs only their counts and heads.
    try {
      m_summary = readDashboardSummary(m_deps.database.getDb(), id);
      m_storesWanted = true;
      return;
    } catch (const std::exception& error) {
      qCWarning(dashboardLog).noquote() << "Reading the dashboard summary failed:" << errorMessage(error);
    }
  }
  startStoreLoads();
}

void DashboardModel::startStoreLoads() {
  m_storesWanted = false;
  m_summary.reset();
  const QString id = m_loadedFor;
  // The stores keep the user text in their state; the screen shows what they hold.
  util::startDetached(m_deps.clients.loadClients(id), dashboardLog(), "Loading clients for the dashboard failed:");
  util::startDetached(m_deps.routines.loadRoutines(id), dashboardLog(), "Loading routines for the dashboard failed:");
}

std::vector<DashboardRelation> DashboardModel::relations() const {
  std::vector<DashboardRelation> out;
  const auto& clients = m_deps.clients.state().clients;
  out.reserve(clients.size());
  for (const ClientRelation& relation : clients) {
    DashboardRelation r;
    r.clientId = relation.clientId;
    r.status = relation.status;
    if (relation.profile) {
      r.fullName = relation.profile->fullName;
      r.email = relation.profile->email;
    }
    r.invitedAt = relation.invitedAt;
    r.acceptedAt = relation.acceptedAt;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<routines::Routine> DashboardModel::routineList() const {
  std::vector<routines::Routine> out;
  const auto& summaries = m_deps.routines.state().routines;
  out.reserve(std::size_t(summaries.size()));
  for (const routines::RoutineSummary& summary : summaries) {
    routines::Routine routine;
    routine.id = summary.id;
    routine.trainerId = summary.trainerId;
    routine.clientId = summary.clientId;
    routine.name = summary.name;
    routine.isActive = summary.isActive;
    out.push_back(std::move(routine));
  }
  return out;
}

void DashboardModel::onStoresChanged() {
  m_storesTimer->stop();
  if (!storesLoading()) {
    // Only the active relations and the routines feed the list.
    QStringList basis;
    for (const DashboardRelation& relation : relations()) {
      if (relation.status == QStringLiteral("active")) basis << u"c:" % relation.clientId % u':' % displayName(relation);
    }
    for (const routines::RoutineSummary& routine : m_deps.routines.state().routines) {
      basis << u"r:" % routine.id % u':' % routine.clientId.value_or(QString()) %
                   (routine.isActive ? QStringLiteral(":1") : QStringLiteral(":0"));
    }
    if (basis != m_attentionBasis || m_attentionBasis.isEmpty()) {
      m_attentionBasis = basis;
      scheduleAttention();
    }
  }
  Q_EMIT storesChanged();
  Q_EMIT attentionChanged();
}

void DashboardModel::scheduleAttention() {
  // When asked, not before the screen is first painted: the window comes up with the card's
  // placeholder lines and the list follows, instead of the window waiting for the list.
  m_attentionWanted = true;
  if (m_deps.attentionAfterFirstPaint && !m_painted) return;
  // A newer request restarts the timer, so an overtaken computation never runs.
  m_attentionTimer->start();
}

void DashboardModel::painted() {
  if (m_painted) return;
  m_painted = true;
  if (m_storesWanted) {
    // After the paint has reached the screen; their landing schedules the attention list.
    QTimer::singleShot(0, this, [this] {
      if (m_storesWanted) startStoreLoads();
    });
    return;
  }
  if (m_attentionWanted) m_attentionTimer->start();
}

void DashboardModel::retryAttention() {
  m_attention = AttentionResult{};
  m_list->setRows({});
  Q_EMIT attentionChanged();
  scheduleAttention();
}

void DashboardModel::computeAttentionNow() {
  m_attentionWanted = false;
  if (storesLoading()) return;  // the end of the load brings another change
  const auto& profile = m_deps.auth.state().profile;
  const QString trainerId = profile ? profile->id : QString();
  const SeenHardRatings seen = loadSeenHardRatings(m_deps.settings, trainerId);
  const NameCollator collator(m_deps.translator.language());
  const AdherenceClock now(m_deps.clock.nowMs());
  try {
    m_attention = computeAttention(m_deps.database.getDb(), relations(), routineList(), seen, now, collator);
  } catch (const std::exception& error) {
    // The database could not even be opened: the same state as a failed read.
    qWarning().noquote() << "Failed to load client adherence:" << errorMessage(error);
    m_attention = AttentionResult{AttentionResult::Kind::Error, {}};
  }
  m_list->setRows(m_attention.rows);
  Q_EMIT attentionChanged();
}

}  // namespace novaro::clients

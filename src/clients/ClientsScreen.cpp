/*
 * Shows the trainer's client list: a header with a count and an invite button, the invitation
 * panels, a search box, status tabs, and a table or an empty state. The constructor builds and
 * wires the widgets, renders once and starts a load. Each ClientStore change re-renders the body
 * and schedules an adherence computation on a zero-delay timer. renderBody copies the filtered
 * relations into m_rows and gives the table only their indices, which every column lambda and cell
 * delegate looks up. computeAdherence fills m_adherence, which those lambdas read when the table
 * paints or sorts.
 */
#include "clients/ClientsScreen.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/AuthStore.h"
#include "clients/InvitationStore.h"
#include "clients/InviteDialog.h"
#include "clients/InviteLinkStore.h"
#include "clients/InvitePanels.h"
#include "clients/TableCellDelegate.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Icons.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::clients {

namespace {

// These indices must match the order in which setupTable appends its columns (name, email, status,
// adherence); the delegates and the width fitting in renderTexts address columns by them.
constexpr int kNameColumn = 0;
constexpr int kStatusColumn = 2;
constexpr int kAdherenceColumn = 3;

// Plain text, so a client name containing markup is shown literally; a null role leaves the
// kitText styling property unset.
QLabel* text(const char* role, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The load's failure stays in the store; the screen shows it from there.
QCoro::Task<void> loadQuietly(ClientStore* clients, InvitationStore* invitations, QString trainerId) {
  try {
    co_await clients->loadClients(trainerId);
  } catch (const std::exception&) {
  }
  // A separate try block, so pending invitations are still loaded when the client load has failed.
  try {
    co_await invitations->loadPendingInvitations(trainerId);
  } catch (const std::exception&) {
  }
}

QString initialOf(const ClientRelation& relation) {
  const QString name = relation.profile && relation.profile->fullName ? relation.profile->fullName->trimmed() : QString();
  if (!name.isEmpty()) return name.left(1).toUpper();
  const QString email = relation.profile ? relation.profile->email.trimmed() : QString();
  return email.isEmpty() ? QStringLiteral("?") : email.left(1).toUpper();
}

}  // namespace

ClientsScreen::ClientsScreen(ClientsScreenDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(deps), m_adherenceTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("clientsScreen"));
  // Single-shot with zero delay: the computation runs on the next event-loop turn, and since
  // scheduleAdherence restarts the timer, several store changes in one turn lead to one
  // computation.
  m_adherenceTimer->setSingleShot(true);
  m_adherenceTimer->setInterval(0);
  connect(m_adherenceTimer, &QTimer::timeout, this, &ClientsScreen::computeAdherence);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(kit::rem(1.25));

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(kit::rem(0.25));
  m_title = text("heading", "clientsTitleLabel", this);
  m_count = text("secondary", "clientsCountLabel", this);
  titles->addWidget(m_title);
  titles->addWidget(m_count);
  header->addLayout(titles, 1);
  m_addClient = new kit::Button({}, kit::Button::Variant::Primary, kit::Button::Size::Md, this);
  m_addClient->setObjectName(QStringLiteral("addClientButton"));
  m_addClient->setLeadingIcon(kit::Icons::icon(u"user-plus", QColor(Qt::white)));
  header->addWidget(m_addClient, 0, Qt::AlignTop);
  page->addLayout(header);

  // The trainer id is passed as a callback, so the panels read the current signed-in id whenever
  // they need it rather than the one at construction.
  m_panels = new InvitePanels(
      InvitePanelsDeps{m_deps.invitations, m_deps.inviteLinks, m_deps.clients, m_deps.connectivity, m_deps.clock,
                       m_deps.translator, [this] { return trainerId(); }},
      this);
  page->addWidget(m_panels);

  m_searchInput = new kit::Input({}, kit::Input::Type::Search, this);
  m_searchInput->setObjectName(QStringLiteral("clientSearchInput"));
  m_searchInput->lineEdit()->addAction(kit::Icons::icon(u"search", u"--color-text-secondary", kit::Theme::of(*this)),
                                       QLineEdit::LeadingPosition);
  page->addWidget(m_searchInput);

  auto* tabRow = new QHBoxLayout;
  tabRow->setSpacing(kit::rem(0.5));
  m_tabs = new QButtonGroup(this);
  m_tabs->setExclusive(true);
  // Each tab's button-group id is its StatusFilter cast to int; setFilter and renderTexts find the
  // buttons by that id.
  const std::pair<StatusFilter, const char*> tabs[] = {{StatusFilter::All, "allTabButton"},
                                                       {StatusFilter::Active, "activeTabButton"},
                                                       {StatusFilter::Pending, "pendingTabButton"},
                                                       {StatusFilter::Inactive, "inactiveTabButton"}};
  for (const auto& [filter, name] : tabs) {
    auto* tab = new kit::Button({}, kit::Button::Variant::Ghost, kit::Button::Size::Sm, this);
    tab->setObjectName(QString::fromLatin1(name));
    tab->setCheckable(true);
    tab->setChecked(filter == StatusFilter::All);
    m_tabs->addButton(tab, static_cast<int>(filter));
    tabRow->addWidget(tab);
  }
  tabRow->addStretch(1);
  page->addLayout(tabRow);

  m_bodyStack = new QStackedWidget(this);
  m_table = new kit::DataTable(m_bodyStack);
  m_table->setObjectName(QStringLiteral("clientsTable"));
  m_empty = new kit::EmptyState({}, m_bodyStack);
  m_empty->setObjectName(QStringLiteral("clientsEmptyState"));
  m_bodyStack->addWidget(m_table);
  m_bodyStack->addWidget(m_empty);
  page->addWidget(m_bodyStack, 1);

  // Built once here and reused; openInviteDialog only opens it again.
  m_dialog = new InviteDialog(InviteDialogDeps{m_deps.invitations, m_deps.inviteLinks, m_deps.connectivity,
                                               m_deps.clock, m_deps.translator, [this] { return trainerId(); }},
                              this);

  setupTable();
  connect(m_addClient, &QPushButton::clicked, this, &ClientsScreen::openInviteDialog);
  connect(m_searchInput->lineEdit(), &QLineEdit::textChanged, this, &ClientsScreen::setSearch);
  connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { setFilter(static_cast<StatusFilter>(id)); });
  connect(m_table, &kit::DataTable::rowActivated, this, [this](const QString& clientId, const QVariant&) {
    // Percent-encoding keeps an id containing '/' or other reserved characters as a single path
    // segment of the route.
    Q_EMIT navigate(QStringLiteral("/clients/") + QString::fromLatin1(QUrl::toPercentEncoding(clientId)));
  });
  // The action depends on m_body as set by the last renderBody, because the one empty-state widget
  // serves all three empty bodies.
  connect(m_empty, &kit::EmptyState::actionTriggered, this, [this] {
    switch (m_body) {
      case ClientsBody::LoadFailed:
        retry();
        break;
      case ClientsBody::NoClients:
        openInviteDialog();
        break;
      case ClientsBody::NoResults:
        m_searchInput->lineEdit()->clear();
        setFilter(StatusFilter::All);
        break;
      default:
        break;
    }
  });
  connect(&m_deps.clients, &ClientStore::changed, this, &ClientsScreen::storeChanged);
  // Each auth change asks for a load, but load ignores a change that leaves the trainer id
  // unchanged.
  connect(&m_deps.auth, &accounts::AuthStore::changed, this, &ClientsScreen::load);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    // The collation locale is set before re-rendering, so text sorting follows the new language's
    // rules.
    m_table->setCollationLocale(m_deps.translator.language());
    renderTexts();
    renderBody();
  });
  m_table->setCollationLocale(m_deps.translator.language());
  renderTexts();
  // Renders whatever the store already holds before the first load starts.
  storeChanged();
  load();
}

ClientsScreen::~ClientsScreen() = default;

QString ClientsScreen::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

QString ClientsScreen::trainerId() const {
  // Empty while no one is signed in; load and retry then do nothing.
  const auto& profile = m_deps.auth.state().profile;
  return profile ? profile->id : QString();
}

// Any status other than active or pending, including an unexpected one, is shown as inactive.
QString ClientsScreen::statusText(const QString& status) const {
  if (status == u"active") return tx("status.active");
  if (status == u"pending") return tx("status.pending");
  return tx("status.inactive");
}

void ClientsScreen::load() {
  const QString id = trainerId();
  // Only the first request for a trainer id starts a load; retry below skips this check, so it
  // reloads the same trainer.
  if (id.isEmpty() || id == m_loadedFor) return;
  m_loadedFor = id;
  util::startDetached(loadQuietly(&m_deps.clients, &m_deps.invitations, id), log::errors());
}

void ClientsScreen::retry() {
  const QString id = trainerId();
  if (id.isEmpty()) return;
  util::startDetached(loadQuietly(&m_deps.clients, &m_deps.invitations, id), log::errors());
}

void ClientsScreen::setSearch(const QString& text) {
  // Also called from outside the line edit; the text is written back only when it differs. The
  // textChanged emitted by that write re-enters this method, so the body is rendered once and the
  // outer call then returns at the check below.
  if (m_searchInput->lineEdit()->text() != text) m_searchInput->lineEdit()->setText(text);
  if (m_search == text) return;
  m_search = text;
  renderBody();
}

void ClientsScreen::setFilter(StatusFilter filter) {
  // Checking the tab here keeps the tab row in step when the filter is set in code, for example by
  // the clear action of the no-results state.
  if (auto* tab = m_tabs->button(static_cast<int>(filter))) tab->setChecked(true);
  if (m_filter == filter) return;
  m_filter = filter;
  renderBody();
}

void ClientsScreen::openInviteDialog() { m_dialog->open(); }

void ClientsScreen::storeChanged() {
  renderBody();
  scheduleAdherence();
}

void ClientsScreen::scheduleAdherence() {
  QStringList ids;
  for (const ClientRelation& relation : m_deps.clients.state().clients) ids.append(relation.clientId);
  // Skipped only when the ids are unchanged and a run is pending, results are present, or there
  // are no clients. With the same ids but an empty map, as after a failed computation, it computes
  // again.
  if (ids == m_adherenceIds && (m_adherenceTimer->isActive() || !m_adherence.isEmpty() || ids.isEmpty())) return;
  m_adherenceIds = ids;
  // A newer list overtakes a computation not yet run or still to be shown.
  ++m_adherenceGeneration;
  m_adherenceTimer->start();
}

void ClientsScreen::computeAdherence() {
  // Runs synchronously on the GUI thread, reading the database directly with the clock's current
  // time.
  const quint64 generation = m_adherenceGeneration;
  AdherenceMap map;
  try {
    map = computeAdherenceMap(m_deps.database.getDb(), m_adherenceIds, m_deps.clock.nowMs());
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to load client adherence:" << errorMessage(error);
    // On failure every client is left without figures; because the map is then empty, the next
    // scheduleAdherence for the same ids recomputes.
    map.clear();
  }
  // Results are published only if no newer schedule happened since this run began.
  if (generation != m_adherenceGeneration) return;
  m_adherence = std::move(map);
  // The rows are unchanged, so only a repaint is needed; the delegates and render lambdas read
  // m_adherence when they paint.
  m_table->view()->viewport()->update();
  // The adherence column sorts by the new figures.
  if (m_table->sortKey() == u"adherence") m_table->setRows(m_table->rows());
  Q_EMIT adherenceComputed();
}

// Table rows are QVariant indices into m_rows, and each lambda below resolves its row through
// m_rows.at. m_rows must therefore be rebuilt together with the table's rows, as renderBody does.
void ClientsScreen::setupTable() {
  QList<kit::DataTableColumn> columns;
  kit::DataTableColumn name;
  name.key = QStringLiteral("name");
  name.render = [this](const QVariant& row) {
    const ClientRelation& r = m_rows.at(row.toUInt());
    return r.profile && r.profile->fullName ? *r.profile->fullName : tx("settings.noName");
  };
  name.sortValue = [this](const QVariant& row) -> kit::SortValue {
    const ClientRelation& r = m_rows.at(row.toUInt());
    // A missing name sorts as empty text, while the email column below gives an empty SortValue
    // for a missing address.
    return r.profile && r.profile->fullName ? *r.profile->fullName : QString();
  };
  kit::DataTableColumn email;
  email.key = QStringLiteral("email");
  email.muted = true;
  email.render = [this](const QVariant& row) {
    const ClientRelation& r = m_rows.at(row.toUInt());
    return r.profile ? r.profile->email : QString();
  };
  email.sortValue = [this](const QVariant& row) -> kit::SortValue {
    const ClientRelation& r = m_rows.at(row.toUInt());
    if (!r.profile || r.profile->email.isEmpty()) return std::monostate{};
    return r.profile->email;
  };
  kit::DataTableColumn status;
  status.key = QStringLiteral("status");
  status.width = kit::rem(9);
  status.render = [this](const QVariant& row) { return statusText(m_rows.at(row.toUInt()).status); };
  status.sortValue = [this](const QVariant& row) -> kit::SortValue {
    // Sorts by the translated label, so the order of statuses follows the current language.
    return statusText(m_rows.at(row.toUInt()).status);
  };
  kit::DataTableColumn adherence;
  adherence.key = QStringLiteral("adherence");
  adherence.width = kit::rem(13);
  adherence.render = [this](const QVariant& row) {
    // Gives the text used for the adherence column; the delegate set below decides which kinds are
    // drawn as badges.
    const AdherenceCell cell = adherenceCell(m_rows.at(row.toUInt()), m_adherence);
    const QVariantMap count{{QStringLiteral("count"), cell.days}};
    switch (cell.kind) {
      case AdherenceCell::Kind::Dash:
        return QStringLiteral("—");
      case AdherenceCell::Kind::NoLogs:
        return tx("coachDesktop.clientStatus.noLogs");
      case AdherenceCell::Kind::Quiet:
        return tx("coachDesktop.clientStatus.quiet", count);
      case AdherenceCell::Kind::Today:
        return tx("coachDesktop.clientStatus.today");
      case AdherenceCell::Kind::Recent:
        return tx("coachDesktop.clientStatus.recent", count);
    }
    return QString();
  };
  adherence.sortValue = [this](const QVariant& row) -> kit::SortValue {
    const auto days = adherenceSortDays(m_rows.at(row.toUInt()), m_adherence);
    if (!days) return std::monostate{};
    // Sorting uses the day count as a number; a row without a figure gets an empty SortValue.
    return double(*days);
  };
  columns << name << email << status << adherence;
  m_table->setColumns(columns);
  m_table->setRowsClickable(true);
  // Each row's key is its clientId; the rowActivated handler in the constructor turns that key
  // into the detail route.
  m_table->setKeyExtractor([this](const QVariant& row) { return m_rows.at(row.toUInt()).clientId; });

  QTableView* view = m_table->view();
  // The name cell is drawn as an avatar with the client's initial next to the name, or the no-name
  // text when there is no full name.
  view->setItemDelegateForColumn(kNameColumn, new TableCellDelegate(
                                                  [this](const QVariant& row) {
                                                    const ClientRelation& r = m_rows.at(row.toUInt());
                                                    CellContent content;
                                                    content.kind = CellContent::Kind::Avatar;
                                                    content.initial = initialOf(r);
                                                    content.text = r.profile && r.profile->fullName
                                                                       ? *r.profile->fullName
                                                                       : tx("settings.noName");
                                                    return content;
                                                  },
                                                  view));
  view->setItemDelegateForColumn(kStatusColumn, new TableCellDelegate(
                                                    [this](const QVariant& row) {
                                                      const QString& s = m_rows.at(row.toUInt()).status;
                                                      CellContent content;
                                                      content.kind = CellContent::Kind::Badge;
                                                      content.text = statusText(s);
                                                      // Active is drawn as a success badge, pending as a
                                                      // warning, and everything else as neutral, matching
                                                      // statusText's fallback.
                                                      content.variant = s == u"active" ? kit::Badge::Variant::Success
                                                                        : s == u"pending"
                                                                            ? kit::Badge::Variant::Warning
                                                                            : kit::Badge::Variant::Neutral;
                                                      return content;
                                                    },
                                                    view));
  view->setItemDelegateForColumn(
      kAdherenceColumn, new TableCellDelegate(
                            [this](const QVariant& row) {
                              const AdherenceCell cell = adherenceCell(m_rows.at(row.toUInt()), m_adherence);
                              CellContent content;
                              const QVariantMap count{{QStringLiteral("count"), cell.days}};
                              // Only NoLogs and Quiet become badges here; Dash, Today and Recent
                              // return the content unchanged.
                              if (cell.kind == AdherenceCell::Kind::NoLogs) {
                                content.kind = CellContent::Kind::Badge;
                                content.text = tx("coachDesktop.clientStatus.noLogs");
                              } else if (cell.kind == AdherenceCell::Kind::Quiet) {
                                content.kind = CellContent::Kind::Badge;
                                content.variant = kit::Badge::Variant::Warning;
                                content.text = tx("coachDesktop.clientStatus.quiet", count);
                              }
                              return content;
                            },
                            view));
}

void ClientsScreen::renderTexts() {
  m_title->setText(tx("trainer.myClients"));
  m_addClient->setText(tx("trainer.addClient"));
  m_searchInput->lineEdit()->setPlaceholderText(tx("coachDesktop.clients.searchPlaceholder"));
  m_searchInput->lineEdit()->setAccessibleName(tx("coachDesktop.clients.searchPlaceholder"));
  m_tabs->button(static_cast<int>(StatusFilter::All))->setText(tx("common.all"));
  m_tabs->button(static_cast<int>(StatusFilter::Active))->setText(tx("status.active"));
  m_tabs->button(static_cast<int>(StatusFilter::Pending))->setText(tx("status.pending"));
  m_tabs->button(static_cast<int>(StatusFilter::Inactive))->setText(tx("status.inactive"));
  // The existing columns are edited in place, so their render and sort lambdas stay; only headers
  // and widths change.
  QList<kit::DataTableColumn> columns = m_table->columns();
  const char* headers[] = {"auth.fullName", "auth.email", "status.label", "coachDesktop.clientStatus.header"};
  // The bound of 4 matches the length of the headers array, even if more columns were ever
  // present.
  for (int i = 0; i < columns.size() && i < 4; ++i) columns[i].header = tx(headers[i]);
  // The badge columns are as wide as their longest text in this language, so no badge is cut.
  const QFont font = m_table->view()->font();
  // A three-digit count is used so that the measured plural texts are as wide as they get for
  // counts up to 999.
  const QVariantMap many{{QStringLiteral("count"), 999}};
  const auto widest = [&font](int least, const QStringList& badges) {
    int width = least;
    for (const QString& badge : badges) width = std::max(width, TableCellDelegate::badgeCellWidth(badge, font));
    return width;
  };
  // Guards against a column list shorter than four, since the adherence index is 3.
  if (columns.size() > kAdherenceColumn) {
    columns[kStatusColumn].width =
        widest(kit::rem(9), {tx("status.active"), tx("status.pending"), tx("status.inactive")});
    columns[kAdherenceColumn].width =
        widest(kit::rem(13), {tx("coachDesktop.clientStatus.noLogs"), tx("coachDesktop.clientStatus.quiet", many),
                              tx("coachDesktop.clientStatus.today"), tx("coachDesktop.clientStatus.recent", many)});
  }
  m_table->setColumns(columns);
}

void ClientsScreen::renderBody() {
  const ClientState& state = m_deps.clients.state();
  // The filtered result holds pointers into the store's vector, which a later load replaces; the
  // rows are copied into m_rows below so the table never reads the store directly.
  const auto shown = filterClients(state.clients, m_filter, m_search);
  const int total = static_cast<int>(state.clients.size());
  const int filtered = static_cast<int>(shown.size());
  m_count->setText(state.isLoadingClients
                       ? tx("common.loading")
                       : tx("count.clients", {{QStringLiteral("count"), clientsCount(total, filtered, m_filter, m_search)}}));
  // clientsBody picks one of loading, load failed, no clients, no results or table from the
  // loading flag, the error, and the total and filtered counts.
  m_body = clientsBody(state.isLoadingClients, state.error.has_value(), total, filtered);

  switch (m_body) {
    case ClientsBody::Loading:
      // Returns before m_rows is rebuilt, so the earlier rows stay valid while the table shows its
      // loading state.
      m_table->setLoading(true);
      m_bodyStack->setCurrentWidget(m_table);
      return;
    case ClientsBody::LoadFailed:
      m_empty->setIcon(kit::Icons::icon(u"triangle-alert", u"--color-warning", kit::Theme::of(*this)));
      m_empty->setTitle(tx("errors.loadClientsFailed"));
      m_empty->setDescription(tx("errors.generic"));
      m_empty->setAction(tx("common.tryAgain"));
      break;
    case ClientsBody::NoClients:
      m_empty->setIcon(kit::Icons::icon(u"users", u"--color-text-secondary", kit::Theme::of(*this)));
      m_empty->setTitle(tx("trainer.noClients"));
      m_empty->setDescription(tx("trainer.inviteClient"));
      m_empty->setAction(tx("trainer.addClient"));
      break;
    case ClientsBody::NoResults:
      m_empty->setIcon(kit::Icons::icon(u"search", u"--color-text-secondary", kit::Theme::of(*this)));
      m_empty->setTitle(tx("search.noResults"));
      m_empty->setDescription({});
      m_empty->setAction(tx("coachDesktop.filters.clear"));
      break;
    case ClientsBody::Table:
      break;
  }
  // Every non-table body shows the empty state configured above and turns off the table's loading
  // state.
  if (m_body != ClientsBody::Table) {
    m_table->setLoading(false);
    m_bodyStack->setCurrentWidget(m_empty);
    return;
  }
  m_rows.clear();
  m_rows.reserve(shown.size());
  QList<QVariant> rows;
  rows.reserve(filtered);
  for (const ClientRelation* relation : shown) {
    // The index is the position the relation is about to take in m_rows, so the first shown client
    // is 0 and the third is 2.
    rows.append(QVariant(static_cast<uint>(m_rows.size())));
    m_rows.push_back(*relation);
  }
  m_table->setLoading(false);
  m_table->setRows(rows);
  m_bodyStack->setCurrentWidget(m_table);
}

void ClientsScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The empty state's icons are built from theme colours, so a palette change rebuilds the body to
  // recolour them.
  if (event->type() == QEvent::PaletteChange) renderBody();
}

}  // namespace novaro::clients

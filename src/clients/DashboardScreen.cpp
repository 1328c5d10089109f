#include "clients/DashboardScreen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/NameCollator.h"
#include "clients/seen_hard_ratings.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/FlowLayout.h"
#include "kit/Icons.h"
#include "kit/Skeleton.h"
#include "kit/Theme.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/KeyValueStore.h"
#include "routines/RoutineStore.h"
#include "lib/routines/programming.h"

namespace novaro::clients {

namespace {

constexpr int kAvatarSize = 32;
constexpr int kIconSize = 18;
// More than a tall window shows; the rest follow in batches.
constexpr std::size_t kFirstRowBatch = 12;
constexpr std::size_t kLaterRowBatch = 24;

QCoro::Task<void> loadQuietly(QCoro::Task<void> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    // The store keeps the user text in its state; the screen shows what it holds.
    qWarning().noquote() << what << errorMessage(error);
  }
}

kit::Theme themeOf(const QWidget& widget) {
  const QColor window = widget.palette().color(QPalette::Window);
  return kit::Theme(window == QColor::fromString(kit::Theme::dark().tokens().background));
}

QString dashboardStyleSheet(const kit::Theme& theme) {
  const auto& t = theme.tokens();
  const QString tint = kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), 0.14).name();
  const QString px = QStringLiteral("px");
  QString s;
  s += u"QLabel#dashboardAvatar { background: " % tint % u"; color: " % t.primaryText %
       u"; border-radius: " % QString::number(kAvatarSize / 2) % px % u"; font-weight: 700; font-size: 14px; }\n";
  s += u"QLabel#figureIcon { background: " % tint % u"; border-radius: 8px; }\n";
  s += u"QLabel#figureValue { color: " % t.text % u"; font-size: 24px; font-weight: 700; }\n";
  s += u"QLabel#rowName { color: " % t.text % u"; font-size: 14px; font-weight: 600; }\n";
  s += u"QFrame#attentionRow { border: none; border-top: 1px solid " % t.border % u"; }\n";
  s += u"QFrame#attentionRow[first=\"true\"] { border-top: none; }\n";
  s += u"QPushButton#dashboardListRow { background: transparent; border: none; border-top: 1px solid " % t.border %
       u"; border-radius: 0px; text-align: left; }\n";
  s += u"QPushButton#dashboardListRow[first=\"true\"] { border-top: none; }\n";
  s += u"QPushButton#dashboardListRow:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton#dashboardListRow:focus { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton#viewAllLink { background: transparent; border: none; color: " % t.primaryText %
       u"; font-size: 13px; padding: 2px 4px; }\n";
  s += u"QPushButton#viewAllLink:hover { text-decoration: underline; }\n";
  return s;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* child = item->layout()) {
      clearLayout(child);
    }
    delete item;
  }
}

QLabel* avatar(const QString& name, QWidget* parent) {
  auto* label = new QLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), parent);
  label->setObjectName(QStringLiteral("dashboardAvatar"));
  label->setFixedSize(kAvatarSize, kAvatarSize);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setAccessibleName(QString());
  return label;
}

QLabel* text(const QString& value, const char* role, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  if (name) label->setObjectName(QString::fromLatin1(name));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A whole line that opens something: one focusable button holding the line's parts.
QPushButton* listRow(bool first, QWidget* parent) {
  auto* row = new QPushButton(parent);
  row->setObjectName(QStringLiteral("dashboardListRow"));
  row->setProperty("first", first ? QStringLiteral("true") : QStringLiteral("false"));
  row->setCursor(Qt::PointingHandCursor);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(kit::rem(1.125), kit::rem(0.625), kit::rem(1.125), kit::rem(0.625));
  layout->setSpacing(kit::rem(0.75));
  return row;
}

QPushButton* viewAllLink(QWidget* parent) {
  auto* link = new QPushButton(parent);
  link->setObjectName(QStringLiteral("viewAllLink"));
  link->setCursor(Qt::PointingHandCursor);
  link->setFlat(true);
  return link;
}

QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

}  // namespace

DashboardScreen::DashboardScreen(DashboardDeps deps, QWidget* parent)
    : QWidget(parent),
      m_deps(deps),
      m_storesTimer(new QTimer(this)),
      m_attentionTimer(new QTimer(this)),
      m_moreRowsTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("dashboardScreen"));
  // A load reports its start and its end, and the two stores load together: one render
  // for all of it.
  m_storesTimer->setSingleShot(true);
  m_storesTimer->setInterval(0);
  connect(m_storesTimer, &QTimer::timeout, this, &DashboardScreen::storesChanged);
  m_attentionTimer->setSingleShot(true);
  m_attentionTimer->setInterval(0);
  connect(m_attentionTimer, &QTimer::timeout, this, &DashboardScreen::computeAttentionNow);
  m_moreRowsTimer->setSingleShot(true);
  m_moreRowsTimer->setInterval(0);
  connect(m_moreRowsTimer, &QTimer::timeout, this, [this] { appendAttentionRows(kLaterRowBatch); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(kit::rem(1.25));

  auto* greeting = new QVBoxLayout;
  greeting->setSpacing(kit::rem(0.25));
  m_heading = text({}, "heading", this, "dashboardHeading");
  m_heading->setAccessibleName(QString());
  m_subtitle = text({}, "secondary", this, "dashboardSubtitle");
  greeting->addWidget(m_heading);
  greeting->addWidget(m_subtitle);
  page->addLayout(greeting);

  m_attentionCard = new kit::Card(this);
  m_attentionCard->setObjectName(QStringLiteral("needsAttentionCard"));
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(kit::rem(0.5));
  m_attentionIcon = new QLabel(header);
  m_attentionIcon->setFixedSize(kIconSize, kIconSize);
  m_attentionTitle = text({}, "title", header, "attentionTitle");
  headerRow->addWidget(m_attentionIcon);
  headerRow->addWidget(m_attentionTitle, 1);
  m_attentionCard->setHeader(header);
  m_attentionBody = new QWidget;
  m_attentionBody->setObjectName(QStringLiteral("attentionBody"));
  m_attentionLayout = new QVBoxLayout(m_attentionBody);
  m_attentionLayout->setContentsMargins(0, 0, 0, 0);
  m_attentionLayout->setSpacing(0);
  m_attentionCard->addContent(m_attentionBody);
  page->addWidget(m_attentionCard);

  m_figures = new QWidget(this);
  m_figures->setObjectName(QStringLiteral("overviewFigures"));
  m_figuresLayout = new QHBoxLayout(m_figures);
  m_figuresLayout->setContentsMargins(0, 0, 0, 0);
  m_figuresLayout->setSpacing(kit::rem(1));
  page->addWidget(m_figures);

  auto* previews = new QHBoxLayout;
  previews->setSpacing(kit::rem(1));
  const auto previewCard = [this](const char* name, QLabel*& title, QWidget*& link, QWidget*& body) {
    auto* card = new kit::Card(this);
    card->setObjectName(QString::fromLatin1(name));
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    title = text({}, "title", top, "cardTitleLabel");
    auto* viewAll = viewAllLink(top);
    link = viewAll;
    row->addWidget(title, 1);
    row->addWidget(viewAll);
    card->setHeader(top);
    body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    card->addContent(body);
    // The rows run from edge to edge of the card, so the body gives up its padding.
    if (auto* section = card->findChild<QFrame*>(QStringLiteral("cardBodyFrame"))) {
      section->layout()->setContentsMargins(0, 0, 0, 0);
    }
    return card;
  };
  m_clientsCard = previewCard("myClientsCard", m_clientsTitle, m_clientsViewAll, m_clientsBody);
  m_routinesCard = previewCard("latestRoutinesCard", m_routinesTitle, m_routinesViewAll, m_routinesBody);
  connect(static_cast<QPushButton*>(m_clientsViewAll), &QPushButton::clicked, this,
          [this] { Q_EMIT navigate(QStringLiteral("/clients")); });
  connect(static_cast<QPushButton*>(m_routinesViewAll), &QPushButton::clicked, this,
          [this] { Q_EMIT navigate(QStringLiteral("/routines")); });
  previews->addWidget(m_clientsCard, 1, Qt::AlignTop);
  previews->addWidget(m_routinesCard, 1, Qt::AlignTop);
  page->addLayout(previews);
  page->addStretch(1);

  connect(&m_deps.auth, &accounts::AuthStore::changed, this, [this] {
    renderGreeting();
    loadStores();
  });
  connect(&m_deps.clients, &ClientStore::changed, m_storesTimer, qOverload<>(&QTimer::start));
  connect(&m_deps.routines, &routines::RoutineStore::changed, m_storesTimer, qOverload<>(&QTimer::start));
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    // The collation of names follows the language.
    m_attentionBasis.clear();
    render();
    storesChanged();
  });

  if (const sync::SyncStatusStore* status = m_deps.syncStatus) {
    m_lastSyncSeen = status->state().lastSyncAt;
    connect(status, &sync::SyncStatusStore::changed, this, [this, status] {
      if (status->state().lastSyncAt == m_lastSyncSeen) return;
      m_lastSyncSeen = status->state().lastSyncAt;
      // Read the stores again; logs may have changed even where relations and routines did not.
      m_loadedFor.clear();
      m_attentionBasis.clear();
      loadStores();
    });
  }

  applyScheme();
  renderTexts();
  loadStores();  // reads the local mirror at once
  storesChanged();
}

DashboardScreen::~DashboardScreen() = default;

QString DashboardScreen::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

void DashboardScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !m_applyingScheme) {
    applyScheme();
    render();
  }
}

void DashboardScreen::applyScheme() {
  m_applyingScheme = true;
  setStyleSheet(dashboardStyleSheet(themeOf(*this)));
  m_applyingScheme = false;
}

void DashboardScreen::loadStores() {
  const auto& profile = m_deps.auth.state().profile;
  const QString id = profile ? profile->id : QString();
  if (id.isEmpty() || id == m_loadedFor) return;
  m_loadedFor = id;
  // Another trainer has other seen ratings: compute afresh.
  m_attentionBasis.clear();
  QCoro::connect(loadQuietly(m_deps.clients.loadClients(id), "Loading clients for the dashboard failed:"), this,
                 [] {});
  QCoro::connect(loadQuietly(m_deps.routines.loadRoutines(id), "Loading routines for the dashboard failed:"), this,
                 [] {});
}

bool DashboardScreen::storesLoading() const {
  return m_deps.clients.state().isLoadingClients || m_deps.routines.state().isLoadingRoutines;
}

std::vector<DashboardRelation> DashboardScreen::relations() const {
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

std::vector<routines::Routine> DashboardScreen::routineList() const {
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

void DashboardScreen::storesChanged() {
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
  renderAttention();
  renderFigures();
  renderLatest();
}

void DashboardScreen::scheduleAttention() {
  // When asked, not before the screen is first painted: the window comes up with the card's
  // placeholder lines and the list follows, instead of the window waiting for the list.
  m_attentionWanted = true;
  if (m_deps.attentionAfterFirstPaint && !m_painted) return;
  // A newer request restarts the timer, so an overtaken computation never runs.
  m_attentionTimer->start();
}

bool DashboardScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint && !m_painted) {
    m_painted = true;
    if (m_attentionWanted) m_attentionTimer->start();
  }
  return handled;
}

void DashboardScreen::retryAttention() {
  m_attention = AttentionResult{};
  renderAttention();
  scheduleAttention();
}

void DashboardScreen::computeAttentionNow() {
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
  renderAttention();
}

void DashboardScreen::render() {
  renderTexts();
  renderAttention();
  renderFigures();
  renderLatest();
}

void DashboardScreen::renderTexts() {
  renderGreeting();
  m_attentionTitle->setText(tx("coachDesktop.dashboard.needsAttention"));
  m_attentionCard->setAccessibleName(m_attentionTitle->text());
  m_clientsTitle->setText(tx("trainer.myClients"));
  m_routinesTitle->setText(tx("trainer.routines"));
  static_cast<QPushButton*>(m_clientsViewAll)->setText(tx("trainer.viewAll"));
  static_cast<QPushButton*>(m_routinesViewAll)->setText(tx("trainer.viewAll"));
  m_clientsViewAll->setAccessibleName(tx("trainer.viewAll") % u": " % tx("trainer.myClients"));
  m_routinesViewAll->setAccessibleName(tx("trainer.viewAll") % u": " % tx("trainer.routines"));
  const kit::Theme theme = themeOf(*this);
  m_attentionIcon->setPixmap(kit::Icons::pixmap(u"triangle-alert", QColor::fromString(theme.tokens().warning),
                                                QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

void DashboardScreen::renderGreeting() {
  const auto& profile = m_deps.auth.state().profile;
  const QString name =
      profile && profile->fullName && !profile->fullName->isEmpty() ? *profile->fullName : QStringLiteral("Trainer");
  m_heading->setText(tx("auth.welcome") % u", " % name);
  m_subtitle->setText(tx("navigation.dashboard"));
}

void DashboardScreen::renderAttention() {
  m_moreRowsTimer->stop();
  m_rowsBuilt = 0;
  clearLayout(m_attentionLayout);
  const kit::Theme theme = themeOf(*this);
  if (storesLoading() || m_attention.kind == AttentionResult::Kind::Loading) {
    auto* placeholder = new kit::Skeleton(kit::Skeleton::Variant::Text, 3, m_attentionBody);
    placeholder->setObjectName(QStringLiteral("attentionPlaceholder"));
    m_attentionLayout->addWidget(placeholder);
  } else if (m_attention.kind == AttentionResult::Kind::Error) {
    auto* row = new QWidget(m_attentionBody);
    row->setObjectName(QStringLiteral("attentionError"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* message = text(tx("coachDesktop.dashboard.loadFailed"), "body", row, "attentionErrorText");
    message->setWordWrap(true);
    auto* retry = new kit::Button(tx("common.tryAgain"), kit::Button::Variant::Outline, kit::Button::Size::Sm, row);
    retry->setObjectName(QStringLiteral("attentionRetryButton"));
    connect(retry, &QPushButton::clicked, this, &DashboardScreen::retryAttention);
    line->addWidget(message, 1);
    line->addWidget(retry);
    m_attentionLayout->addWidget(row);
  } else if (m_attention.kind == AttentionResult::Kind::AllGood) {
    auto* row = new QWidget(m_attentionBody);
    row->setObjectName(QStringLiteral("attentionAllGood"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kit::rem(0.5));
    auto* icon = new QLabel(row);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setPixmap(kit::Icons::pixmap(u"circle-check", QColor::fromString(theme.tokens().success),
                                       QSize(kIconSize, kIconSize), devicePixelRatioF()));
    line->addWidget(icon);
    line->addWidget(text(tx("coachDesktop.dashboard.allGood"), "body", row, "attentionAllGoodText"), 1);
    m_attentionLayout->addWidget(row);
  } else {
    appendAttentionRows(kFirstRowBatch);
    return;  // announced with the last line
  }
  Q_EMIT attentionRendered();
}

void DashboardScreen::appendAttentionRows(std::size_t count) {
  const std::size_t end = std::min(m_attention.rows.size(), m_rowsBuilt + count);
  for (; m_rowsBuilt < end; ++m_rowsBuilt) {
    QWidget* line = attentionRow(m_attention.rows[m_rowsBuilt]);
    line->setProperty("first", m_rowsBuilt == 0 ? QStringLiteral("true") : QStringLiteral("false"));
    m_attentionLayout->addWidget(line);
  }
  if (m_rowsBuilt < m_attention.rows.size()) {
    m_moreRowsTimer->start();
  } else {
    Q_EMIT attentionRendered();
  }
}

QWidget* DashboardScreen::attentionRow(const AttentionRow& row) {
  auto* line = new QFrame(m_attentionBody);
  line->setObjectName(QStringLiteral("attentionRow"));
  line->setProperty("clientId", row.clientId);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, kit::rem(0.5), 0, kit::rem(0.5));
  layout->setSpacing(kit::rem(0.75));
  layout->addWidget(avatar(row.name, line));
  // The name and its badges wrap onto more lines in long translations.
  auto* words = new QWidget(line);
  auto* flow = new kit::FlowLayout(words, kit::rem(0.75), kit::rem(0.375));
  flow->addWidget(text(row.name, nullptr, words, "rowName"));
  for (const AttentionReason& reason : row.reasons) {
    QString label;
    auto variant = kit::Badge::Variant::Warning;
    switch (reason.kind) {
      case AttentionReason::Kind::NoRoutine: label = tx("coachDesktop.dashboard.reason.noRoutine"); break;
      case AttentionReason::Kind::NeverLogged: label = tx("coachDesktop.dashboard.reason.neverLogged"); break;
      case AttentionReason::Kind::Quiet:
        label = tx("coachDesktop.dashboard.reason.quiet", {{QStringLiteral("count"), reason.value}});
        break;
      case AttentionReason::Kind::Hard:
        label = tx("coachDesktop.dashboard.reason.hard", {{QStringLiteral("count"), reason.value}});
        variant = kit::Badge::Variant::Danger;
        break;
    }
    auto* badge = new kit::Badge(label, variant, words);
    badge->setProperty("reason", reason.name());
    flow->addWidget(badge);
  }
  layout->addWidget(words, 1);
  const QString id = row.clientId;
  const bool noRoutine = std::any_of(row.reasons.begin(), row.reasons.end(), [](const AttentionReason& reason) {
    return reason.kind == AttentionReason::Kind::NoRoutine;
  });
  if (noRoutine) {
    auto* create = new kit::Button(tx("coachDesktop.dashboard.createRoutine"), kit::Button::Variant::Primary,
                                   kit::Button::Size::Sm, line);
    create->setObjectName(QStringLiteral("createRoutineButton"));
    connect(create, &QPushButton::clicked, this,
            [this, id] { Q_EMIT navigate(u"/routines/new?clientId=" % encoded(id)); });
    layout->addWidget(create);
  }
  auto* open = new kit::Button(tx("coachDesktop.dashboard.openClient"), kit::Button::Variant::Outline,
                               kit::Button::Size::Sm, line);
  open->setObjectName(QStringLiteral("openClientButton"));
  open->setAccessibleName(tx("coachDesktop.dashboard.openClient") % u' ' % row.name);
  connect(open, &QPushButton::clicked, this, [this, id] { Q_EMIT navigate(u"/clients/" % encoded(id)); });
  layout->addWidget(open);
  return line;
}

void DashboardScreen::renderFigures() {
  clearLayout(m_figuresLayout);
  m_figures->setVisible(!storesLoading());
  if (storesLoading()) return;
  const OverviewFigures figures = overviewFigures(relations(), routineList());
  const kit::Theme theme = themeOf(*this);
  const QColor ink = QColor::fromString(theme.tokens().primaryText);
  struct Tile {
    const char* name;
    const char* label;
    int value;
    const char16_t* icon;
    const char* path;
  };
  const Tile tiles[] = {
      {"clientsFigure", "trainer.clients", figures.clients, u"users", "/clients"},
      {"routinesFigure", "trainer.routines", figures.routines, u"dumbbell", "/routines"},
      {"activeRoutinesFigure", "trainer.activeRoutines", figures.activeRoutines, u"check", "/routines"},
  };
  for (const Tile& tile : tiles) {
    auto* card = new kit::Card(m_figures);
    card->setObjectName(QString::fromLatin1(tile.name));
    card->setClickable(true);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem(0.875));
    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("figureIcon"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(kit::Icons::pixmap(QStringView(tile.icon), ink, QSize(kIconSize, kIconSize), devicePixelRatioF()));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    auto* label = text(tx(tile.label), "secondary", content, "figureLabel");
    auto* value = text(QString::number(tile.value), nullptr, content, "figureValue");
    words->addWidget(label);
    words->addWidget(value);
    row->addWidget(icon);
    row->addLayout(words, 1);
    card->addContent(content);
    card->setAccessibleName(label->text() % u": " % value->text());
    const QString path = QString::fromLatin1(tile.path);
    connect(card, &kit::Card::clicked, this, [this, path] { Q_EMIT navigate(path); });
    m_figuresLayout->addWidget(card, 1);
  }
}

void DashboardScreen::renderLatest() {
  QLayout* clients = m_clientsBody->layout();
  QLayout* routines = m_routinesBody->layout();
  clearLayout(clients);
  clearLayout(routines);
  const auto placeholder = [](QWidget* parent, const char* name) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(kit::rem(1.125), kit::rem(1), kit::rem(1.125), kit::rem(1));
    layout->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Text, 3, holder));
    return holder;
  };
  const auto empty = [](const QString& message, QWidget* parent, const char* name) {
    auto* label = text(message, "secondary", parent, name);
    label->setContentsMargins(kit::rem(1.125), kit::rem(1), kit::rem(1.125), kit::rem(1));
    label->setWordWrap(true);
    return label;
  };

  if (m_deps.clients.state().isLoadingClients) {
    clients->addWidget(placeholder(m_clientsBody, "clientsPlaceholder"));
  } else {
    const auto latest = latestClients(relations());
    if (latest.empty()) clients->addWidget(empty(tx("trainer.noClients"), m_clientsBody, "noClientsText"));
    bool first = true;
    for (const DashboardRelation& relation : latest) {
      auto* row = listRow(first, m_clientsBody);
      first = false;
      const QString name = displayName(relation);
      row->setProperty("clientId", relation.clientId);
      row->setAccessibleName(name);
      auto* layout = static_cast<QHBoxLayout*>(row->layout());
      layout->addWidget(avatar(name, row));
      auto* words = new QVBoxLayout;
      words->setSpacing(0);
      words->addWidget(text(name, nullptr, row, "rowName"));
      const QString email = relation.email.value_or(QString());
      if (!email.isEmpty()) words->addWidget(text(email, "muted", row, "rowEmail"));
      layout->addLayout(words, 1);
      row->setMinimumHeight(layout->sizeHint().height());
      const QString id = relation.clientId;
      connect(row, &QPushButton::clicked, this, [this, id] { Q_EMIT navigate(u"/clients/" % encoded(id)); });
      clients->addWidget(row);
    }
  }

  if (m_deps.routines.state().isLoadingRoutines) {
    routines->addWidget(placeholder(m_routinesBody, "routinesPlaceholder"));
  } else {
    const auto latest = latestRoutines(routineList());
    if (latest.empty()) routines->addWidget(empty(tx("trainer.noRoutines"), m_routinesBody, "noRoutinesText"));
    bool first = true;
    for (const routines::Routine& routine : latest) {
      auto* row = listRow(first, m_routinesBody);
      first = false;
      const QString name = routines::routineDisplayName(routine.name);
      const QString status = routine.isActive ? tx("status.active") : tx("status.inactive");
      row->setProperty("routineId", routine.id);
      row->setAccessibleName(name % u", " % status);
      auto* layout = static_cast<QHBoxLayout*>(row->layout());
      layout->addWidget(text(name, nullptr, row, "rowName"), 1);
      auto* badge = new kit::Badge(status, routine.isActive ? kit::Badge::Variant::Success : kit::Badge::Variant::Neutral,
                                   row);
      badge->setAttribute(Qt::WA_TransparentForMouseEvents);
      layout->addWidget(badge);
      row->setMinimumHeight(layout->sizeHint().height());
      const QString id = routine.id;
      connect(row, &QPushButton::clicked, this, [this, id] { Q_EMIT navigate(u"/routines/" % encoded(id)); });
      routines->addWidget(row);
    }
  }
}

}  // namespace novaro::clients

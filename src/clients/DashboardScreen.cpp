/*
 * Builds the dashboard widget: a greeting, a "needs attention" card, three figure tiles and two
 * preview cards for the latest clients and routines, all filled from a DashboardModel the screen
 * owns. The model's signals trigger partial redraws: greetingChanged updates the heading,
 * storesChanged updates the figures and previews, and attentionChanged updates the attention card.
 * A language change redraws everything. Each render function empties its layout and rebuilds its
 * widgets from the model's current state, so it can run any number of times. Clicks become
 * navigate signals carrying percent-encoded ids, and the first paint event is passed on to the
 * model.
 */
#include "clients/DashboardScreen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "clients/AttentionListModel.h"
#include "clients/ClientStore.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/Icons.h"
#include "kit/ItemRoles.h"
#include "kit/RowDelegate.h"
#include "kit/RowListView.h"
#include "kit/Skeleton.h"
#include "kit/Theme.h"
#include "lib/routines/programming.h"
#include "routines/RoutineStore.h"

namespace novaro::clients {

namespace {

// Side length in pixels of the letter avatar in each client row.
constexpr int kAvatarSize = 32;
// Pixel size of the header icon, the tile icons and the all-good icon.
constexpr int kIconSize = 18;
// About ten lines; a longer list scrolls inside the card.
constexpr int kAttentionListHeight = 480;

// Items are taken from index 0 until the layout is empty, and nested layouts are emptied first.
// Widgets are hidden at once but deleted later. This matters because the retry button clears its
// own layout from inside its clicked signal, and deleting it there would destroy an object still
// in use.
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
  // The avatar shows the first character of the name in upper case, for example "alex" gives "A".
  // An empty name shows "?".
  auto* label = new QLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), parent);
  label->setObjectName(QStringLiteral("dashboardAvatar"));
  label->setFixedSize(kAvatarSize, kAvatarSize);
  label->setAlignment(Qt::AlignCenter);
  // Clicks pass through to the row button underneath, which owns the click.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The row button carries the name for assistive tools, so the avatar letter gets no accessible
  // name of its own.
  label->setAccessibleName(QString());
  return label;
}

QLabel* text(const QString& value, const char* role, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(value, parent);
  // Plain text, so a name or email containing markup is shown as typed.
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
  // Only the first row of each preview card gets "true".
  row->setProperty("first", first ? QStringLiteral("true") : QStringLiteral("false"));
  row->setCursor(Qt::PointingHandCursor);
  // Rows widen with the card; their height comes from setMinimumHeight in renderLatest.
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

// Every byte outside the unreserved URL set is encoded, so an id cannot change the route. For
// example "a/b?c" becomes "a%2Fb%3Fc". The output is plain ASCII, so fromLatin1 keeps it intact.
QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

}  // namespace

DashboardScreen::DashboardScreen(DashboardDeps deps, QWidget* parent)
    : QWidget(parent), m_translator(deps.translator), m_model(new DashboardModel(deps, this)) {
  // Widgets are added top to bottom in display order, and the model is parented to the screen.
  setObjectName(QStringLiteral("dashboardScreen"));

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
  auto* bodyLayout = new QVBoxLayout(m_attentionBody);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  // This layout holds only the changing placeholder, error or all-good row. The list view below it
  // is created once and only shown or hidden.
  m_attentionLayout = new QVBoxLayout;
  m_attentionLayout->setContentsMargins(0, 0, 0, 0);
  m_attentionLayout->setSpacing(0);
  bodyLayout->addLayout(m_attentionLayout);
  m_attentionList = new kit::RowListView(m_attentionBody);
  m_attentionList->setObjectName(QStringLiteral("attentionListView"));
  m_attentionList->setItemDelegate(new kit::ActionRowDelegate(m_attentionList));
  // The list's rows come from the model, which fills them in its attention computation.
  m_attentionList->setModel(&m_model->attentionList());
  m_attentionList->setMaximumContentHeight(kAttentionListHeight);
  // The list stays hidden until renderAttention sees a List result that is not loading.
  m_attentionList->hide();
  connect(m_attentionList, &kit::RowListView::actionTriggered, this,
          [this](const QModelIndex& index, const QString& action) {
            // The id comes from the row's IdRole and is encoded before it goes into the path.
            // Actions other than the two known ones do nothing.
            const QString id = encoded(index.data(kit::IdRole).toString());
            if (action == AttentionListModel::kCreateRoutine) Q_EMIT navigate(u"/routines/new?clientId=" % id);
            if (action == AttentionListModel::kOpenClient) Q_EMIT navigate(u"/clients/" % id);
          });
  bodyLayout->addWidget(m_attentionList);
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
  // The title, the "view all" link and the body are handed back through the reference parameters,
  // which the two calls below bind to members.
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
      // When the card has no child frame with this name, the body keeps its padding.
      section->layout()->setContentsMargins(0, 0, 0, 0);
    }
    return card;
  };
  m_clientsCard = previewCard("myClientsCard", m_clientsTitle, m_clientsViewAll, m_clientsBody);
  m_routinesCard = previewCard("latestRoutinesCard", m_routinesTitle, m_routinesViewAll, m_routinesBody);
  // The link members are declared as QWidget*, but viewAllLink created them as buttons, so the
  // cast holds.
  connect(static_cast<QPushButton*>(m_clientsViewAll), &QPushButton::clicked, this,
          [this] { Q_EMIT navigate(QStringLiteral("/clients")); });
  connect(static_cast<QPushButton*>(m_routinesViewAll), &QPushButton::clicked, this,
          [this] { Q_EMIT navigate(QStringLiteral("/routines")); });
  // Top alignment keeps a short preview card from stretching to the height of its neighbour.
  previews->addWidget(m_clientsCard, 1, Qt::AlignTop);
  previews->addWidget(m_routinesCard, 1, Qt::AlignTop);
  page->addLayout(previews);
  page->addStretch(1);

  connect(m_model, &DashboardModel::greetingChanged, this, &DashboardScreen::renderGreeting);
  connect(m_model, &DashboardModel::storesChanged, this, [this] {
    renderFigures();
    renderLatest();
  });
  connect(m_model, &DashboardModel::attentionChanged, this, &DashboardScreen::renderAttention);
  // Every visible text comes from tx, so a language change redraws the whole screen.
  connect(&m_translator, &i18n::Translator::languageChanged, this, &DashboardScreen::render);

  applyScheme();
  render();
}

DashboardScreen::~DashboardScreen() = default;

const AttentionResult& DashboardScreen::attention() const { return m_model->attention(); }

void DashboardScreen::retryAttention() { m_model->retryAttention(); }

QString DashboardScreen::tx(const char* key, const QVariantMap& values) const {
  return m_translator.t(QString::fromLatin1(key), values);
}

bool DashboardScreen::event(QEvent* event) {
  // The base class paints first and the model hears of it afterwards. The model acts only on the
  // first call of painted().
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint) m_model->painted();
  return handled;
}

void DashboardScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // m_applyingScheme stops a palette change raised while the scheme is being applied from starting
  // another round.
  if (event->type() == QEvent::PaletteChange && !m_applyingScheme && m_attentionList) {
    applyScheme();
    render();
  }
}

void DashboardScreen::applyScheme() {
  m_applyingScheme = true;
  // The icons are drawn in the scheme's colours; the rest follows the application style.
  if (m_attentionList) m_attentionList->viewport()->update();
  m_applyingScheme = false;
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
  m_attentionList->setAccessibleName(m_attentionTitle->text());
  m_clientsTitle->setText(tx("trainer.myClients"));
  m_routinesTitle->setText(tx("trainer.routines"));
  static_cast<QPushButton*>(m_clientsViewAll)->setText(tx("trainer.viewAll"));
  static_cast<QPushButton*>(m_routinesViewAll)->setText(tx("trainer.viewAll"));
  m_clientsViewAll->setAccessibleName(tx("trainer.viewAll") % u": " % tx("trainer.myClients"));
  m_routinesViewAll->setAccessibleName(tx("trainer.viewAll") % u": " % tx("trainer.routines"));
  const kit::Theme theme = kit::Theme::of(*this);
  // The pixmap uses the widget's device pixel ratio so the icon stays sharp on high-density
  // screens.
  m_attentionIcon->setPixmap(kit::Icons::pixmap(u"triangle-alert", QColor::fromString(theme.tokens().warning),
                                                QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

void DashboardScreen::renderGreeting() {
  // The model supplies "Trainer" when the profile has no name.
  m_heading->setText(tx("auth.welcome") % u", " % m_model->trainerName());
  m_subtitle->setText(tx("navigation.dashboard"));
}

void DashboardScreen::renderAttention() {
  clearLayout(m_attentionLayout);
  const AttentionResult& attention = m_model->attention();
  const kit::Theme theme = kit::Theme::of(*this);
  // Loading wins over any earlier result, so a stale list is hidden while the stores reload. Only
  // a List result that is not loading shows the list view; every other state draws one row in
  // m_attentionLayout.
  const bool list = !m_model->attentionLoading() && attention.kind == AttentionResult::Kind::List;
  m_attentionList->setVisible(list);
  if (m_model->attentionLoading()) {
    // While loading, the card shows three placeholder text lines.
    auto* placeholder = new kit::Skeleton(kit::Skeleton::Variant::Text, 3, m_attentionBody);
    placeholder->setObjectName(QStringLiteral("attentionPlaceholder"));
    m_attentionLayout->addWidget(placeholder);
  } else if (attention.kind == AttentionResult::Kind::Error) {
    auto* row = new QWidget(m_attentionBody);
    row->setObjectName(QStringLiteral("attentionError"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* message = text(tx("coachDesktop.dashboard.loadFailed"), "body", row, "attentionErrorText");
    message->setWordWrap(true);
    auto* retry = new kit::Button(tx("common.tryAgain"), kit::Button::Variant::Outline, kit::Button::Size::Sm, row);
    retry->setObjectName(QStringLiteral("attentionRetryButton"));
    // Clicking clears the model's result and asks it to compute again. The row holding this button
    // is then cleared, which is why clearLayout defers deletion.
    connect(retry, &QPushButton::clicked, this, &DashboardScreen::retryAttention);
    line->addWidget(message, 1);
    line->addWidget(retry);
    m_attentionLayout->addWidget(row);
  } else if (attention.kind == AttentionResult::Kind::AllGood) {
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
  }
  // Emitted after every redraw, including the loading and error states.
  Q_EMIT attentionRendered();
}

void DashboardScreen::renderFigures() {
  clearLayout(m_figuresLayout);
  // The tiles are hidden, not drawn with zeros, while either store is loading.
  m_figures->setVisible(!m_model->storesLoading());
  if (m_model->storesLoading()) return;
  // The figures come either from the pre-paint summary or from the full store contents, depending
  // on the model's state.
  const OverviewFigures figures = m_model->figures();
  const kit::Theme theme = kit::Theme::of(*this);
  const QColor ink = QColor::fromString(theme.tokens().primaryText);
  struct Tile {
    const char* name;
    const char* label;
    int value;
    const char16_t* icon;
    const char* path;
  };
  // Both routine tiles lead to the same routines page.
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
    // The 40-pixel box centres the 18-pixel icon.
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
    // Read aloud as "label: value", for example "Clients: 12".
    card->setAccessibleName(label->text() % u": " % value->text());
    const QString path = QString::fromLatin1(tile.path);
    // Each tile captures its own copy of the path.
    connect(card, &kit::Card::clicked, this, [this, path] { Q_EMIT navigate(path); });
    m_figuresLayout->addWidget(card, 1);
  }
}

void DashboardScreen::renderLatest() {
  // These are the body layouts that previewCard created, reused on every redraw.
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

  // Each preview follows its own store's loading state, so one card can show rows while the other
  // still shows its placeholder.
  if (m_model->clientsLoading()) {
    clients->addWidget(placeholder(m_clientsBody, "clientsPlaceholder"));
  } else {
    const auto latest = m_model->latestClients();
    // With no clients only the message is added; the loop below then adds nothing.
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
      // The email line is added only when there is a non-empty email.
      if (!email.isEmpty()) words->addWidget(text(email, "muted", row, "rowEmail"));
      layout->addLayout(words, 1);
      // The button's own size hint does not count the layout inside it, so the layout's height is
      // used as the minimum.
      row->setMinimumHeight(layout->sizeHint().height());
      const QString id = relation.clientId;
      // The id is encoded when the row is clicked, not when it is built.
      connect(row, &QPushButton::clicked, this, [this, id] { Q_EMIT navigate(u"/clients/" % encoded(id)); });
      clients->addWidget(row);
    }
  }

  if (m_model->routinesLoading()) {
    routines->addWidget(placeholder(m_routinesBody, "routinesPlaceholder"));
  } else {
    const auto latest = m_model->latestRoutines();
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
      // Active routines get the success badge; all others get the neutral one.
      auto* badge = new kit::Badge(status, routine.isActive ? kit::Badge::Variant::Success : kit::Badge::Variant::Neutral,
                                   row);
      // Like the avatar, the badge lets clicks reach the row button.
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

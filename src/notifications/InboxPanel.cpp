/*
 * Builds the notification drawer: a wrapping filter bar (All/Unread tabs in an exclusive group,
 * the unread count, a "mark all read" button), a list view over InboxListModel, and a label shown
 * in place of the list when it has no entries. render() is the one place that copies
 * InboxStore::state() into these widgets; it runs when the drawer opens, when the store emits
 * changed, when the language changes and when the filter changes. While the drawer is open a timer
 * asks the model to refresh its relative times, and closing stops it. Activation and mark-all-read
 * start store coroutines detached, and their results come back through changed and render().
 */
#include "notifications/InboxPanel.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/FlowLayout.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"
#include "notifications/InboxEntryDelegate.h"
#include "notifications/InboxListModel.h"
#include "notifications/InboxStore.h"
#include "notifications/notification_renderer.h"

namespace novaro::notifications {

namespace {

// 30,000 ms, so the relative times are refreshed every 30 seconds while the drawer is open.
constexpr int kTickMs = 30'000;

}  // namespace

InboxPanel::InboxPanel(InboxStore& inbox, const i18n::Translator& translator, const Clock& clock, QWidget* anchor)
    : kit::SideDrawer(anchor),
      m_inbox(inbox),
      m_translator(translator),
      m_clock(clock),
      m_model(new InboxListModel(translator, clock, this)),
      m_tick(new QTimer(this)) {
  setObjectName(QStringLiteral("inboxPanel"));

  // The bar is kept in m_bar so that fitList() can subtract its height from the space left for the
  // list.
  auto* bar = m_bar = new QWidget;
  bar->setObjectName(QStringLiteral("inboxFilterBar"));
  // Wraps onto a second line where the translations are long, rather than clipping.
  auto* row = new kit::FlowLayout(bar, kit::rem(0.25), kit::rem(0.25));
  // Exclusive, so checking one tab unchecks the other, whether the user clicks it or setFilter()
  // checks it.
  m_tabs = new QButtonGroup(this);
  m_tabs->setExclusive(true);
  // Each tab captures its own Filter by value, so a click calls setFilter() with that tab's
  // filter.
  const auto tab = [bar, row, this](Filter filter) {
    auto* button = new QPushButton(bar);
    button->setObjectName(QStringLiteral("inboxTab"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
    m_tabs->addButton(button);
    row->addWidget(button);
    return button;
  };
  m_allTab = tab(Filter::All);
  m_allTab->setObjectName(QStringLiteral("inboxTabAll"));
  m_unreadTab = tab(Filter::Unread);
  m_unreadTab->setObjectName(QStringLiteral("inboxTabUnread"));
  for (auto* button : {m_allTab, m_unreadTab}) button->setProperty("inboxTab", true);
  // Matches the initial m_filter of Filter::All.
  m_allTab->setChecked(true);
  m_unreadCount = new QLabel(bar);
  m_unreadCount->setObjectName(QStringLiteral("inboxUnreadCount"));
  m_unreadCount->setProperty("kitText", QStringLiteral("muted"));
  m_unreadCount->setContentsMargins(kit::rem(0.5), 0, kit::rem(0.25), 0);
  row->addWidget(m_unreadCount);
  // Created with empty text; retranslate() fills it in, as it does for both tabs.
  m_markAll = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, bar);
  m_markAll->setObjectName(QStringLiteral("inboxMarkAllReadButton"));
  connect(m_markAll, &QPushButton::clicked, this, &InboxPanel::markAllRead);
  row->addWidget(m_markAll);
  addContent(bar);

  m_list = new kit::RowListView;
  m_list->setObjectName(QStringLiteral("inboxListView"));
  m_list->setItemDelegate(new InboxEntryDelegate(m_list));
  m_list->setModel(m_model);
  connect(m_list, &kit::RowListView::actionTriggered, this,
          [this](const QModelIndex& index) { activate(index.data(kit::IdRole).toString()); });
  addContent(m_list);
  m_empty = new QLabel;
  m_empty->setObjectName(QStringLiteral("inboxEmptyText"));
  m_empty->setWordWrap(true);
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setContentsMargins(0, kit::rem(2), 0, kit::rem(2));
  addContent(m_empty);
  // Entries wrap to the drawer's width; nothing scrolls sideways.
  body()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  m_tick->setInterval(kTickMs);
  connect(m_tick, &QTimer::timeout, m_model, &InboxListModel::refreshTimes);
  // Each opening rebuilds the lines from the current store state and refits the list before the
  // refresh timer starts.
  connect(this, &Overlay::opened, this, [this] {
    render();
    fitList();
    m_tick->start();
  });
  // While closed nothing refreshes the relative times; the next opening renders again.
  connect(this, &Overlay::closed, m_tick, &QTimer::stop);
  connect(&m_inbox, &InboxStore::changed, this, &InboxPanel::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &InboxPanel::retranslate);

  applyScheme();
  // retranslate() ends in render(), so the panel is filled when the constructor returns.
  retranslate();
}

InboxPanel::~InboxPanel() = default;

void InboxPanel::changeEvent(QEvent* event) {
  kit::SideDrawer::changeEvent(event);
  // The flag stops applyScheme() from running again for a PaletteChange raised while it is already
  // running.
  if (event->type() == QEvent::PaletteChange && !m_applyingScheme) applyScheme();
}

void InboxPanel::applyScheme() {
  m_applyingScheme = true;
  // The looks come from the application style; painted lines follow the new scheme.
  if (m_list) m_list->viewport()->update();
  m_applyingScheme = false;
}

void InboxPanel::resizeEvent(QResizeEvent* event) {
  kit::SideDrawer::resizeEvent(event);
  if (m_list) fitList();
}

void InboxPanel::fitList() {
  // The lines scroll inside the drawer's height below the filter bar, so only what shows is
  // laid out and painted however long the inbox is.
  const int available = body()->viewport()->height() - m_bar->sizeHint().height() - kit::rem(1);
  m_list->setMaximumContentHeight(std::max(kit::rem(10), available));
}

void InboxPanel::retranslate() {
  setTitle(m_translator.t(QStringLiteral("inbox.title")));
  setCloseLabel(m_translator.t(QStringLiteral("common.close")));
  m_allTab->setText(m_translator.t(QStringLiteral("inbox.tabAll")));
  m_unreadTab->setText(m_translator.t(QStringLiteral("inbox.tabUnread")));
  m_markAll->setText(m_translator.t(QStringLiteral("inbox.markAllRead")));
  // The unread count and the empty text are translated too, so they are rebuilt.
  render();
}

void InboxPanel::setFilter(Filter filter) {
  m_filter = filter;
  (filter == Filter::All ? m_allTab : m_unreadTab)->setChecked(true);
  render();
}

void InboxPanel::render() {
  const InboxState& state = m_inbox.state();
  m_unreadCount->setText(m_translator.t(QStringLiteral("inbox.unreadCount"), {{QStringLiteral("count"), state.unreadCount}}));
  // Disabled when nothing is unread; markAllRead() checks the count again.
  m_markAll->setEnabled(state.unreadCount > 0);

  m_model->setEntries(state.entries, m_filter == Filter::Unread);
  // entryCount() counts entry lines only, so heading rows alone still count as empty.
  const bool empty = m_model->entryCount() == 0;
  m_list->setVisible(!empty);
  m_empty->setVisible(empty);
  if (empty) {
    // With Unread selected and some entry renderable, everything must already be read, so "all
    // caught up" is shown; with All selected, or when nothing can be rendered, the plain empty
    // text is shown.
    m_empty->setText(m_filter == Filter::Unread && m_model->anyRenderable()
                         ? m_translator.t(QStringLiteral("inbox.allCaughtUp"))
                         : m_translator.t(QStringLiteral("coachDesktop.notifications.inbox.empty")));
  }
}

void InboxPanel::activate(const QString& id) {
  const InboxState& state = m_inbox.state();
  // The search runs over the store's entries rather than the model's rows, so it finds any entry
  // whatever the filter shows.
  const auto it = std::find_if(state.entries.begin(), state.entries.end(),
                               [&id](const InboxEntry& entry) { return entry.id == id; });
  if (it == state.entries.end()) return;
  const std::optional<QString> target = notificationTarget(it->type, it->data);
  // Only an unread entry with a known owner is marked read; the result arrives later through the
  // store's changed signal.
  if (!it->readAt && state.ownerId) util::startDetached(m_inbox.markRead(*state.ownerId, id), log::inbox());
  // An entry without a target is marked read and the drawer stays open.
  if (target) {
    close();
    Q_EMIT navigate(*target);
  }
}

void InboxPanel::markAllRead() {
  const InboxState& state = m_inbox.state();
  // Without an owner there is no user id to write for, and with nothing unread there is nothing to
  // write.
  if (!state.ownerId || state.unreadCount == 0) return;
  util::startDetached(m_inbox.markAllRead(*state.ownerId), log::inbox());
}

}  // namespace novaro::notifications

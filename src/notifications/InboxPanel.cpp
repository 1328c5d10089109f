#include "notifications/InboxPanel.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/FlowLayout.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "notifications/InboxEntryRow.h"
#include "notifications/InboxStore.h"
#include "notifications/notification_renderer.h"
#include "notifications/relative_time.h"

namespace novaro::notifications {

namespace {

constexpr int kTickMs = 30'000;

kit::Theme themeOf(const QWidget& widget) {
  const QColor window = widget.palette().color(QPalette::Window);
  return kit::Theme(window == QColor::fromString(kit::Theme::dark().tokens().background));
}

QString panelStyleSheet(const kit::Theme& theme) {
  const auto& t = theme.tokens();
  const QString selected = kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), 0.14).name();
  QString s;
  s += u"QPushButton[inboxTab=\"true\"] { background: transparent; border: 1px solid transparent; border-radius: 8px; "
       u"padding: 4px 10px; font-size: 13px; font-weight: 600; color: " % t.textSecondary % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:checked { background: " % selected % u"; color: " % t.primaryText % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:focus { border-color: " % t.primaryText % u"; }\n";
  s += u"QPushButton#inboxMarkAllReadButton { padding: 4px 8px; color: " % t.primaryText % u"; }\n";
  s += u"QPushButton#inboxMarkAllReadButton:disabled { color: " % t.textMuted % u"; }\n";
  s += u"QLabel#inboxGroupHeading { color: " % t.textMuted % u"; font-size: 12px; font-weight: 600; }\n";
  s += u"QFrame#inboxEntry { background: transparent; border: 1px solid transparent; border-radius: 8px; }\n";
  s += u"QFrame#inboxEntry:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QFrame#inboxEntry:focus { border-color: " % t.primaryText % u"; }\n";
  s += u"QFrame#inboxEntry[unread=\"true\"] { background: " %
       kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), 0.06).name() % u"; }\n";
  s += u"QFrame#inboxEntry[unread=\"true\"]:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QLabel#inboxUnreadDot[visibleDot=\"true\"] { background: " % t.primary % u"; border-radius: 4px; }\n";
  s += u"QLabel#inboxEntryTitle { color: " % t.text % u"; font-size: 14px; font-weight: 500; }\n";
  s += u"QFrame#inboxEntry[unread=\"true\"] QLabel#inboxEntryTitle { font-weight: 700; }\n";
  s += u"QLabel#inboxEmptyText { color: " % t.textSecondary % u"; font-size: 14px; }\n";
  return s;
}

QCoro::Task<void> runQuietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    // The store logged it and kept its state; nothing more to do here.
    qCWarning(log::inbox).noquote() << errorMessage(error);
  }
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

InboxPanel::InboxPanel(InboxStore& inbox, const i18n::Translator& translator, const Clock& clock, QWidget* anchor)
    : kit::SideDrawer(anchor), m_inbox(inbox), m_translator(translator), m_clock(clock), m_tick(new QTimer(this)) {
  setObjectName(QStringLiteral("inboxPanel"));

  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("inboxFilterBar"));
  // Wraps onto a second line where the translations are long, rather than clipping.
  auto* row = new kit::FlowLayout(bar, kit::rem(0.25), kit::rem(0.25));
  m_tabs = new QButtonGroup(this);
  m_tabs->setExclusive(true);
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
  m_allTab->setChecked(true);
  m_unreadCount = new QLabel(bar);
  m_unreadCount->setObjectName(QStringLiteral("inboxUnreadCount"));
  m_unreadCount->setProperty("kitText", QStringLiteral("muted"));
  m_unreadCount->setContentsMargins(kit::rem(0.5), 0, kit::rem(0.25), 0);
  row->addWidget(m_unreadCount);
  m_markAll = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, bar);
  m_markAll->setObjectName(QStringLiteral("inboxMarkAllReadButton"));
  connect(m_markAll, &QPushButton::clicked, this, &InboxPanel::markAllRead);
  row->addWidget(m_markAll);
  addContent(bar);

  m_list = new QWidget;
  m_list->setObjectName(QStringLiteral("inboxList"));
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(kit::rem(0.25));
  addContent(m_list);
  // Entries wrap to the drawer's width; nothing scrolls sideways.
  body()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  m_tick->setInterval(kTickMs);
  connect(m_tick, &QTimer::timeout, this, &InboxPanel::render);
  connect(this, &Overlay::opened, this, [this] {
    render();
    m_tick->start();
  });
  connect(this, &Overlay::closed, m_tick, &QTimer::stop);
  connect(&m_inbox, &InboxStore::changed, this, &InboxPanel::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &InboxPanel::retranslate);

  applyScheme();
  retranslate();
}

InboxPanel::~InboxPanel() = default;

void InboxPanel::changeEvent(QEvent* event) {
  kit::SideDrawer::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !m_applyingScheme) applyScheme();
}

void InboxPanel::applyScheme() {
  m_applyingScheme = true;
  panel()->setStyleSheet(panelStyleSheet(themeOf(*this)));
  m_applyingScheme = false;
}

void InboxPanel::retranslate() {
  setTitle(m_translator.t(QStringLiteral("inbox.title")));
  setCloseLabel(m_translator.t(QStringLiteral("common.close")));
  m_allTab->setText(m_translator.t(QStringLiteral("inbox.tabAll")));
  m_unreadTab->setText(m_translator.t(QStringLiteral("inbox.tabUnread")));
  m_markAll->setText(m_translator.t(QStringLiteral("inbox.markAllRead")));
  render();
}

void InboxPanel::setFilter(Filter filter) {
  m_filter = filter;
  (filter == Filter::All ? m_allTab : m_unreadTab)->setChecked(true);
  render();
}

void InboxPanel::render() {
  const InboxState& state = m_inbox.state();
  const i18n::FixedTranslator& translate = m_translator.current();
  m_unreadCount->setText(m_translator.t(QStringLiteral("inbox.unreadCount"), {{QStringLiteral("count"), state.unreadCount}}));
  m_markAll->setEnabled(state.unreadCount > 0);

  clearLayout(m_listLayout);
  const qint64 nowMs = m_clock.nowMs();
  const qint64 midnightMs = QDateTime(QDateTime::fromMSecsSinceEpoch(nowMs).date(), QTime(0, 0)).toMSecsSinceEpoch();
  bool anyRenderable = false;
  int shown = 0;
  // Entries are newest first, so "Today" comes before "Earlier" with one heading each.
  enum class Group { None, Today, Earlier } group = Group::None;
  for (const InboxEntry& entry : state.entries) {
    const auto rendered = renderNotification(entry.type, entry.data, translate);
    if (!rendered) continue;
    anyRenderable = true;
    const bool unread = !entry.readAt.has_value();
    if (m_filter == Filter::Unread && !unread) continue;
    const Group entryGroup = entry.receivedAt >= midnightMs ? Group::Today : Group::Earlier;
    if (entryGroup != group) {
      group = entryGroup;
      auto* heading = new QLabel(
          m_translator.t(group == Group::Today ? QStringLiteral("inbox.today") : QStringLiteral("inbox.earlier")),
          m_list);
      heading->setObjectName(QStringLiteral("inboxGroupHeading"));
      heading->setProperty("group", group == Group::Today ? QStringLiteral("today") : QStringLiteral("earlier"));
      heading->setContentsMargins(0, shown == 0 ? 0 : kit::rem(0.5), 0, 0);
      m_listLayout->addWidget(heading);
    }
    auto* row = new InboxEntryRow(entry.id, unread, rendered->title,
                                  relativeTime(entry.receivedAt, nowMs, m_translator.language()), rendered->body,
                                  m_list);
    connect(row, &InboxEntryRow::activated, this, &InboxPanel::activate);
    m_listLayout->addWidget(row);
    ++shown;
  }
  if (shown == 0) {
    const QString text = m_filter == Filter::Unread && anyRenderable
                             ? m_translator.t(QStringLiteral("inbox.allCaughtUp"))
                             : m_translator.t(QStringLiteral("coachDesktop.notifications.inbox.empty"));
    auto* empty = new QLabel(text, m_list);
    empty->setObjectName(QStringLiteral("inboxEmptyText"));
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, kit::rem(2), 0, kit::rem(2));
    m_listLayout->addWidget(empty);
  }
}

void InboxPanel::activate(const QString& id) {
  const InboxState& state = m_inbox.state();
  const auto it = std::find_if(state.entries.begin(), state.entries.end(),
                               [&id](const InboxEntry& entry) { return entry.id == id; });
  if (it == state.entries.end()) return;
  const std::optional<QString> target = notificationTarget(it->type, it->data);
  if (!it->readAt && state.ownerId) QCoro::connect(runQuietly(m_inbox.markRead(*state.ownerId, id)), this, [] {});
  if (target) {
    close();
    Q_EMIT navigate(*target);
  }
}

void InboxPanel::markAllRead() {
  const InboxState& state = m_inbox.state();
  if (!state.ownerId || state.unreadCount == 0) return;
  QCoro::connect(runQuietly(m_inbox.markAllRead(*state.ownerId)), this, [] {});
}

}  // namespace novaro::notifications

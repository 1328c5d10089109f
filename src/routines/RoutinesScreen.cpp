/*
 * Shows the signed-in trainer's routines from RoutineStore in a kit::DataTable, filtered by four
 * tabs, with a stacked body that switches between the table and the error, empty and no-match
 * states. render copies the routines of the current tab into m_shown, maps each id to its position
 * in m_indexById, and takes the table's displayed key order into m_displayed. routineAt follows a
 * view row through m_displayed and m_indexById back to a routine. The delegate's buttons, the row
 * menu and the key shortcuts all end in runAction. That method starts detached coroutines against
 * the store, which guard `this` with a QPointer and report the outcome in toasts.
 */
#include "routines/RoutinesScreen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QCursor>
#include <stdexcept>
#include <utility>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "routines/RoutineStore.h"
#include "routines/bulk_outcome.h"
#include "lib/routines/programming.h"

namespace novaro::routines {

namespace {

// Column positions follow the order in which retranslate appends the columns (name, client,
// status, actions). The delegate, the event filter and the menu anchor rely on these numbers.
constexpr int kColumnName = 0;
constexpr int kColumnStatus = 2;
constexpr int kColumnActions = 3;
// Side of each square action button in pixels. actionButtonRect places the buttons 4 px apart, and
// the actions column width is derived from the same value.
constexpr int kActionBox = 28;

// If kit::Toasts::of throws std::logic_error, the message is only logged, so a finished action
// never fails because there is nowhere to show its outcome.
void toast(QWidget* widget, kit::Toasts::Variant variant, const QString& message) {
  try {
    kit::Toasts::of(widget)->add(message, variant);
  } catch (const std::logic_error&) {
    qWarning().noquote() << "[routines] no toast host for:" << message;
  }
}

// Icon names for each action. An out-of-range enum value falls past the switch and gets an empty
// name.
QString actionIcon(RoutinesScreen::Action action) {
  switch (action) {
    case RoutinesScreen::Action::Assign: return QStringLiteral("user-plus");
    case RoutinesScreen::Action::Copy: return QStringLiteral("users");
    case RoutinesScreen::Action::Duplicate: return QStringLiteral("copy");
    case RoutinesScreen::Action::Delete: return QStringLiteral("trash-2");
  }
  return {};
}

QString actionLabelKey(RoutinesScreen::Action action) {
  switch (action) {
    case RoutinesScreen::Action::Assign: return QStringLiteral("routine.actions.assign");
    case RoutinesScreen::Action::Copy: return QStringLiteral("routine.actions.copyToClient");
    case RoutinesScreen::Action::Duplicate: return QStringLiteral("routine.actions.duplicate");
    case RoutinesScreen::Action::Delete: return QStringLiteral("routine.actions.delete");
  }
  return {};
}

}  // namespace

// Backlog means no client at all, whether active or not, and Inactive needs a client. For example,
// an active routine without a client appears under All, Active and Backlog, but not under
// Inactive.
bool routineInTab(const RoutineSummary& routine, RoutineTab tab) {
  switch (tab) {
    case RoutineTab::All: return true;
    case RoutineTab::Active: return routine.isActive;
    case RoutineTab::Backlog: return !routine.clientId;
    case RoutineTab::Inactive: return !routine.isActive && routine.clientId.has_value();
  }
  return false;
}

// Paints the status badge and the row's action buttons; a click on a button runs its
// action instead of opening the row.
class RoutineActionsDelegate final : public QStyledItemDelegate {
 public:
  // The screen is the Qt parent of the delegate. `routineAt` returns null for rows that have no
  // routine, such as loading placeholders, and every handler below falls back to the default
  // behaviour in that case.
  RoutineActionsDelegate(RoutinesScreen* screen, std::function<const RoutineSummary*(int)> routineAt,
                         const i18n::Translator& translator)
      : QStyledItemDelegate(screen), m_screen(screen), m_routineAt(std::move(routineAt)), m_translator(translator) {}

  // Set when a release ran an action; the row's activation that follows is dropped.
  bool takeHandledClick() { return std::exchange(m_handled, false); }

  // Only the status and actions cells of real routines are custom-painted. Every other cell goes
  // to the base delegate unchanged.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const RoutineSummary* routine = m_routineAt(index.row());
    if (!routine || (index.column() != kColumnStatus && index.column() != kColumnActions)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // The panel is drawn with its text removed, so selection and hover backgrounds still show. The
    // display text is then either drawn inside the pill or replaced by icons.
    plain.text.clear();
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, option.widget);
    const kit::Theme theme = option.widget ? kit::Theme::of(*option.widget) : kit::Theme::light();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.column() == kColumnStatus) {
      const QString text = index.data(Qt::DisplayRole).toString();
      QFont font = option.font;
      font.setPixelSize(12);
      font.setWeight(QFont::Medium);
      painter->setFont(font);
      const QFontMetrics fm(font);
      // The pill starts 12 px into the cell, is 22 px tall and vertically centred, and is 20 px
      // wider than the text. A corner radius of 11, which is half its height, gives it fully round
      // ends.
      const QRect pill(option.rect.left() + 12, option.rect.center().y() - 11, fm.horizontalAdvance(text) + 20, 22);
      const QColor surface = theme.color(u"--color-surface");
      const QColor tone = routine->isActive ? theme.color(u"--color-success") : theme.color(u"--color-text-secondary");
      painter->setPen(Qt::NoPen);
      // Inactive pills are filled with the surface colour mixed with 15% of the secondary text
      // colour, and the text uses that same secondary colour.
      painter->setBrush(routine->isActive ? theme.color(u"--color-success-subtle") : kit::Theme::mix(surface, tone, 0.15));
      painter->drawRoundedRect(pill, 11, 11);
      painter->setPen(routine->isActive ? theme.color(u"--color-success-on-subtle") : theme.color(u"--color-text-secondary"));
      painter->drawText(pill, Qt::AlignCenter, text);
    } else {
      const auto actions = RoutinesScreen::actionsFor(*routine);
      // paint receives no mouse event, so the global cursor is mapped into the widget. A box is
      // highlighted only while the row is hovered and the cursor lies inside that box. Without a
      // widget, no hover is assumed.
      const QPoint mouse = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
      for (int i = 0; i < actions.size(); ++i) {
        const QRect box = RoutinesScreen::actionButtonRect(option.rect, i, static_cast<int>(actions.size()));
        if ((option.state & QStyle::State_MouseOver) && box.contains(mouse)) {
          painter->setPen(Qt::NoPen);
          painter->setBrush(theme.color(u"--color-surface-hover"));
          painter->drawRoundedRect(box, 6, 6);
        }
        const bool danger = actions[i] == RoutinesScreen::Action::Delete;
        kit::Icons::icon(actionIcon(actions[i]),
                         danger ? theme.color(u"--color-danger") : theme.color(u"--color-text-secondary"))
            .paint(painter, box.adjusted(6, 6, -6, -6));
      }
    }
    painter->restore();
  }

  // A left press or release on a button box is consumed, so the view neither selects nor acts on
  // it. Only the release runs the action. Right-button clicks and clicks outside the boxes get the
  // default handling.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (index.column() == kColumnActions &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)) {
      const RoutineSummary* routine = m_routineAt(index.row());
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (routine && mouse->button() == Qt::LeftButton) {
        const auto actions = RoutinesScreen::actionsFor(*routine);
        for (int i = 0; i < actions.size(); ++i) {
          if (!RoutinesScreen::actionButtonRect(option.rect, i, static_cast<int>(actions.size())).contains(mouse->position().toPoint())) continue;
          if (event->type() == QEvent::MouseButtonRelease) {
            // rowActivated still arrives for this click, and the screen's handler drops it by
            // calling takeHandledClick, so pressing a button never opens the routine.
            m_handled = true;
            const QString id = routine->id;
            const RoutinesScreen::Action action = actions[i];
            // After the view has finished with this click.
            QMetaObject::invokeMethod(
                m_screen, [screen = m_screen, id, action] { screen->runAction(id, action); }, Qt::QueuedConnection);
          }
          return true;
        }
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

  // Shows the translated label of the button under the pointer as its tooltip. Anywhere else in
  // the cell, the default tooltip handling applies.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (index.column() == kColumnActions && event->type() == QEvent::ToolTip) {
      if (const RoutineSummary* routine = m_routineAt(index.row())) {
        const auto actions = RoutinesScreen::actionsFor(*routine);
        for (int i = 0; i < actions.size(); ++i) {
          if (RoutinesScreen::actionButtonRect(option.rect, i, static_cast<int>(actions.size())).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), m_translator.t(actionLabelKey(actions[i])), view);
            return true;
          }
        }
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  RoutinesScreen* m_screen;
  std::function<const RoutineSummary*(int)> m_routineAt;
  const i18n::Translator& m_translator;
  bool m_handled = false;
};

// Buttons are right-aligned with an 8 px right margin. Example: a cell with left 500 and width
// 144, holding 4 buttons, gives step 32 and left = 500+144-8-(128-4) = 512. The boxes then start
// at 512, 544, 576 and 608, and the last one ends at 636, which is 8 px before the cell's right
// edge at 644.
QRect RoutinesScreen::actionButtonRect(const QRect& cell, int position, int count) {
  const int step = kActionBox + 4;
  const int left = cell.left() + cell.width() - 8 - (count * step - 4);
  return QRect(left + position * step, cell.center().y() - kActionBox / 2, kActionBox, kActionBox);
}

// Assign is offered only for routines without a client. Every routine gets Copy, Duplicate and
// Delete, so there are always three or four actions, and Delete is always last, which the row menu
// relies on for its separator.
QList<RoutinesScreen::Action> RoutinesScreen::actionsFor(const RoutineSummary& routine) {
  QList<Action> actions;
  if (!routine.clientId) actions.append(Action::Assign);
  actions << Action::Copy << Action::Duplicate << Action::Delete;
  return actions;
}

// Builds the header, tab bar and stacked body, wires the signals, then lets retranslate fill in
// texts and columns before the first load starts.
RoutinesScreen::RoutinesScreen(RoutinesDeps deps, QWidget* parent) : QWidget(parent), m_deps(deps) {
  setObjectName(QStringLiteral("routinesScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(kit::rem(1));

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(kit::rem(0.25));
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("routinesTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("heading"));
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("routinesCountLabel"));
  m_count->setProperty("kitText", QStringLiteral("secondary"));
  titles->addWidget(m_title);
  titles->addWidget(m_count);
  header->addLayout(titles, 1);
  m_newRoutine = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Md, this);
  m_newRoutine->setObjectName(QStringLiteral("newRoutineButton"));
  header->addWidget(m_newRoutine, 0, Qt::AlignTop);
  page->addLayout(header);

  m_tabBar = new QWidget(this);
  m_tabBar->setObjectName(QStringLiteral("routineTabBar"));
  auto* tabs = new QHBoxLayout(m_tabBar);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(kit::rem(0.5));
  m_tabs = new QButtonGroup(this);
  m_tabs->setExclusive(true);
  // The button ids 0–3 are cast straight to RoutineTab and back in setTab, so this order must
  // match the enum's values. retranslate labels the buttons in the same order.
  const char* tabNames[] = {"allTabButton", "activeTabButton", "backlogTabButton", "inactiveTabButton"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, this);
    button->setObjectName(QString::fromLatin1(tabNames[i]));
    button->setCheckable(true);
    button->setChecked(i == 0);
    m_tabs->addButton(button, i);
    tabs->addWidget(button);
  }
  tabs->addStretch(1);
  page->addWidget(m_tabBar);

  m_body = new QStackedWidget(this);
  m_table = new kit::DataTable(m_body);
  m_table->setObjectName(QStringLiteral("routinesTable"));
  m_table->setRowsClickable(true);
  // Rows are positions in m_shown, stored as QVariant. The key is the routine id, and rowActivated
  // hands that id back for navigation.
  m_table->setKeyExtractor([this](const QVariant& row) { return m_shown.at(row.toInt()).id; });
  m_actions = new RoutineActionsDelegate(
      this, [this](int row) { return routineAt(row); }, m_deps.translator);
  // One delegate instance serves both custom columns. It can tell them apart because paint and the
  // event handlers check the column.
  m_table->view()->setItemDelegateForColumn(kColumnStatus, m_actions);
  m_table->view()->setItemDelegateForColumn(kColumnActions, m_actions);
  // The view receives key presses and the viewport receives context-menu events, so each is
  // filtered where it arrives.
  m_table->view()->installEventFilter(this);
  m_table->view()->viewport()->installEventFilter(this);
  m_error = new kit::EmptyState(QString(), m_body);
  m_error->setObjectName(QStringLiteral("routinesErrorState"));
  m_noMatch = new kit::EmptyState(QString(), m_body);
  m_noMatch->setObjectName(QStringLiteral("routinesNoMatchState"));
  m_empty = new kit::EmptyState(QString(), m_body);
  m_empty->setObjectName(QStringLiteral("routinesEmptyState"));
  for (QWidget* w : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_error), static_cast<QWidget*>(m_noMatch),
                     static_cast<QWidget*>(m_empty)})
    m_body->addWidget(w);
  page->addWidget(m_body, 1);

  m_bulk = new BulkAssignDialog(this, m_deps.translator);

  connect(m_newRoutine, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/routines/new")); });
  connect(m_empty, &kit::EmptyState::actionTriggered, this, [this] { Q_EMIT navigate(QStringLiteral("/routines/new")); });
  connect(m_error, &kit::EmptyState::actionTriggered, this, [this] { util::startDetached(reload(), log::routineStore()); });
  connect(m_noMatch, &kit::EmptyState::actionTriggered, this, [this] { setTab(RoutineTab::All); });
  connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { setTab(static_cast<RoutineTab>(id)); });
  connect(m_table, &kit::DataTable::rowActivated, this, [this](const QString& key) {
    // The flag set by a button release is consumed first, so a click on an action button does not
    // also open the routine.
    if (m_actions->takeHandledClick()) return;
    Q_EMIT navigate(QStringLiteral("/routines/") + key);
  });
  // Sorting changes the row order, so m_displayed is refreshed to keep routineAt mapping view rows
  // to the right routines.
  connect(m_table, &kit::DataTable::sortChanged, this, [this] { m_displayed = m_table->displayedKeys(); });
  connect(m_bulk, &BulkAssignDialog::confirmed, this, [this](const QStringList& ids) {
    // m_bulkRoutine is set when the dialog opens and cleared when it closes. A confirmation
    // arriving without a routine does nothing.
    if (m_bulkRoutine) util::startDetached(runBulk(*m_bulkRoutine, m_bulk->mode(), ids), log::routineStore());
  });
  connect(m_bulk, &kit::Overlay::closed, this, [this] { m_bulkRoutine.reset(); });
  connect(&m_deps.routines, &RoutineStore::changed, this, &RoutinesScreen::render);
  // A reload happens only when the trainer id differs from the one last loaded. The screen still
  // re-renders, because client names in the client column come from the directory.
  connect(&m_deps.trainer, &TrainerDirectory::changed, this, [this] {
    const auto id = m_deps.trainer.trainerId();
    if (id && *id != m_loadedFor) util::startDetached(reload(), log::routineStore());
    render();
  });
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &RoutinesScreen::retranslate);

  retranslate();
  util::startDetached(reload(), log::routineStore());
}

RoutinesScreen::~RoutinesScreen() {
  if (m_confirm) m_confirm->deleteLater();
}

QString RoutinesScreen::tr(const QString& key, const QVariantMap& values) const {
  return m_deps.translator.t(key, values);
}

// Returns null for rows outside m_displayed, which is empty while loading, and for keys not in
// m_indexById.
const RoutineSummary* RoutinesScreen::routineAt(int row) const {
  if (row < 0 || row >= m_displayed.size()) return nullptr;
  const int at = m_indexById.value(m_displayed.at(row), -1);
  return at >= 0 ? &m_shown.at(at) : nullptr;
}

QMenu* RoutinesScreen::rowMenu() const { return m_rowMenu; }

// Only one row menu is open at a time: a previous one is closed first. "Open" is added first and
// made the active entry, so keyboard users start on it.
void RoutinesScreen::openRowMenu(int row, const QPoint& globalPos) {
  const RoutineSummary* routine = routineAt(row);
  if (!routine) return;
  if (m_rowMenu) m_rowMenu->close();
  const QString id = routine->id;
  auto* menu = new QMenu(m_table->view());
  menu->setObjectName(QStringLiteral("routineRowMenu"));
  // Escape only hides a menu; it goes once hidden.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->setAccessibleName(
      tr(QStringLiteral("routine.actions.menu"), {{QStringLiteral("name"), routineDisplayName(routine->name)}}));
  const kit::Theme theme = kit::Theme::of(*this);
  QAction* open = menu->addAction(kit::Icons::icon(u"square-pen", u"--color-text-secondary", theme),
                                  tr(QStringLiteral("routine.actions.open")));
  connect(open, &QAction::triggered, this, [this, id] { Q_EMIT navigate(QStringLiteral("/routines/") + id); });
  for (const Action action : actionsFor(*routine)) {
    const bool danger = action == Action::Delete;
    if (danger) menu->addSeparator();
    QAction* item = menu->addAction(
        kit::Icons::icon(actionIcon(action), danger ? u"--color-danger" : u"--color-text-secondary", theme),
        tr(actionLabelKey(action)));
    // Each item carries its action as data. The Delete shortcut is not what deletes: the Delete
    // key is handled in eventFilter.
    item->setData(static_cast<int>(action));
    if (danger) item->setShortcut(QKeySequence(Qt::Key_Delete));  // shown as the row's hint
    // After the menu has closed, so a dialog it opens takes the focus.
    connect(item, &QAction::triggered, this, [this, id, action] {
      QTimer::singleShot(0, this, [this, id, action] { runAction(id, action); });
    });
  }
  m_rowMenu = menu;
  menu->popup(globalPos);
  menu->setActiveAction(open);
}

// Key handling applies only while the table is the visible body. The keypad modifier is stripped,
// so keypad Enter counts like Return.
bool RoutinesScreen::eventFilter(QObject* watched, QEvent* event) {
  QTableView* view = m_table->view();
  if (watched == view && event->type() == QEvent::KeyPress && m_body->currentWidget() == m_table) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = view->currentIndex();
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    // The Menu key, Shift+F10, or Return/Enter/Space on the actions column opens the row menu,
    // anchored at the bottom-left of that row's actions cell.
    const bool menuKey = (key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                         (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
                         (current.column() == kColumnActions && mods == Qt::NoModifier &&
                          (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space));
    if (current.isValid() && menuKey) {
      const QRect cell = view->visualRect(view->model()->index(current.row(), kColumnActions));
      openRowMenu(current.row(), view->viewport()->mapToGlobal(cell.bottomLeft()));
      return true;
    }
    // Delete asks for confirmation through runAction. The key is consumed even when the row has no
    // routine.
    if (current.isValid() && key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
      if (const RoutineSummary* routine = routineAt(current.row())) runAction(routine->id, Action::Delete);
      return true;
    }
  }
  // A mouse context menu uses the row under the pointer, and a keyboard one uses the current row.
  // The event is always consumed, even over empty space, so no other menu appears.
  if (watched == view->viewport() && event->type() == QEvent::ContextMenu) {
    const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    const QModelIndex at = menuEvent->reason() == QContextMenuEvent::Mouse ? view->indexAt(menuEvent->pos())
                                                                          : view->currentIndex();
    if (at.isValid()) {
      view->setCurrentIndex(at);
      openRowMenu(at.row(), menuEvent->globalPos());
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool RoutinesScreen::hasPaintedTable() const { return m_body->currentWidget() == m_table && m_table->isVisible(); }

// Does nothing without a trainer. m_loadedFor is recorded before the await, so a directory change
// for the same trainer during loading does not start a second load. Clients are loaded alongside
// and not awaited. The QPointer skips render if the screen is destroyed while waiting.
QCoro::Task<void> RoutinesScreen::reload() {
  const auto trainer = m_deps.trainer.trainerId();
  if (!trainer) co_return;
  m_loadedFor = *trainer;
  QPointer<RoutinesScreen> self(this);
  m_deps.trainer.loadClients();
  try {
    co_await m_deps.routines.loadRoutines(*trainer);
  } catch (const std::exception& error) {
    // The store holds the user text; the body shows the error state.
    qWarning().noquote() << "[routines] loading routines failed:" << errorMessage(error);
  }
  if (self) render();
}

// The matching button is checked here, so tab changes made in code, such as the no-match state's
// clear action, update the tab bar too.
void RoutinesScreen::setTab(RoutineTab tab) {
  m_tab = tab;
  if (auto* button = m_tabs->button(static_cast<int>(tab))) button->setChecked(true);
  render();
}

// Routines without a client show the template badge. A client missing from the directory falls
// back to a generic label.
QString RoutinesScreen::clientCell(const RoutineSummary& routine) const {
  if (!routine.clientId) return tr(QStringLiteral("coachDesktop.templates.badge"));
  return m_deps.trainer.clientFullName(*routine.clientId).value_or(tr(QStringLiteral("routine.unknownClient")));
}

// Also runs on palette changes, so the tab tint, icons and theme-derived colours are rebuilt from
// the current theme. The columns are set again with translated headers, and the collation locale
// follows the language, so name sorting matches the UI language.
void RoutinesScreen::retranslate() {
  m_title->setText(tr(QStringLiteral("trainer.routines")));
  // The selected tab: tinted like the selected navigation entry.
  const kit::Theme theme = kit::Theme::of(*this);
  // The checked tab gets the surface colour mixed with 14% of the primary colour.
  const QColor tint = kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-primary"), 0.14);
  // Same weight as the other tabs: a bolder checked text would not fit the button's size.
  m_tabBar->setStyleSheet(QStringLiteral("QPushButton:checked { background: %1; color: %2; }")
                              .arg(tint.name(), theme.color(u"--color-primary-text").name()));
  m_newRoutine->setText(tr(QStringLiteral("trainer.newRoutine")));
  m_newRoutine->setLeadingIcon(kit::Icons::icon(u"plus", u"--color-on-primary", kit::Theme::of(*this)));
  const char* tabKeys[] = {"common.all", "common.active", "coachDesktop.templates.tab", "common.inactive"};
  for (int i = 0; i < 4; ++i) m_tabs->button(i)->setText(tr(QString::fromLatin1(tabKeys[i])));
  const QIcon warning = kit::Icons::icon(u"triangle-alert", u"--color-warning", kit::Theme::of(*this));
  m_error->setIcon(warning);
  m_error->setTitle(tr(QStringLiteral("errors.loadRoutinesFailed")));
  m_error->setDescription(tr(QStringLiteral("errors.generic")));
  m_error->setAction(tr(QStringLiteral("common.tryAgain")));
  m_noMatch->setIcon(kit::Icons::icon(u"filter", u"--color-text-secondary", kit::Theme::of(*this)));
  m_noMatch->setTitle(tr(QStringLiteral("coachDesktop.routines.noMatch")));
  m_noMatch->setDescription(tr(QStringLiteral("coachDesktop.routines.noMatchHint")));
  m_noMatch->setAction(tr(QStringLiteral("coachDesktop.filters.clear")));
  m_empty->setIcon(kit::Icons::icon(u"clipboard-list", u"--color-text-secondary", kit::Theme::of(*this)));
  m_empty->setTitle(tr(QStringLiteral("trainer.noRoutines")));
  m_empty->setDescription(tr(QStringLiteral("trainer.createFirstRoutine")));
  m_empty->setAction(tr(QStringLiteral("trainer.newRoutine")));

  QList<kit::DataTableColumn> columns;
  kit::DataTableColumn name;
  name.key = QStringLiteral("name");
  name.header = tr(QStringLiteral("routine.name"));
  name.render = [this](const QVariant& row) { return routineDisplayName(m_shown.at(row.toInt()).name); };
  // Sorting uses the display name, so the sort order matches what is visible.
  name.sortValue = [this](const QVariant& row) -> kit::SortValue { return routineDisplayName(m_shown.at(row.toInt()).name); };
  kit::DataTableColumn client;
  client.key = QStringLiteral("client");
  client.header = tr(QStringLiteral("routine.assignTo"));
  client.muted = true;
  client.render = [this](const QVariant& row) { return clientCell(m_shown.at(row.toInt())); };
  client.sortValue = [this](const QVariant& row) -> kit::SortValue { return clientCell(m_shown.at(row.toInt())); };
  kit::DataTableColumn status;
  status.key = QStringLiteral("status");
  status.header = tr(QStringLiteral("status.label"));
  status.width = kit::rem(9);
  status.render = [this](const QVariant& row) {
    return tr(m_shown.at(row.toInt()).isActive ? QStringLiteral("status.active") : QStringLiteral("status.inactive"));
  };
  // Ascending sort puts active routines (0) before inactive ones (1).
  status.sortValue = [this](const QVariant& row) -> kit::SortValue { return m_shown.at(row.toInt()).isActive ? 0.0 : 1.0; };
  kit::DataTableColumn actions;
  actions.key = QStringLiteral("actions");
  actions.sortable = false;
  // Fits the full set of four buttons plus 16 px, which is 144 px. That leaves 12 px to the left
  // of the buttons and 8 px to their right.
  actions.width = 4 * (kActionBox + 4) + 16;
  // This text is never painted, because the delegate clears it and draws icons instead. It remains
  // the cell's display text.
  actions.render = [this](const QVariant& row) {
    QStringList labels;
    for (const Action action : actionsFor(m_shown.at(row.toInt()))) labels << tr(actionLabelKey(action));
    return labels.join(QStringLiteral(", "));
  };
  columns << name << client << status << actions;
  m_table->setColumns(columns);
  m_table->setCollationLocale(m_deps.translator.language());
  render();
}

// The count shows all routines, not just the current tab. The checks run in order: loading shows
// placeholders, an error shows only when there are no routines to show, an empty store shows the
// empty state, and an empty tab shows no-match.
void RoutinesScreen::render() {
  const RoutineState& state = m_deps.routines.state();
  const bool loading = state.isLoadingRoutines;
  m_count->setText(loading ? tr(QStringLiteral("common.loading"))
                           : tr(QStringLiteral("count.routines"), {{QStringLiteral("count"), state.routines.size()}}));
  QList<RoutineSummary> shown;
  for (const RoutineSummary& routine : state.routines) {
    if (routineInTab(routine, m_tab)) shown.append(routine);
  }
  if (loading) {
    // Placeholder rows carry no routine.
    m_displayed.clear();
    m_body->setCurrentWidget(m_table);
    m_table->setLoading(true);
    return;
  }
  m_table->setLoading(false);
  if (state.error && state.routines.isEmpty()) {
    m_body->setCurrentWidget(m_error);
    return;
  }
  if (state.routines.isEmpty()) {
    m_body->setCurrentWidget(m_empty);
    return;
  }
  if (shown.isEmpty()) {
    m_body->setCurrentWidget(m_noMatch);
    return;
  }
  // m_shown and its id index are replaced only when there are rows to show. The column closures
  // read m_shown by the positions passed as rows.
  m_shown = shown;
  m_indexById.clear();
  for (int i = 0; i < m_shown.size(); ++i) m_indexById.insert(m_shown.at(i).id, i);
  QList<QVariant> rows;
  rows.reserve(m_shown.size());
  for (int i = 0; i < m_shown.size(); ++i) rows.append(i);
  m_table->setRows(rows);
  // Read after setRows, so m_displayed reflects the table's current sort order.
  m_displayed = m_table->displayedKeys();
  m_body->setCurrentWidget(m_table);
}

// Assign and Copy open the bulk dialog over the active clients and remember the routine. Duplicate
// starts at once, and Delete first asks for confirmation.
void RoutinesScreen::runAction(const QString& routineId, Action action) {
  switch (action) {
    case Action::Assign:
    case Action::Copy:
      m_bulkRoutine = routineId;
      m_bulk->openFor(action == Action::Copy ? BulkAssignDialog::Mode::Copy : BulkAssignDialog::Mode::Assign,
                      m_deps.trainer.activeClients());
      return;
    case Action::Duplicate:
      util::startDetached(runDuplicate(routineId), log::routineStore());
      return;
    case Action::Delete: {
      // Any earlier confirmation dialog is discarded, so only one delete is pending at a time.
      if (m_confirm) m_confirm->deleteLater();
      auto* dialog = new kit::ConfirmDialog(this, tr(QStringLiteral("routine.deleteRoutine")));
      dialog->setObjectName(QStringLiteral("deleteRoutineDialog"));
      dialog->setDescription(tr(QStringLiteral("routine.deleteConfirm")));
      dialog->setConfirmText(tr(QStringLiteral("common.delete")));
      dialog->setCancelText(tr(QStringLiteral("common.cancel")));
      dialog->setCloseLabel(tr(QStringLiteral("common.close")));
      m_confirm = dialog;
      // The dialog closes first, then the routine goes.
      connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, routineId] {
        QTimer::singleShot(0, this, [this, routineId] { util::startDetached(runDelete(routineId), log::routineStore()); });
      });
      dialog->open();
      return;
    }
  }
}

// Does nothing without a trainer. Toasts are shown only if the screen survived the await, and a
// failure shows a generic message while the details go to the log.
QCoro::Task<void> RoutinesScreen::runDuplicate(QString routineId) {
  const auto trainer = m_deps.trainer.trainerId();
  if (!trainer) co_return;
  QPointer<RoutinesScreen> self(this);
  try {
    co_await m_deps.routines.duplicateRoutine(routineId, *trainer);
    if (self) toast(this, kit::Toasts::Variant::Success, tr(QStringLiteral("routine.actions.duplicated")));
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to duplicate routine:" << errorMessage(error);
    if (self) toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

// Failures show a generic toast and log the detail. Nothing is shown if the screen was destroyed
// during the await.
QCoro::Task<void> RoutinesScreen::runDelete(QString routineId) {
  QPointer<RoutinesScreen> self(this);
  try {
    co_await m_deps.routines.deleteRoutine(routineId);
    if (self) toast(this, kit::Toasts::Variant::Success, tr(QStringLiteral("trainer.routineDeleted")));
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to delete routine:" << errorMessage(error);
    if (self) toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

// The choices are taken before the await, so the names in the outcome come from the same list the
// options were built from. The dialog stays busy until a result or failure arrives.
QCoro::Task<void> RoutinesScreen::runBulk(QString routineId, BulkAssignDialog::Mode mode, QStringList clientIds) {
  const auto trainer = m_deps.trainer.trainerId();
  if (!trainer) co_return;
  QPointer<RoutinesScreen> self(this);
  const QList<ClientChoice> choices = m_deps.trainer.activeClients();
  AssignOptions options;
  options.trainerId = *trainer;
  options.mode = mode == BulkAssignDialog::Mode::Copy ? AssignMode::Copy : AssignMode::Assign;
  // Gym clients keep a single active routine.
  for (const ClientChoice& choice : choices) options.replaceActive.insert(choice.id, choice.hasGym);
  m_bulk->setBusy(true);
  try {
    const QList<AssignResult> results =
        co_await m_deps.routines.assignRoutineToClients(routineId, clientIds, options);
    if (!self) co_return;
    const BulkOutcome outcome = summarizeBulkOutcome(results, [&choices](const QString& id) {
      for (const ClientChoice& choice : choices) {
        if (choice.id == id) return choice.name;
      }
      // A client id missing from the active choices is reported by its id instead of a name.
      return id;
    });
    const QString activation =
        outcome.warned.isEmpty()
            ? QString()
            : tr(QStringLiteral("bulkAssign.activateFailed"), {{QStringLiteral("names"), outcome.warnedNames}});
    // None shows an error. Partial shows done/total plus the names that failed, followed by any
    // activation warning. All shows success unless some activation warning exists, in which case
    // only that warning is shown, as an error.
    switch (outcome.kind) {
      case BulkOutcome::Kind::None:
        toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("bulkAssign.noneAssigned")));
        break;
      case BulkOutcome::Kind::Partial: {
        QString message = tr(QStringLiteral("bulkAssign.partial"), {{QStringLiteral("done"), outcome.succeeded.size()},
                                                                   {QStringLiteral("total"), results.size()},
                                                                   {QStringLiteral("names"), outcome.failedNames}});
        if (!activation.isEmpty()) message += QLatin1Char(' ') + activation;
        toast(this, kit::Toasts::Variant::Error, message);
        break;
      }
      case BulkOutcome::Kind::All:
        if (!activation.isEmpty())
          toast(this, kit::Toasts::Variant::Error, activation);
        else
          toast(this, kit::Toasts::Variant::Success,
                tr(QStringLiteral("bulkAssign.allAssigned"), {{QStringLiteral("count"), outcome.succeeded.size()}}));
        break;
    }
    m_bulk->setBusy(false);
    // When the outcome closes the dialog, the list is reloaded. Otherwise the dialog stays open
    // with outcome.retryIds selected.
    if (outcome.closeDialog) {
      m_bulk->close();
      util::startDetached(reload(), log::routineStore());
    } else {
      // The clients that failed stay selected for another try.
      m_bulk->setSelection(outcome.retryIds);
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to copy/assign routine:" << errorMessage(error);
    if (!self) co_return;
    toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
    m_bulk->setBusy(false);
  }
}

// Theme-derived colours and icons are rebuilt through retranslate. The viewport is repainted
// because the delegate reads the theme at paint time.
void RoutinesScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    retranslate();
    m_table->view()->viewport()->update();
  }
}

}  // namespace novaro::routines

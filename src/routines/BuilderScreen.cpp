/*
 * A screen that lays out a header, a settings row, a days list and the selected day's exercise
 * cards around one BuilderModel, and keeps the widgets and the model in step. User actions on
 * widgets call model edits. The model's signals redraw only the part they name: settings, the
 * header, single cards, or the whole day panel. The routine arrives through the shared
 * RoutineStore: runLoad asks for its detail, and onStoreChanged turns the stored routine into a
 * working copy, loading it the first time and reloading it afterwards. Save, delete, export and
 * print all read the model's current copy, and the two store calls run as detached coroutines that
 * re-check the screen after each await. An application-wide event filter sends undo and redo keys
 * to the model and then puts the keyboard focus back where it was.
 */
#include "routines/BuilderScreen.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/ChoiceBox.h"
#include "kit/ConfirmDialog.h"
#include "kit/FlowLayout.h"
#include "kit/Icons.h"
#include "kit/Input.h"
#include "kit/Skeleton.h"
#include "kit/Switch.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/Ids.h"
#include "routines/DayDialog.h"
#include "routines/DaysList.h"
#include "routines/ExerciseCard.h"
#include "routines/RoutineStore.h"
#include "routines/SetsTable.h"
#include "routines/TrainerDirectory.h"
#include "routines/export_files.h"
#include "routines/print_html.h"
#include "routines/routine_printing.h"

namespace novaro::routines {

namespace {

// Routes the message through the Toasts host found from the widget. When Toasts::of throws
// logic_error because no host is found, the message goes to the warning log instead of escaping as
// an exception.
void toast(QWidget* widget, kit::Toasts::Variant variant, const QString& message) {
  try {
    kit::Toasts::of(widget)->add(message, variant);
  } catch (const std::logic_error&) {
    qWarning().noquote() << "[routines] no toast host for:" << message;
  }
}

// Creates a small button with no text. Its text and icon are set in retranslate, and the object
// name is the one restoreFocus and lookups by name see.
kit::Button* headerButton(const char* name, kit::Button::Variant variant, QWidget* parent) {
  auto* button = new kit::Button(QString(), variant, kit::Button::Size::Sm, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Creates a label with the body text style; retranslate fills in its text.
QLabel* fieldLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setProperty("kitText", QStringLiteral("body"));
  return label;
}

// Gives the page path of a routine. For example, the id "r1" gives "/routines/r1". Navigation
// after a create and keepsLocation both use it.
QString routineLocation(const QString& routineId) { return QStringLiteral("/routines/") + routineId; }

bool isUndo(const QKeyEvent* key) { return key->matches(QKeySequence::Undo); }

// Accepts the platform's Redo sequence, plus Ctrl+Y and Ctrl+Shift+Z on any platform. The keypad
// flag is masked out, so it does not spoil the exact modifier comparison.
bool isRedo(const QKeyEvent* key) {
  if (key->matches(QKeySequence::Redo)) return true;
  const auto mods = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
         (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier));
}

}  // namespace

// Builds the widget tree, wires both directions and then starts loading. The model's clock lambda
// keeps a pointer into m_deps, so m_deps must be initialised before m_model, which holds only
// while m_deps is declared before it in the class.
BuilderScreen::BuilderScreen(BuilderDeps deps, QWidget* parent)
    : QWidget(parent),
      m_deps(std::move(deps)),
      m_model([clock = &m_deps.clock] { return clock->nowMs(); }),
      m_routineId(m_deps.routineId) {
  setObjectName(QStringLiteral("builderScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(kit::rem(1));

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(kit::rem(0.5));
  m_back = headerButton("backButton", kit::Button::Variant::Ghost, this);
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("builderTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("heading"));
  m_dirtyBadge = new kit::Badge(QString(), kit::Badge::Variant::Warning, this);
  m_dirtyBadge->setObjectName(QStringLiteral("unsavedBadge"));
  m_openWindow = headerButton("openWindowButton", kit::Button::Variant::Outline, this);
  m_exportCsv = headerButton("exportCsvButton", kit::Button::Variant::Outline, this);
  m_exportXlsx = headerButton("exportXlsxButton", kit::Button::Variant::Outline, this);
  m_print = headerButton("printButton", kit::Button::Variant::Outline, this);
  m_preview = headerButton("printPreviewButton", kit::Button::Variant::Outline, this);
  m_delete = headerButton("deleteRoutineButton", kit::Button::Variant::DangerGhost, this);
  m_offline = new QLabel(this);
  m_offline->setObjectName(QStringLiteral("offlineLabel"));
  m_offline->setProperty("kitText", QStringLiteral("secondary"));
  m_offline->setWordWrap(true);
  // A wrapped label asks for little width; give it room for a few short lines.
  m_offline->setMinimumWidth(kit::rem(18));
  m_offline->setMaximumWidth(kit::rem(28));
  m_offline->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_save = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Md, this);
  m_save->setObjectName(QStringLiteral("saveRoutineButton"));
  header->addWidget(m_back);
  header->addWidget(m_title);
  header->addWidget(m_dirtyBadge);
  header->addStretch(1);
  header->addWidget(m_offline);
  header->addWidget(m_save);
  page->addLayout(header);
  // The routine's own actions on a line of their own that wraps, so the header fits a
  // narrow window (the routine's own) and long translations; being apart from Save, they
  // need no separator from it.
  m_actionsRow = new QWidget(this);
  auto* actions = new kit::FlowLayout(m_actionsRow, kit::rem(0.5), kit::rem(0.5));
  actions->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : {static_cast<QWidget*>(m_openWindow), static_cast<QWidget*>(m_exportCsv),
                     static_cast<QWidget*>(m_exportXlsx), static_cast<QWidget*>(m_print),
                     static_cast<QWidget*>(m_preview), static_cast<QWidget*>(m_delete)})
    actions->addWidget(w);
  page->addWidget(m_actionsRow);

  // Settings row.
  auto* settings = new QHBoxLayout;
  settings->setSpacing(kit::rem(1));
  // The single-space label is a placeholder. retranslate finds the Input's child QLabel named
  // "inputLabel" and writes the translated label into it.
  m_name = new kit::Input(QStringLiteral(" "), kit::Input::Type::Text, this);
  m_name->setObjectName(QStringLiteral("routineNameInput"));
  m_name->lineEdit()->setObjectName(QStringLiteral("routineNameLineEdit"));
  auto* clientBox = new QVBoxLayout;
  clientBox->setSpacing(kit::rem(0.25));
  m_clientLabel = fieldLabel(this);
  m_client = new kit::ChoiceBox(this);
  m_client->setObjectName(QStringLiteral("clientCombo"));
  // The buddy link lets the label's mnemonic move the focus to the combo box.
  m_clientLabel->setBuddy(m_client);
  // The width comes from a minimum content length of 12 characters rather than from the longest
  // client name, so long names do not widen the settings row.
  m_client->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_client->setMinimumContentsLength(12);
  clientBox->addWidget(m_clientLabel);
  clientBox->addWidget(m_client);
  auto* progressionBox = new QVBoxLayout;
  progressionBox->setSpacing(kit::rem(0.25));
  m_progressionLabel = fieldLabel(this);
  m_progression = new kit::ChoiceBox(this);
  m_progression->setObjectName(QStringLiteral("progressionCombo"));
  m_progressionLabel->setBuddy(m_progression);
  m_progression->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_progression->setMinimumContentsLength(10);
  progressionBox->addWidget(m_progressionLabel);
  progressionBox->addWidget(m_progression);
  m_active = new kit::Switch(this);
  m_active->setObjectName(QStringLiteral("activeSwitch"));
  // The stretch factors 2, 2 and 1 give the name and the client twice the spare width of the
  // progression combo. The active box takes none.
  settings->addWidget(m_name, 2);
  settings->addLayout(clientBox, 2);
  settings->addLayout(progressionBox, 1);
  auto* activeBox = new QVBoxLayout;
  activeBox->setSpacing(kit::rem(0.25));
  m_activeLabel = fieldLabel(this);
  activeBox->addWidget(m_activeLabel);
  activeBox->addWidget(m_active, 0, Qt::AlignLeft | Qt::AlignVCenter);
  settings->addLayout(activeBox);
  page->addLayout(settings);

  // Placeholder while the routine loads: one text line and three cards.
  m_placeholder = new QWidget(this);
  auto* placeholder = new QVBoxLayout(m_placeholder);
  placeholder->setContentsMargins(0, 0, 0, 0);
  placeholder->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Text, 1, m_placeholder));
  placeholder->addWidget(new kit::Skeleton(kit::Skeleton::Variant::Card, 3, m_placeholder));
  placeholder->addStretch(1);
  page->addWidget(m_placeholder, 1);

  // Days panel and day panel.
  m_panels = new QWidget(this);
  auto* panels = new QHBoxLayout(m_panels);
  panels->setContentsMargins(0, 0, 0, 0);
  panels->setSpacing(kit::rem(1));
  auto* daysPanel = new QFrame(m_panels);
  daysPanel->setObjectName(QStringLiteral("daysPanelFrame"));
  daysPanel->setProperty("kitRole", QStringLiteral("card"));
  daysPanel->setFixedWidth(kit::rem(16));
  auto* daysLayout = new QVBoxLayout(daysPanel);
  daysLayout->setContentsMargins(kit::rem(0.75), kit::rem(0.75), kit::rem(0.75), kit::rem(0.75));
  auto* daysHead = new QHBoxLayout;
  m_daysHeading = new QLabel(daysPanel);
  m_daysHeading->setProperty("kitText", QStringLiteral("title"));
  m_addDay = headerButton("addDayButton", kit::Button::Variant::Ghost, daysPanel);
  m_addDay->setProperty("kitIconOnly", true);
  daysHead->addWidget(m_daysHeading, 1);
  daysHead->addWidget(m_addDay);
  daysLayout->addLayout(daysHead);
  // The days list reads the same model. The structureChanged handler reloads it, and moves made in
  // it are announced through its moved signal.
  m_days = new DaysListView(m_model, m_deps.translator, daysPanel);
  daysLayout->addWidget(m_days, 1);
  panels->addWidget(daysPanel);

  auto* dayColumn = new QWidget(m_panels);
  auto* dayColumnLayout = new QVBoxLayout(dayColumn);
  dayColumnLayout->setContentsMargins(0, 0, 0, 0);
  m_dayScroll = new QScrollArea(dayColumn);
  m_dayScroll->setObjectName(QStringLiteral("dayScrollArea"));
  m_dayScroll->setWidgetResizable(true);
  m_dayScroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent because setWidget below hands its ownership to the scroll area.
  m_dayContent = new QWidget;
  m_dayContent->setObjectName(QStringLiteral("dayContent"));
  auto* dayLayout = new QVBoxLayout(m_dayContent);
  dayLayout->setContentsMargins(0, 0, kit::rem(0.5), 0);
  dayLayout->setSpacing(kit::rem(0.75));
  auto* dayHead = new QHBoxLayout;
  m_dayLabel = new QLabel(m_dayContent);
  m_dayLabel->setObjectName(QStringLiteral("dayLabel"));
  m_dayLabel->setProperty("kitText", QStringLiteral("title"));
  m_dayLabel->setTextFormat(Qt::PlainText);
  m_editDay = headerButton("editDayButton", kit::Button::Variant::Ghost, m_dayContent);
  dayHead->addWidget(m_dayLabel, 1);
  dayHead->addWidget(m_editDay);
  dayLayout->addLayout(dayHead);
  m_legend = new QWidget(m_dayContent);
  m_legend->setObjectName(QStringLiteral("rpeLegend"));
  // The layout is given m_legend as its parent, so it becomes m_legend's layout. refreshLegend
  // reaches it through m_legend->layout().
  new kit::FlowLayout(m_legend);
  dayLayout->addWidget(m_legend);
  m_cardsBox = new QWidget(m_dayContent);
  m_cardsLayout = new QVBoxLayout(m_cardsBox);
  m_cardsLayout->setContentsMargins(0, 0, 0, 0);
  m_cardsLayout->setSpacing(kit::rem(0.75));
  dayLayout->addWidget(m_cardsBox);
  m_addExercise = headerButton("addExerciseButton", kit::Button::Variant::Outline, m_dayContent);
  dayLayout->addWidget(m_addExercise, 0, Qt::AlignLeft);
  dayLayout->addStretch(1);
  m_dayScroll->setWidget(m_dayContent);
  dayColumnLayout->addWidget(m_dayScroll, 1);
  // Shown in place of the scroll area whenever the model has no selected day; rebuildDayPanel
  // toggles the two.
  m_noDays = new QWidget(dayColumn);
  auto* noDays = new QVBoxLayout(m_noDays);
  m_addFirstDay = headerButton("addFirstDayButton", kit::Button::Variant::Primary, m_noDays);
  noDays->addStretch(1);
  noDays->addWidget(m_addFirstDay, 0, Qt::AlignCenter);
  noDays->addStretch(1);
  dayColumnLayout->addWidget(m_noDays, 1);
  panels->addWidget(dayColumn, 1);
  page->addWidget(m_panels, 1);

  // Moves are announced to assistive technology through this label.
  m_announcer = new QLabel(this);
  m_announcer->setObjectName(QStringLiteral("moveAnnouncerLabel"));
  // The 1×1 size keeps the label in the layout and in the accessibility tree while staying out of
  // sight. announce changes its name to make screen readers speak.
  m_announcer->setFixedSize(1, 1);
  m_announcer->setAccessibleDescription(QStringLiteral("status"));
  page->addWidget(m_announcer);

  // Wiring: widgets -> model.
  connect(m_back, &QPushButton::clicked, this, &BuilderScreen::goBack);
  connect(m_save, &QPushButton::clicked, this, &BuilderScreen::save);
  // The button is shown only for an existing routine with a callback (see refreshHeader). The same
  // two conditions are checked again here.
  connect(m_openWindow, &QPushButton::clicked, this, [this] {
    if (m_routineId && m_deps.openInNewWindow) m_deps.openInNewWindow(*m_routineId);
  });
  connect(m_exportCsv, &QPushButton::clicked, this, &BuilderScreen::exportCsv);
  connect(m_exportXlsx, &QPushButton::clicked, this, &BuilderScreen::exportXlsx);
  connect(m_print, &QPushButton::clicked, this, [this] { print(false); });
  connect(m_preview, &QPushButton::clicked, this, [this] { print(true); });
  connect(m_delete, &QPushButton::clicked, this, [this] {
    auto* dialog = confirmDialog(tr(QStringLiteral("routine.deleteRoutine")), tr(QStringLiteral("routine.deleteConfirm")),
                                 tr(QStringLiteral("common.delete")));
    // The delete runs only after confirmation, as a detached task whose escaped errors are logged
    // under the routine store's category.
    connect(dialog, &kit::ConfirmDialog::confirmed, this, [this] { util::startDetached(runDelete(), log::routineStore()); });
  });
  // textEdited fires only for the user's typing, not for setText. Because of that, refreshSettings
  // writing the name back does not loop into the model. editingFinished closes the typing undo
  // step.
  connect(m_name->lineEdit(), &QLineEdit::textEdited, &m_model, &BuilderModel::setName);
  connect(m_name->lineEdit(), &QLineEdit::editingFinished, &m_model, &BuilderModel::endTyping);
  // activated fires only on a user choice, not on setCurrentIndex. The first entry carries empty
  // data, which is mapped to "no client" (nullopt).
  connect(m_client, &QComboBox::activated, this, [this](int index) {
    const QString id = m_client->itemData(index).toString();
    m_model.setClient(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  connect(m_progression, &QComboBox::activated, this,
          [this](int index) { m_model.setProgressionType(m_progression->itemData(index).toString()); });
  // toggled also fires on setChecked, which is why refreshSettings blocks the switch's signals
  // while it syncs it.
  connect(m_active, &QAbstractButton::toggled, &m_model, &BuilderModel::setActive);
  connect(m_addDay, &QPushButton::clicked, this, &BuilderScreen::openAddDay);
  connect(m_addFirstDay, &QPushButton::clicked, this, &BuilderScreen::openAddDay);
  connect(m_editDay, &QPushButton::clicked, this, &BuilderScreen::openEditDay);
  connect(m_addExercise, &QPushButton::clicked, this, [this] { m_model.addExercise(); });
  connect(m_days, &DaysListView::deleteRequested, this, &BuilderScreen::confirmDeleteDay);
  // The announced position is one-based. For example, a move to index 2 of 5 days says position 3
  // of count 5. Focus then returns to the list.
  connect(m_days, &DaysListView::moved, this, [this](int to) {
    announce(tr(QStringLiteral("routine.movedTo"),
                {{QStringLiteral("position"), to + 1}, {QStringLiteral("count"), m_model.copy().days.size()}}));
    m_days->setFocus(Qt::OtherFocusReason);
  });

  // Model -> widgets.
  connect(&m_model, &BuilderModel::settingsChanged, this, &BuilderScreen::refreshSettings);
  // A structural change rebuilds both the days list and the day panel. A plain selection change
  // (next connection) rebuilds only the day panel.
  connect(&m_model, &BuilderModel::structureChanged, this, [this] {
    m_days->reload();
    rebuildDayPanel();
  });
  connect(&m_model, &BuilderModel::selectionChanged, this, &BuilderScreen::rebuildDayPanel);
  connect(&m_model, &BuilderModel::exerciseEdited, this, [this](const QString& id) {
    for (ExerciseCard* card : m_cards) {
      if (card->exerciseId() == id) card->refreshSummary();
    }
  });
  connect(&m_model, &BuilderModel::setEdited, this, [this](const QString& id, int index, BuilderModel::SetField field) {
    // The header summary shows the first set's RPE; other set values leave it as it is.
    if (index != 0 || field != BuilderModel::SetField::Rpe) return;
    for (ExerciseCard* card : m_cards) {
      if (card->exerciseId() == id) card->refreshSummary();
    }
  });
  // The legend is also refreshed here, because it is visible only while some exercise of the
  // selected day is expanded.
  connect(&m_model, &BuilderModel::expandedChanged, this, [this](const QString& id) {
    for (ExerciseCard* card : m_cards) {
      if (card->exerciseId() == id) card->refreshExpanded();
    }
    refreshLegend();
  });
  connect(&m_model, &BuilderModel::dirtyChanged, this, &BuilderScreen::refreshHeader);

  // Stores and services.
  connect(&m_deps.routines, &RoutineStore::changed, this, &BuilderScreen::onStoreChanged);
  connect(&m_deps.trainer, &TrainerDirectory::changed, this, &BuilderScreen::onDirectoryChanged);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, &BuilderScreen::refreshHeader);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &BuilderScreen::retranslate);
  // The filter sees key events for every widget in the application. eventFilter keeps only those
  // aimed at this screen's descendants.
  qApp->installEventFilter(this);

  // For an existing routine, a copy already current in the store is shown at once, and a fresh
  // load is started in any case. A new routine starts from an empty copy preset with the injected
  // client id.
  if (m_routineId) {
    const RoutineState& state = m_deps.routines.state();
    if (state.currentRoutine && state.currentRoutine->id == *m_routineId && !state.isLoadingDetail) {
      // Already in the store (a window opened on it): show it at once, then refresh.
      m_applied = state.currentRoutine;
      // Rows in the working copy get local ids stamped with the clock's current milliseconds.
      m_model.load(workingCopyFrom(*state.currentRoutine, [this] { return localId(m_deps.clock.nowMs()); }));
      m_loaded = true;
    }
    util::startDetached(runLoad(*m_routineId), log::routineStore());
  } else {
    m_model.load(newWorkingCopy(m_deps.clientId));
    m_loaded = true;
  }
  // Filling the trainer directory later emits its changed signal, which refills the client combo.
  m_deps.trainer.loadClients();
  // Sets every text and icon, fills the combos and builds the panels. It runs last, so the model
  // already holds its first copy, or stays empty until the load lands.
  retranslate();
}

// Releases the save shortcut registration if the screen is destroyed while still shown. The two
// dialogs are scheduled for deletion rather than deleted on the spot.
BuilderScreen::~BuilderScreen() {
  if (m_unregisterSave) m_unregisterSave();
  if (m_dayDialog) m_dayDialog->deleteLater();
  if (m_confirm) m_confirm->deleteLater();
}

// Looks up a translation key through the injected translator, filling placeholders from values.
QString BuilderScreen::tr(const QString& key, const QVariantMap& values) const {
  return m_deps.translator.t(key, values);
}

// ---------------------------------------------------------------------------
// Loading

QCoro::Task<void> BuilderScreen::runLoad(QString routineId) {
  // Lets the code after the await check whether the screen still exists before touching its
  // members.
  QPointer<BuilderScreen> self(this);
  RoutineStore& store = m_deps.routines;
  try {
    // On success nothing more happens here: the store's changed signal drives onStoreChanged. On
    // failure the store's own error text is preferred, and m_loaded is set so the placeholder
    // gives way to the panels.
    co_await store.loadRoutineDetail(routineId);
  } catch (const std::exception&) {
    if (!self) co_return;
    toast(this, kit::Toasts::Variant::Error, store.state().error.value_or(tr(QStringLiteral("errors.generic"))));
    m_loaded = true;
    refreshHeader();
  }
}

// Runs on every store change, even for a new routine, because it always ends by refreshing the
// header.
void BuilderScreen::onStoreChanged() {
  const RoutineState& state = m_deps.routines.state();
  if (!m_routineId) return;
  // Another window may load another routine into the shared store: only this one counts.
  if (state.currentRoutine && state.currentRoutine->id == *m_routineId && state.currentRoutine != m_applied) {
    m_applied = state.currentRoutine;
    const IdGenerator newLocal = [clock = &m_deps.clock] { return localId(clock->nowMs()); };
    // The first arrival is a load, which selects the first day. Later arrivals, such as the
    // store's copy after a save with new ids, use reload to keep the selected day and the expanded
    // cards by position.
    if (m_loaded)
      m_model.reload(workingCopyFrom(*state.currentRoutine, newLocal));
    else
      m_model.load(workingCopyFrom(*state.currentRoutine, newLocal));
    m_loaded = true;
  }
  refreshHeader();
}

void BuilderScreen::onDirectoryChanged() { refillClients(); }

// ---------------------------------------------------------------------------
// Rendering

void BuilderScreen::retranslate() {
  // Also runs after palette changes (see changeEvent), because the icons are tinted from the
  // current theme.
  const kit::Theme theme = kit::Theme::of(*this);
  m_back->setText(tr(QStringLiteral("common.back")));
  m_back->setLeadingIcon(kit::Icons::icon(u"chevron-left", u"--color-text", theme));
  m_dirtyBadge->setText(tr(QStringLiteral("routine.unsavedChanges")));
  m_openWindow->setText(tr(QStringLiteral("common.openInNewWindow")));
  m_openWindow->setLeadingIcon(kit::Icons::icon(u"external-link", u"--color-text", theme));
  m_exportCsv->setText(tr(QStringLiteral("common.exportCsv")));
  m_exportCsv->setLeadingIcon(kit::Icons::icon(u"download", u"--color-text", theme));
  m_exportXlsx->setText(tr(QStringLiteral("export.exportXlsx")));
  m_exportXlsx->setLeadingIcon(kit::Icons::icon(u"download", u"--color-text", theme));
  m_print->setText(tr(QStringLiteral("common.print")));
  m_print->setLeadingIcon(kit::Icons::icon(u"printer", u"--color-text", theme));
  m_preview->setText(tr(QStringLiteral("routine.printPreview")));
  m_preview->setLeadingIcon(kit::Icons::icon(u"eye", u"--color-text", theme));
  m_delete->setText(tr(QStringLiteral("routine.deleteRoutine")));
  m_delete->setLeadingIcon(kit::Icons::icon(u"trash-2", u"--color-danger", theme));
  m_offline->setText(tr(QStringLiteral("offline.needsConnection")));
  m_save->setText(tr(QStringLiteral("routine.saveRoutine")));
  m_name->findChild<QLabel*>(QStringLiteral("inputLabel"))->setText(tr(QStringLiteral("routine.routineName")));
  m_name->lineEdit()->setAccessibleName(tr(QStringLiteral("routine.routineName")));
  m_name->lineEdit()->setPlaceholderText(tr(QStringLiteral("routine.namePlaceholder")));
  m_clientLabel->setText(tr(QStringLiteral("routine.selectClient")));
  m_client->setAccessibleName(m_clientLabel->text());
  m_client->setPlaceholderText(m_clientLabel->text());
  m_progressionLabel->setText(tr(QStringLiteral("exercise.progression")));
  m_progression->setAccessibleName(m_progressionLabel->text());
  {
    // Refilling the combo with signals blocked emits no activated or index changes.
    // refreshSettings then picks the current item by its data.
    const QSignalBlocker blocker(m_progression);
    m_progression->clear();
    for (const auto type : PROGRESSION_TYPES) {
      // Each progression type is stored as item data in its raw form. Only the visible label is
      // translated, so a language change keeps the same values.
      const QString value = QString::fromLatin1(type.data(), qsizetype(type.size()));
      m_progression->addItem(tr(progressionTypeLabelKey(value)), value);
    }
  }
  m_active->setText(tr(QStringLiteral("status.active")));
  m_activeLabel->setText(m_active->text());
  m_daysHeading->setText(tr(QStringLiteral("routine.days")));
  m_addDay->setLeadingIcon(kit::Icons::icon(u"plus", u"--color-primary", theme));
  m_addDay->setAccessibleName(tr(QStringLiteral("routine.addDay")));
  m_addDay->setToolTip(tr(QStringLiteral("routine.addDay")));
  m_editDay->setText(tr(QStringLiteral("routine.editDay")));
  m_editDay->setLeadingIcon(kit::Icons::icon(u"pencil", u"--color-text-secondary", theme));
  m_addExercise->setText(tr(QStringLiteral("routine.addExercise")));
  m_addExercise->setLeadingIcon(kit::Icons::icon(u"plus", u"--color-text", theme));
  m_addFirstDay->setText(tr(QStringLiteral("routine.addDay")));
  m_addFirstDay->setLeadingIcon(kit::Icons::icon(u"plus", u"--color-on-primary", theme));
  // Clients and settings are filled before the panels are rebuilt, since both read the same model
  // copy.
  refillClients();
  refreshSettings();
  m_days->reload();
  rebuildDayPanel();
}

// Derives the whole header from four facts: existing routine, online, dirty and saving. For
// example, a new routine while offline shows the "new routine" title, hides the actions row, shows
// the offline note and disables Save.
void BuilderScreen::refreshHeader() {
  const bool existing = m_routineId.has_value();
  const bool online = m_deps.connectivity.isOnline();
  m_title->setText(tr(existing ? QStringLiteral("routine.editRoutine") : QStringLiteral("trainer.newRoutine")));
  m_dirtyBadge->setVisible(m_model.isDirty());
  m_openWindow->setVisible(existing && bool(m_deps.openInNewWindow));
  m_actionsRow->setVisible(existing);
  m_offline->setVisible(!online);
  m_save->setLoading(m_saving);
  m_save->setEnabled(online && !m_saving);
  // The loading placeholder and the panels are shown one at a time, switched by m_loaded.
  m_placeholder->setVisible(!m_loaded);
  m_panels->setVisible(m_loaded);
}

// Rebuilds the client list. The first entry, with empty data, means no client; active clients
// follow.
void BuilderScreen::refillClients() {
  const QSignalBlocker blocker(m_client);
  m_client->clear();
  m_client->addItem(tr(QStringLiteral("coachDesktop.templates.tab")), QString());
  // The flag starts true when the copy has no client, so no extra entry is added in that case.
  bool listed = !m_model.copy().clientId;
  for (const ClientChoice& choice : m_deps.trainer.activeClients()) {
    m_client->addItem(choice.name, choice.id);
    listed = listed || choice.id == m_model.copy().clientId;
  }
  // A routine of a client who is no longer active keeps showing that client.
  if (!listed) {
    const QString id = *m_model.copy().clientId;
    // Shows the client's full name when the directory knows it, and otherwise the raw id.
    m_client->addItem(m_deps.trainer.clientFullName(id).value_or(id), id);
  }
  // findData returns -1 for an unknown id; clamping to 0 selects the no-client entry.
  m_client->setCurrentIndex(std::max(0, m_client->findData(m_model.copy().clientId.value_or(QString()))));
}

void BuilderScreen::refreshSettings() {
  const WorkingCopy& copy = m_model.copy();
  // The text is compared before it is written, because setText would move the cursor to the end on
  // every keystroke echoed back from the model.
  if (m_name->lineEdit()->text() != copy.name) m_name->lineEdit()->setText(copy.name);
  // The list is refilled when the copy names a client it lacks, for example after an undo brings
  // back an inactive client.
  if (m_client->findData(copy.clientId.value_or(QString())) < 0) refillClients();
  {
    const QSignalBlocker blocker(m_client);
    m_client->setCurrentIndex(std::max(0, m_client->findData(copy.clientId.value_or(QString()))));
  }
  {
    const QSignalBlocker blocker(m_progression);
    m_progression->setCurrentIndex(std::max(0, m_progression->findData(copy.progressionType)));
  }
  {
    const QSignalBlocker blocker(m_active);
    m_active->setChecked(copy.active);
  }
  m_active->update();
  refreshHeader();
}

// Throws away every card and makes new ones for the selected day, in the copy's order. When there
// is no selected day, the no-days prompt shows instead.
void BuilderScreen::rebuildDayPanel() {
  for (ExerciseCard* card : m_cards) {
    // Cards are hidden at once but deleted later, so a card whose own signal led here is not
    // destroyed while its handler still runs.
    card->hide();
    card->deleteLater();
  }
  m_cards.clear();
  const WorkingDay* day = m_model.selectedDayData();
  m_dayScroll->setVisible(day != nullptr);
  m_noDays->setVisible(day == nullptr);
  if (!day) {
    refreshLegend();
    return;
  }
  const i18n::Translator& translator = m_deps.translator;
  // The day number is one-based. For example, a selected index of 0 gives n = 1 for the fallback
  // label when the day has no name.
  m_dayLabel->setText(formatDayLabel(
      day->name, day->weekday, weekdayLabelsFrom([&translator](const QString& key) { return translator.t(key); }),
      tr(QStringLiteral("routine.dayNumber"), {{QStringLiteral("n"), m_model.selectedDay() + 1}})));
  for (int i = 0; i < day->exercises.size(); ++i) {
    auto* card = new ExerciseCard(m_model, m_deps.translator, day->exercises.at(i).id, i, m_cardsBox);
    connect(card, &ExerciseCard::removeRequested, this, &BuilderScreen::confirmRemoveExercise);
    // The step is relative to the card's current position. For example, a card at position 2 with
    // step -1 asks to move to 1. locate gives -1 for an unknown id, which stops the move.
    connect(card, &ExerciseCard::moveRequested, this, [this](const QString& id, int step) {
      const auto [d, e] = m_model.locate(id);
      if (d >= 0) moveCard(id, e + step);
    });
    // The exercise moves to the position of whichever card lies under the drop point. A drop
    // outside every card does nothing.
    connect(card, &ExerciseCard::dropped, this, [this](const QString& id, const QPoint& globalPos) {
      for (ExerciseCard* target : m_cards) {
        if (target->rect().contains(target->mapFromGlobal(globalPos))) {
          moveCard(id, target->position());
          return;
        }
      }
    });
    m_cardsLayout->addWidget(card);
    // Shown now rather than on the next turn of the event loop, so focus can move into it.
    card->show();
    m_cards.append(card);
  }
  refreshLegend();
}

void BuilderScreen::moveCard(const QString& exerciseId, int to) {
  // moveExercise is false when nothing moved, and then nothing is announced.
  if (!m_model.moveExercise(exerciseId, to)) return;
  // The count is taken from the rebuilt cards, so it matches the day's current exercise count.
  announce(tr(QStringLiteral("routine.movedTo"),
              {{QStringLiteral("position"), to + 1}, {QStringLiteral("count"), m_cards.size()}}));
  // The cards were made again: keep the keyboard on the moved one.
  for (ExerciseCard* card : m_cards) {
    if (card->exerciseId() == exerciseId) card->toggleButton()->setFocus(Qt::OtherFocusReason);
  }
}

// The legend is shown only while an exercise of the selected day is expanded, and its chips are
// built again each time it is shown.
void BuilderScreen::refreshLegend() {
  auto* layout = m_legend->layout();
  const bool show = m_model.anyExpandedInSelectedDay();
  m_legend->setVisible(show);
  if (!show) return;
  // Later, not now: a scheme change reaches this while the application walks every widget.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* chip = item->widget()) {
      chip->hide();
      chip->deleteLater();
    }
    delete item;
  }
  for (const int rpe : RPE_SCALE) {
    const RpeBand band = rpeBand(rpe);
    // Each chip reads like "RPE 8: " followed by the translated label, and its colour follows the
    // band rpeBand gives that value.
    auto* chip = new kit::Badge(QStringLiteral("RPE ") + QString::number(rpe) + QStringLiteral(": ") + tr(rpeLabelKey(rpe)),
                                band == RpeBand::Danger    ? kit::Badge::Variant::Danger
                                : band == RpeBand::Warning ? kit::Badge::Variant::Warning
                                                           : kit::Badge::Variant::Success,
                                m_legend);
    layout->addWidget(chip);
  }
}

// Changing the label's text and accessible name and then sending NameChanged makes assistive
// technology read the new text.
void BuilderScreen::announce(const QString& text) {
  m_announcer->setText(text);
  m_announcer->setAccessibleName(text);
  QAccessibleEvent event(m_announcer, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

// ---------------------------------------------------------------------------
// Dialogs

kit::ConfirmDialog* BuilderScreen::confirmDialog(const QString& title, const QString& description,
                                                 const QString& confirmText) {
  // Only one confirm dialog is kept: a previous one is scheduled for deletion before the new one
  // replaces it in m_confirm.
  if (m_confirm) m_confirm->deleteLater();
  auto* dialog = new kit::ConfirmDialog(this, title);
  dialog->setObjectName(QStringLiteral("builderConfirmDialog"));
  dialog->setDescription(description);
  dialog->setConfirmText(confirmText);
  dialog->setCancelText(tr(QStringLiteral("common.cancel")));
  dialog->setCloseLabel(tr(QStringLiteral("common.close")));
  m_confirm = dialog;
  // open() returns at once, so callers connect to confirmed and cancelled after this returns,
  // before the user can answer.
  dialog->open();
  return dialog;
}

// The day dialog is created on first use and reused. Its callback adds the day with the chosen
// name and weekday.
void BuilderScreen::openAddDay() {
  if (!m_dayDialog) m_dayDialog = new DayDialog(this, m_deps.translator);
  m_dayDialog->openFor(false, QString(), m_model.newDayWeekday(),
                       [this](const QString& name, std::optional<int> weekday) { m_model.addDay(name, weekday); });
}

void BuilderScreen::openEditDay() {
  const WorkingDay* day = m_model.selectedDayData();
  if (!day) return;
  if (!m_dayDialog) m_dayDialog = new DayDialog(this, m_deps.translator);
  // The index is captured when the dialog opens, so the edit goes to that day even if the
  // selection changes meanwhile.
  const int index = m_model.selectedDay();
  m_dayDialog->openFor(true, day->name, day->weekday, [this, index](const QString& name, std::optional<int> weekday) {
    m_model.editDay(index, name, weekday);
  });
}

void BuilderScreen::confirmDeleteDay(int index) {
  auto* dialog = confirmDialog(tr(QStringLiteral("routine.deleteDay")), tr(QStringLiteral("routine.deleteDayConfirm")),
                               tr(QStringLiteral("common.delete")));
  // The index captured at request time is the one deleted on confirmation.
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, index] { m_model.deleteDay(index); });
}

void BuilderScreen::confirmRemoveExercise(const QString& exerciseId) {
  auto* dialog = confirmDialog(tr(QStringLiteral("routine.removeExercise")),
                               tr(QStringLiteral("routine.deleteExerciseConfirm")), tr(QStringLiteral("common.delete")));
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, exerciseId] { m_model.removeExercise(exerciseId); });
}

// Becomes false once leaving was confirmed, so later checks do not ask again.
bool BuilderScreen::hasUnsavedWork() const { return m_model.isDirty() && !m_leaving; }

// When nothing is unsaved, decide(true) runs immediately. Otherwise it runs once the dialog is
// answered.
void BuilderScreen::askToLeave(std::function<void(bool leave)> decide) {
  if (!hasUnsavedWork()) {
    decide(true);
    return;
  }
  auto* dialog = confirmDialog(tr(QStringLiteral("routine.leaveConfirmTitle")), tr(QStringLiteral("routine.leaveConfirm")),
                               tr(QStringLiteral("routine.leaveConfirmAction")));
  // The shared flag makes decide run only once, even if the dialog reports cancelled after
  // confirmed.
  auto answered = std::make_shared<bool>(false);
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, decide, answered] {
    *answered = true;
    m_leaving = true;
    decide(true);
  });
  connect(dialog, &kit::ConfirmDialog::cancelled, this, [decide, answered] {
    if (*answered) return;
    *answered = true;
    decide(false);
  });
}

void BuilderScreen::goBack() {
  askToLeave([this](bool leave) {
    if (leave) Q_EMIT navigate(QStringLiteral("/routines"), false);
  });
}

// True only for an existing routine when the path is that routine's own page.
bool BuilderScreen::keepsLocation(const QString& path) const {
  return m_routineId && path == routineLocation(*m_routineId);
}

// ---------------------------------------------------------------------------
// Save and delete

void BuilderScreen::save() {
  // Ignores a second save while one is running, whether it comes from the button or from the
  // shortcut.
  if (m_saving) return;
  util::startDetached(runSave(), log::routineStore());
}

QCoro::Task<void> BuilderScreen::runSave() {
  // The copy is taken by value before any await, so edits made during the save do not change what
  // is sent.
  const WorkingCopy copy = m_model.copy();
  const std::optional<QString> trainerId = m_deps.trainer.trainerId();
  // Validation comes first. A missing name or a day without identity only shows a toast, while
  // invalid reps also selects the day and expands the exercise.
  const SaveProblem problem = firstSaveProblem(copy, trainerId.has_value());
  switch (problem.kind) {
    case SaveProblem::Kind::NameRequired:
      toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.routineNameRequired")));
      co_return;
    case SaveProblem::Kind::DayWithoutIdentity:
      toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.allDaysNeedName")));
      co_return;
    case SaveProblem::Kind::RepsInvalid:
      m_model.reveal(problem);
      toast(this, kit::Toasts::Variant::Error,
            tr(QStringLiteral("errors.repsInvalid"), {{QStringLiteral("max"), MAX_REPS_LENGTH}}));
      co_return;
    case SaveProblem::Kind::None:
      break;
  }
  // Validation problems are reported before the connectivity check, so they show even while
  // offline.
  if (!m_deps.connectivity.isOnline()) {
    toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.offlineSave")));
    co_return;
  }

  // Save shows a spinner and stays disabled through refreshHeader until the flag is cleared at the
  // end.
  m_saving = true;
  refreshHeader();
  QPointer<BuilderScreen> self(this);
  RoutineStore& store = m_deps.routines;
  sync::SyncService& sync = m_deps.sync;
  // Days and their rows get fresh ids from generateId before they are handed to the store.
  const QList<RoutineDay> days = daysForSave(copy, [] { return generateId(); });
  const RoutinePatch patch = patchForSave(copy);
  // Captured before any await, because m_routineId changes when a new routine is created.
  const std::optional<QString> existing = m_routineId;
  bool ok = false;
  try {
    if (existing) {
      co_await store.saveRoutineStructure(*existing, patch, days);
      ok = true;
      // The store call has finished either way. Members are touched only if the screen still
      // exists, and ok reports the outcome regardless.
      if (self) {
        toast(this, kit::Toasts::Variant::Success, tr(QStringLiteral("trainer.routineUpdated")));
        m_model.markSaved();
      }
    } else {
      // A routine always belongs to the signed-in trainer.
      if (!trainerId) throw Error(QStringLiteral("The trainer's profile is not loaded yet"));
      const QString id = co_await store.createRoutine(trainerId.value_or(QString()), copy.clientId,
                                                      copy.name.trimmed(), copy.progressionType);
      // The new row must reach the backend before its structure can be saved there.
      try {
        // A failed sync is only logged; the structure save below is still attempted.
        co_await sync.sync();
      } catch (const std::exception& error) {
        qWarning().noquote() << "[routines] sync before the first save failed:" << errorMessage(error);
      }
      co_await store.saveRoutineStructure(id, patch, days);
      ok = true;
      if (self) {
        toast(this, kit::Toasts::Variant::Success, tr(QStringLiteral("trainer.routineCreated")));
        m_model.markSaved();
        // From here on the screen treats the routine as existing, so later saves update it instead
        // of creating another one.
        m_routineId = id;
        Q_EMIT navigate(routineLocation(id), true);
      }
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to save routine:" << errorMessage(error);
    if (self) {
      const QString message = errorMessage(error);
      // Two error messages get their own texts. For example, "OFFLINE" maps to the offline-save
      // message and "ROUTINE_NOT_SYNCED" to a retry message; any other message shows the generic
      // error.
      const QString key = message == QLatin1String("OFFLINE")              ? QStringLiteral("errors.offlineSave")
                          : message == QLatin1String("ROUTINE_NOT_SYNCED") ? QStringLiteral("errors.saveFailedRetry")
                                                                           : QStringLiteral("errors.generic");
      toast(this, kit::Toasts::Variant::Error, tr(key));
    }
  }
  // The flag is reset only when the screen survived. saveFinished reports whether the store calls
  // succeeded.
  if (!self) co_return;
  m_saving = false;
  refreshHeader();
  Q_EMIT saveFinished(ok);
}

QCoro::Task<void> BuilderScreen::runDelete() {
  // Only an existing routine can be deleted; a new one has nothing in the store.
  if (!m_routineId) co_return;
  QPointer<BuilderScreen> self(this);
  try {
    co_await m_deps.routines.deleteRoutine(*m_routineId);
    if (!self) co_return;
    toast(this, kit::Toasts::Variant::Success, tr(QStringLiteral("trainer.routineDeleted")));
    // Marks the screen as leaving, so the navigation away does not ask about unsaved edits.
    m_leaving = true;
    Q_EMIT navigate(QStringLiteral("/routines"), true);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to delete routine:" << errorMessage(error);
    if (self) toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

// ---------------------------------------------------------------------------
// Export and print

void BuilderScreen::exportCsv() {
  try {
    // Exports the model's current copy, unsaved edits included. The file name comes from the
    // routine's name.
    const QString csv = routineCsv(exportModelOf(m_model.copy()), m_deps.translator.current());
    const QString name = exportBaseName(m_model.copy().name) + QStringLiteral(".csv");
    // Without a configured folder, downloadCsv uses its own default location. The written path is
    // kept and shown in the toast.
    m_lastExportPath = m_deps.downloadFolder.isEmpty() ? downloadCsv(csv, name)
                                                       : downloadCsv(csv, name, m_deps.downloadFolder);
    toast(this, kit::Toasts::Variant::Success,
          tr(QStringLiteral("export.savedTo"), {{QStringLiteral("path"), QDir::toNativeSeparators(m_lastExportPath)}}));
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to export CSV:" << errorMessage(error);
    toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

void BuilderScreen::exportXlsx() {
  try {
    const Routine routine = exportModelOf(m_model.copy());
    const QString name = exportBaseName(m_model.copy().name) + QStringLiteral(".xlsx");
    const i18n::FixedTranslator& fixed = m_deps.translator.current();
    // Chooses the folder the same way as the CSV export, with the clock passed to the workbook
    // writer.
    m_lastExportPath = m_deps.downloadFolder.isEmpty()
                           ? routineWorkbook(routine, fixed, name, m_deps.clock)
                           : routineWorkbook(routine, fixed, name, m_deps.clock, m_deps.downloadFolder);
    toast(this, kit::Toasts::Variant::Success,
          tr(QStringLiteral("export.savedTo"), {{QStringLiteral("path"), QDir::toNativeSeparators(m_lastExportPath)}}));
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to export XLSX:" << errorMessage(error);
    toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

void BuilderScreen::print(bool preview) {
  try {
    std::optional<QString> subtitle;
    // The subtitle is the client's full name when there is a client the directory knows, and
    // otherwise none.
    if (const auto& client = m_model.copy().clientId) subtitle = m_deps.trainer.clientFullName(*client);
    const QString html = routinePrintHtml(exportModelOf(m_model.copy()), m_deps.translator.current(), subtitle);
    // An injected print handler takes precedence over the standard print dialog.
    if (m_deps.print)
      m_deps.print(window(), html, preview);
    else
      openPrintDialog(window(), html, preview);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to print routine:" << errorMessage(error);
    toast(this, kit::Toasts::Variant::Error, tr(QStringLiteral("errors.generic")));
  }
}

// ---------------------------------------------------------------------------
// Events

void BuilderScreen::showEvent(QShowEvent* event) {
  // Registers the save shortcut on the window at most once while shown. hideEvent releases it
  // again.
  QWidget::showEvent(event);
  if (!m_unregisterSave && m_deps.registerSaveShortcut)
    m_unregisterSave = m_deps.registerSaveShortcut(window(), [this] { save(); });
}

void BuilderScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // exchange empties the member before the unregister call runs, so a second hide calls nothing.
  if (m_unregisterSave) std::exchange(m_unregisterSave, {})();
}

void BuilderScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A scheme change sends palette changes to widget after widget; redraw once they all
  // have the new palette, so the icons take the new scheme's colours.
  if (event->type() == QEvent::PaletteChange && !m_restyleQueued) {
    // Many palette events collapse into one queued retranslate; the flag is cleared when that call
    // runs.
    m_restyleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_restyleQueued = false;
          retranslate();
        },
        Qt::QueuedConnection);
  }
}

// Takes undo and redo keys away from the widgets inside this screen, text fields included, and
// applies them to the model.
bool BuilderScreen::eventFilter(QObject* watched, QEvent* event) {
  // Undo and redo of the working copy, also from inside a text field (whose own
  // undo would bypass the model).
  const QEvent::Type type = event->type();
  // Only shortcut-override and key-press events are examined; everything else passes through
  // unchanged.
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys aimed at widgets outside this screen, or arriving while it is hidden, are left alone.
  if (!widget || !isVisible() || !isAncestorOf(widget)) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool undo = isUndo(key);
  const bool redo = !undo && isRedo(key);
  if (!undo && !redo) return QWidget::eventFilter(watched, event);
  // Accepting the shortcut override stops the key from firing any shortcut and makes it arrive as
  // a KeyPress, which is handled below.
  if (type == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  // The focus is recorded before the model changes, because the undo may rebuild every card.
  const FocusSpot spot = focusSpot();
  // The focused sets table, if any, drops its open cell editor before the model changes under it.
  for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
    if (auto* table = qobject_cast<SetsTableView*>(w)) {
      table->dropEditor();
      break;
    }
  }
  if (undo)
    m_model.undo();
  else
    m_model.redo();
  restoreFocus(spot);
  return true;
}

// Walks from the focused widget up to this screen. It keeps the first sets table it meets and
// stops at the nearest exercise card. Inside a table it records the current cell, and otherwise
// the focused widget's object name. Focus outside any card gives an empty spot.
BuilderScreen::FocusSpot BuilderScreen::focusSpot() const {
  QWidget* focus = QApplication::focusWidget();
  ExerciseCard* card = nullptr;
  SetsTableView* table = nullptr;
  for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
    if (!table) table = qobject_cast<SetsTableView*>(w);
    card = qobject_cast<ExerciseCard*>(w);
    if (card) break;
  }
  if (!card) return {};
  if (table) {
    const QModelIndex current = table->currentIndex();
    return {card->exerciseId(), QString(), current.row(), current.column()};
  }
  return {card->exerciseId(), focus->objectName()};
}

void BuilderScreen::restoreFocus(const FocusSpot& spot) {
  // An empty spot means the focus was not in a card, so it is left where it is.
  if (spot.exerciseId.isEmpty()) return;
  ExerciseCard* card = nullptr;
  // The spot is found again by exercise id among the current cards, since the cards may have been
  // rebuilt.
  for (ExerciseCard* candidate : m_cards) {
    if (candidate->exerciseId() == spot.exerciseId) card = candidate;
  }
  // The exercise itself was undone: stay in the day's panel.
  if (!card) {
    // The fallbacks go in order: the first card's toggle, then Add exercise, then the days list.
    if (!m_cards.isEmpty())
      m_cards.first()->toggleButton()->setFocus(Qt::OtherFocusReason);
    else if (m_addExercise->isVisible())
      m_addExercise->setFocus(Qt::OtherFocusReason);
    else
      m_days->setFocus(Qt::OtherFocusReason);
    return;
  }
  SetsTableView* table = card->setsTable();
  // A cell is restored only when the exercise is still expanded and a row was recorded.
  if (spot.field.isEmpty() && table && m_model.isExpanded(spot.exerciseId) && spot.row >= 0) {
    const int rows = table->model()->rowCount();
    // The row is clamped to the current set count. For example, if row 4 had focus and the undo
    // leaves 3 sets, row 2 is chosen. The column is at least 0.
    QModelIndex cell = table->model()->index(std::min(spot.row, rows - 1), std::max(spot.column, 0));
    // A disabled cell falls back to the duplicate-action cell of the same row.
    if (!(cell.flags() & Qt::ItemIsEnabled)) cell = table->model()->index(cell.row(), SetsTableModel::DuplicateAction);
    table->setFocus(Qt::OtherFocusReason);
    // A field cell opens its editor, which takes the keyboard.
    table->setCurrentIndex(cell);
    return;
  }
  // The field is found again by object name. When it is missing or hidden inside the card, the
  // card's toggle button takes the focus.
  QWidget* field = spot.field.isEmpty() ? nullptr : card->findChild<QWidget*>(spot.field);
  if (field && field->isVisibleTo(card))
    field->setFocus(Qt::OtherFocusReason);
  else
    card->toggleButton()->setFocus(Qt::OtherFocusReason);
}

}  // namespace novaro::routines

/*
 * Edits the sets of one exercise held in a BuilderModel as a table. SetsTableModel shows the sets
 * as rows across nine columns, the last two being Duplicate and Delete cells. It caches the row
 * count in m_rows and follows the builder's setsChanged, exerciseEdited and setEdited signals,
 * sending every edit back through setSetField. SetsDelegate builds combo or line-edit editors that
 * commit on each choice or keystroke, paints fields as rounded inputs tinted by set type, and
 * turns clicks on the action cells into duplicate and delete requests. SetsTableView wires the two
 * together, sizes columns to the translated texts, fixes its height to the header plus its rows,
 * and keeps keyboard focus on the pressed button after the rows are rebuilt.
 */
#include "routines/SetsTable.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QKeyEvent>
#include <algorithm>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "i18n/Translator.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "routines/working_copy.h"

namespace novaro::routines {

namespace {

// Fixed row height: the vertical header uses it, and sizeHint multiplies it by the row count so
// the view is exactly as tall as its rows.
constexpr int kRowHeight = 40;
// Side of the square button in each action cell; the action columns are this plus 8, so 34 px
// wide.
constexpr int kIconBox = 26;
// Minimum width of the Type column; fitColumnsToTexts widens it when a translated label needs more
// room.
constexpr int kTypeColumnWidth = 120;
// Minimum width of the Reps and Rest columns, widened when a translated header title is longer.
constexpr int kRepsAndRestColumnWidth = 96;
// Seconds added or removed by each Up or Down press in the rest field, with the result clamped to
// 0 through kMaxRestSeconds.
constexpr int kRestStep = 5;
constexpr int kMaxRestSeconds = 3600;

// Display form of an RPE: a missing value shows a dash, while the edit role gives an empty string
// for the same value.
QString rpeText(const std::optional<int>& rpe) {
  return rpe ? QString::number(*rpe) : QStringLiteral("—");
}

}  // namespace

// ---------------------------------------------------------------------------
// Model

SetsTableModel::SetsTableModel(BuilderModel& model, const i18n::Translator& translator, QString exerciseId,
                               QObject* parent)
    : QAbstractTableModel(parent), m_model(model), m_translator(translator), m_exerciseId(std::move(exerciseId)) {
  // If the builder has no exercise with this id, m_rows stays 0 and the table is empty.
  if (const auto* s = sets()) m_rows = static_cast<int>(s->size());
  // The row count may have changed, so the model resets; m_rows is updated between begin and end
  // so views read the new count.
  connect(&m_model, &BuilderModel::setsChanged, this, [this](const QString& id) {
    if (id != m_exerciseId) return;
    beginResetModel();
    const auto* s = sets();
    m_rows = s ? static_cast<int>(s->size()) : 0;
    endResetModel();
  });
  // An exercise-level edit refreshes every cell; with no rows it is skipped, because index(-1,
  // ...) would be invalid.
  connect(&m_model, &BuilderModel::exerciseEdited, this, [this](const QString& id) {
    if (id != m_exerciseId || m_rows == 0) return;
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
  });
  // Edits to rows outside the cached range are ignored; m_rows only changes on setsChanged.
  connect(&m_model, &BuilderModel::setEdited, this, [this](const QString& id, int row, BuilderModel::SetField field) {
    if (id != m_exerciseId || row < 0 || row >= m_rows) return;
    // The type tints the whole row; any other value is its own cell.
    if (field == BuilderModel::SetField::Type) {
      Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
      return;
    }
    // Maps the edited field to its column; any field not listed falls through to Notes.
    const int column = field == BuilderModel::SetField::Reps     ? Reps
                       : field == BuilderModel::SetField::Weight ? Weight
                       : field == BuilderModel::SetField::Rpe    ? Rpe
                       : field == BuilderModel::SetField::Rest   ? Rest
                                                                 : Notes;
    const QModelIndex cell = index(row, column);
    Q_EMIT dataChanged(cell, cell);
  });
}

// Looks the exercise up on every call and returns null when the builder has none with this id,
// which callers treat as no sets.
const QList<WorkingSet>* SetsTableModel::sets() const {
  const WorkingExercise* exercise = m_model.exercise(m_exerciseId);
  return exercise ? &exercise->sets : nullptr;
}

// A flat table: a valid parent has no children.
int SetsTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int SetsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The custom roles are answered for any column before the column checks. InvalidRole is true only
// on the Reps cell, and only when isValidRepsText rejects its text.
QVariant SetsTableModel::data(const QModelIndex& index, int role) const {
  const auto* list = sets();
  // Bounds come from the live list rather than m_rows, so an index that is out of date returns an
  // empty value instead of reading past the end.
  if (!list || !index.isValid() || index.row() >= list->size()) return {};
  const WorkingSet& set = list->at(index.row());
  if (role == SetTypeRole) return set.setType;
  if (role == InvalidRole) return index.column() == Reps && !isValidRepsText(set.reps);
  const bool edit = role == EditRole || role == Qt::EditRole;
  if (index.column() == DuplicateAction || index.column() == DeleteAction) {
    if (role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    const QString key = index.column() == DuplicateAction ? QStringLiteral("exercise.duplicateSet")
                                                          : QStringLiteral("exercise.deleteSet");
    // Action cells only give a tooltip or accessible name, with a 1-based set number: row 2 yields
    // n = 3.
    return m_translator.t(key, {{QStringLiteral("n"), index.row() + 1}});
  }
  // Past this point only display, edit and accessible-text requests get a value.
  if (role != Qt::DisplayRole && !edit && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case Number:
      return QString::number(index.row() + 1);
    case Type:
      // The edit form is the raw type value that the combo stores as item data; the display form
      // is its translated label.
      return edit ? set.setType : m_translator.t(setTypeLabelKey(set.setType));
    case Reps:
      return set.reps;
    case Weight:
      return set.weight;
    case Rpe:
      // An RPE of 8 gives "8" in both forms. With no RPE the edit form is "", matching the combo's
      // empty first item, and the display form is "—".
      return edit ? (set.rpe ? QString::number(*set.rpe) : QString()) : rpeText(set.rpe);
    case Rest:
      return set.rest;
    case Notes:
      return set.notes;
    default:
      return {};
  }
}

QVariant SetsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display texts exist; the action columns get an empty title.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Number:
      return QStringLiteral("#");
    case Type:
      return m_translator.t(QStringLiteral("exercise.setType"));
    case Reps:
      return m_translator.t(QStringLiteral("exercise.reps"));
    case Weight:
      return m_translator.t(QStringLiteral("exercise.weight"));
    case Rpe:
      return m_translator.t(QStringLiteral("exercise.rpe"));
    case Rest:
      return m_translator.t(QStringLiteral("exercise.rest"));
    case Notes:
      return m_translator.t(QStringLiteral("exercise.notes"));
    default:
      return QString();
  }
}

Qt::ItemFlags SetsTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The number column can be focused but not selected or edited.
  if (index.column() == Number) return Qt::ItemIsEnabled;
  if (index.column() == DuplicateAction) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The only set cannot go.
  if (index.column() == DeleteAction) return m_rows > 1 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool SetsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Both edit roles are accepted. The number and action columns return false because they map to
  // no field.
  if (!index.isValid() || (role != Qt::EditRole && role != EditRole)) return false;
  using F = BuilderModel::SetField;
  F field;
  switch (index.column()) {
    case Type: field = F::Type; break;
    case Reps: field = F::Reps; break;
    case Weight: field = F::Weight; break;
    case Rpe: field = F::Rpe; break;
    case Rest: field = F::Rest; break;
    case Notes: field = F::Notes; break;
    default: return false;
  }
  // The value always goes to the builder as a string, so "" clears an RPE. The table only repaints
  // when the builder emits setEdited back.
  m_model.setSetField(m_exerciseId, index.row(), field, value.toString());
  return true;
}

void SetsTableModel::retranslate() {
  // headerDataChanged also makes the view call fitColumnsToTexts, so column widths follow the new
  // language.
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
  if (m_rows > 0) Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------
// Delegate

SetsDelegate::SetsDelegate(const i18n::Translator& translator, QObject* parent)
    : QStyledItemDelegate(parent), m_translator(translator) {}

QWidget* SetsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Needed because commitData must be emitted from a non-const delegate, and createEditor is
  // const.
  auto* self = const_cast<SetsDelegate*>(this);
  switch (index.column()) {
    case SetsTableModel::Type: {
      auto* combo = new QComboBox(parent);
      combo->setObjectName(QStringLiteral("setTypeCombo"));
      for (const auto type : SET_TYPES) {
        const QString value = QString::fromLatin1(type.data(), qsizetype(type.size()));
        // Each item shows the translated label and carries the raw type as data, which
        // setEditorData finds with findData and setModelData writes.
        combo->addItem(m_translator.t(setTypeLabelKey(value)), value);
      }
      // activated fires only on a user choice, so the programmatic setCurrentIndex in
      // setEditorData does not commit again.
      connect(combo, &QComboBox::activated, self, [self, combo] { Q_EMIT self->commitData(combo); });
      return combo;
    }
    case SetsTableModel::Rpe: {
      auto* combo = new QComboBox(parent);
      combo->setObjectName(QStringLiteral("setRpeCombo"));
      // An item with empty data, so choosing it clears the RPE.
      combo->addItem(QStringLiteral("—"), QString());
      for (const int rpe : RPE_SCALE) combo->addItem(QString::number(rpe), QString::number(rpe));
      connect(combo, &QComboBox::activated, self, [self, combo] { Q_EMIT self->commitData(combo); });
      return combo;
    }
    default: {
      auto* edit = new QLineEdit(parent);
      const int column = index.column();
      edit->setObjectName(column == SetsTableModel::Reps     ? QStringLiteral("setRepsLineEdit")
                          : column == SetsTableModel::Weight ? QStringLiteral("setWeightLineEdit")
                          : column == SetsTableModel::Rest   ? QStringLiteral("setRestLineEdit")
                                                             : QStringLiteral("setNotesLineEdit"));
      // Stored data may hold longer reps; the field takes no more than the limit.
      if (column == SetsTableModel::Reps) edit->setMaxLength(MAX_REPS_LENGTH);
      if (column == SetsTableModel::Weight) edit->setPlaceholderText(QStringLiteral("—"));
      if (column == SetsTableModel::Rest) edit->setPlaceholderText(QStringLiteral("90"));
      // textEdited, unlike textChanged, does not fire on setText, so the model echoing a value
      // back through setEditorData does not loop.
      connect(edit, &QLineEdit::textEdited, self, [self, edit] { Q_EMIT self->commitData(edit); });
      // Up and Down step the rest by 5 s within 0-3600; typing stays free.
      if (column == SetsTableModel::Rest) edit->installEventFilter(self);
      // The builder's endTyping is called when the field finishes editing, by Enter or focus loss;
      // this is hooked up only when the index belongs to a SetsTableModel.
      auto* model = qobject_cast<const SetsTableModel*>(index.model());
      if (model) {
        BuilderModel* builder = &model->builder();
        connect(edit, &QLineEdit::editingFinished, builder, [builder] { builder->endTyping(); });
      }
      return edit;
    }
  }
}

void SetsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString value = index.data(SetsTableModel::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const int at = combo->findData(value);
    // The index is changed only when it differs. A value not in the list (findData returns -1)
    // leaves the combo as it is.
    if (at >= 0 && at != combo->currentIndex()) combo->setCurrentIndex(at);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    // The model echoes each keystroke back; leave the cursor where it is.
    if (edit->text() != value) edit->setText(value);
  }
}

// Writes through Qt::EditRole; the combo writes its item data, not the label it shows.
void SetsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, combo->currentData(), Qt::EditRole);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    model->setData(index, edit->text(), Qt::EditRole);
  }
}

void SetsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
  // Inset 3 px across and 5 px down, close to the painted field box (3.5 and 5.5), so the editor
  // sits over the drawn input.
  editor->setGeometry(option.rect.adjusted(3, 5, -3, -5));
}

QRect SetsDelegate::buttonRect(const QRect& cell) {
  // A square centred in the cell. For a 34x40 cell at (0,0), QRect::center gives (16,19), so the
  // button is (3,6,26,26).
  return QRect(cell.center().x() - kIconBox / 2, cell.center().y() - kIconBox / 2, kIconBox, kIconBox);
}

void SetsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The theme comes from the view widget, or the light theme when the option carries no widget.
  const kit::Theme theme = option.widget ? kit::Theme::of(*option.widget) : kit::Theme::light();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QString type = index.data(SetsTableModel::SetTypeRole).toString();
  QColor tint;
  const QColor surface = theme.color(u"--color-surface");
  // Only warmup, dropset and backoff tint the row; any other type leaves the tint invalid and
  // nothing is filled.
  if (type == QLatin1String("warmup")) tint = kit::Theme::mix(surface, theme.color(u"--color-warning"), 0.12);
  if (type == QLatin1String("dropset")) tint = kit::Theme::mix(surface, theme.color(u"--color-primary"), 0.10);
  if (type == QLatin1String("backoff")) tint = kit::Theme::mix(surface, theme.color(u"--color-success"), 0.12);
  if (tint.isValid()) painter->fillRect(option.rect, tint);

  const int column = index.column();
  const QColor text = theme.color(u"--color-text");
  if (column == SetsTableModel::DuplicateAction || column == SetsTableModel::DeleteAction) {
    // A Delete cell disabled because it holds the only set paints nothing beyond the row tint.
    if (index.flags() & Qt::ItemIsEnabled) {
      const QRect button = buttonRect(option.rect);
      // The focus ring shows only on the cell that holds keyboard focus.
      if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(theme.color(u"--color-primary"), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(button).adjusted(1, 1, -1, -1), 6, 6);
      }
      const bool duplicate = column == SetsTableModel::DuplicateAction;
      kit::Icons::icon(duplicate ? u"copy" : u"trash-2",
                       duplicate ? theme.color(u"--color-text-secondary") : theme.color(u"--color-danger"))
          .paint(painter, button.adjusted(5, 5, -5, -5));
    }
    painter->restore();
    return;
  }
  const QString value = index.data(Qt::DisplayRole).toString();
  if (column == SetsTableModel::Number) {
    painter->setPen(theme.color(u"--color-text-secondary"));
    painter->drawText(option.rect, Qt::AlignCenter, value);
    painter->restore();
    return;
  }
  // A field: a rounded box with the value (or its placeholder).
  const QRectF box = QRectF(option.rect).adjusted(3.5, 5.5, -3.5, -5.5);
  const bool invalid = index.data(SetsTableModel::InvalidRole).toBool();
  painter->setPen(QPen(invalid ? theme.color(u"--color-danger") : theme.color(u"--color-border"), invalid ? 2 : 1));
  painter->setBrush(surface);
  painter->drawRoundedRect(box, 6, 6);
  QColor valueColor = text;
  QString shown = value;
  // The RPE colour comes from the edit value; an empty or non-numeric value is passed as nullopt.
  if (column == SetsTableModel::Rpe) {
    const QString edit = index.data(SetsTableModel::EditRole).toString();
    bool ok = false;
    const int rpe = edit.toInt(&ok);
    switch (rpeBand(ok ? std::optional<int>(rpe) : std::nullopt)) {
      case RpeBand::Danger: valueColor = theme.color(u"--color-danger"); break;
      case RpeBand::Warning: valueColor = theme.color(u"--color-warning"); break;
      case RpeBand::Success: valueColor = theme.color(u"--color-success"); break;
      case RpeBand::None: valueColor = theme.color(u"--color-text-secondary"); break;
    }
  }
  // An empty value shows its placeholder in the muted colour: "90" for rest, "—" for weight and
  // nothing for the other columns.
  if (shown.isEmpty()) {
    valueColor = theme.color(u"--color-text-muted");
    shown = column == SetsTableModel::Rest ? QStringLiteral("90") : column == SetsTableModel::Weight ? QStringLiteral("—") : QString();
  }
  painter->setPen(valueColor);
  const QRect textRect = box.toRect().adjusted(8, 0, -8, 0);
  // Long values are cut with an ellipsis to fit the box's inner width.
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(shown, Qt::ElideRight, textRect.width()));
  painter->restore();
}

bool SetsDelegate::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  // The filter is installed only on rest fields, but the object name is checked too because the
  // delegate also filters other editors through the base class.
  if (edit && event->type() == QEvent::KeyPress && edit->objectName() == QLatin1String("setRestLineEdit")) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
      // Empty or unreadable text starts from DEFAULT_SET_REST_SECONDS. "3598" with Up gives 3603,
      // clamped to 3600; "2" with Down gives -3, clamped to 0.
      const int current = restSecondsFromText(edit->text()).value_or(DEFAULT_SET_REST_SECONDS);
      const int step = key->key() == Qt::Key_Up ? kRestStep : -kRestStep;
      edit->setText(QString::number(std::clamp(current + step, 0, kMaxRestSeconds)));
      // The stepped value is committed like typed text, and the key is consumed so the view does
      // not move to another row.
      Q_EMIT commitData(edit);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

bool SetsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  const int column = index.column();
  // Only a left-button release inside the button triggers the action; releases in the cell's
  // margin fall through to the base class.
  if ((column == SetsTableModel::DuplicateAction || column == SetsTableModel::DeleteAction) &&
      event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsEnabled)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
      if (column == SetsTableModel::DuplicateAction)
        Q_EMIT duplicateRequested(index.row());
      else
        Q_EMIT deleteRequested(index.row());
      // Consuming the event stops the view from also handling the click.
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---------------------------------------------------------------------------
// View

SetsTableView::SetsTableView(BuilderModel& model, const i18n::Translator& translator, const QString& exerciseId,
                             QWidget* parent)
    : QTableView(parent),
      m_model(new SetsTableModel(model, translator, exerciseId, this)),
      m_delegate(new SetsDelegate(translator, this)),
      m_builder(model),
      m_translator(translator),
      m_exerciseId(exerciseId) {
  setObjectName(QStringLiteral("setsTableView"));
  // Before anything measures the header: its looks come from this role.
  setProperty("kitRole", QStringLiteral("dataTable"));
  setModel(m_model);
  setItemDelegate(m_delegate);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // With every trigger on, moving to a field cell opens its editor straight away.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  // No scroll bars: the view grows to show every row, and the surrounding panel scrolls.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  auto* header = horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Columns stretch by default; Type, Reps, Rest, RPE, the number column and the action columns
  // are then fixed, leaving Weight and Notes to share the space left over.
  header->setSectionResizeMode(QHeaderView::Stretch);
  header->setSectionResizeMode(SetsTableModel::Number, QHeaderView::Fixed);
  header->resizeSection(SetsTableModel::Number, 36);
  for (const int action : {SetsTableModel::DuplicateAction, SetsTableModel::DeleteAction}) {
    header->setSectionResizeMode(action, QHeaderView::Fixed);
    header->resizeSection(action, kIconBox + 8);
  }
  header->setSectionResizeMode(SetsTableModel::Type, QHeaderView::Fixed);
  header->setSectionResizeMode(SetsTableModel::Reps, QHeaderView::Fixed);
  header->setSectionResizeMode(SetsTableModel::Rest, QHeaderView::Fixed);
  header->setSectionResizeMode(SetsTableModel::Rpe, QHeaderView::Fixed);
  header->resizeSection(SetsTableModel::Rpe, 80);
  header->setSectionResizeMode(SetsTableModel::Notes, QHeaderView::Stretch);
  header->setStretchLastSection(false);

  connect(m_delegate, &SetsDelegate::duplicateRequested, this, &SetsTableView::duplicateRow);
  connect(m_delegate, &SetsDelegate::deleteRequested, this, &SetsTableView::deleteRow);
  // Rows were added or removed, so the height is refitted.
  connect(m_model, &QAbstractItemModel::modelReset, this, &SetsTableView::fitHeight);
  // The header's height follows the style (a scheme change restyles it): the rows stay whole.
  connect(header, &QHeaderView::geometriesChanged, this, &SetsTableView::fitHeight);
  // Header titles changed language, so the Type, Reps and Rest columns are measured again.
  connect(m_model, &QAbstractItemModel::headerDataChanged, this, &SetsTableView::fitColumnsToTexts);
  fitHeight();
  fitColumnsToTexts();
}

// Refits only the height; the rows themselves follow the model's reset.
void SetsTableView::reload() { fitHeight(); }

void SetsTableView::fitColumnsToTexts() {
  int widest = 0;
  // Measures the translated label of every set type in the view's font.
  for (const auto type : SET_TYPES) {
    const QString value = QString::fromLatin1(type.data(), qsizetype(type.size()));
    widest = std::max(widest, fontMetrics().horizontalAdvance(m_translator.t(setTypeLabelKey(value))));
  }
  // The field's frame and padding and the choice's arrow.
  constexpr int kChoiceChrome = 56;
  // For example, a widest label of 90 px gives max(120, 146), so 146.
  horizontalHeader()->resizeSection(SetsTableModel::Type, std::max(kTypeColumnWidth, widest + kChoiceChrome));
  // Some languages have long words for repetitions and rest: those columns keep their whole
  // titles, and weight and notes share what is left.
  QHeaderView* header = horizontalHeader();
  for (const int column : {SetsTableModel::Reps, SetsTableModel::Rest}) {
    QStyleOptionHeader title;
    title.initFrom(header);
    title.section = column;
    title.text = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The style reports the whole section size, margins included, not just the width of the text.
    const int width = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &title, QSize(), header).width();
    header->resizeSection(column, std::max(kRepsAndRestColumnWidth, width));
  }
}

void SetsTableView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int column = current.column();
  const bool onButton = column == SetsTableModel::DuplicateAction || column == SetsTableModel::DeleteAction;
  const int key = event->key();
  const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  // The keypad modifier is ignored so that keypad Enter counts like Return.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  // These keys are handled only when no editor is open, so Enter, Space and Delete inside a text
  // field reach the field.
  if (current.isValid() && mods == Qt::NoModifier && state() != EditingState) {
    if (press && column == SetsTableModel::DuplicateAction) {
      duplicateRow(current.row());
      return;
    }
    // Delete works from any cell that is not a text field being edited.
    if ((press && column == SetsTableModel::DeleteAction) ||
        (key == Qt::Key_Delete && (onButton || column == SetsTableModel::Number))) {
      // With a single set, Delete is swallowed and does nothing, matching the disabled Delete
      // cell.
      if (m_model->rowCount() > 1) deleteRow(current.row());
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

void SetsTableView::duplicateRow(int row) {
  // Focus is restored only if the view held it before the change. Row and column are read before
  // the builder call, because the rows are rebuilt after it.
  const bool keyboard = hasFocus();
  const int column = currentIndex().column();
  m_builder.duplicateSet(m_exerciseId, row);
  if (keyboard) focusCell(row, column);
}

void SetsTableView::deleteRow(int row) {
  const bool keyboard = hasFocus();
  const int column = currentIndex().column();
  m_builder.deleteSet(m_exerciseId, row);
  // Focus stays on the same row number, or on the new last row: deleting row 2 of 3 leaves rows
  // 0-1, so min(2, 1) = 1.
  if (keyboard) focusCell(std::min(row, m_model->rowCount() - 1), column);
}

void SetsTableView::focusCell(int row, int column) {
  // Guards an empty table (row -1) and a missing current index (column -1).
  if (row < 0 || column < 0) return;
  QModelIndex target = m_model->index(row, column);
  // With one set left its Delete button is gone; Duplicate stands beside it.
  if (!(target.flags() & Qt::ItemIsEnabled)) target = m_model->index(row, SetsTableModel::DuplicateAction);
  setCurrentIndex(target);
}

void SetsTableView::refreshValues() { viewport()->update(); }

void SetsTableView::dropEditor() {
  // NoHint closes the editor without moving to another cell.
  if (QWidget* editor = indexWidget(currentIndex())) closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QSize SetsTableView::sizeHint() const {
  // Header height plus 40 px per row plus 2 px; with a 30 px header and 3 rows: 30 + 120 + 2 =
  // 152.
  return {QTableView::sizeHint().width(), horizontalHeader()->sizeHint().height() + m_model->rowCount() * kRowHeight + 2};
}

void SetsTableView::fitHeight() {
  // A fixed height keeps the layout from stretching or squeezing the table away from its rows.
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

}  // namespace novaro::routines

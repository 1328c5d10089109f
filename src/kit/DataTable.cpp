/*
 * Shows caller-supplied QVariant rows through a private table model and a custom header, with
 * sorting, loading and empty states. DataTable owns the model, the view and a collator. Every
 * setter stores into the model's public fields and then calls rebuild. Rebuild picks the mode,
 * recomputes the display order, resets the model and redraws spans, placeholder widgets and
 * section widths. The model's order vector maps display rows to indices in rows, so every lookup
 * from a view row goes through it, while SortHeader reads the model's sort state to paint and
 * calls back into cycleSort.
 */
#include "kit/DataTable.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>

#include "kit/Icons.h"
#include "kit/Skeleton.h"
#include "kit/TextCollator.h"
#include "kit/Theme.h"

namespace novaro::kit {

// Holds all table state as public fields that DataTable writes directly. The rows stay in the
// order given and only order is permuted, so order[displayRow] is the index into rows.
class DataTableModel final : public QAbstractTableModel {
 public:
  enum class Mode { Rows, Loading, Empty };

  using QAbstractTableModel::QAbstractTableModel;

  // Rows mode shows one row per entry of order, Loading a fixed number of placeholder rows, and
  // Empty a single message row; the flat model gives children no rows.
  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    switch (mode) {
      case Mode::Rows:
        return static_cast<int>(order.size());
      case Mode::Loading:
        return DataTable::kLoadingRows;
      case Mode::Empty:
        return 1;
    }
    return 0;
  }

  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.column() >= columns.size()) return {};
    const DataTableColumn& column = columns[index.column()];
    // In Empty mode only column 0 carries data; rebuild spans that cell across all columns when
    // there are several.
    if (mode == Mode::Empty) {
      if (index.column() != 0) return {};
      if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return emptyMessage;
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
      if (role == Qt::ForegroundRole) return mutedColor;
      return {};
    }
    // Loading rows return nothing because their cells are covered by the skeleton widgets placed
    // in rebuild.
    if (mode == Mode::Loading) return {};
    // Maps the display row to the stored row through order, so sorting never moves the rows
    // themselves.
    const QVariant& row = rows[order[static_cast<size_t>(index.row())]];
    switch (role) {
      case DataTable::kRowRole:
        return row;
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return column.render ? column.render(row) : QString();
      case Qt::TextAlignmentRole:
        return int(column.alignment);
      case Qt::ForegroundRole:
        return column.muted ? QVariant(mutedColor) : QVariant();
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size()) return {};
    const DataTableColumn& column = columns[section];
    if (role == Qt::DisplayRole) return column.header;
    if (role == Qt::TextAlignmentRole) return int(column.alignment);
    // Only the sorted header reports a direction. cycleSort and setColumns set sortColumn to -1
    // whenever the direction becomes None, so an unsorted table matches no section.
    if (role == Qt::AccessibleDescriptionRole && section == sortColumn) {
      return direction == SortDirection::Ascending ? QStringLiteral("ascending")
                                                   : QStringLiteral("descending");
    }
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (mode != Mode::Rows) return Qt::ItemIsEnabled;
    return clickable ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::ItemIsEnabled;
  }

  // A column sorts only when it both allows sorting and has a sortValue; out-of-range indices,
  // including -1, never sort.
  bool isSortable(int column) const {
    return column >= 0 && column < columns.size() && columns[column].sortable &&
           bool(columns[column].sortValue);
  }

  void resort(const TextCollator& collator) {
    // With no usable sort, sortedOrder gets one default SortValue per row and direction None,
    // which yields the unsorted order.
    if (sortColumn < 0 || direction == SortDirection::None || !isSortable(sortColumn)) {
      order = sortedOrder(std::vector<SortValue>(static_cast<size_t>(rows.size())),
                          SortDirection::None, collator);
      return;
    }
    std::vector<SortValue> values;
    values.reserve(static_cast<size_t>(rows.size()));
    const auto& sortValue = columns[sortColumn].sortValue;
    for (const QVariant& row : rows) values.push_back(sortValue(row));
    order = sortedOrder(values, direction, collator);
  }

  void refresh() {
    beginResetModel();
    endResetModel();
  }

  QString keyAt(int displayRow) const {
    const int source = order[static_cast<size_t>(displayRow)];
    // Without a key extractor the key is the row's position in rows, e.g. "3", which changes if
    // the caller reorders or replaces the rows.
    return keyOf ? keyOf(rows[source]) : QString::number(source);
  }

  QList<DataTableColumn> columns;
  QList<QVariant> rows;
  std::vector<int> order;
  Mode mode = Mode::Empty;
  bool loading = false;
  bool clickable = false;
  QString emptyMessage;
  std::function<QString(const QVariant&)> keyOf;
  int sortColumn = -1;
  SortDirection direction = SortDirection::None;
  QColor mutedColor;
};

namespace {

// Column headers that sort on a click or, with the keyboard focus, on Enter or
// Space; Left and Right move between the sortable ones.
class SortHeader final : public QHeaderView {
 public:
  // Matches the sections' horizontal padding in the style sheet.
  static constexpr int kSectionPadding = 12;

  // Clicks on non-sortable sections are ignored; a click on a sortable one also moves the keyboard
  // focus marker there, so mouse and keyboard agree.
  SortHeader(DataTable* table, DataTableModel* model)
      : QHeaderView(Qt::Horizontal, table), m_table(table), m_model(model) {
    setObjectName(QStringLiteral("dataTableHeader"));
    setSectionsClickable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
      if (!m_model->isSortable(section)) return;
      m_focus = section;
      m_table->cycleSort(section);
    });
  }

  // Called from each rebuild. The header takes focus only when some column sorts, and a marker
  // left on a column that no longer sorts moves to the first sortable one, or to -1.
  void updateFocusPolicy() {
    bool any = false;
    for (int i = 0; i < m_model->columnCount(); ++i) any = any || m_model->isSortable(i);
    setFocusPolicy(any ? Qt::StrongFocus : Qt::NoFocus);
    if (!m_model->isSortable(m_focus)) m_focus = step(-1, 1);
  }

  int focusSection() const { return m_focus; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right: {
        // Left and Right are accepted even at the ends, so the key does not reach the table; the
        // marker stays put when step finds nothing.
        const int next = step(m_focus, event->key() == Qt::Key_Right ? 1 : -1);
        if (next >= 0) m_focus = next;
        viewport()->update();
        event->accept();
        return;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        if (m_model->isSortable(m_focus)) {
          m_table->cycleSort(m_focus);
          event->accept();
          return;
        }
        break;
      default:
        break;
    }
    // Unhandled keys, and Enter or Space with no sortable focus, are ignored so they propagate to
    // the parent.
    event->ignore();
  }

  void focusInEvent(QFocusEvent* event) override {
    if (!m_model->isSortable(m_focus)) m_focus = step(-1, 1);
    QHeaderView::focusInEvent(event);
    viewport()->update();
  }

  void focusOutEvent(QFocusEvent* event) override {
    QHeaderView::focusOutEvent(event);
    viewport()->update();
  }

  void paintSection(QPainter* painter, const QRect& rect, int section) const override {
    painter->save();
    QHeaderView::paintSection(painter, rect, section);
    painter->restore();
    const Theme theme = Theme::of(*this);
    if (section == m_model->sortColumn && m_model->direction != SortDirection::None) {
      // Beside the text: after it, or before it when the text sits on the right.
      const int side = 14;
      const int gap = 6;
      const int textWidth = fontMetrics().horizontalAdvance(m_model->columns[section].header);
      const Qt::Alignment align = m_model->columns[section].alignment;
      // Example for a 200 px section starting at 0 with 50 px of text: left aligned gives x = 0 +
      // 12 + 50 + 6 = 68; right aligned gives x = 199 - 12 - 50 - 6 - 14 = 117, so the arrow ends
      // 6 px before the text.
      int x = rect.left() + kSectionPadding + textWidth + gap;
      if (align & Qt::AlignRight) {
        x = rect.right() - kSectionPadding - textWidth - gap - side;
      } else if (align & Qt::AlignHCenter) {
        x = rect.center().x() + textWidth / 2 + gap;
      }
      const QRect arrow(x, rect.center().y() - side / 2, side, side);
      const QIcon icon = Icons::icon(m_model->direction == SortDirection::Ascending ? u"arrow-up"
                                                                                    : u"arrow-down",
                                     u"--color-text-secondary", theme);
      icon.paint(painter, arrow);
    }
    // The ring is drawn only while the header itself has focus, inset by 2 px so the 2 px pen
    // stays inside the section.
    if (hasFocus() && section == m_focus) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(theme.color(u"--color-primary"), 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
      painter->restore();
    }
  }

  QSize sectionSizeFromContents(int section) const override {
    // Room for the sort arrow.
    QSize size = QHeaderView::sectionSizeFromContents(section);
    // Every sortable section gets the extra width whether or not it is sorted, so its width does
    // not change when the arrow appears.
    if (m_model->isSortable(section)) size.rwidth() += 24;
    return size;
  }

 private:
  // The next sortable section from `from` in `direction`, or -1.
  int step(int from, int direction) const {
    // Example with sections 1 and 3 sortable out of 0..3: step(-1, 1) = 1 and step(1, 1) = 3.
    // step(3, 1) finds nothing past the end and returns 3, because 3 itself sorts; with no
    // sortable section the result is -1.
    const int count = m_model->columnCount();
    for (int i = from + direction; i >= 0 && i < count; i += direction) {
      if (m_model->isSortable(i)) return i;
    }
    return m_model->isSortable(from) ? from : -1;
  }

  DataTable* m_table;
  DataTableModel* m_model;
  int m_focus = -1;
};

}  // namespace

DataTable::DataTable(QWidget* parent)
    : QWidget(parent), m_model(new DataTableModel(this)), m_collator(std::make_unique<TextCollator>()) {
  setObjectName(QStringLiteral("dataTable"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new QTableView;
  m_view->setObjectName(QStringLiteral("dataTableView"));
  m_view->setProperty("kitRole", QStringLiteral("dataTable"));
  m_view->setModel(m_model);
  // The header is replaced before any rebuild because rebuild casts the horizontal header to
  // SortHeader.
  m_view->setHorizontalHeader(new SortHeader(this, m_model));
  m_view->verticalHeader()->hide();
  m_view->verticalHeader()->setDefaultSectionSize(rem(3));
  m_view->setShowGrid(false);
  m_view->setWordWrap(false);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_view->setMouseTracking(true);
  m_view->installEventFilter(this);
  layout->addWidget(m_view);
  connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // A cell with its own action takes the click first; only otherwise is the row activated, which
    // itself requires clickable rows.
    if (index.isValid() && !activateCell(index.row(), index.column())) activateRow(index.row());
  });
  setRowsClickable(false);
  updateColors();
  rebuild();
}

DataTable::~DataTable() = default;

QHeaderView* DataTable::header() const { return m_view->horizontalHeader(); }

void DataTable::setColumns(const QList<DataTableColumn>& columns) {
  m_model->columns = columns;
  // A sort on a column that no longer exists or no longer sorts is dropped without emitting
  // sortChanged.
  if (m_model->sortColumn >= columns.size() || !m_model->isSortable(m_model->sortColumn)) {
    m_model->sortColumn = -1;
    m_model->direction = SortDirection::None;
  }
  rebuild();
}

const QList<DataTableColumn>& DataTable::columns() const { return m_model->columns; }

void DataTable::setRows(const QList<QVariant>& rows) {
  m_model->rows = rows;
  rebuild();
}

const QList<QVariant>& DataTable::rows() const { return m_model->rows; }

void DataTable::setKeyExtractor(std::function<QString(const QVariant&)> keyExtractor) {
  m_model->keyOf = std::move(keyExtractor);
}

void DataTable::setEmptyMessage(const QString& message) {
  m_model->emptyMessage = message;
  if (m_model->mode == DataTableModel::Mode::Empty) rebuild();
}

bool DataTable::isLoading() const { return m_model->loading; }

void DataTable::setLoading(bool loading) {
  if (m_model->loading == loading) return;
  m_model->loading = loading;
  rebuild();
}

void DataTable::setRowsClickable(bool clickable) {
  m_clickable = clickable;
  m_model->clickable = clickable;
  m_view->setSelectionMode(clickable ? QAbstractItemView::SingleSelection
                                     : QAbstractItemView::NoSelection);
  m_view->setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
  m_view->viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  m_view->setProperty("kitClickable", clickable);
}

QString DataTable::sortKey() const {
  const int column = m_model->sortColumn;
  return column >= 0 && m_model->direction != SortDirection::None ? m_model->columns[column].key
                                                                   : QString();
}

SortDirection DataTable::sortDirection() const { return m_model->direction; }

bool DataTable::isSortable(int column) const { return m_model->isSortable(column); }

void DataTable::cycleSort(int column) {
  if (!m_model->isSortable(column)) return;
  // Clicking the sorted column advances its direction, and reaching None clears the column;
  // clicking another column always starts ascending.
  if (column == m_model->sortColumn) {
    m_model->direction = nextSortDirection(m_model->direction);
    if (m_model->direction == SortDirection::None) m_model->sortColumn = -1;
  } else {
    m_model->sortColumn = column;
    m_model->direction = SortDirection::Ascending;
  }
  rebuild();
  // Emitted after rebuild, so handlers see the new order; it fires on each effective click,
  // including the step back to unsorted.
  Q_EMIT sortChanged(sortKey(), m_model->direction);
}

void DataTable::setCollationLocale(const QString& locale) {
  m_collator = std::make_unique<TextCollator>(locale);
  rebuild();
}

QStringList DataTable::displayedKeys() const {
  QStringList keys;
  if (m_model->mode != DataTableModel::Mode::Rows) return keys;
  for (int i = 0; i < static_cast<int>(m_model->order.size()); ++i) keys.append(m_model->keyAt(i));
  return keys;
}

void DataTable::rebuild() {
  using Mode = DataTableModel::Mode;
  // Loading takes precedence over the row count, so rows set during loading stay hidden until
  // loading is turned off.
  m_model->mode = m_model->loading ? Mode::Loading
                                   : (m_model->rows.isEmpty() ? Mode::Empty : Mode::Rows);
  // Order is recomputed before the reset, so the view never reads an order of the wrong length.
  m_model->resort(*m_collator);
  m_model->refresh();
  // Spans left from a previous empty state are cleared before the new mode may add its own.
  m_view->clearSpans();

  auto* header = static_cast<SortHeader*>(m_view->horizontalHeader());
  header->updateFocusPolicy();
  for (int c = 0; c < m_model->columns.size(); ++c) {
    const int width = m_model->columns[c].width;
    header->setSectionResizeMode(c, width > 0 ? QHeaderView::Fixed : QHeaderView::Stretch);
    if (width > 0) header->resizeSection(c, width);
  }

  const int columns = static_cast<int>(m_model->columns.size());
  switch (m_model->mode) {
    case Mode::Empty:
      if (columns > 1) m_view->setSpan(0, 0, 1, columns);
      break;
    case Mode::Loading:
      // Each placeholder cell gets its own skeleton widget, e.g. 5 × 4 = 20 widgets for four
      // columns.
      for (int r = 0; r < kLoadingRows; ++r) {
        for (int c = 0; c < columns; ++c) {
          auto* cell = new QWidget;
          auto* cellLayout = new QVBoxLayout(cell);
          cellLayout->setContentsMargins(rem(0.75), 0, rem(0.75), 0);
          cellLayout->addWidget(new Skeleton(Skeleton::Variant::Text), 0, Qt::AlignVCenter);
          m_view->setIndexWidget(m_model->index(r, c), cell);
        }
      }
      break;
    case Mode::Rows:
      break;
  }
  header->viewport()->update();
}

bool DataTable::activateCell(int displayRow, int column) {
  if (m_model->mode != DataTableModel::Mode::Rows || column < 0 || column >= m_model->columns.size()) return false;
  // Both bounds are checked because callers pass raw view rows.
  if (displayRow < 0 || displayRow >= static_cast<int>(m_model->order.size())) return false;
  const auto& activate = m_model->columns[column].activate;
  if (!activate) return false;
  activate(m_model->rows[m_model->order[static_cast<size_t>(displayRow)]]);
  return true;
}

void DataTable::activateRow(int displayRow) {
  if (!m_clickable || m_model->mode != DataTableModel::Mode::Rows) return;
  if (displayRow < 0 || displayRow >= static_cast<int>(m_model->order.size())) return;
  const QVariant row = m_model->rows[m_model->order[static_cast<size_t>(displayRow)]];
  Q_EMIT rowActivated(m_model->keyAt(displayRow), row);
}

bool DataTable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool activates = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                           key->key() == Qt::Key_Space;
    const QModelIndex current = m_view->currentIndex();
    // Only unmodified Return, Enter or Space act, and only with a current cell; a cell action wins
    // over row activation.
    if (activates && key->modifiers() == Qt::NoModifier && current.isValid()) {
      if (activateCell(current.row(), current.column())) return true;
      if (m_clickable) {
        activateRow(current.row());
        // With clickable rows the key is consumed even when no row is activated, e.g. in the
        // loading or empty state.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DataTable::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateColors();
}

void DataTable::updateColors() {
  m_model->mutedColor = Theme::of(*this).color(u"--color-text-secondary");
}

}  // namespace novaro::kit

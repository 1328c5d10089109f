#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "kit/data_table_sort.h"

class QTableView;
class QHeaderView;

namespace novaro::kit {

class DataTableModel;
class TextCollator;

// One column of a DataTable. Rows are whatever the screen keeps in a QVariant
// (a QVariantMap, or its own registered type).
struct DataTableColumn {
  QString key;
  QString header;
  // The cell's text.
  std::function<QString(const QVariant& row)> render;
  // What the column sorts by; without it the column does not sort.
  std::function<SortValue(const QVariant& row)> sortValue;
  // False turns sorting off even with a sort value.
  bool sortable = true;
  // A cell that acts (a button its delegate paints): a click on it, or Enter/Space while it is the
  // current cell, runs this instead of activating the row.
  std::function<void(const QVariant& row)> activate;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  // Secondary text colour for supporting columns.
  bool muted = false;
  // A fixed width in pixels; 0 shares the remaining width.
  int width = 0;
};

// A sortable table of rows. Clicking a sortable header, or Enter/Space on it,
// cycles ascending → descending → unsorted; missing values stay last in both
// directions and equal rows keep their given order. While loading it shows five
// placeholder rows, and with no rows one row with the empty message. With
// clickable rows, a click or Enter/Space on the focused row activates it.
class DataTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLoadingRows = 5;
  // The row a shown cell belongs to, for delegates that paint rich cells.
  static constexpr int kRowRole = Qt::UserRole + 1;

  explicit DataTable(QWidget* parent = nullptr);
  ~DataTable() override;

  void setColumns(const QList<DataTableColumn>& columns);
  const QList<DataTableColumn>& columns() const;
  void setRows(const QList<QVariant>& rows);
  const QList<QVariant>& rows() const;
  // Runs the acting cell at `column` of the shown row `displayRow`; false when there is none.
  bool activateCell(int displayRow, int column);
  // Row → a stable key, reported when a row is activated.
  void setKeyExtractor(std::function<QString(const QVariant& row)> keyExtractor);
  void setEmptyMessage(const QString& message);
  bool isLoading() const;
  void setLoading(bool loading);
  // Rows become focusable and report rowActivated.
  void setRowsClickable(bool clickable);
  bool rowsClickable() const { return m_clickable; }

  // The sorted column's key (empty when unsorted) and its direction.
  QString sortKey() const;
  SortDirection sortDirection() const;
  // What a header click does on the column at `column`.
  void cycleSort(int column);
  bool isSortable(int column) const;
  // Collation language for text values ("en", "it", …).
  void setCollationLocale(const QString& locale);

  // Keys of the shown rows in display order.
  QStringList displayedKeys() const;
  QTableView* view() const { return m_view; }
  QHeaderView* header() const;

 Q_SIGNALS:
  void rowActivated(const QString& key, const QVariant& row);
  void sortChanged(const QString& key, novaro::kit::SortDirection direction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void activateRow(int displayRow);
  void updateColors();

  DataTableModel* m_model;
  QTableView* m_view;
  std::unique_ptr<TextCollator> m_collator;
  bool m_clickable = false;
};

}  // namespace novaro::kit

#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "routines/BuilderModel.h"

namespace novaro::i18n {
class Translator;
}

namespace novaro::routines {

// The sets of one exercise as table rows, read from and written to the builder model.
class SetsTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The last two columns are the row's buttons, each a cell of its own so the keyboard reaches it.
  enum Column { Number, Type, Reps, Weight, Rpe, Rest, Notes, DuplicateAction, DeleteAction, ColumnCount };
  // The value as the editor shows it (a set type, "8" or "" for RPE).
  static constexpr int EditRole = Qt::UserRole + 1;
  static constexpr int InvalidRole = Qt::UserRole + 2;
  static constexpr int SetTypeRole = Qt::UserRole + 3;

  SetsTableModel(BuilderModel& model, const i18n::Translator& translator, QString exerciseId,
                 QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  const QString& exerciseId() const { return m_exerciseId; }
  BuilderModel& builder() const { return m_model; }
  // Header texts follow the language.
  void retranslate();

 private:
  const QList<WorkingSet>* sets() const;

  BuilderModel& m_model;
  const i18n::Translator& m_translator;
  QString m_exerciseId;
  int m_rows = 0;
};

// Editors for the cells: choices for type and RPE, text fields for the rest; every
// keystroke reaches the model at once. Fields are painted as inputs (the reps field
// with a red ring while invalid); the two action cells paint Duplicate and Delete.
class SetsDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  SetsDelegate(const i18n::Translator& translator, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The button inside an action cell.
  static QRect buttonRect(const QRect& cell);

 Q_SIGNALS:
  void duplicateRequested(int row);
  void deleteRequested(int row);

 private:
  const i18n::Translator& m_translator;
};

// The table of one exercise's sets, as tall as its rows (the day panel scrolls). On an
// action cell Enter or Space presses its button; Delete removes the focused row.
class SetsTableView final : public QTableView {
  Q_OBJECT

 public:
  SetsTableView(BuilderModel& model, const i18n::Translator& translator, const QString& exerciseId,
                QWidget* parent = nullptr);

  SetsTableModel* setsModel() const { return m_model; }
  // Rows added or removed: the model resets and the height follows.
  void reload();
  void refreshValues();
  // Closes the open cell editor without writing it back (its text already is in the model),
  // so it cannot write a value again as it goes, e.g. over what an undo restored.
  void dropEditor();
  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fitHeight();
  // Wide enough for the longest set type, and for the repetitions and rest titles, in the current language.
  void fitColumnsToTexts();
  void duplicateRow(int row);
  void deleteRow(int row);
  // Keeps the keyboard on the same button after the rows were rebuilt.
  void focusCell(int row, int column);

  SetsTableModel* m_model;
  SetsDelegate* m_delegate;
  BuilderModel& m_builder;
  const i18n::Translator& m_translator;
  QString m_exerciseId;
};

}  // namespace novaro::routines

#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>

#include "routines/BuilderModel.h"

namespace novaro::i18n {
class Translator;
}

namespace novaro::routines {

// The routine's days as list rows: the label (with the "Day n" fallback) and the
// number of exercises.
class DaysListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int CountRole = Qt::UserRole + 1;

  DaysListModel(const BuilderModel& model, const i18n::Translator& translator, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The days changed shape or labels.
  void reload();

 private:
  const BuilderModel& m_model;
  const i18n::Translator& m_translator;
  int m_rows = 0;
};

class DaysDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  static QRect deleteRect(const QRect& row);
  static QRect handleRect(const QRect& row);
};

// The days panel's list. A click selects a day; the hover delete button asks to
// delete it; dragging a row onto another moves it there; Alt+Up/Down moves the
// current day one place, announced for assistive technology.
class DaysListView final : public QListView {
  Q_OBJECT

 public:
  DaysListView(BuilderModel& model, const i18n::Translator& translator, QWidget* parent = nullptr);

  DaysListModel* daysModel() const { return m_model; }
  // Follows the builder's days and selection.
  void reload();

 Q_SIGNALS:
  void deleteRequested(int index);
  // A move to announce ("Legs, 2 of 3").
  void moved(int to);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  BuilderModel& m_builder;
  DaysListModel* m_model;
  std::optional<int> m_pressRow;
  QPoint m_pressPos;
  bool m_dragging = false;
};

}  // namespace novaro::routines

#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

#include "kit/Badge.h"

namespace novaro::clients {

// What one rich table cell shows.
struct CellContent {
  enum class Kind { Text, Badge, Avatar, Note, Button };
  Kind kind = Kind::Text;
  QString text;
  kit::Badge::Variant variant = kit::Badge::Variant::Neutral;
  QString initial;  // Avatar: the letter in the circle
  bool bold = false;
  QString buttonVariant = QStringLiteral("outline");  // Button: the kit button variant it looks like
  bool enabled = true;                                // Button: false draws it dimmed
};

// Paints badges, avatars and notes in a data table's column without a widget per cell.
class TableCellDelegate final : public QStyledItemDelegate {
 public:
  using ContentFn = std::function<CellContent(const QVariant& row)>;

  TableCellDelegate(ContentFn content, QWidget* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The width a cell needs to show this badge whole, padding included.
  static int badgeCellWidth(const QString& text, const QFont& font);

  // A note shows its whole text as a tooltip.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  ContentFn m_content;
};

}  // namespace novaro::clients

/*
 * Paints table cells from a CellContent that the supplied function builds from each row's
 * kit::DataTable row data: bold text, a coloured badge pill, a small button, a note with an icon
 * cut to two lines, or an avatar circle with a name. Rows without that data, and plain non-bold
 * text, fall through to QStyledItemDelegate. badgeCellWidth measures a badge column with the same
 * font and padding that paint uses. helpEvent shows a note's full text as a tooltip.
 */
#include "clients/TableCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include "kit/DataTable.h"
#include "kit/Icons.h"
#include "kit/ItemPainting.h"
#include "kit/Theme.h"

namespace novaro::clients {

namespace {

// Horizontal inset on each side of a cell, in rem.
constexpr double kCellPaddingRem = 0.75;
// Pixels added once to a badge's text width, shared by paint and badgeCellWidth.
constexpr int kBadgePadding = 16;

QFont badgeFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(kit::rem(0.75));
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

TableCellDelegate::TableCellDelegate(ContentFn content, QWidget* view)
    : QStyledItemDelegate(view), m_content(std::move(content)) {}

int TableCellDelegate::badgeCellWidth(const QString& text, const QFont& font) {
  // One pixel of slack: painted metrics may round wider than these.
  return QFontMetrics(badgeFont(font)).horizontalAdvance(text) + kBadgePadding + 1 + 2 * kit::rem(kCellPaddingRem);
}

void TableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant row = index.data(kit::DataTable::kRowRole);
  // Without row data or a content function, the cell paints as a plain item.
  if (!row.isValid() || !m_content) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const CellContent content = m_content(row);
  if (content.kind == CellContent::Kind::Text && !content.bold) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // Background and focus as the view draws them, without the text.
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  base.text.clear();
  const QWidget* widget = option.widget;
  // Uses the application style when the option has no widget.
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

  const QRect area = option.rect.adjusted(kit::rem(kCellPaddingRem), 0, -kit::rem(kCellPaddingRem), 0);
  // Without a widget to read the theme from, the light theme is used.
  const kit::Theme theme = widget ? kit::Theme::of(*widget) : kit::Theme::light();
  // Saved and restored around the switch, so the font, pen, opacity and antialiasing set here do
  // not carry over to the next cell.
  painter->save();
  switch (content.kind) {
    case CellContent::Kind::Text: {
      QFont font = option.font;
      font.setBold(true);
      painter->setFont(font);
      painter->setPen(theme.color(u"--color-text"));
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(content.text, Qt::ElideRight, area.width()));
      break;
    }
    case CellContent::Kind::Badge: {
      // The badge's own colours, as the style sheet gives them to kit badges.
      const QColor surface = theme.color(u"--color-surface");
      QColor fill;
      QColor ink;
      QColor border = Qt::transparent;
      // Each variant sets fill and ink; only Neutral draws a border.
      switch (content.variant) {
        case kit::Badge::Variant::Success:
          fill = theme.color(u"--color-success-subtle");
          ink = theme.color(u"--color-success-on-subtle");
          break;
        case kit::Badge::Variant::Warning:
          fill = kit::Theme::mix(surface, theme.color(u"--color-warning"), 0.2);
          // Warning text uses the warning colour itself on a dark theme, and a mix with the text
          // colour on a light one.
          ink = theme.isDark() ? theme.color(u"--color-warning")
                               : kit::Theme::mix(theme.color(u"--color-warning"), theme.color(u"--color-text"), 0.45);
          break;
        case kit::Badge::Variant::Danger:
          fill = kit::Theme::mix(surface, theme.color(u"--color-danger"), 0.2);
          ink = theme.color(u"--color-danger-fg");
          break;
        case kit::Badge::Variant::Neutral:
          fill = theme.color(u"--color-surface-hover");
          ink = theme.color(u"--color-text-secondary");
          border = theme.color(u"--color-border");
          break;
      }
      const QFont font = badgeFont(option.font);
      const QFontMetrics metrics(font);
      const int height = kit::rem(1.25);
      // Capped at the cell's inner width; wider text is elided below.
      const int width = std::min(metrics.horizontalAdvance(content.text) + kBadgePadding + 1, area.width());
      const QRectF pill(area.left(), area.center().y() - height / 2.0 + 0.5, width, height);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(border == Qt::transparent ? QPen(Qt::NoPen) : QPen(border, 1));
      painter->setBrush(fill);
      // The half-pixel inset keeps the 1px antialiased border inside the pill, and a radius of
      // half the height gives round ends.
      painter->drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), height / 2.0, height / 2.0);
      painter->setFont(font);
      painter->setPen(ink);
      // Elides the text to the pill width minus 8 pixels.
      painter->drawText(pill, Qt::AlignCenter, metrics.elidedText(content.text, Qt::ElideRight, width - 8));
      break;
    }
    case CellContent::Kind::Button: {
      const QSize size = kit::smallButtonSize(content.text, option.font);
      const QRect button(QPoint(area.left(), area.center().y() - size.height() / 2), size);
      // A disabled button paints at half opacity and never shows hover.
      if (!content.enabled) painter->setOpacity(0.5);
      // Keyboard focus on the cell marks the button as current.
      const bool current = option.state.testFlag(QStyle::State_HasFocus);
      kit::paintSmallButton(*painter, button, content.text, content.buttonVariant, theme, option.font,
                            option.state.testFlag(QStyle::State_MouseOver) && content.enabled, current);
      break;
    }
    case CellContent::Kind::Note: {
      const int side = kit::rem(1);
      const QRect icon(area.left(), area.center().y() - side / 2, side, side);
      kit::Icons::icon(u"clipboard-list", u"--color-text-secondary", theme).paint(painter, icon);
      const QRect box = area.adjusted(side + kit::rem(0.5), kit::rem(0.25), 0, -kit::rem(0.25));
      painter->setPen(theme.color(u"--color-text"));
      painter->setFont(option.font);
      // At most two lines, the second cut short when the note is longer.
      const QFontMetrics metrics(option.font);
      QTextLayout layout(content.text, option.font);
      layout.beginLayout();
      QStringList lines;
      // The second line is not the line as wrapped but the whole rest of the note, with whitespace
      // collapsed and elided to the box width.
      for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        const QString part = content.text.mid(line.textStart(), line.textLength());
        lines.append(i == 1 ? metrics.elidedText(content.text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                                 box.width())
                            : part.trimmed());
      }
      layout.endLayout();
      // The block height comes from the line count, so one or two lines are centred in the box.
      const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
      painter->drawText(QRect(box.left(), box.center().y() - height / 2, box.width(), height),
                        Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'));
      break;
    }
    case CellContent::Kind::Avatar: {
      painter->setRenderHint(QPainter::Antialiasing);
      const int side = kit::rem(2);
      // The avatar is a 2 rem circle tinted from the surface and primary colours, holding
      // content.initial; the name follows 0.75 rem to its right.
      const QRect circle(area.left(), area.center().y() - side / 2, side, side);
      painter->setPen(Qt::NoPen);
      painter->setBrush(kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-primary"), 0.18));
      painter->drawEllipse(circle);
      QFont font = option.font;
      font.setBold(true);
      painter->setFont(font);
      painter->setPen(theme.color(u"--color-primary"));
      painter->drawText(circle, Qt::AlignCenter, content.initial);
      font.setBold(false);
      painter->setFont(option.font);
      painter->setPen(theme.color(u"--color-text"));
      const QRect text = area.adjusted(side + kit::rem(0.75), 0, 0, 0);
      painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(content.text, Qt::ElideRight, text.width()));
      break;
    }
  }
  painter->restore();
}

bool TableCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  const QVariant row = index.data(kit::DataTable::kRowRole);
  // Only tooltips on note cells are handled here, showing the full note that the cell may cut
  // short; everything else goes to the base class.
  if (event && event->type() == QEvent::ToolTip && row.isValid() && m_content) {
    const CellContent content = m_content(row);
    if (content.kind == CellContent::Kind::Note) {
      QToolTip::showText(event->globalPos(), content.text, view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace novaro::clients

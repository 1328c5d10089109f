/*
 * Draws the rows of a RowListView: an avatar at the left, the name and badges flowing in wrapping
 * lines in the middle, a right-aligned run of small action buttons, and a separator above every
 * row but the first. A single layout() pass computes every rect from the option's rect and the
 * model's roles. sizeHint, actionRects and paint all call it, so the reported height, the button
 * hit areas and the drawing agree. Hover and focus are read from the view only when the option's
 * widget is a RowListView; any other widget gets none.
 */
#include "kit/RowDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "kit/ItemPainting.h"
#include "kit/ItemRoles.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"

namespace novaro::kit {

const RowListView* RowDelegate::rowView(const QStyleOptionViewItem& option) {
  return qobject_cast<const RowListView*>(option.widget);
}

bool RowDelegate::hovered(const QStyleOptionViewItem& option, const QRect& rect) {
  const RowListView* view = rowView(option);
  // Hover requires the mouse to be over the view and the view's hover point to fall inside `rect`.
  return view && view->underMouse() && rect.contains(view->hoverPoint());
}

bool RowDelegate::rowFocused(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const RowListView* view = rowView(option);
  return view && view->hasFocus() && view->currentIndex() == index;
}

int RowDelegate::focusedAction(const QStyleOptionViewItem& option, const QModelIndex& index) {
  // -1 means no button is focused; the view's focused action counts only for its current row while
  // the view has focus.
  return rowFocused(option, index) ? rowView(option)->focusedAction() : -1;
}

namespace {

// Fixed pixel sizes: a 32 px avatar and a 14 px name at weight 600.
constexpr int kAvatarSize = 32;
constexpr int kNameSize = 14;
constexpr int kNameWeight = 600;

}  // namespace

struct ActionRowDelegate::Layout {
  QRect avatar;
  QRect name;
  QList<QRect> badges;
  QList<QRect> actions;
  int height = 0;
};

ActionRowDelegate::Layout ActionRowDelegate::layout(const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
  const QFont& base = option.font;
  const int padY = rem(0.5);
  const int gap = rem(0.75);
  const QRect area = option.rect.adjusted(0, padY, 0, -padY);
  Layout out;

  // Buttons from the right edge, then the avatar, then what is left for the words.
  const QStringList labels = index.data(ActionLabelsRole).toStringList();
  // One past the last pixel, so subtracting a width lands exactly on a start column.
  int right = area.right() + 1;
  int buttonHeight = 0;
  QList<QSize> buttonSizes;
  for (const QString& label : labels) {
    buttonSizes.append(smallButtonSize(label, base));
    buttonHeight = std::max(buttonHeight, buttonSizes.back().height());
  }
  int buttonsWidth = 0;
  for (const QSize& size : buttonSizes) buttonsWidth += size.width();
  // The gap goes only between buttons. For example, buttons of 60 and 80 px take 140 + gap.
  if (!buttonSizes.isEmpty()) buttonsWidth += gap * int(buttonSizes.size() - 1);
  const int wordsLeft = area.left() + kAvatarSize + gap;
  // The words end one gap before the buttons, or at the edge when there are no buttons.
  const int wordsRight = right - (buttonsWidth > 0 ? buttonsWidth + gap : 0);

  // The name and badges flow left to right, wrapping; each line centres its items.
  const QFontMetrics nameMetrics(sizedFont(base, kNameSize, kNameWeight));
  // Two pixels more than the advance: eliding measures the glyphs' ink, which can end past it.
  QList<QSize> parts{
      QSize(nameMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2, nameMetrics.height())};
  for (const QString& badge : index.data(BadgesRole).toStringList()) parts.append(badgeSize(badge, base));
  const int hSpacing = rem(0.75);
  const int vSpacing = rem(0.375);
  // Kept at 1 or more, so the clamp below never produces a negative width in a narrow row.
  const int wordsWidth = std::max(1, wordsRight - wordsLeft);
  QList<QRect> placed;
  int x = 0;
  int y = 0;
  int lineHeight = 0;
  qsizetype lineStart = 0;
  const auto flush = [&] {
    // Vertically centres each item on its line. For example, a 16 px badge on a 20 px line moves
    // down 2 px.
    for (qsizetype i = lineStart; i < placed.size(); ++i) placed[i].moveTop(y + (lineHeight - placed[i].height()) / 2);
    lineStart = placed.size();
  };
  for (const QSize& part : parts) {
    // A part wider than the area is cut to its width; paint then elides the name to fit.
    const QSize size(std::min(part.width(), wordsWidth), part.height());
    // Wraps only when the line already holds an item, so an over-wide part takes a line of its own
    // instead of leaving an empty line.
    if (x > 0 && x + size.width() > wordsWidth) {
      flush();
      x = 0;
      y += lineHeight + vSpacing;
      lineHeight = 0;
    }
    placed.append(QRect(QPoint(x, y), size));
    // x includes the trailing spacing. With a 200 px area, a 120 px name and 12 px spacing, x
    // becomes 132, so a 70 px badge gives 202 > 200 and wraps.
    x += size.width() + hSpacing;
    lineHeight = std::max(lineHeight, size.height());
  }
  flush();
  const int wordsHeight = y + lineHeight;

  // The row's inner height is the tallest of the avatar, the words block and the buttons; every
  // column is centred in it.
  const int inner = std::max({kAvatarSize, wordsHeight, buttonHeight});
  out.height = inner + 2 * padY;
  const int top = area.top();
  out.avatar = QRect(area.left(), top + (inner - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
  for (qsizetype i = 0; i < placed.size(); ++i) {
    const QRect rect = placed[i].translated(wordsLeft, top);
    // The name was the first part added, so index 0 is its rect and the rest are badges, in order.
    if (i == 0)
      out.name = rect;
    else
      out.badges.append(rect);
  }
  // Starting at right - buttonsWidth makes the last button end exactly at the right edge.
  int bx = right - buttonsWidth;
  for (const QSize& size : buttonSizes) {
    out.actions.append(QRect(QPoint(bx, top + (inner - size.height()) / 2), size));
    bx += size.width() + gap;
  }
  return out;
}

QSize ActionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem sized(option);
  // A view may ask for a size before the rect has a width; the widget's width stands in, so
  // wrapping is measured at a real width.
  if (sized.rect.width() <= 0 && option.widget) sized.rect.setWidth(option.widget->width());
  return {sized.rect.width(), layout(sized, index).height};
}

QList<QRect> ActionRowDelegate::actionRects(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return layout(option, index).actions;
}

void ActionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Without a widget, the light theme is used.
  const Theme theme = option.widget ? Theme::of(*option.widget) : Theme::light();
  const auto& t = theme.tokens();
  const Layout parts = layout(option, index);
  const QFont& base = option.font;
  painter->save();
  // Draws the separator at the row's top edge, so the first row has none and consecutive rows get
  // one between them.
  if (index.row() > 0) {
    painter->setPen(QColor::fromString(t.border));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
  }
  paintAvatar(*painter, parts.avatar, index.data(AvatarTextRole).toString(), theme, base);
  painter->setFont(sizedFont(base, kNameSize, kNameWeight));
  painter->setPen(QColor::fromString(t.text));
  const QString name = index.data(Qt::DisplayRole).toString();
  painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(painter->font()).elidedText(name, Qt::ElideRight, parts.name.width()));
  const QStringList badges = index.data(BadgesRole).toStringList();
  const QStringList badgeVariants = index.data(BadgeVariantsRole).toStringList();
  // Each loop stops at the shorter of the rects and the texts; a missing variant becomes an empty
  // string through value(i).
  for (qsizetype i = 0; i < parts.badges.size() && i < badges.size(); ++i)
    paintBadge(*painter, parts.badges[i], badges[i], badgeVariants.value(i), theme, base);
  const QStringList labels = index.data(ActionLabelsRole).toStringList();
  const QStringList variants = index.data(ActionVariantsRole).toStringList();
  const int focused = focusedAction(option, index);
  // Only the button whose index matches the view's focused action gets the focus border.
  for (qsizetype i = 0; i < parts.actions.size() && i < labels.size(); ++i)
    paintSmallButton(*painter, parts.actions[i], labels[i], variants.value(i), theme, base,
                     hovered(option, parts.actions[i]), focused == int(i));
  painter->restore();
}

}  // namespace novaro::kit

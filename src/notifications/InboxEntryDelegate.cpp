/*
 * Paints inbox rows either as a heading or as a rounded entry card. sizeHint and paint both call
 * layout(), so the measured height and the drawn positions come from the same arithmetic. Fonts
 * are derived from the view's font on every call, so the row follows the font the view has at that
 * moment.
 */
#include "notifications/InboxEntryDelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include "kit/ItemPainting.h"
#include "kit/Theme.h"
#include "notifications/InboxListModel.h"

namespace novaro::notifications {

namespace {

constexpr int kGap = 4;  // between lines
constexpr int kDot = 8;
constexpr int kTitleSize = 14;
constexpr int kHeadingSize = 12;

// The row kind comes from InboxListModel's KindRole, so this delegate follows that model's Kind
// values.
bool isHeading(const QModelIndex& index) {
  return index.data(InboxListModel::KindRole).toInt() == static_cast<int>(InboxListModel::Kind::Heading);
}

QFont titleFont(const QFont& base, bool unread) { return kit::sizedFont(base, kTitleSize, unread ? 700 : 500); }
QFont timeFont(const QFont& base) { return kit::sizedFont(base, kit::rem(kit::metrics::kTypeScale[0]), QFont::Normal); }
QFont bodyFont(const QFont& base) { return kit::sizedFont(base, kit::rem(kit::metrics::kTypeScale[1]), QFont::Normal); }
QFont headingFont(const QFont& base) { return kit::sizedFont(base, kHeadingSize, 600); }

}  // namespace

// Rectangles are in view coordinates taken from option.rect, and height includes the trailing
// kGap. For headings only heading and height are set.
struct InboxEntryDelegate::Layout {
  QRect frame;  // the entry's rounded box
  QRect dot;
  QRect title;
  QRect time;
  QRect body;
  QRect heading;
  int height = 0;
};

InboxEntryDelegate::Layout InboxEntryDelegate::layout(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const {
  Layout out;
  const QRect& r = option.rect;
  if (isHeading(index)) {
    // The first heading sits flush at the top, and later ones get half a rem above them. For
    // example, a 17 px line at row 0 gives a height of 0 + 17 + 4 = 21.
    const int top = index.row() == 0 ? 0 : kit::rem(0.5);
    const int height = QFontMetrics(headingFont(option.font)).height();
    out.heading = QRect(r.left(), r.top() + top, r.width(), height);
    out.height = top + height + kGap;
    return out;
  }
  const int padX = kit::rem(0.75);
  const int padY = kit::rem(0.625);
  const int spacing = kit::rem(0.625);
  const bool unread = index.data(InboxListModel::UnreadRole).toBool();
  const QString time = index.data(InboxListModel::TimeRole).toString();
  const int left = r.left() + padX;
  const int wordsLeft = left + kDot + spacing;
  // Text starts after the dot and spacing and ends padX before the right edge. The width is
  // clamped to 1 so a very narrow view never gives a zero or negative wrap width.
  const int wordsWidth = std::max(1, r.right() + 1 - padX - wordsLeft);
  const QFontMetrics timeMetrics(timeFont(option.font));
  const int timeWidth = timeMetrics.horizontalAdvance(time);
  // The title wraps in the space the unwrapped time leaves, minus half a rem.
  const int titleWidth = std::max(1, wordsWidth - timeWidth - kit::rem(0.5));
  // The box is made very tall so only its width limits wrapping. The wrapped height is what the
  // row grows by.
  const QRect titleBox = QFontMetrics(titleFont(option.font, unread))
                             .boundingRect(QRect(0, 0, titleWidth, 100000), Qt::TextWordWrap,
                                           index.data(Qt::DisplayRole).toString());
  const QRect bodyBox = QFontMetrics(bodyFont(option.font))
                            .boundingRect(QRect(0, 0, wordsWidth, 100000), Qt::TextWordWrap,
                                          index.data(InboxListModel::BodyRole).toString());
  const int top = r.top() + padY;
  // The body starts below whichever is taller, so a two-line title pushes it down while a one-line
  // title beside the time does not.
  const int topLine = std::max(titleBox.height(), timeMetrics.height());
  out.title = QRect(wordsLeft, top, titleWidth, titleBox.height());
  out.time = QRect(wordsLeft + wordsWidth - timeWidth, top, timeWidth, timeMetrics.height());
  out.body = QRect(wordsLeft, top + topLine + kit::rem(0.125), wordsWidth, bodyBox.height());
  out.dot = QRect(left, top + 6, kDot, kDot);
  const int inner = topLine + kit::rem(0.125) + bodyBox.height();
  // For example, title 20, gap 2 and body 36 with padY 10 give a 78 px frame, and with kGap an 82
  // px row.
  out.frame = QRect(r.left(), r.top(), r.width(), inner + 2 * padY);
  out.height = out.frame.height() + kGap;
  return out;
}

QSize InboxEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {option.rect.width(), layout(option, index).height};
}

void InboxEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Without a widget the light theme is used.
  const kit::Theme theme = option.widget ? kit::Theme::of(*option.widget) : kit::Theme::light();
  const auto& t = theme.tokens();
  const auto colour = [](const QString& token) { return QColor::fromString(token); };
  const Layout parts = layout(option, index);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (isHeading(index)) {
    painter->setFont(headingFont(option.font));
    painter->setPen(colour(t.textMuted));
    painter->drawText(parts.heading, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
    return;
  }
  const bool unread = index.data(InboxListModel::UnreadRole).toBool();
  QColor fill = Qt::transparent;
  // Unread rows are tinted 6% toward the primary colour. Hover, tested against the frame
  // rectangle, replaces that fill.
  if (unread) fill = kit::Theme::mix(colour(t.surface), colour(t.primary), 0.06);
  if (hovered(option, parts.frame)) fill = colour(t.surfaceHover);
  const QColor border = rowFocused(option, index) ? colour(t.primaryText) : QColor(Qt::transparent);
  // A transparent border turns the pen off instead of stroking an invisible line.
  painter->setPen(border.alpha() == 0 ? Qt::NoPen : QPen(border, 1));
  painter->setBrush(fill);
  // The half-pixel inset puts the 1 px border on whole pixels inside the frame.
  painter->drawRoundedRect(QRectF(parts.frame).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  if (unread) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(t.primary));
    painter->drawEllipse(parts.dot);
  }
  painter->setPen(colour(t.text));
  painter->setFont(titleFont(option.font, unread));
  painter->drawText(parts.title, Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
  painter->setPen(colour(t.textMuted));
  painter->setFont(timeFont(option.font));
  painter->drawText(parts.time, Qt::AlignLeft | Qt::AlignTop, index.data(InboxListModel::TimeRole).toString());
  painter->setPen(colour(t.textSecondary));
  painter->setFont(bodyFont(option.font));
  painter->drawText(parts.body, Qt::TextWordWrap, index.data(InboxListModel::BodyRole).toString());
  painter->restore();
}

}  // namespace novaro::notifications

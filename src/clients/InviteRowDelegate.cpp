/*
 * Paints the rows of the invite lists and works out where each part goes. A single `layout` method
 * places the avatar, title, badges, subtitle, hints and buttons, and it serves `sizeHint`,
 * `actionRects` and `paint` alike. Because of that, the painted buttons, the clickable areas and
 * the row height always agree. Every text and action comes from model roles on the index. Buttons
 * sit to the right of the words when the words still keep at least `kMinWordsWidth` pixels;
 * otherwise they wrap below the words.
 */
#include "clients/InviteRowDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "clients/InviteListModels.h"
#include "kit/ItemPainting.h"
#include "kit/ItemRoles.h"
#include "kit/Theme.h"

namespace novaro::clients {

namespace {

constexpr int kAvatarSize = 36;
constexpr int kTitleSize = 14;
constexpr int kTitleWeight = 600;
// Narrower than this, the words get a line of their own above the buttons.
constexpr int kMinWordsWidth = 320;
// Opacity for buttons that are disabled or running a request.
constexpr qreal kDisabledOpacity = 0.45;

// The small text size is the second step of the kit's type scale, converted through `rem`.
int smallText() { return kit::rem(kit::metrics::kTypeScale[1]); }

// A subtitle made of parts joined by " · " (an invite's e-mail count and its expiry) that
// does not fit breaks between its parts rather than losing its end; a part still too long,
// or a subtitle of one part (an address), is elided.
QStringList subtitleLines(const QString& subtitle, const QFontMetrics& metrics, int width) {
  // A subtitle that fits, or that has no separator, becomes one elided line. Otherwise its parts
  // are packed greedily: each part joins the last line while the joined text fits and starts a new
  // line when it does not. For example, "3 emails · expires tomorrow" in a width too narrow for
  // both becomes two lines.
  static const QString separator = QStringLiteral(" · ");
  if (metrics.horizontalAdvance(subtitle) <= width || !subtitle.contains(separator))
    return {metrics.elidedText(subtitle, Qt::ElideRight, width)};
  QStringList lines;
  for (const QString& part : subtitle.split(separator)) {
    if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + separator + part) <= width) {
      lines.last() += separator + part;
    } else {
      lines.append(part);
    }
  }
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
  return lines;
}

}  // namespace

// Rectangles in the option's coordinates; `height` is the full row height, padding included.
struct InviteRowDelegate::Layout {
  QRect avatar;
  QRect title;
  QList<QRect> badges;
  QRect subtitle;
  QList<QRect> hints;
  QList<QRect> actions;
  int height = 0;
};

InviteRowDelegate::Layout InviteRowDelegate::layout(const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
  const QFont& base = option.font;
  const int padY = kit::rem(0.625);
  const int gap = kit::rem(0.5);
  const QRect area = option.rect.adjusted(0, padY, 0, -padY);
  Layout out;

  QList<QSize> buttons;
  int buttonsWidth = 0;
  int buttonHeight = 0;
  // The width sums the buttons plus one gap between each pair; for example, buttons 80 and 100
  // wide with an 8-pixel gap take 188.
  for (const QString& label : index.data(kit::ActionLabelsRole).toStringList()) {
    buttons.append(kit::smallButtonSize(label, base));
    buttonsWidth += buttons.back().width() + (buttons.size() > 1 ? gap : 0);
    buttonHeight = std::max(buttonHeight, buttons.back().height());
  }
  const bool avatar = !index.data(kit::AvatarTextRole).toString().isEmpty();
  const int wordsLeft = area.left() + (avatar ? kAvatarSize + kit::rem(0.75) : 0);
  // The room left for words is the right edge minus the buttons, a 0.75 rem gap and the words'
  // left edge. With no buttons the words always take the full width.
  const bool buttonsBeside = area.right() + 1 - buttonsWidth - kit::rem(0.75) - wordsLeft >= kMinWordsWidth;
  const int wordsRight = buttonsBeside && buttonsWidth > 0 ? area.right() + 1 - buttonsWidth - kit::rem(0.75)
                                                           : area.right() + 1;
  // The width is clamped to at least 1, so the elide and wrap measurements never get a zero or
  // negative width.
  const int wordsWidth = std::max(1, wordsRight - wordsLeft);

  // Title, then its badges on the same line while they fit.
  const QFontMetrics titleMetrics(kit::sizedFont(base, kTitleSize, kTitleWeight));
  const QFontMetrics smallMetrics(kit::sizedFont(base, smallText(), QFont::Normal));
  int y = area.top();
  QList<QSize> badgeSizes;
  int badgesWidth = 0;
  for (const QString& badge : index.data(kit::BadgesRole).toStringList()) {
    badgeSizes.append(kit::badgeSize(badge, base));
    // Each badge adds a gap, which covers the space between the title and the first badge.
    badgesWidth += badgeSizes.back().width() + gap;
  }
  // A little slack: the painter's metrics may round a pixel wider than these.
  const int titleWidth =
      std::min(titleMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2, wordsWidth - badgesWidth);
  const int lineHeight = std::max(titleMetrics.height(), badgeSizes.isEmpty() ? 0 : badgeSizes.front().height());
  out.title = QRect(wordsLeft, y, std::max(0, titleWidth), lineHeight);
  int x = out.title.right() + 1 + gap;
  for (const QSize& size : badgeSizes) {
    out.badges.append(QRect(QPoint(x, y + (lineHeight - size.height()) / 2), size));
    x += size.width() + gap;
  }
  y += lineHeight;
  const QString subtitle = index.data(SubtitleRole).toString();
  if (!subtitle.isEmpty()) {
    // The subtitle's height is one text height plus one line spacing per extra line, so three
    // lines take height + 2 × lineSpacing. `paint` repeats the split with the same metrics and
    // width.
    const auto lines = subtitleLines(subtitle, smallMetrics, wordsWidth).size();
    out.subtitle = QRect(wordsLeft, y + kit::rem(0.125), wordsWidth,
                         smallMetrics.height() + int(lines - 1) * smallMetrics.lineSpacing());
    y = out.subtitle.bottom() + 1;
  }
  for (const QString& hint : index.data(HintsRole).toStringList()) {
    // Each hint's height comes from word-wrapping it within the words' width; 10000 only serves as
    // a bound that is never reached.
    const QRect bounds = smallMetrics.boundingRect(QRect(0, 0, wordsWidth, 10000), Qt::TextWordWrap, hint);
    out.hints.append(QRect(wordsLeft, y + kit::rem(0.25), wordsWidth, bounds.height()));
    y = out.hints.back().bottom() + 1;
  }
  int wordsBottom = y;

  // Buttons beside the words align with the row's top; below the words, they start half a rem
  // under the last line.
  int buttonTop = area.top();
  if (!buttonsBeside && !buttons.isEmpty()) buttonTop = wordsBottom + kit::rem(0.5);
  int bx = buttonsBeside ? area.right() + 1 - buttonsWidth : wordsLeft;
  for (const QSize& size : buttons) {
    out.actions.append(QRect(QPoint(bx, buttonTop), size));
    bx += size.width() + gap;
  }
  const int buttonsBottom = buttons.isEmpty() ? area.top() : buttonTop + buttonHeight;
  // The row ends at the lowest of the words, the buttons and the avatar.
  const int contentBottom = std::max({wordsBottom, buttonsBottom, avatar ? area.top() + kAvatarSize : area.top()});
  if (avatar) out.avatar = QRect(area.left(), area.top(), kAvatarSize, kAvatarSize);
  out.height = contentBottom - area.top() + 2 * padY;
  return out;
}

// When the view has not yet given the option a width, the view widget's width is used, so the
// wrapping matches what will be painted.
QSize InviteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem sized(option);
  if (sized.rect.width() <= 0 && option.widget) sized.rect.setWidth(option.widget->width());
  return {sized.rect.width(), layout(sized, index).height};
}

// Hit-testing uses the same layout as painting, so clicks land on the buttons that are drawn.
QList<QRect> InviteRowDelegate::actionRects(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return layout(option, index).actions;
}

void InviteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const kit::Theme theme = option.widget ? kit::Theme::of(*option.widget) : kit::Theme::light();
  const auto& t = theme.tokens();
  const Layout parts = layout(option, index);
  const QFont& base = option.font;
  painter->save();
  // The separator is drawn along the top of every row except the first, which avoids a line above
  // the list.
  if (index.row() > 0) {
    painter->setPen(QColor::fromString(t.border));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
  }
  if (!parts.avatar.isNull())
    kit::paintAvatar(*painter, parts.avatar, index.data(kit::AvatarTextRole).toString(), theme, base);

  painter->setFont(kit::sizedFont(base, kTitleSize, kTitleWeight));
  painter->setPen(QColor::fromString(t.text));
  painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(painter->font())
                        .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, parts.title.width()));
  const QStringList badges = index.data(kit::BadgesRole).toStringList();
  const QStringList badgeVariants = index.data(kit::BadgeVariantsRole).toStringList();
  // Loops are bounded by both lists, so a mismatch between the layout and the model data never
  // reads past either.
  for (qsizetype i = 0; i < parts.badges.size() && i < badges.size(); ++i)
    kit::paintBadge(*painter, parts.badges[i], badges[i], badgeVariants.value(i), theme, base);

  const QFont small = kit::sizedFont(base, smallText(), QFont::Normal);
  painter->setFont(small);
  painter->setPen(QColor::fromString(t.textSecondary));
  if (!parts.subtitle.isNull()) {
    const QFontMetrics metrics(small);
    const QStringList lines = subtitleLines(index.data(SubtitleRole).toString(), metrics, parts.subtitle.width());
    QRect line(parts.subtitle.topLeft(), QSize(parts.subtitle.width(), metrics.height()));
    for (const QString& text : lines) {
      painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
      line.translate(0, metrics.lineSpacing());
    }
  }
  const QStringList hints = index.data(HintsRole).toStringList();
  for (qsizetype i = 0; i < parts.hints.size() && i < hints.size(); ++i)
    painter->drawText(parts.hints[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, hints[i]);

  const QStringList actions = index.data(kit::ActionsRole).toStringList();
  const QStringList labels = index.data(kit::ActionLabelsRole).toStringList();
  const QStringList variants = index.data(kit::ActionVariantsRole).toStringList();
  const QStringList disabled = index.data(DisabledActionsRole).toStringList();
  const QString busy = index.data(BusyActionRole).toString();
  const int focused = focusedAction(option, index);
  // Action ids, labels and variants are matched by position, while disabled and busy states are
  // matched by the action id.
  for (qsizetype i = 0; i < parts.actions.size() && i < labels.size(); ++i) {
    const bool off = disabled.contains(actions.value(i));
    const bool running = !busy.isEmpty() && actions.value(i) == busy;
    painter->setOpacity(off || running ? kDisabledOpacity : 1.0);
    // A running request shows as "…" after the label, in the button's own width.
    const QString label = running ? labels[i] + QChar(0x2026) : labels[i];
    kit::paintSmallButton(*painter, parts.actions[i], label, variants.value(i), theme, base,
                          !off && hovered(option, parts.actions[i]), focused == int(i));
  }
  // Restoring the painter undoes the font, pen and opacity changes before the next row.
  painter->restore();
}

}  // namespace novaro::clients

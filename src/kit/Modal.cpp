/*
 * Builds a centred dialog panel (a header with a title and close button, a body column, and a
 * footer row hidden until its first widget) and hands it to Overlay as the panel. Each change to
 * title, size, content or footer calls relayout, so the panel is measured and placed again.
 * panelRect caps the width by the Size's maximum and by the window minus margins, then asks the
 * layout for the height at that width. While the reveal runs, applyReveal scales the panel up from
 * 95% and fades it with an opacity effect, which is removed once the panel is fully shown. The
 * close icon is rebuilt on palette or style changes so it follows the theme.
 */
#include "kit/Modal.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::kit {

namespace {
// Space kept free between the panel and each window edge, in pixels.
constexpr int kWindowMargin = 16;
// Fraction of the full panel size at reveal 0; the panel grows from it to 1.
constexpr qreal kStartScale = 0.95;
}  // namespace

Modal::Modal(QWidget* anchor, const QString& title, Size size) : Overlay(anchor), m_size(size) {
  setObjectName(QStringLiteral("modalOverlay"));
  m_frame = new QFrame;
  m_frame->setObjectName(QStringLiteral("modalPanel"));
  m_frame->setProperty("kitRole", QStringLiteral("modalPanel"));
  m_frame->setAccessibleDescription(QString());
  auto* layout = new QVBoxLayout(m_frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_header = new QWidget;
  m_header->setObjectName(QStringLiteral("modalHeader"));
  auto* headerLayout = new QHBoxLayout(m_header);
  headerLayout->setContentsMargins(rem(1.5), rem(1), rem(1), rem(0.5));
  m_title = new QLabel;
  m_title->setObjectName(QStringLiteral("modalTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("dialogTitle"));
  m_title->setWordWrap(true);
  // The close button has no text; only the icon set by updateIcons shows.
  m_closeButton = new Button(QString(), Button::Variant::Ghost, Button::Size::Sm);
  m_closeButton->setObjectName(QStringLiteral("modalCloseButton"));
  // English default; setCloseLabel replaces both the accessible name and the tooltip.
  m_closeButton->setAccessibleName(QStringLiteral("Close"));
  m_closeButton->setToolTip(QStringLiteral("Close"));
  m_closeButton->setProperty("kitIconOnly", true);
  m_closeButton->setFixedSize(rem(2), rem(2));
  headerLayout->addWidget(m_title, 1);
  headerLayout->addWidget(m_closeButton, 0, Qt::AlignTop);
  layout->addWidget(m_header);

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("modalBody"));
  m_body = new QVBoxLayout(body);
  m_body->setContentsMargins(rem(1.5), rem(0.5), rem(1.5), rem(1.5));
  m_body->setSpacing(rem(0.75));
  layout->addWidget(body, 1);

  m_footer = new QWidget;
  m_footer->setObjectName(QStringLiteral("modalFooter"));
  m_footerLayout = new QHBoxLayout(m_footer);
  m_footerLayout->setContentsMargins(rem(1.5), 0, rem(1.5), rem(1.5));
  m_footerLayout->setSpacing(rem(0.75));
  // The stretch comes first, so every footer widget added later sits at the right.
  m_footerLayout->addStretch(1);
  // The footer stays hidden, taking no space, until addFooterWidget shows it.
  m_footer->hide();
  layout->addWidget(m_footer);

  // setPanel reparents the frame into the overlay and creates its focus trap; it runs before
  // setTitle so the relayout that setTitle triggers finds the panel.
  setPanel(m_frame);
  connect(m_closeButton, &QPushButton::clicked, this, &Overlay::requestClose);
  setTitle(title);
  updateIcons();
}

int Modal::maxWidth(Size size) {
  switch (size) {
    case Size::Sm:
      return rem(24);
    case Size::Md:
      return rem(32);
    case Size::Lg:
      return rem(42);
  }
  // Reached only for a value outside the three enumerators; it falls back to the Md width.
  return rem(32);
}

QString Modal::sizeName(Size size) {
  switch (size) {
    case Size::Sm:
      return QStringLiteral("sm");
    case Size::Md:
      return QStringLiteral("md");
    case Size::Lg:
      return QStringLiteral("lg");
  }
  return {};
}

std::optional<Modal::Size> Modal::parseSize(QStringView name) {
  // The inverse of sizeName, with an exact, case-sensitive match: "md" gives Md, while "MD" or ""
  // gives nullopt.
  for (const Size s : {Size::Sm, Size::Md, Size::Lg}) {
    if (sizeName(s) == name) return s;
  }
  return std::nullopt;
}

void Modal::setTitle(const QString& title) {
  m_titleText = title;
  m_title->setText(title);
  // An empty title hides the whole header, including the close button.
  m_header->setVisible(!title.isEmpty());
  // Labelled by its title for assistive technology.
  m_frame->setAccessibleName(title);
  relayout();
}

void Modal::setSize(Size size) {
  m_size = size;
  relayout();
}

void Modal::addContent(QWidget* widget) {
  m_body->addWidget(widget);
  relayout();
}

void Modal::addFooterWidget(QWidget* widget) {
  m_footerLayout->addWidget(widget);
  m_footer->show();
  relayout();
}

QRect Modal::panelRect() const {
  // Example: in a 300 px wide window the width is at most 300 - 32 = 268 px, and it never drops
  // below 0 in a tiny window.
  const int width = qMax(0, qMin(maxWidth(m_size), this->width() - 2 * kWindowMargin));
  // Height-for-width lets word-wrapped labels such as the title take as many lines as the chosen
  // width needs; otherwise the size hint's height is used.
  const int wanted = m_frame->layout()->hasHeightForWidth()
                         ? m_frame->layout()->totalHeightForWidth(width)
                         : m_frame->sizeHint().height();
  const int height = qMax(0, qMin(wanted, this->height() - 2 * kWindowMargin));
  // Centred in the overlay, using integer division.
  return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void Modal::applyReveal(qreal reveal) {
  const QRect full = panelRect();
  // Example: reveal 0.5 gives 0.95 + 0.05 * 0.5 = 0.975 of the full width and height.
  const qreal scale = kStartScale + (1.0 - kStartScale) * reveal;
  const QSize size(qRound(full.width() * scale), qRound(full.height() * scale));
  QRect scaled(QPoint(0, 0), size);
  scaled.moveCenter(full.center());
  // At full reveal the exact rect is used, so rounding the scaled size leaves no stray pixel.
  m_frame->setGeometry(reveal >= 1.0 ? full : scaled);
  if (reveal >= 1.0) {
    if (m_fade) {
      // A settled dialog draws without the effect (effects are costly and blur text).
      m_frame->setGraphicsEffect(nullptr);
      m_fade = nullptr;
    }
    return;
  }
  if (!m_fade) {
    // The effect is created lazily, the first time the panel is only partly revealed.
    m_fade = new QGraphicsOpacityEffect(m_frame);
    m_frame->setGraphicsEffect(m_fade);
  }
  m_fade->setOpacity(reveal);
}

void Modal::changeEvent(QEvent* event) {
  Overlay::changeEvent(event);
  // A palette or style change can mean a new theme, so the icon is redrawn in the new secondary
  // colour.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateIcons();
}

void Modal::updateIcons() {
  m_closeButton->setLeadingIcon(Icons::icon(u"x", u"--color-text-secondary", Theme::of(*this)));
}


// Replaces the default "Close" for both the screen reader and the tooltip.
void Modal::setCloseLabel(const QString& label) {
  m_closeButton->setAccessibleName(label);
  m_closeButton->setToolTip(label);
}

}  // namespace novaro::kit

/*
 * Builds the drawer panel: a frame holding a header (title label, a layout for extra actions, and
 * a close button) above a scroll area whose body layout ends in a stretch. The Overlay base
 * receives the frame through setPanel and positions it through panelRect and applyReveal, while
 * the close button asks the overlay to close. The object names and the kitRole/kitText properties
 * are the hooks that Theme's style sheet selectors match.
 */
#include "kit/SideDrawer.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::kit {

SideDrawer::SideDrawer(QWidget* anchor, const QString& title) : Overlay(anchor) {
  setObjectName(QStringLiteral("sideDrawerOverlay"));
  m_frame = new QFrame;
  m_frame->setObjectName(QStringLiteral("drawerPanel"));
  // Matched by the QFrame[kitRole="drawerPanel"] rule, which gives the panel its surface fill and
  // left border.
  m_frame->setProperty("kitRole", QStringLiteral("drawerPanel"));
  auto* layout = new QVBoxLayout(m_frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("drawerHeader"));
  header->setProperty("kitRole", QStringLiteral("drawerHeader"));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(rem(1.5), rem(1), rem(1), rem(1));
  headerLayout->setSpacing(rem(0.5));
  m_title = new QLabel;
  m_title->setObjectName(QStringLiteral("drawerTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("dialogTitle"));
  headerLayout->addWidget(m_title, 1);
  m_actions = new QHBoxLayout;
  m_actions->setSpacing(rem(0.5));
  headerLayout->addLayout(m_actions);
  // The button has no text and shows only the icon that updateIcons sets.
  m_closeButton = new Button(QString(), Button::Variant::Ghost, Button::Size::Sm);
  m_closeButton->setObjectName(QStringLiteral("drawerCloseButton"));
  m_closeButton->setAccessibleName(QStringLiteral("Close"));
  m_closeButton->setToolTip(QStringLiteral("Close"));
  m_closeButton->setProperty("kitIconOnly", true);
  m_closeButton->setFixedSize(rem(2), rem(2));
  headerLayout->addWidget(m_closeButton);
  layout->addWidget(header);

  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("drawerBodyScrollArea"));
  // A resizable widget keeps the body at the scroll area's width, so only content taller than the
  // drawer scrolls.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("drawerBody"));
  m_content = new QVBoxLayout(content);
  m_content->setContentsMargins(rem(1.5), rem(1), rem(1.5), rem(1.5));
  m_content->setSpacing(rem(0.75));
  // The stretch is always the last item in the layout, and addContent inserts in front of it.
  m_content->addStretch(1);
  m_scroll->setWidget(content);
  layout->addWidget(m_scroll, 1);

  setPanel(m_frame);
  connect(m_closeButton, &QPushButton::clicked, this, &Overlay::requestClose);
  setTitle(title);
  // The icon's colour comes from the theme, so it is set here and set again whenever the palette
  // or style changes.
  updateIcons();
}

int SideDrawer::maxWidth() { return rem(28); }

QString SideDrawer::title() const { return m_title->text(); }

void SideDrawer::setTitle(const QString& title) {
  m_title->setText(title);
  m_frame->setAccessibleName(title);
}

void SideDrawer::addHeaderAction(QWidget* action) {
  m_actions->addWidget(action);
}

void SideDrawer::addContent(QWidget* widget) {
  // Before the closing stretch, so content stays at the top.
  m_content->insertWidget(m_content->count() - 1, widget);
}

QRect SideDrawer::panelRect() const {
  // On an overlay narrower than maxWidth the panel takes the whole width; otherwise it is
  // right-aligned.
  const int width = qMin(maxWidth(), this->width());
  return QRect(this->width() - width, 0, width, height());
}

void SideDrawer::applyReveal(qreal reveal) {
  QRect rect = panelRect();
  // At reveal 0 the left edge sits at width(), fully off-screen. At 1 it matches panelRect. For a
  // 400-wide panel on a 1000-wide overlay, reveal 0.5 puts the left edge at 800.
  rect.moveLeft(width() - qRound(rect.width() * reveal));
  m_frame->setGeometry(rect);
}

void SideDrawer::changeEvent(QEvent* event) {
  Overlay::changeEvent(event);
  // Theme::of reads the window's palette, so the close icon is re-tinted after a palette or style
  // change.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateIcons();
}

void SideDrawer::updateIcons() {
  m_closeButton->setLeadingIcon(Icons::icon(u"x", u"--color-text-secondary", Theme::of(*this)));
}


void SideDrawer::setCloseLabel(const QString& label) {
  m_closeButton->setAccessibleName(label);
  m_closeButton->setToolTip(label);
}

}  // namespace novaro::kit

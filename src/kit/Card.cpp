/*
 * Builds a card frame from three stacked section frames, header, body and footer, each with its
 * own vertical layout and a "kitRole" property that the style sheet matches. The header and footer
 * each hold at most one widget, which setSlot replaces and deletes; the body accumulates widgets.
 * After each change, updateSections shows only the sections that have content and switches the
 * header between "cardHeader" and "cardHeaderAlone". When clickable, a left press followed by a
 * release inside the card, or Return, Enter or Space, emits clicked.
 */
#include "kit/Card.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "kit/KitAccessibility.h"
#include "kit/Theme.h"

namespace novaro::kit {

namespace {

// Horizontal margins are fixed at rem(1.125); the caller chooses the vertical padding, which
// differs for each section.
QFrame* makeSection(QWidget* parent, const char* role, const QString& name, int vPad) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setProperty("kitRole", QString::fromLatin1(role));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(rem(1.125), vPad, rem(1.125), vPad);
  layout->setSpacing(rem(0.5));
  return frame;
}

// Unpolishing and polishing makes the style sheet apply a changed dynamic property such as
// "kitRole" or "kitClickable".
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  // A widget not yet polished takes the new role when it first is: no style work twice.
  if (widget->testAttribute(Qt::WA_WState_Polished)) widget->style()->polish(widget);
  widget->update();
}

}  // namespace

Card::Card(QWidget* parent) : QFrame(parent) {
  installKitAccessibility();
  setProperty("kitRole", QStringLiteral("card"));
  // The flag is kept as the string "false" or "true" so that style sheet property selectors can
  // compare it.
  setProperty("kitClickable", QStringLiteral("false"));
  // Without WA_Hover the frame gets no HoverEnter or HoverLeave events, which event() needs.
  setAttribute(Qt::WA_Hover);
  auto* layout = new QVBoxLayout(this);
  // Leaves a 1-pixel ring between the card's edge and its sections.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  m_header = makeSection(this, "cardHeader", QStringLiteral("cardHeaderFrame"), rem(0.875));
  m_body = makeSection(this, "cardBody", QStringLiteral("cardBodyFrame"), rem(1.0));
  m_footer = makeSection(this, "cardFooter", QStringLiteral("cardFooterFrame"), rem(0.75));
  // The cast holds because makeSection always installs a QVBoxLayout.
  m_bodyLayout = static_cast<QVBoxLayout*>(m_body->layout());
  layout->addWidget(m_header);
  layout->addWidget(m_body);
  layout->addWidget(m_footer);
  // The stretch keeps the sections packed at the top when the card is taller than its content.
  layout->addStretch(1);
  // Nothing has been added yet, so this hides all three sections.
  updateSections();
}

void Card::setSlot(QFrame* section, QWidget*& slot, QWidget* content) {
  // Passing the current widget again must do nothing; otherwise it would be deleted and then added
  // back to the layout.
  if (slot == content) return;
  // The previous content is destroyed even if the caller still holds a pointer to it; deleting
  // nullptr does nothing.
  delete slot;
  slot = content;
  // Adding the widget to the section's layout reparents it to the section frame, which then owns
  // it.
  if (content) section->layout()->addWidget(content);
  updateSections();
}

void Card::setHeaderText(const QString& title) {
  // A new label is made on each call; setSlot deletes the previous header.
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("cardTitleLabel"));
  // PlainText shows a title containing markup literally instead of rendering it.
  label->setTextFormat(Qt::PlainText);
  label->setProperty("kitText", QStringLiteral("title"));
  label->setStyleSheet(QString());
  setHeader(label);
  setAccessibleName(title);
}

void Card::setHeader(QWidget* header) { setSlot(m_header, m_headerContent, header); }

void Card::setFooter(QWidget* footer) { setSlot(m_footer, m_footerContent, footer); }

void Card::addContent(QWidget* widget) {
  m_bodyLayout->addWidget(widget);
  updateSections();
}

void Card::updateSections() {
  // The body counts as present as soon as its layout holds any item, whether that item is visible
  // or not.
  const bool hasBody = m_bodyLayout->count() > 0;
  const bool hasFooter = m_footerContent != nullptr;
  m_header->setVisible(m_headerContent != nullptr);
  m_body->setVisible(hasBody);
  m_footer->setVisible(hasFooter);
  // The header's line separates it only from something below.
  const QString headerRole =
      (hasBody || hasFooter) ? QStringLiteral("cardHeader") : QStringLiteral("cardHeaderAlone");
  // The header is repolished only when its role actually changes.
  if (m_header->property("kitRole").toString() != headerRole) {
    m_header->setProperty("kitRole", headerRole);
    repolish(m_header);
  }
}

void Card::setClickable(bool clickable) {
  if (m_clickable == clickable) return;
  m_clickable = clickable;
  setProperty("kitClickable", clickable ? QStringLiteral("true") : QStringLiteral("false"));
  // StrongFocus lets a clickable card receive Tab focus, so key activation works.
  setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
  if (clickable) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  repolish(this);
}

void Card::mousePressEvent(QMouseEvent* event) {
  // A press only arms the click; clicked is emitted on the matching release.
  if (m_clickable && event->button() == Qt::LeftButton) {
    m_pressed = true;
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent* event) {
  if (m_clickable && event->button() == Qt::LeftButton && m_pressed) {
    m_pressed = false;
    event->accept();
    // A release outside the card cancels the click, as with a push button; m_pressed is cleared in
    // both cases.
    if (rect().contains(event->position().toPoint())) Q_EMIT clicked();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is ignored, so holding a key emits only one click.
  if (m_clickable && !event->isAutoRepeat() &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
       event->key() == Qt::Key_Space)) {
    event->accept();
    Q_EMIT clicked();
    return;
  }
  QFrame::keyPressEvent(event);
}

bool Card::event(QEvent* event) {
  // A hover highlight needs a repaint when the pointer enters or leaves.
  if (m_clickable && (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
    update();
  }
  return QFrame::event(event);
}

}  // namespace novaro::kit

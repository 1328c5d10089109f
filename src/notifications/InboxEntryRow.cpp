/*
 * Builds one inbox entry as a focusable frame of plain-text labels: a dot column, a title beside
 * its time, and a body below. A left click released inside the frame, or Enter, Return or Space,
 * emits activated(id). The labels ignore the mouse, so every click reaches the frame. The look is
 * left to style rules keyed on the object names and the unread, visibleDot and kitText properties.
 */
#include "notifications/InboxEntryRow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "kit/Theme.h"

namespace novaro::notifications {

InboxEntryRow::InboxEntryRow(QString id, bool unread, const QString& title, const QString& time,
                             const QString& body, QWidget* parent)
    : QFrame(parent), m_id(std::move(id)), m_unread(unread) {
  setObjectName(QStringLiteral("inboxEntry"));
  setProperty("unread", unread ? QStringLiteral("true") : QStringLiteral("false"));
  // StrongFocus lets Tab and clicks give the row focus, so keyPressEvent can activate it.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // WA_Hover makes the frame repaint when the pointer enters and leaves, so hover styling updates.
  setAttribute(Qt::WA_Hover);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kit::rem(0.75), kit::rem(0.625), kit::rem(0.75), kit::rem(0.625));
  row->setSpacing(kit::rem(0.625));
  auto* dot = new QLabel(this);
  dot->setObjectName(QStringLiteral("inboxUnreadDot"));
  dot->setFixedSize(8, 8);
  // Keeps its place when read, so titles stay aligned.
  dot->setProperty("visibleDot", unread ? QStringLiteral("true") : QStringLiteral("false"));
  // Level with the first line of the title, however many lines follow.
  auto* dotColumn = new QVBoxLayout;
  // The 6 px top margin matches the dot offset the list delegate draws.
  dotColumn->setContentsMargins(0, 6, 0, 0);
  dotColumn->addWidget(dot);
  dotColumn->addStretch(1);
  row->addLayout(dotColumn);

  auto* words = new QVBoxLayout;
  words->setSpacing(kit::rem(0.125));
  auto* top = new QHBoxLayout;
  top->setSpacing(kit::rem(0.5));
  m_title = new QLabel(title, this);
  m_title->setObjectName(QStringLiteral("inboxEntryTitle"));
  // Plain text keeps client-typed titles from being read as rich text.
  m_title->setTextFormat(Qt::PlainText);
  m_title->setWordWrap(true);
  m_time = new QLabel(time, this);
  m_time->setObjectName(QStringLiteral("inboxEntryTime"));
  m_time->setProperty("kitText", QStringLiteral("muted"));
  m_time->setTextFormat(Qt::PlainText);
  top->addWidget(m_title, 1);
  top->addWidget(m_time, 0, Qt::AlignTop);
  m_body = new QLabel(body, this);
  m_body->setObjectName(QStringLiteral("inboxEntryBody"));
  m_body->setProperty("kitText", QStringLiteral("secondary"));
  m_body->setTextFormat(Qt::PlainText);
  m_body->setWordWrap(true);
  words->addLayout(top);
  words->addWidget(m_body);
  row->addLayout(words, 1);
  // Without this the labels would take presses over their text, and the frame's mouseReleaseEvent
  // would miss those clicks.
  for (auto* label : {dot, m_title, m_time, m_body}) label->setAttribute(Qt::WA_TransparentForMouseEvents);

  setAccessibleName(title);
  // The description is composed the same way as the list model's accessible description: body, a
  // middle dot, then the time.
  setAccessibleDescription(body % u" · " % time);
}

QString InboxEntryRow::title() const { return m_title->text(); }
QString InboxEntryRow::time() const { return m_time->text(); }
QString InboxEntryRow::body() const { return m_body->text(); }

void InboxEntryRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the click, as with a button dragged off before release.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT activated(m_id);
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void InboxEntryRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    Q_EMIT activated(m_id);
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace novaro::notifications

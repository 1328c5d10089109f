#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace novaro::notifications {

// One line of the inbox panel: unread dot, title (bold while unread), relative time and
// body. The whole line is one button: click, Enter or Space activates it.
class InboxEntryRow final : public QFrame {
  Q_OBJECT

 public:
  InboxEntryRow(QString id, bool unread, const QString& title, const QString& time, const QString& body,
                QWidget* parent = nullptr);

  const QString& entryId() const { return m_id; }
  bool isUnread() const { return m_unread; }
  QString title() const;
  QString time() const;
  QString body() const;

 Q_SIGNALS:
  void activated(const QString& id);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString m_id;
  bool m_unread;
  QLabel* m_title;
  QLabel* m_time;
  QLabel* m_body;
};

}  // namespace novaro::notifications

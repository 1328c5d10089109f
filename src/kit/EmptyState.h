#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;

namespace novaro::kit {

class Button;

// A dashed panel telling that a list has nothing yet, with an optional primary
// action (small primary button) and a secondary one (small outline button).
class EmptyState : public QFrame {
  Q_OBJECT

 public:
  explicit EmptyState(const QString& title = {}, QWidget* parent = nullptr);

  void setIcon(const QIcon& icon);
  void setTitle(const QString& title);
  QString title() const;
  // An empty text hides the description.
  void setDescription(const QString& description);
  // An empty label hides the button.
  void setAction(const QString& label);
  void setSecondaryAction(const QString& label);

  Button* actionButton() const { return m_action; }
  Button* secondaryActionButton() const { return m_secondary; }

 Q_SIGNALS:
  void actionTriggered();
  void secondaryActionTriggered();

 private:
  QLabel* m_icon;
  QLabel* m_title;
  QLabel* m_description;
  Button* m_action;
  Button* m_secondary;
};

}  // namespace novaro::kit

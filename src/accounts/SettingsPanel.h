#pragma once

#include "kit/Card.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace novaro::accounts {

// One titled section of the settings screen: a card whose header holds an icon, the
// title and optional controls on the right, and whose body is a plain column.
class SettingsPanel : public kit::Card {
  Q_OBJECT

 public:
  SettingsPanel(const QString& iconName, const QString& objectName, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QLabel* titleLabel() const { return m_title; }
  void addHeaderWidget(QWidget* widget);
  QVBoxLayout* body() const { return m_body; }
  // Title and icon in the danger colour.
  void setDanger(bool danger);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void paintIcon();

  QString m_iconName;
  QLabel* m_icon;
  QLabel* m_title;
  QHBoxLayout* m_header;
  QVBoxLayout* m_body;
  bool m_danger = false;
};

}  // namespace novaro::accounts

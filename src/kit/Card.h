#pragma once

#include <QFrame>

class QVBoxLayout;

namespace novaro::kit {

// A bordered, rounded block with an optional header, body and footer. The header
// is underlined only when a body or footer follows; the body shows only when it
// holds something. A clickable card behaves as one button with a hover highlight.
class Card : public QFrame {
  Q_OBJECT

 public:
  explicit Card(QWidget* parent = nullptr);

  // A header line with a title text (objectName "cardTitleLabel").
  void setHeaderText(const QString& title);
  // Any header content; the card takes ownership. nullptr removes it.
  void setHeader(QWidget* header);
  QWidget* header() const { return m_headerContent; }

  // Adds a widget to the body.
  void addContent(QWidget* widget);
  void setFooter(QWidget* footer);
  QWidget* footer() const { return m_footerContent; }

  bool isClickable() const { return m_clickable; }
  void setClickable(bool clickable);

 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void updateSections();
  void setSlot(QFrame* section, QWidget*& slot, QWidget* content);

  QFrame* m_header;
  QFrame* m_body;
  QFrame* m_footer;
  QVBoxLayout* m_bodyLayout;
  QWidget* m_headerContent = nullptr;
  QWidget* m_footerContent = nullptr;
  bool m_clickable = false;
  bool m_pressed = false;
};

}  // namespace novaro::kit

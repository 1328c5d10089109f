#pragma once

#include "kit/Overlay.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace novaro::kit {

class Button;

// A full-height panel (at most 28 rem wide) sliding in from the right edge over
// a dimmed backdrop: a header with the title, optional actions and a close
// button, and a scrolling body.
class SideDrawer : public Overlay {
  Q_OBJECT

 public:
  explicit SideDrawer(QWidget* anchor, const QString& title = {});

  QString title() const;
  void setTitle(const QString& title);
  // Header actions, placed before the close button in the order added.
  void addHeaderAction(QWidget* action);
  // Adds a widget to the scrolling body; the drawer takes ownership.
  void addContent(QWidget* widget);

  Button* closeButton() const { return m_closeButton; }
  // The close button's accessible name and tooltip ("Close" unless told).
  void setCloseLabel(const QString& label);
  QScrollArea* body() const { return m_scroll; }

  static int maxWidth();

 protected:
  QRect panelRect() const override;
  void applyReveal(qreal reveal) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateIcons();

  QFrame* m_frame;
  QLabel* m_title;
  QHBoxLayout* m_actions;
  Button* m_closeButton;
  QScrollArea* m_scroll;
  QVBoxLayout* m_content;
};

}  // namespace novaro::kit

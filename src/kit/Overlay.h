#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace novaro::kit {

class FocusTrap;

// Base of the window's overlays (modal dialog, side drawer): a child of the
// window that covers it with a dimmed backdrop and holds one panel above it.
// Opening and closing are animated through `reveal` (0 hidden … 1 shown); the
// state itself changes at once, the animation only follows it. While open the
// page behind takes no clicks and no scrolling, and the panel's focus trap is on.
class Overlay : public QWidget {
  Q_OBJECT
  // Set by the theme's style sheet.
  Q_PROPERTY(QColor backdropColor READ backdropColor WRITE setBackdropColor)

 public:
  static constexpr int kAnimationMs = 200;

  // Lives in the window of `anchor`.
  explicit Overlay(QWidget* anchor);
  ~Overlay() override;

  bool isOpen() const { return m_open; }
  QWidget* panel() const { return m_panel; }
  FocusTrap* focusTrap() const { return m_trap; }
  qreal reveal() const { return m_reveal; }

  QColor backdropColor() const { return m_backdropColor; }
  void setBackdropColor(const QColor& color);

  // The widget that takes the focus on opening instead of the panel's first one.
  void setInitialFocus(QWidget* widget);

 public Q_SLOTS:
  void open();
  void close();
  // What the close button, Escape and a backdrop click do: announce the wish and,
  // unless turned off, close.
  void requestClose();

 Q_SIGNALS:
  void opened();
  void closed();
  void closeRequested();

 public:
  // Off: closeRequested() only, the owner decides (e.g. while something runs).
  void setClosesOnRequest(bool closes) { m_closesOnRequest = closes; }
  bool closesOnRequest() const { return m_closesOnRequest; }

 protected:
  // Where the panel sits when fully shown, in this widget's coordinates.
  virtual QRect panelRect() const = 0;
  // Places (and fades) the panel for a reveal between 0 and 1.
  virtual void applyReveal(qreal reveal);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  void setPanel(QWidget* panel);
  void relayout();

 private:
  void animateTo(qreal target);
  void raiseAboveContent();

  QWidget* m_panel = nullptr;
  FocusTrap* m_trap = nullptr;
  QWidget* m_initialFocus = nullptr;
  QVariantAnimation* m_animation;
  QColor m_backdropColor = QColor(17, 24, 39, 128);
  qreal m_reveal = 0.0;
  bool m_open = false;
  bool m_closesOnRequest = true;
  bool m_pressOnBackdrop = false;
};

}  // namespace novaro::kit

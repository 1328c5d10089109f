#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace novaro::kit {

// Keeps the keyboard inside an open dialog. All traps of one window share a
// stack: Tab wraps and Escape is reported only in the topmost one, and on
// closing the focus goes back to where it came from. While a window has a trap,
// it remembers the last five widgets that had the focus, so that the focus can
// return somewhere sensible when its origin has gone.
class FocusTrap : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHistorySize = 5;

  // The trap belongs to (and is a child of) `container`.
  explicit FocusTrap(QWidget* container);
  ~FocusTrap() override;

  QWidget* container() const { return m_container; }
  bool isActive() const { return m_active; }
  // Active and followed by no other open dialog of its window.
  bool isTopmost() const;

  // Puts the dialog on top of the stack and moves the focus into it: to
  // `initialFocus` when given, else (unless it is already inside) to the first
  // focusable widget, or to the container itself when it has none.
  void activate(QWidget* initialFocus = nullptr);
  // Takes the dialog off the stack and returns the focus.
  void deactivate();

  // The widgets Tab visits inside the container, in tab order.
  QList<QWidget*> focusableWidgets() const;
  // Where the focus goes on closing (null when nothing was remembered).
  QWidget* returnTarget() const { return m_returnTarget; }

  // Starts remembering focus history for `window` before any trap opens there.
  static void watchWindow(QWidget* window);
  // The remembered widgets of `window`, oldest first (for diagnostics and tests).
  static QList<QWidget*> focusHistory(QWidget* window);

 Q_SIGNALS:
  // Escape reached the topmost dialog and nothing inside handled it.
  void escapePressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class FocusTrapRegistry;
  bool contains(const QWidget* widget) const;
  // Moves the focus for a Tab (or Shift+Tab); true when handled.
  bool handleTab(bool backward);

  QPointer<QWidget> m_container;
  QPointer<QWidget> m_returnTarget;
  QPointer<QWidget> m_window;
  bool m_active = false;
};

}  // namespace novaro::kit

/*
 * Keeps the keyboard inside dialogs embedded in a window. A per-window registry, found again by
 * its object name among the window's children, holds a stack of active traps and a short history
 * of focused widgets. activate pushes a trap, records where focus should return and moves focus
 * inside. While the stack is non-empty, an application-wide filter sends plain Tab and Shift+Tab
 * to the topmost trap, and turns an unhandled Escape at the window into that trap's escapePressed.
 * deactivate pops the trap and restores focus to its return target, or else to the newest visible
 * widget outside it.
 */
#include "kit/FocusTrap.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <functional>

namespace novaro::kit {

namespace {
constexpr auto kRegistryName = "kitFocusTrapRegistry";
}

// One per window: the stack of open traps and the focus history. A child of the
// window, so it lives exactly as long as the page it serves.
class FocusTrapRegistry final : public QObject {
 public:
  explicit FocusTrapRegistry(QWidget* window) : QObject(window), m_window(window) {
    // The object name is how forWindow finds this registry among the window's children.
    setObjectName(QLatin1String(kRegistryName));
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { remember(now); });
    // Seeds the history with the current focus, so a trap opened right away still has a place to
    // return to.
    remember(QApplication::focusWidget());
    // Escape that no widget inside handled bubbles up to the window.
    window->installEventFilter(this);
  }

  static FocusTrapRegistry* forWindow(QWidget* window, bool create) {
    if (!window) return nullptr;
    for (QObject* child : window->children()) {
      // Null while the window deletes its children.
      if (child && child->objectName() == QLatin1String(kRegistryName)) {
        // Uses dynamic_cast because this class has no Q_OBJECT macro, so qobject_cast cannot
        // identify it; the name check keeps the cast off unrelated children.
        if (auto* registry = dynamic_cast<FocusTrapRegistry*>(child)) return registry;
      }
    }
    return create ? new FocusTrapRegistry(window) : nullptr;
  }

  void push(FocusTrap* trap) {
    // Removing the trap first makes re-activating it move it to the top, instead of listing it
    // twice.
    remove(trap);
    m_stack.append(trap);
    // The application-wide filter sees key presses before the focused widget does, so it is
    // installed only while at least one trap is open.
    if (m_stack.size() == 1) qApp->installEventFilter(this);
  }

  void remove(FocusTrap* trap) {
    m_stack.removeAll(trap);
    // Also drops traps that have been destroyed, which their QPointers now report as null.
    m_stack.removeAll(nullptr);
    if (m_stack.isEmpty()) qApp->removeEventFilter(this);
  }

  FocusTrap* topmost() const {
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
      if (*it) return *it;
    }
    return nullptr;
  }

  // The most recent remembered widget outside `trap` that is still shown.
  QWidget* recentOutside(const FocusTrap* trap) const {
    for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
      QWidget* w = *it;
      if (w && w->isVisible() && w->window() == m_window && !trap->contains(w)) return w;
    }
    return nullptr;
  }

  QList<QWidget*> history() const {
    QList<QWidget*> out;
    for (const auto& w : m_history) {
      if (w) out.append(w);
    }
    return out;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window) return false;
    FocusTrap* top = topmost();
    if (!top) return false;
    // Shift and keypad flags are ignored; any other modifier, such as Ctrl+Tab, lets the key
    // through untouched.
    const bool plain = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    // Tab is taken on its way to the focused widget, before any widget inside can consume it.
    if (watched != m_window && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        plain) {
      const bool backward = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      if (top->handleTab(backward)) {
        key->accept();
        return true;
      }
      return false;
    }
    // Escape counts only once it reaches the window, that is, after propagating up from the
    // focused widget without being accepted.
    if (watched == m_window && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      key->accept();
      Q_EMIT top->escapePressed();
      return true;
    }
    return false;
  }

 private:
  void remember(QWidget* now) {
    // The window itself plays the page body: never remembered.
    if (!now || !m_window || now->window() != m_window || now == m_window) return;
    m_history.removeAll(nullptr);
    // Only consecutive repeats are skipped, so one widget can still appear several times if focus
    // went elsewhere in between.
    if (!m_history.isEmpty() && m_history.last() == now) return;
    m_history.append(now);
    while (m_history.size() > FocusTrap::kHistorySize) m_history.removeFirst();
  }

  QPointer<QWidget> m_window;
  QList<QPointer<FocusTrap>> m_stack;
  QList<QPointer<QWidget>> m_history;
};

FocusTrap::FocusTrap(QWidget* container) : QObject(container), m_container(container) {
  Q_ASSERT(container);
  container->installEventFilter(this);
  QWidget* window = container->window();
  // Creating the registry here starts the focus history before activate is called, so a return
  // target can exist even after focus has already moved. A container that is itself a window is
  // skipped.
  if (window != container) FocusTrapRegistry::forWindow(window, true);
}

FocusTrap::~FocusTrap() {
  if (m_active) {
    // An active trap takes itself off its window's stack, which also removes the application
    // filter if it was the last trap.
    if (auto* registry = FocusTrapRegistry::forWindow(m_window, false)) registry->remove(this);
  }
}

bool FocusTrap::contains(const QWidget* widget) const {
  return widget && m_container && (widget == m_container || m_container->isAncestorOf(widget));
}

bool FocusTrap::isTopmost() const {
  if (!m_active) return false;
  auto* registry = FocusTrapRegistry::forWindow(m_window, false);
  return registry && registry->topmost() == this;
}

namespace {

// Widgets below `parent` as they are laid out: layout items first (nested
// layouts in place), then children placed by hand, each followed by its own.
void collectInLayoutOrder(QWidget* parent, QList<QWidget*>& out) {
  QList<QWidget*> direct;
  const std::function<void(QLayout*)> walk = [&](QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QWidget* w = item->widget()) {
        if (w->parentWidget() == parent && !direct.contains(w)) direct.append(w);
      } else if (QLayout* inner = item->layout()) {
        walk(inner);
      }
    }
  };
  // Layout items come first so the visual order wins. The children pass then adds widgets placed
  // by hand, and direct.contains keeps each widget listed once.
  if (parent->layout()) walk(parent->layout());
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow() && !direct.contains(w)) direct.append(w);
  }
  for (QWidget* w : direct) {
    out.append(w);
    collectInLayoutOrder(w, out);
  }
}

}  // namespace

QList<QWidget*> FocusTrap::focusableWidgets() const {
  QList<QWidget*> out;
  if (!m_container) return out;
  // While the container is hidden, only visibility relative to the container is checked, so the
  // list can be built before the dialog is shown.
  const bool shown = m_container->isVisible();
  // Tab follows what the user sees: the order of the layouts, not the order in
  // which parts happened to be created.
  QList<QWidget*> all;
  collectInLayoutOrder(m_container, all);
  for (QWidget* w : all) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() &&
        w->isVisibleTo(m_container) && (!shown || w->isVisible())) {
      out.append(w);
    }
  }
  return out;
}

void FocusTrap::activate(QWidget* initialFocus) {
  if (!m_container) return;
  m_window = m_container->window();
  auto* registry = FocusTrapRegistry::forWindow(m_window, true);
  QWidget* focused = QApplication::focusWidget();
  // Focus that is already inside the trap, or on the window itself, is no place to return to, so
  // the registry's history supplies the target instead.
  if (focused && focused->window() == m_window && focused != m_window && !contains(focused)) {
    m_returnTarget = focused;
  } else {
    m_returnTarget = registry->recentOutside(this);
  }
  registry->push(this);
  m_active = true;

  if (initialFocus) {
    initialFocus->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (contains(QApplication::focusWidget())) return;
  const QList<QWidget*> focusable = focusableWidgets();
  if (!focusable.isEmpty()) {
    focusable.first()->setFocus(Qt::TabFocusReason);
  } else {
    m_container->setFocus(Qt::OtherFocusReason);
  }
}

void FocusTrap::deactivate() {
  if (!m_active) return;
  m_active = false;
  auto* registry = FocusTrapRegistry::forWindow(m_window, false);
  if (!registry) return;
  registry->remove(this);
  QWidget* target = m_returnTarget;
  // A return target that has been hidden or moved to another window is replaced by the newest
  // shown widget outside this trap.
  if (!target || !target->isVisible() || target->window() != m_window) {
    target = registry->recentOutside(this);
  }
  m_returnTarget = nullptr;
  if (target) target->setFocus(Qt::OtherFocusReason);
}

bool FocusTrap::handleTab(bool backward) {
  if (!m_container) return false;
  const QList<QWidget*> focusable = focusableWidgets();
  if (focusable.isEmpty()) {
    // With nothing focusable, the container itself holds the focus, and the key is still consumed
    // so focus cannot leave.
    m_container->setFocus(Qt::TabFocusReason);
    return true;
  }
  QWidget* focused = QApplication::focusWidget();
  const auto index = focusable.indexOf(focused);
  QWidget* next = nullptr;
  if (index < 0) {
    next = backward ? focusable.last() : focusable.first();
  } else {
    const auto n = focusable.size();
    // Wraps in both directions. With 3 widgets, going back from index 0 gives (0 + 2) % 3 = 2, the
    // last; going forward from 2 gives 3 % 3 = 0.
    next = focusable[(index + (backward ? n - 1 : 1)) % n];
  }
  next->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

bool FocusTrap::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_container && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape that propagated up to the container is reported only by the topmost trap, so a
    // covered dialog stays silent.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && isTopmost()) {
      key->accept();
      Q_EMIT escapePressed();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void FocusTrap::watchWindow(QWidget* window) {
  if (window) FocusTrapRegistry::forWindow(window->window(), true);
}

QList<QWidget*> FocusTrap::focusHistory(QWidget* window) {
  auto* registry = window ? FocusTrapRegistry::forWindow(window->window(), false) : nullptr;
  return registry ? registry->history() : QList<QWidget*>{};
}

}  // namespace novaro::kit

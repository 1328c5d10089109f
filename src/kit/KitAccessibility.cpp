/*
 * Gives kit widgets their own Qt accessibility interfaces through one factory registered with
 * QAccessible. kitFactory tests the object in a fixed order (Button, Card, Skeleton, then QFrame
 * by object name) and returns null for anything else, so Qt falls back to its default interface. A
 * loading button reports busy and offers press only while enabled; a clickable card acts as a
 * button that emits clicked; skeletons are invisible and childless; named panel frames become
 * dialogs or notifications. notifyBusyChanged posts the state-change event that makes assistive
 * technology read the busy flag again.
 */
#include "kit/KitAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QWidget>

#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/Skeleton.h"

namespace novaro::kit {

namespace {

class ButtonAccessible final : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(Button* button) : QAccessibleWidget(button, QAccessible::Button) {
    // Registers clicked(bool) as the controlling signal of the button's interface.
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      // With no explicit accessible name, the visible text is read with the '&' mnemonic markers
      // removed, so "&Save" is read as "Save".
      return name.isEmpty() ? button()->text().remove(u'&') : name;
    }
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Busy mirrors isLoading() each time the state is queried; listeners learn of a change only
    // through notifyBusyChanged.
    s.busy = button()->isLoading();
    return s;
  }

  QStringList actionNames() const override {
    // A disabled button lists no actions, and doAction checks enablement again before clicking.
    return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }

  void doAction(const QString& action) override {
    if (action == pressAction() && button()->isEnabled()) button()->click();
  }

 private:
  Button* button() const { return static_cast<Button*>(widget()); }
};

class CardAccessible final : public QAccessibleWidget {
 public:
  explicit CardAccessible(Card* card)
      : QAccessibleWidget(card, card->isClickable() ? QAccessible::Button : QAccessible::Grouping) {}

  QStringList actionNames() const override {
    return card()->isClickable() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    // Pressing emits the card's clicked signal directly; no mouse click is simulated.
    if (action == pressAction() && card()->isClickable()) Q_EMIT card()->clicked();
  }

 private:
  Card* card() const { return static_cast<Card*>(widget()); }
};

class HiddenAccessible final : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
  // With no children reported, the skeleton's whole subtree is hidden from assistive technology,
  // not only the skeleton.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
};

// Dialog panels are dialogs marked modal; toasts are notifications.
class PanelAccessible final : public QAccessibleWidget {
 public:
  PanelAccessible(QWidget* widget, QAccessible::Role role, bool modal)
      : QAccessibleWidget(widget, role), m_modal(modal) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.modal = m_modal;
    return s;
  }

 private:
  bool m_modal;
};

QAccessibleInterface* kitFactory(const QString& /*className*/, QObject* object) {
  if (auto* button = qobject_cast<Button*>(object)) return new ButtonAccessible(button);
  if (auto* card = qobject_cast<Card*>(object)) return new CardAccessible(card);
  if (auto* skeleton = qobject_cast<Skeleton*>(object)) return new HiddenAccessible(skeleton);
  // Panels are recognised only by object name; a QFrame with any other name falls through to null.
  if (auto* frame = qobject_cast<QFrame*>(object)) {
    const QString name = frame->objectName();
    if (name == u"modalPanel" || name == u"drawerPanel") {
      // Modal and drawer panels both get the Dialog role, but only "modalPanel" is flagged modal.
      return new PanelAccessible(frame, QAccessible::Dialog, name == u"modalPanel");
    }
    if (name == u"toastFrame") return new PanelAccessible(frame, QAccessible::Notification, false);
  }
  return nullptr;
}

}  // namespace

void installKitAccessibility() {
  // The function-local static runs the lambda exactly once, so repeated calls never register the
  // factory twice.
  static const bool installed = [] {
    QAccessible::installFactory(&kitFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void notifyBusyChanged(QObject* object) {
  // The event carries only which flag changed, not its new value; listeners read it back through
  // state().
  QAccessible::State changed;
  changed.busy = true;
  QAccessibleStateChangeEvent event(object, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace novaro::kit

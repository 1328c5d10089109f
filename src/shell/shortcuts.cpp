#include "shell/shortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace novaro::shell {

namespace {

// The key as a browser names it: letters lower-case, capital with Shift.
QString keyName(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    const QChar letter = QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A)));
    return (event.modifiers() & Qt::ShiftModifier) ? letter.toUpper() : letter;
  }
  switch (key) {
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Up: return QStringLiteral("ArrowUp");
    case Qt::Key_Down: return QStringLiteral("ArrowDown");
    default: break;
  }
  const QString text = event.text();
  return (text.size() == 1 && text.at(0).isPrint()) ? text : QString();
}

class ShortcutListener final : public QObject {
 public:
  ShortcutListener(QWidget* window, QList<ShortcutRecord> records)
      : QObject(window), m_window(window), m_records(std::move(records)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    if (!m_window || target->window() != m_window) return false;
    // Only the first delivery: a key the focused widget ignores travels up to its parents.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == m_window && target != focus) return false;

    const auto& key = static_cast<const QKeyEvent&>(*event);
    // Qt reports Cmd as the Control modifier on macOS, so Control is the primary one everywhere.
    const KeyPress press{keyName(key), key.modifiers().testFlag(Qt::ControlModifier),
                         key.modifiers().testFlag(Qt::ShiftModifier)};
    if (press.key.isEmpty()) return false;
    const auto index = matchShortcut(m_records, press);
    if (!index) return false;
    const ShortcutRecord& record = m_records.at(*index);
    if (isTextEntryWidget(target) && !shortcutRunsInTextField(record.key)) return false;
    if (record.action) record.action();
    return true;  // the key's own effect is suppressed
  }

 private:
  QPointer<QWidget> m_window;
  QList<ShortcutRecord> m_records;
};

}  // namespace

bool isTextEntryWidget(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget);
}

std::function<void()> registerShortcuts(QWidget* window, QList<ShortcutRecord> records) {
  QPointer<ShortcutListener> listener = new ShortcutListener(window, std::move(records));
  // Inert at once, deleted later: unregistering may happen while the window is hiding its
  // children, which walks a copy of its child list that must stay valid.
  return [listener] {
    if (!listener) return;
    qApp->removeEventFilter(listener.data());
    listener->deleteLater();
  };
}

}  // namespace novaro::shell

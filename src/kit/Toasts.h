#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QTimer;
class QVariantAnimation;

namespace novaro::kit {

// The window's toast host: short messages stacked at the bottom right, newest
// last, above every dialog. At most five are kept (a new one drops the oldest);
// each slides in, stays for its display time (4 s unless told) and slides out
// over 200 ms. Screens reach the host of their window with Toasts::of().
class Toasts : public QWidget {
  Q_OBJECT

 public:
  enum class Variant { Success, Error, Warning, Info };

  struct ActionOptions {
    QString label;
    std::function<void()> onClick;
    Variant variant = Variant::Info;
    int durationMs = 4000;
  };

  static constexpr int kMaxVisible = 5;
  static constexpr int kDefaultDurationMs = 4000;
  static constexpr int kExitMs = 200;

  // The host of `anchor`'s window; one per window.
  explicit Toasts(QWidget* anchor);
  ~Toasts() override;

  // The host of the widget's window; throws std::logic_error when there is none.
  static Toasts* of(const QWidget* widget);

  // Each adds one toast and returns its id ("toast-1", "toast-2", …).
  QString success(const QString& message);
  QString error(const QString& message);
  QString warning(const QString& message);
  QString info(const QString& message);
  QString add(const QString& message, Variant variant, int durationMs = kDefaultDurationMs);
  // A toast with a button: its first press disables it, runs the action and
  // closes the toast.
  QString action(const QString& message, const ActionOptions& options);

  // Starts the 200 ms removal at once (what the close button does).
  void dismiss(const QString& id);

  // Accessible name of the toasts' close buttons ("Close" unless told).
  void setCloseLabel(const QString& label) { m_closeLabel = label; }

  // Kept toasts, oldest first, including those sliding out.
  QStringList ids() const;
  QFrame* toastFrame(const QString& id) const;

  // "success", "error", "warning", "info".
  static QString variantName(Variant variant);
  static std::optional<Variant> parseVariant(QStringView name);

 Q_SIGNALS:
  void toastAdded(const QString& id);
  void toastRemoved(const QString& id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Entry {
    QString id;
    Variant variant;
    QFrame* frame;
    QTimer* timer;
    QVariantAnimation* slide;
    qreal offset;  // 0 in place, 1 outside the right edge
    bool leaving;
  };

  QString addToast(const QString& message, Variant variant, int durationMs,
                   const std::optional<ActionOptions>& action);
  void remove(const QString& id);
  void relayout();
  void updateIcons();
  Entry* find(const QString& id);

  QList<Entry> m_entries;
  int m_counter = 0;
  QString m_closeLabel = QStringLiteral("Close");
};

}  // namespace novaro::kit

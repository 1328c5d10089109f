/*
 * Keeps one host widget on the window's top-level widget and stacks toast frames in its
 * bottom-right corner, oldest at the top. Each toast is a QFrame holding an icon, the message, an
 * optional action button and a close button, tracked by an Entry in m_entries. Adding a toast
 * starts a slide-in animation and a single-shot timer. The timer, the close button or the action
 * calls dismiss, which runs the same animation back outwards; when that animation finishes on a
 * leaving entry, remove deletes the entry. Window resizes and palette or style changes trigger
 * relayout and updateIcons.
 */
#include "kit/Toasts.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <stdexcept>

#include "kit/KitAccessibility.h"

#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::kit {

namespace {

// kMargin is the gap in pixels between the toasts and the window's right and bottom edges;
// kSpacing is the gap between stacked toasts.
constexpr int kMargin = 16;
constexpr int kSpacing = 8;

struct VariantInfo {
  Toasts::Variant variant;
  QStringView name;
  QStringView icon;
  QStringView colorToken;
};
// variantName and parseVariant map names through this table, and variantInfo falls back to its
// last row (Info), so that row's position matters.
constexpr VariantInfo kVariants[] = {
    {Toasts::Variant::Success, u"success", u"circle-check", u"--color-success"},
    {Toasts::Variant::Error, u"error", u"circle-x", u"--color-danger-fg"},
    {Toasts::Variant::Warning, u"warning", u"triangle-alert", u"--color-warning"},
    {Toasts::Variant::Info, u"info", u"info", u"--color-primary-text"},
};

// Any variant value missing from the table is shown as Info.
const VariantInfo& variantInfo(Toasts::Variant variant) {
  for (const auto& v : kVariants) {
    if (v.variant == variant) return v;
  }
  return kVariants[3];
}

// Caps the width at 22 rem and fits it inside the window less both margins, never below 0. Example
// at 16 px per rem: 352 px, but in a 300 px window it is 300 - 32 = 268.
int toastWidth(const QWidget* window) {
  return qMax(0, qMin(rem(22), window->width() - 2 * kMargin));
}

}  // namespace

// The base constructor takes the parent before the null check runs, so a null anchor gives a
// parentless widget that is then thrown away.
Toasts::Toasts(QWidget* anchor) : QWidget(anchor ? anchor->window() : nullptr) {
  if (!anchor) throw std::invalid_argument("a toast host needs a window to live in");
  setObjectName(QStringLiteral("toastHost"));
  setAccessibleName(QStringLiteral("Notifications"));
  // Toasts announce themselves through the kit's accessible roles, even in a window with no other kit widget.
  installKitAccessibility();
  setAttribute(Qt::WA_NoSystemBackground);
  // The filter watches the window for resizes so the stack can be placed again.
  parentWidget()->installEventFilter(this);
  hide();
}

Toasts::~Toasts() = default;

// Only the window's direct children are searched, and the constructor puts the host there. The
// first host found is the one returned.
Toasts* Toasts::of(const QWidget* widget) {
  const QWidget* window = widget ? widget->window() : nullptr;
  if (window) {
    for (QObject* child : window->children()) {
      if (auto* host = child ? qobject_cast<Toasts*>(child) : nullptr) return host;
    }
  }
  throw std::logic_error("useToast must be used within a ToastProvider");
}

QString Toasts::variantName(Variant variant) { return variantInfo(variant).name.toString(); }

std::optional<Toasts::Variant> Toasts::parseVariant(QStringView name) {
  for (const auto& v : kVariants) {
    if (v.name == name) return v.variant;
  }
  return std::nullopt;
}

QString Toasts::success(const QString& message) { return add(message, Variant::Success); }
QString Toasts::error(const QString& message) { return add(message, Variant::Error); }
QString Toasts::warning(const QString& message) { return add(message, Variant::Warning); }
QString Toasts::info(const QString& message) { return add(message, Variant::Info); }

QString Toasts::add(const QString& message, Variant variant, int durationMs) {
  return addToast(message, variant, durationMs, std::nullopt);
}

QString Toasts::action(const QString& message, const ActionOptions& options) {
  return addToast(message, options.variant, options.durationMs, options);
}

// The oldest toasts are removed at once with no slide-out, and each removal emits toastRemoved
// before the new toast is added.
QString Toasts::addToast(const QString& message, Variant variant, int durationMs,
                         const std::optional<ActionOptions>& action) {
  // Keep at most four, so that with the new one five are shown.
  while (m_entries.size() >= kMaxVisible) remove(m_entries.first().id);

  // The counter only grows, so an id is never reused within one host.
  const QString id = u"toast-" % QString::number(++m_counter);
  const VariantInfo& v = variantInfo(variant);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("toastFrame"));
  frame->setProperty("kitRole", QStringLiteral("toast"));
  frame->setProperty("kitToast", v.name.toString());
  frame->setAccessibleName(message);
  frame->setAccessibleDescription(v.name.toString());
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(rem(0.75), rem(0.625), rem(0.5), rem(0.625));
  layout->setSpacing(rem(0.625));
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("toastIconLabel"));
  icon->setFixedSize(20, 20);
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(message);
  text->setObjectName(QStringLiteral("toastMessageLabel"));
  text->setProperty("kitText", QStringLiteral("body"));
  text->setWordWrap(true);
  // Plain text shows any markup in the message literally.
  text->setTextFormat(Qt::PlainText);
  layout->addWidget(text, 1);
  if (action) {
    auto* button = new Button(action->label, Button::Variant::Outline, Button::Size::Sm);
    button->setObjectName(QStringLiteral("toastActionButton"));
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // The callback is copied into the lambda, so it outlives the options the caller passed.
    const std::function<void()> run = action->onClick;
    connect(button, &QPushButton::clicked, this, [this, button, run, id] {
      // The disabled check ignores repeated presses. The QPointer guards against the action
      // deleting this host, for example by closing the window, before dismiss runs.
      if (!button->isEnabled()) return;
      button->setEnabled(false);
      const QPointer<Toasts> alive(this);
      if (run) run();
      if (alive) dismiss(id);
    });
  }
  auto* close = new Button(QString(), Button::Variant::Ghost, Button::Size::Sm);
  close->setObjectName(QStringLiteral("toastCloseButton"));
  close->setAccessibleName(m_closeLabel);
  close->setToolTip(m_closeLabel);
  close->setProperty("kitIconOnly", true);
  close->setFixedSize(rem(1.75), rem(1.75));
  layout->addWidget(close, 0, Qt::AlignTop);
  connect(close, &QPushButton::clicked, this, [this, id] { dismiss(id); });

  // The timer and the animation are children of the frame, so they are deleted along with it.
  auto* timer = new QTimer(frame);
  timer->setSingleShot(true);
  // A negative duration is clamped to 0, so the timer fires on the next pass of the event loop.
  timer->setInterval(qMax(0, durationMs));
  connect(timer, &QTimer::timeout, this, [this, id] { dismiss(id); });

  auto* slide = new QVariantAnimation(frame);
  slide->setDuration(kExitMs);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  // Each animation step stores the offset and lays out the whole stack again.
  connect(slide, &QVariantAnimation::valueChanged, this, [this, id](const QVariant& value) {
    if (Entry* e = find(id)) {
      e->offset = value.toReal();
      relayout();
    }
  });
  // finished also fires when the slide-in ends; the leaving flag makes only a slide-out remove the
  // toast.
  connect(slide, &QVariantAnimation::finished, this, [this, id] {
    Entry* e = find(id);
    if (e && e->leaving) remove(id);
  });

  // An offset of 1.0 places the new frame just outside the window's right edge until the animation
  // moves it to 0.
  m_entries.append(Entry{id, variant, frame, timer, slide, 1.0, false});
  updateIcons();
  frame->show();
  show();
  raise();
  relayout();
  slide->setStartValue(1.0);
  slide->setEndValue(0.0);
  slide->start();
  timer->start();

  // Assistive technology is told about the new toast.
  QAccessibleEvent shown(frame, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  Q_EMIT toastAdded(id);
  return id;
}

void Toasts::dismiss(const QString& id) {
  Entry* e = find(id);
  // A second dismiss of the same toast, or one of an unknown id, does nothing.
  if (!e || e->leaving) return;
  e->leaving = true;
  e->timer->stop();
  e->slide->stop();
  // Reversing from the current offset avoids a jump when a toast is dismissed during its slide-in.
  // The run still takes kExitMs, whatever the distance left.
  e->slide->setStartValue(e->offset);
  e->slide->setEndValue(1.0);
  e->slide->start();
}

// An unknown id does nothing and emits no signal.
void Toasts::remove(const QString& id) {
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].id != id) continue;
    QFrame* frame = m_entries[i].frame;
    m_entries.removeAt(i);
    frame->hide();
    // deleteLater is used because this can run from the finished signal of an animation the frame
    // owns.
    frame->deleteLater();
    relayout();
    if (m_entries.isEmpty()) hide();
    Q_EMIT toastRemoved(id);
    return;
  }
}

QStringList Toasts::ids() const {
  QStringList out;
  for (const Entry& e : m_entries) out.append(e.id);
  return out;
}

QFrame* Toasts::toastFrame(const QString& id) const {
  for (const Entry& e : m_entries) {
    if (e.id == id) return e.frame;
  }
  return nullptr;
}

Toasts::Entry* Toasts::find(const QString& id) {
  for (Entry& e : m_entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Example: two toasts 60 and 80 px high give total = 60 + 80 + 8 = 148; in a 600 px high window
// the host's top is at 600 - 148 - 16 = 436.
void Toasts::relayout() {
  QWidget* window = parentWidget();
  const int width = toastWidth(window);
  int total = 0;
  QList<int> heights;
  for (const Entry& e : m_entries) {
    // heightForWidth lets the word-wrapped message grow taller at narrow widths.
    const int h = e.frame->hasHeightForWidth() ? e.frame->heightForWidth(width)
                                               : e.frame->sizeHint().height();
    heights.append(h);
    total += h;
  }
  if (!m_entries.isEmpty()) total += kSpacing * static_cast<int>(m_entries.size() - 1);
  // The host reaches the window's right edge so toasts slide in from it.
  const int hostWidth = width + 2 * kMargin;
  setGeometry(window->width() - hostWidth, qMax(0, window->height() - total - kMargin), hostWidth,
              qMin(total, window->height()));
  int y = 0;
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    const Entry& e = m_entries[i];
    // At offset 1, x = kMargin + width + kMargin = hostWidth, which is just past the host's right
    // edge and therefore the window's edge.
    const int x = kMargin + qRound(e.offset * (width + kMargin));
    e.frame->setGeometry(x, y, width, heights[i]);
    y += heights[i] + kSpacing;
  }
}

void Toasts::updateIcons() {
  // The icons are drawn again in the colours of the scheme the host currently shows.
  const Theme theme = Theme::of(*this);
  for (const Entry& e : m_entries) {
    const VariantInfo& v = variantInfo(e.variant);
    if (auto* icon = e.frame->findChild<QLabel*>(QStringLiteral("toastIconLabel"))) {
      icon->setPixmap(Icons::pixmap(v.icon, theme.color(v.colorToken), QSize(20, 20),
                                    devicePixelRatioF()));
    }
    if (auto* close = e.frame->findChild<Button*>(QStringLiteral("toastCloseButton"))) {
      close->setLeadingIcon(Icons::icon(u"x", u"--color-text-secondary", theme));
    }
  }
}

bool Toasts::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the window count, and only while toasts exist.
  if (watched == parentWidget() && event->type() == QEvent::Resize && !m_entries.isEmpty()) {
    relayout();
  }
  return QWidget::eventFilter(watched, event);
}

void Toasts::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The base handler runs first; then the icons take the new scheme's colours.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateIcons();
}

}  // namespace novaro::kit

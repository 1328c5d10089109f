/*
 * Drives a Toasts host attached to a themed window: adding toasts of each variant, the cap of
 * five, timed and manual removal, action buttons that run once, and finding the host from any
 * widget in the window. Each test builds its own Host, and the expected ids count from toast-1 in
 * each of them. Removal is observed through the toastRemoved signal. The signal comes after the
 * 200 ms slide-out, so a closed toast stays in ids() until then.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "kit/Button.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"

using namespace novaro::kit;

namespace {

// The window is shown before each test runs, so frame geometry and visibility checks see laid-out
// widgets.
struct Host {
  QWidget window;
  Toasts* toasts;
  Host() {
    Theme(false).apply(window);
    window.resize(900, 640);
    // Created as a child of window, so Qt's parent ownership deletes it with the window; the raw
    // pointer owns nothing.
    toasts = new Toasts(&window);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

}  // namespace

TEST(ToastsTest, SixthToastDropsTheOldestOfFive) {
  Host h;
  QStringList added;
  for (int i = 1; i <= 6; ++i) added.append(h.toasts->info(QStringLiteral("Message %1").arg(i)));
  EXPECT_EQ(added.first(), QStringLiteral("toast-1"));
  EXPECT_EQ(added.last(), QStringLiteral("toast-6"));
  // mid(1) drops only toast-1, so the five kept ids are toast-2 to toast-6, oldest first.
  EXPECT_EQ(h.toasts->ids(), added.mid(1));
  EXPECT_EQ(h.toasts->toastFrame(QStringLiteral("toast-1")), nullptr);

  // Newest last: lower on screen than the ones before it.
  int previousTop = -1;
  for (const QString& id : h.toasts->ids()) {
    QFrame* frame = h.toasts->toastFrame(id);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    // Tops must rise strictly in ids() order, which places the newest toast lowest.
    EXPECT_GT(frame->geometry().top(), previousTop);
    previousTop = frame->geometry().top();
  }
  // Stacked at the bottom right of the window.
  const QRect host = h.toasts->geometry();
  // QRect right() and bottom() are inclusive (left + width − 1), hence the −1: flush with the
  // right edge and 16 px above the bottom edge.
  EXPECT_EQ(host.right(), h.window.width() - 1);
  EXPECT_EQ(host.bottom(), h.window.height() - 16 - 1);
}

TEST(ToastsTest, VariantsIdsAndAnnouncedText) {
  Host h;
  struct Case {
    std::function<QString(Toasts&, const QString&)> add;
    const char* variant;
  };
  const Case cases[] = {
      {[](Toasts& t, const QString& m) { return t.success(m); }, "success"},
      {[](Toasts& t, const QString& m) { return t.error(m); }, "error"},
      {[](Toasts& t, const QString& m) { return t.warning(m); }, "warning"},
      {[](Toasts& t, const QString& m) { return t.info(m); }, "info"},
  };
  // n runs across all variants, so ids are expected as toast-1 to toast-4 in the order the cases
  // are added.
  int n = 0;
  for (const Case& c : cases) {
    // The bold tags stay literal: the label must show the raw string, in PlainText format.
    const QString message = QStringLiteral("<b>Saved</b> %1").arg(++n);
    const QString id = c.add(*h.toasts, message);
    EXPECT_EQ(id, QStringLiteral("toast-%1").arg(n));
    QFrame* frame = h.toasts->toastFrame(id);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->property("kitToast").toString(), QLatin1String(c.variant));
    EXPECT_EQ(Toasts::parseVariant(QString::fromLatin1(c.variant)).has_value(), true);
    auto* text = frame->findChild<QLabel*>(QStringLiteral("toastMessageLabel"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), message);
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "messages are shown as plain text";
    // Assistive technology must see a Notification whose name is the message text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(frame);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Notification);
    EXPECT_EQ(a->text(QAccessible::Name), message);
  }
}

TEST(ToastsTest, DisplayTimeThenSlideOutAndCloseButton) {
  Host h;
  QSignalSpy removed(h.toasts, &Toasts::toastRemoved);
  // The 30 ms display time makes this toast expire first, so the first removal must be it while
  // the default-duration toast remains.
  const QString quick = h.toasts->add(QStringLiteral("Quick"), Toasts::Variant::Info, 30);
  const QString stays = h.toasts->success(QStringLiteral("Stays for four seconds"));
  ASSERT_TRUE(removed.wait(2000));
  EXPECT_EQ(removed.takeFirst().at(0).toString(), quick);
  EXPECT_EQ(h.toasts->ids(), QStringList{stays});

  // Closing starts the 200 ms removal at once; meanwhile the toast is still kept.
  auto* close = h.toasts->toastFrame(stays)->findChild<Button*>(QStringLiteral("toastCloseButton"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
  QTest::mouseClick(close, Qt::LeftButton);
  // Right after the click the toast is still listed; only the later toastRemoved takes it out.
  EXPECT_EQ(h.toasts->ids(), QStringList{stays});
  ASSERT_TRUE(removed.wait(2000));
  EXPECT_TRUE(h.toasts->ids().isEmpty());
  // Once no toasts are left, the host widget itself is hidden.
  EXPECT_FALSE(h.toasts->isVisible()) << "an empty host takes no clicks";
}

TEST(ToastsTest, ActionRunsOnceAndClosesTheToast) {
  Host h;
  int runs = 0;
  Toasts::ActionOptions options;
  options.label = QStringLiteral("Undo");
  options.onClick = [&runs] { ++runs; };
  options.variant = Toasts::Variant::Warning;
  options.durationMs = 60000;
  const QString id = h.toasts->action(QStringLiteral("Client archived"), options);
  QFrame* frame = h.toasts->toastFrame(id);
  EXPECT_EQ(frame->property("kitToast").toString(), QStringLiteral("warning"));
  auto* button = frame->findChild<Button*>(QStringLiteral("toastActionButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Undo"));

  QSignalSpy removed(h.toasts, &Toasts::toastRemoved);
  QTest::mouseClick(button, Qt::LeftButton);
  // The first click disables the button; the second mouse click and the programmatic click() must
  // not run onClick again, so runs stays 1.
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  button->click();
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(removed.wait(2000));
  EXPECT_EQ(removed.first().at(0).toString(), id);
}

TEST(ToastsTest, ScreensFindTheHostOfTheirWindowOrAClearError) {
  Host h;
  auto* child = new QWidget(&h.window);
  // Found from a plain child widget, so the lookup goes through the child's window, not only its
  // direct parent.
  EXPECT_EQ(Toasts::of(child), h.toasts);
  QWidget lonely;
  try {
    Toasts::of(&lonely);
    FAIL() << "no host, no toasts";
  } catch (const std::logic_error& e) {
    // The exact message text is part of the contract; a null host parent is a separate error,
    // std::invalid_argument.
    EXPECT_STREQ(e.what(), "useToast must be used within a ToastProvider");
  }
  EXPECT_THROW(Toasts(nullptr), std::invalid_argument);
}

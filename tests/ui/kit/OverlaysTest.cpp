/*
 * Exercises the overlay widgets (Modal, ConfirmDialog, SideDrawer, Toasts) and the FocusTrap
 * behind them, using simulated keys and clicks in a real window. Page builds an active themed
 * window holding two buttons and a field. Stack puts a modal on top of it, opened from a button,
 * with a confirmation that opens from the modal's Delete button. The tests check that Tab cycles
 * and wraps inside the topmost overlay, that Escape or a backdrop click closes only that overlay,
 * where focus returns, panel sizes and geometry, confirm and cancel outcomes, translated default
 * texts, and toasts staying above dialogs. isOpen changes as soon as an overlay closes, but the
 * widget hides later, so waitHidden is used before reopening.
 */
#include <gtest/gtest.h>


#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "i18n/Translator.h"
#include "kit/FocusTrap.h"
#include "kit/KitTexts.h"
#include "kit/Modal.h"
#include "kit/SideDrawer.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"

using namespace novaro::kit;

namespace {

// A page with two buttons and a field, in a shown and active window.
struct Page {
  // The window is held by value, and its buttons and field become children through the layout.
  QWidget window;
  Button* opener;
  Button* other;
  QLineEdit* field;
  // Layout order is other, opener, field, then stretch. Once every dialog is closed, Tab from
  // opener therefore reaches field.
  explicit Page(bool dark = false) {
    Theme(dark).apply(window);
    auto* layout = new QVBoxLayout(&window);
    other = new Button(QStringLiteral("Other"));
    other->setObjectName(QStringLiteral("otherButton"));
    opener = new Button(QStringLiteral("Open"));
    opener->setObjectName(QStringLiteral("openerButton"));
    field = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(opener);
    layout->addWidget(field);
    layout->addStretch(1);
    window.resize(900, 640);
    window.show();
    // Waits for the window to become active, not just exposed, because the keyboard-focus checks
    // need an active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

// Returns the application's focus widget, which can be null.
QWidget* focused() { return QApplication::focusWidget(); }

// Sends the key to whatever currently has focus, as a real keystroke would. If nothing has focus,
// the ASSERT returns from press only.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = focused();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// Polls up to 2000 ms, because an overlay becomes hidden some time after isOpen turns false.
bool waitHidden(QWidget* w) {
  return QTest::qWaitFor([w] { return !w->isVisible(); }, 2000);
}

// A modal with a field and a button that opens a confirmation over it.
struct Stack {
  // The modal and the confirmation are parented to the page window, so they are deleted with it
  // and Stack owns nothing.
  Modal* modal;
  QLineEdit* name;
  Button* remove;
  ConfirmDialog* confirm;
  explicit Stack(Page& page) {
    modal = new Modal(&page.window, QStringLiteral("Edit client"));
    name = new QLineEdit;
    name->setObjectName(QStringLiteral("nameInput"));
    modal->addContent(name);
    remove = new Button(QStringLiteral("Delete"), Button::Variant::Danger);
    remove->setObjectName(QStringLiteral("deleteButton"));
    modal->addFooterWidget(remove);
    confirm = new ConfirmDialog(&page.window, QStringLiteral("Delete client?"));
    confirm->setDescription(QStringLiteral("This cannot be undone."));
    // Clicking opener opens the modal, and clicking remove opens the confirmation over it.
    QObject::connect(page.opener, &QPushButton::clicked, modal, &Overlay::open);
    QObject::connect(remove, &QPushButton::clicked, confirm, &Overlay::open);
  }
};

}  // namespace

TEST(FocusTrapTest, ConfirmationOverModalTrapsTabAndEscapeClosesOnlyTheTop) {
  Page page;
  Stack s(page);
  page.opener->setFocus();
  // Space on the focused opener activates it through the connection in Stack.
  QTest::keyClick(page.opener, Qt::Key_Space);
  ASSERT_TRUE(s.modal->isOpen());
  // Opening moves focus to the modal's first focusable widget.
  EXPECT_EQ(focused(), s.modal->closeButton()) << "first focusable of the modal";

  // Tab cycles inside the modal only.
  const QList<QWidget*> modalOrder = {s.modal->closeButton(), s.name, s.remove};
  EXPECT_EQ(s.modal->focusTrap()->focusableWidgets(), modalOrder);
  // Tab 1 lands on name, Tab 2 on remove, and Tab 3 wraps back to the close button, since 3 % 3 is
  // 0.
  for (int i = 1; i <= 3; ++i) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), modalOrder[i % 3]);
  }
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), s.remove) << "Shift+Tab on the first wraps to the last";

  QTest::keyClick(s.remove, Qt::Key_Space);
  ASSERT_TRUE(s.confirm->isOpen());
  // Only the topmost trap is active, so keys now act on the confirmation and not on the modal
  // underneath.
  EXPECT_TRUE(s.confirm->focusTrap()->isTopmost());
  EXPECT_FALSE(s.modal->focusTrap()->isTopmost());
  const QList<QWidget*> confirmOrder = {s.confirm->closeButton(), s.confirm->cancelButton(),
                                        s.confirm->confirmButton()};
  EXPECT_EQ(focused(), confirmOrder[0]);
  // Four Tabs from the close button visit indexes 1, 2, 0 and 1, ending on cancel. One Shift+Tab
  // then reaches close, and a second wraps to confirm.
  for (int i = 1; i <= 4; ++i) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), confirmOrder[i % 3]) << "Tab " << i;
  }
  // Here backward movement is sent as Tab with Shift, not as Backtab as before. Both forms must
  // move backwards.
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), confirmOrder[0]);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), confirmOrder[2]) << "Shift+Tab wraps to the last";

  // Focus moved outside the top dialog: Tab comes back to its first, Shift+Tab to its last.
  s.name->setFocus();
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), confirmOrder[0]);
  s.name->setFocus();
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), confirmOrder[2]);

  // Escape on a confirmation counts as a cancel.
  QSignalSpy cancelled(s.confirm, &ConfirmDialog::cancelled);
  press(Qt::Key_Escape);
  EXPECT_FALSE(s.confirm->isOpen());
  EXPECT_TRUE(s.modal->isOpen()) << "Escape closes only the topmost dialog";
  EXPECT_EQ(cancelled.size(), 1);
  // Focus returns to remove, which had focus when the confirmation opened.
  EXPECT_EQ(focused(), s.remove) << "focus returns to the element that opened the confirmation";
  EXPECT_TRUE(s.modal->focusTrap()->isTopmost());
  EXPECT_TRUE(waitHidden(s.confirm));

  // With the confirmation closed, the modal is topmost again and handles this Escape.
  press(Qt::Key_Escape);
  EXPECT_FALSE(s.modal->isOpen());
  EXPECT_EQ(focused(), page.opener);
  EXPECT_TRUE(waitHidden(s.modal));
  // With no dialog open, Tab moves as usual again.
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), page.field);
}

// An Escape consumed by a widget inside the dialog must not reach the dialog's own handling.
TEST(FocusTrapTest, EscapeHandledInsideTheDialogDoesNotCloseIt) {
  Page page;
  Modal modal(&page.window, QStringLiteral("Pick"));
  auto* eater = new QLineEdit;
  modal.addContent(eater);
  // A widget that uses Escape itself (e.g. an open completer) keeps the dialog open.
  struct EscapeEater : QObject {
    // Swallows only Escape key presses and returns false for every other event, so all other
    // events pass through.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        e->accept();
        return true;
      }
      return false;
    }
  } filter;
  eater->installEventFilter(&filter);
  modal.open();
  eater->setFocus();
  press(Qt::Key_Escape);
  EXPECT_TRUE(modal.isOpen());
  // Once the filter is removed, the same Escape closes the modal.
  eater->removeEventFilter(&filter);
  press(Qt::Key_Escape);
  EXPECT_FALSE(modal.isOpen());
}

TEST(FocusTrapTest, FocusReturnsToRecentElementWhenTheOpenerIsGone) {
  Page page;
  // After this call the window records which widgets take focus, oldest first.
  FocusTrap::watchWindow(&page.window);
  Modal modal(&page.window, QStringLiteral("Details"));
  modal.addContent(new QLineEdit);
  page.other->setFocus();
  page.field->setFocus();
  page.opener->setFocus();
  EXPECT_EQ(FocusTrap::focusHistory(&page.window),
            (QList<QWidget*>{page.other, page.field, page.opener}));
  modal.open();
  // The return target is captured at open: the widget that had focus at that moment.
  EXPECT_EQ(modal.focusTrap()->returnTarget(), page.opener);
  // Deleting the opener removes the return target, so close falls back to the latest remembered
  // widget that still exists, which is field.
  delete page.opener;
  page.opener = nullptr;
  modal.close();
  EXPECT_EQ(focused(), page.field) << "most recent remembered element still in the page";
}

// Focus goes other, opener, opener again, the window itself, then B0 to B3. Dropping the repeat
// and the window leaves six entries, and the cap of five drops the oldest, other. The result is
// opener, B0, B1, B2, B3.
TEST(FocusTrapTest, HistoryKeepsFiveWithoutRepeatsOrTheWindow) {
  Page page;
  FocusTrap::watchWindow(&page.window);
  QList<QWidget*> extra;
  auto* layout = static_cast<QVBoxLayout*>(page.window.layout());
  for (int i = 0; i < 4; ++i) {
    auto* b = new Button(QStringLiteral("B%1").arg(i));
    layout->addWidget(b);
    extra.append(b);
  }
  // Processes pending events so that buttons added to the already shown window become visible and
  // can take focus.
  QTest::qWait(0);
  for (QWidget* w : {static_cast<QWidget*>(page.other), static_cast<QWidget*>(page.opener)}) w->setFocus();
  page.opener->setFocus();
  page.window.setFocus();
  for (QWidget* w : extra) w->setFocus();
  const QList<QWidget*> history = FocusTrap::focusHistory(&page.window);
  EXPECT_EQ(history, (QList<QWidget*>{page.opener, extra[0], extra[1], extra[2], extra[3]}));
}

TEST(FocusTrapTest, DialogWithoutFocusableWidgetsKeepsTheFocus) {
  Page page;
  Modal modal(&page.window);  // no title: no close button
  modal.addContent(new QLabel(QStringLiteral("Working…")));
  page.opener->setFocus();
  modal.open();
  // With nothing focusable, focus goes to the panel, and both Tab directions leave it there.
  EXPECT_TRUE(modal.focusTrap()->focusableWidgets().isEmpty());
  EXPECT_EQ(focused(), modal.panel());
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), modal.panel());
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), modal.panel());
  modal.close();
  EXPECT_EQ(focused(), page.opener);
}

// Hidden, disabled and click-only widgets are left out of the Tab list. setInitialFocus picks
// which widget gets focus on open instead of the first in the list.
TEST(FocusTrapTest, InitialFocusAndSkippedWidgets) {
  Page page;
  Modal modal(&page.window, QStringLiteral("Invite"));
  auto* hidden = new QLineEdit;
  auto* disabled = new QLineEdit;
  disabled->setEnabled(false);
  auto* email = new QLineEdit;
  auto* noTab = new QLineEdit;
  noTab->setFocusPolicy(Qt::ClickFocus);
  for (QWidget* w : {static_cast<QWidget*>(hidden), static_cast<QWidget*>(disabled),
                     static_cast<QWidget*>(email), static_cast<QWidget*>(noTab)}) {
    modal.addContent(w);
  }
  // The widget is hidden after being added, so it is inside the dialog but not visible.
  hidden->hide();
  modal.setInitialFocus(email);
  modal.open();
  EXPECT_EQ(focused(), email);
  EXPECT_EQ(modal.focusTrap()->focusableWidgets(), (QList<QWidget*>{modal.closeButton(), email}));
  // Inside the dialog but not in the list: Tab goes to the first.
  noTab->setFocus();
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), modal.closeButton());
}

// The footer button is added before the content field, yet the list runs close, email, save. The
// order follows the layout, not the order of the calls. In the drawer, header actions come before
// its close button.
TEST(FocusTrapTest, TabFollowsTheLayoutWhateverOrderPartsWereAdded) {
  Page page;
  Modal modal(&page.window, QStringLiteral("Invite"));
  auto* save = new Button(QStringLiteral("Save"));
  modal.addFooterWidget(save);
  auto* email = new QLineEdit;
  modal.addContent(email);
  EXPECT_EQ(modal.focusTrap()->focusableWidgets(),
            (QList<QWidget*>{modal.closeButton(), email, save}));

  SideDrawer drawer(&page.window, QStringLiteral("Client"));
  auto* field = new QLineEdit;
  drawer.addContent(field);
  auto* first = new Button(QStringLiteral("Edit"));
  auto* second = new Button(QStringLiteral("Archive"));
  drawer.addHeaderAction(first);
  drawer.addHeaderAction(second);
  drawer.open();
  const QList<QWidget*> order = drawer.focusTrap()->focusableWidgets();
  // Only the first three entries are checked exactly. The field only has to appear somewhere in
  // the list.
  ASSERT_GE(order.size(), 4);
  EXPECT_EQ(order.mid(0, 3), (QList<QWidget*>{first, second, drawer.closeButton()}));
  EXPECT_TRUE(order.contains(field));
}

TEST(ModalTest, BackdropClickAndCloseButtonCloseButAClickInsideDoesNot) {
  Page page;
  Modal modal(&page.window, QStringLiteral("Edit"));
  modal.addContent(new QLabel(QStringLiteral("Body")));
  QSignalSpy closed(&modal, &Overlay::closed);

  modal.open();
  // A click at the panel's centre is inside the dialog and leaves it open. A click at (5, 5), near
  // the corner, falls on the backdrop and closes it.
  QTest::mouseClick(&modal, Qt::LeftButton, Qt::NoModifier, modal.panel()->geometry().center());
  EXPECT_TRUE(modal.isOpen());
  QTest::mouseClick(&modal, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(modal.isOpen());

  ASSERT_TRUE(waitHidden(&modal));
  modal.open();
  EXPECT_EQ(modal.closeButton()->accessibleName(), QStringLiteral("Close"));
  QTest::mouseClick(modal.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(modal.isOpen());
  // closed fired once for the backdrop click and once for the close button.
  EXPECT_EQ(closed.size(), 2);

  // An owner that must finish something first keeps the dialog open.
  ASSERT_TRUE(waitHidden(&modal));
  // With closes-on-request off, Escape only emits closeRequested and the modal stays open, leaving
  // the owner to close it.
  modal.setClosesOnRequest(false);
  QSignalSpy requested(&modal, &Overlay::closeRequested);
  modal.open();
  press(Qt::Key_Escape);
  EXPECT_TRUE(modal.isOpen());
  EXPECT_EQ(requested.size(), 1);
}

TEST(ModalTest, SizesCapTheWidthAndTheTitleLabelsTheDialog) {
  Page page;
  struct Case {
    Modal::Size size;
    const char* name;
    int windowWidth;
    int expected;
  };
  // In a 900 wide window the sizes give panels of 384, 512 and 672. In a 500 wide window Lg is
  // capped at 468, which is 32 less than the window.
  const Case cases[] = {
      {Modal::Size::Sm, "sm", 900, 384},
      {Modal::Size::Md, "md", 900, 512},
      {Modal::Size::Lg, "lg", 900, 672},
      {Modal::Size::Lg, "lg", 500, 468},  // narrow window: its width less the margins
  };
  for (const Case& c : cases) {
    page.window.resize(c.windowWidth, 640);
    // A new modal is built after each resize and is destroyed at the end of its iteration.
    Modal modal(&page.window, QStringLiteral("Title"), c.size);
    EXPECT_EQ(Modal::sizeName(c.size), QLatin1String(c.name));
    // sizeName and parseSize round-trip, while an unknown name such as "xl" parses to an empty
    // optional.
    EXPECT_EQ(Modal::parseSize(QString::fromLatin1(c.name)), c.size);
    modal.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return modal.reveal() >= 1.0; }, 2000));
    EXPECT_EQ(modal.panel()->width(), c.expected) << c.name << " in " << c.windowWidth;
    // The overlay itself covers the whole window, and only its panel is sized.
    EXPECT_EQ(modal.geometry(), page.window.rect());
    EXPECT_EQ(modal.panel()->accessibleName(), QStringLiteral("Title"));
    modal.close();
  }
  EXPECT_FALSE(Modal::parseSize(u"xl").has_value());
}

TEST(ConfirmDialogTest, ButtonsVariantsAndOutcomes) {
  Page page;
  ConfirmDialog dialog(&page.window, QStringLiteral("Remove routine?"));
  // Defaults: size Sm, texts Cancel and Confirm, a Secondary cancel button and a Danger confirm
  // button. The Warning variant turns confirm into Primary with kitTone set to "warning".
  EXPECT_EQ(dialog.size(), Modal::Size::Sm);
  EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Confirm"));
  EXPECT_EQ(dialog.cancelButton()->variant(), Button::Variant::Secondary);
  EXPECT_EQ(dialog.confirmButton()->variant(), Button::Variant::Danger);
  dialog.setVariant(ConfirmDialog::Variant::Warning);
  EXPECT_EQ(dialog.confirmButton()->variant(), Button::Variant::Primary);
  EXPECT_EQ(dialog.confirmButton()->property("kitTone").toString(), QStringLiteral("warning"));

  QSignalSpy confirmed(&dialog, &ConfirmDialog::confirmed);
  QSignalSpy cancelled(&dialog, &ConfirmDialog::cancelled);
  struct Way {
    const char* name;
    std::function<void()> act;
    int confirms, cancels;
  };
  // Only the confirm button counts as confirmed. The cancel button, Escape, a backdrop click and
  // the close button all count as cancelled.
  const Way ways[] = {
      {"cancel button", [&] { QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton); }, 0, 1},
      {"escape", [&] { press(Qt::Key_Escape); }, 0, 1},
      {"backdrop", [&] { QTest::mouseClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3)); }, 0, 1},
      {"close button", [&] { QTest::mouseClick(dialog.closeButton(), Qt::LeftButton); }, 0, 1},
      {"confirm button", [&] { QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton); }, 1, 0},
  };
  for (const Way& way : ways) {
    // The spies are cleared each round, so the counts belong to one way only.
    confirmed.clear();
    cancelled.clear();
    dialog.open();
    way.act();
    EXPECT_FALSE(dialog.isOpen()) << way.name;
    EXPECT_EQ(confirmed.size(), way.confirms) << way.name;
    EXPECT_EQ(cancelled.size(), way.cancels) << way.name;
    ASSERT_TRUE(waitHidden(&dialog));
  }

  // Disabled confirm: only that button is off, and clicking it does nothing.
  dialog.setConfirmDisabled(true);
  confirmed.clear();
  dialog.open();
  EXPECT_FALSE(dialog.confirmButton()->isEnabled());
  EXPECT_TRUE(dialog.cancelButton()->isEnabled());
  QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isOpen());
  EXPECT_EQ(confirmed.size(), 0);
}

TEST(ConfirmDialogTest, DefaultButtonTextsComeFromTheWindowsCatalogue) {
  Page page;
  novaro::i18n::Translator translator(QStringLiteral("es"));
  // The translator is attached to the window before the dialog is built, so the dialog's default
  // texts come from it. The test compares them with translator.t rather than with literal
  // translations.
  KitTexts::provide(page.window, translator);
  ConfirmDialog dialog(&page.window, QStringLiteral("Delete?"));
  EXPECT_EQ(dialog.cancelButton()->text(), translator.t(QStringLiteral("common.cancel")));
  EXPECT_EQ(dialog.confirmButton()->text(), translator.t(QStringLiteral("common.confirm")));
  EXPECT_NE(dialog.confirmButton()->text(), QStringLiteral("Confirm"));

  // A given text stays through a language change; the default follows it; an empty
  // text brings the default back.
  dialog.setConfirmText(QStringLiteral("Delete"));
  // Changing the language updates the default cancel text in place, while the explicitly set
  // confirm text stays.
  translator.setLanguage(QStringLiteral("it"));
  EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Delete"));
  EXPECT_EQ(dialog.cancelButton()->text(), translator.t(QStringLiteral("common.cancel")));
  EXPECT_NE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
  // An empty confirm text restores the translated default.
  dialog.setConfirmText(QString());
  EXPECT_EQ(dialog.confirmButton()->text(), translator.t(QStringLiteral("common.confirm")));
}

TEST(ConfirmDialogTest, OwnerClosingAfterConfirmIsNoCancel) {
  Page page;
  ConfirmDialog dialog(&page.window, QStringLiteral("Delete?"));
  // With closes-on-confirm off, confirming leaves the dialog open. A later close by the owner then
  // counts as neither a confirm nor a cancel.
  dialog.setClosesOnConfirm(false);
  QSignalSpy cancelled(&dialog, &ConfirmDialog::cancelled);
  dialog.open();
  dialog.confirmButton()->click();
  EXPECT_TRUE(dialog.isOpen());
  dialog.close();
  EXPECT_EQ(cancelled.size(), 0);
}

TEST(SideDrawerTest, SlidesInAtTheRightEdgeAndClosesLikeADialog) {
  Page page;
  SideDrawer drawer(&page.window, QStringLiteral("Client"));
  auto* action = new Button(QStringLiteral("Edit"), Button::Variant::Outline, Button::Size::Sm);
  drawer.addHeaderAction(action);
  drawer.addContent(new QLabel(QStringLiteral("Body")));
  page.opener->setFocus();
  drawer.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawer.reveal() >= 1.0; }, 2000));
  const QRect panel = drawer.panel()->geometry();
  EXPECT_EQ(panel.width(), SideDrawer::maxWidth());
  // QRect::right() is x + width - 1, so the panel touches the window's right edge. It is maxWidth
  // wide and as tall as the window.
  EXPECT_EQ(panel.right(), page.window.width() - 1);
  EXPECT_EQ(panel.height(), page.window.height());
  EXPECT_EQ(drawer.closeButton()->accessibleName(), QStringLiteral("Close"));
  // The header action comes before the close button, so it receives focus first.
  EXPECT_EQ(focused(), action) << "first focusable: the header action";

  press(Qt::Key_Escape);
  EXPECT_FALSE(drawer.isOpen());
  EXPECT_EQ(focused(), page.opener);
  ASSERT_TRUE(waitHidden(&drawer));

  drawer.open();
  // (10, 300) lies on the left side of the window, outside the panel at the right edge, so this
  // click hits the backdrop.
  QTest::mouseClick(&drawer, Qt::LeftButton, Qt::NoModifier, QPoint(10, 300));
  EXPECT_FALSE(drawer.isOpen());

  // A window narrower than the drawer: the drawer takes the whole width.
  ASSERT_TRUE(waitHidden(&drawer));
  // At 300 wide the window is narrower than the drawer's maximum, so the panel fills the full 300
  // by 500.
  page.window.resize(300, 500);
  drawer.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawer.reveal() >= 1.0; }, 2000));
  EXPECT_EQ(drawer.panel()->geometry(), QRect(0, 0, 300, 500));
}

TEST(ToastsTest, ToastsStayAboveOpenDialogs) {
  Page page;
  auto* toasts = new Toasts(&page.window);
  Modal modal(&page.window, QStringLiteral("Edit"));
  const QString id = toasts->success(QStringLiteral("Saved"));
  // The toast exists before the modal opens, and the check below shows it still sits on top of the
  // modal.
  modal.open();  // opened after the toast: still below it
  QFrame* frame = toasts->toastFrame(id);
  ASSERT_NE(frame, nullptr);
  // Waits until the toast's left edge reaches 16 before hit-testing it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry().left() <= 16; }, 2000));
  // childAt takes window coordinates, so the toast's centre is mapped into the window first. The
  // widget hit there must be the frame or one of its children.
  const QPoint centre = frame->mapTo(&page.window, frame->rect().center());
  QWidget* hit = page.window.childAt(centre);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit == frame || frame->isAncestorOf(hit)) << hit->metaObject()->className();
}

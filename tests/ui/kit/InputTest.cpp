/*
 * Checks the kit text input through Qt Test: how a field id is derived from its label, when the
 * clear button is offered and shown, how an error is displayed and flagged on the line edit, and
 * how the password variant switches its echo mode. The Window helper builds a themed, exposed
 * window that holds the input next to a plain line edit, so tests can move focus away and back
 * again. Tests that depend on real focus or visibility use Window, while checks that need no
 * window build an Input directly.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/Input.h"
#include "kit/PasswordInput.h"
#include "kit/Theme.h"

using novaro::kit::Input;
using novaro::kit::Theme;

namespace {

// Holds the top widget by value. The input and the second line edit become its children through
// the layout, so they are destroyed with it, and the two pointers do not own them.
struct Window {
  QWidget widget;
  Input* input;
  QLineEdit* other;
  // The label has two spaces in a row, so the derived id also exercises how a run of whitespace is
  // collapsed.
  explicit Window(Input::Type type = Input::Type::Text) {
    Theme::light().apply(widget);
    auto* layout = new QVBoxLayout(&widget);
    input = new Input(QStringLiteral("First  name"), type);
    other = new QLineEdit;
    other->setObjectName(QStringLiteral("otherLineEdit"));
    layout->addWidget(input);
    layout->addWidget(other);
    widget.resize(320, 160);
    widget.show();
    // Waits until the window is exposed, because focus and isVisible checks mean nothing before
    // the window is on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
  }
};

}  // namespace

// Worked cases: "First  name" is lowercased and its run of two spaces becomes a single hyphen,
// giving "first-name". In "E-mail Address\t2" the existing hyphen is kept and the space and the
// tab each become one hyphen, giving "e-mail-address-2". setFieldId then replaces the derived id
// outright.
TEST(InputTest, IdComesFromTheLabelUnlessGiven) {
  EXPECT_EQ(Input::idFromLabel(QStringLiteral("First  name")), QStringLiteral("first-name"));
  EXPECT_EQ(Input::idFromLabel(QStringLiteral("E-mail Address\t2")), QStringLiteral("e-mail-address-2"));
  Input input(QStringLiteral("Full Name"));
  EXPECT_EQ(input.fieldId(), QStringLiteral("full-name"));
  input.setFieldId(QStringLiteral("name"));
  EXPECT_EQ(input.fieldId(), QStringLiteral("name"));
}

TEST(InputTest, ClearButtonShowsOnlyForAnEditableFocusedValue) {
  Window w;
  QLineEdit* edit = w.input->lineEdit();
  QToolButton* clear = w.input->clearButton();
  EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear text"));
  EXPECT_EQ(clear->focusPolicy(), Qt::NoFocus);
  edit->setFocus();
  // Focus arrives through the event loop, so the test polls for it instead of checking straight
  // after setFocus.
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
  EXPECT_FALSE(clear->isVisible()) << "nothing to clear";
  QTest::keyClicks(edit, QStringLiteral("Ana"));
  EXPECT_TRUE(clear->isVisible());

  // Qt's setText emits textChanged but not textEdited, so one textEdited signal proves the clear
  // click went through the editing path.
  QSignalSpy edited(edit, &QLineEdit::textEdited);
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(edited.count(), 1) << "cleared through the editing path";
  // The clear button has Qt::NoFocus, so clicking it leaves keyboard focus in the line edit.
  EXPECT_TRUE(edit->hasFocus()) << "the focus stays in the field";
  EXPECT_FALSE(clear->isVisible());

  // Text is typed first so the field is not empty, which leaves focus as the only reason for the
  // button to hide.
  QTest::keyClicks(edit, QStringLiteral("Bo"));
  w.other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.other->hasFocus(); }));
  EXPECT_FALSE(clear->isVisible()) << "neither focused nor under the pointer";

  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
  EXPECT_TRUE(clear->isVisible());
  // With focus and text both present, read-only and disabled each hide the button on their own.
  edit->setReadOnly(true);
  EXPECT_FALSE(clear->isVisible()) << "read-only";
  edit->setReadOnly(false);
  EXPECT_TRUE(clear->isVisible());
  edit->setEnabled(false);
  EXPECT_FALSE(clear->isVisible()) << "disabled";
}

// Clear is offered only when all three hold: the type is Text, Search, Email, Tel or Url,
// clearable is on, and the clear label is not empty. Password and Number are never offered, even
// with the other two conditions met.
TEST(InputTest, ClearIsOfferedOnlyForTextKindsWithALabel) {
  struct Case {
    Input::Type type;
    bool clearable;
    const char* clearLabel;
    bool offered;
  };
  const Case cases[] = {
      {Input::Type::Text, true, "Clear text", true},   {Input::Type::Search, true, "Clear", true},
      {Input::Type::Email, true, "Clear", true},       {Input::Type::Tel, true, "Clear", true},
      {Input::Type::Url, true, "Clear", true},         {Input::Type::Password, true, "Clear", false},
      {Input::Type::Number, true, "Clear", false},     {Input::Type::Text, false, "Clear", false},
      {Input::Type::Text, true, "", false},
  };
  for (const Case& c : cases) {
    // An empty label is enough here, because offersClear depends only on the type, the clearable
    // flag and the clear label.
    Input input(QString(), c.type);
    input.setClearable(c.clearable);
    input.setClearLabel(QString::fromUtf8(c.clearLabel));
    // The case fields are streamed into the failure message, with the type as an int, so a failing
    // row can be identified.
    EXPECT_EQ(input.offersClear(), c.offered) << int(c.type) << " " << c.clearable << " " << c.clearLabel;
  }
}

TEST(InputTest, ErrorIsShownBelowAndMarksTheFieldInvalid) {
  Window w;
  // The error label is looked up by object name among the input's children, so it exists before
  // any error is set.
  auto* error = w.input->findChild<QLabel*>(QStringLiteral("inputErrorLabel"));
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->isVisible());
  w.input->setError(QStringLiteral("Required"));
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("Required"));
  // A larger y means the label is laid out below the line edit.
  EXPECT_GT(error->y(), w.input->lineEdit()->y());
  // The kitInvalid property is compared as a string, "true" while an error is set and "false"
  // after it is cleared.
  EXPECT_EQ(w.input->lineEdit()->property("kitInvalid").toString(), QStringLiteral("true"));
  // The error text is also copied into the line edit's accessible description.
  EXPECT_EQ(w.input->lineEdit()->accessibleDescription(), QStringLiteral("Required"));
  // Passing an empty string clears the error: the label hides and kitInvalid goes back to "false".
  w.input->setError(QString());
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(w.input->lineEdit()->property("kitInvalid").toString(), QStringLiteral("false"));
}


TEST(PasswordInputTest, SwitchTogglesVisibilityAndItsAccessibleName) {
  QWidget window;
  Theme::dark().apply(window);
  auto* layout = new QVBoxLayout(&window);
  auto* password = new novaro::kit::PasswordInput(QStringLiteral("Password"));
  password->setShowPasswordLabel(QStringLiteral("Show password"));
  password->setHidePasswordLabel(QStringLiteral("Hide password"));
  layout->addWidget(password);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLineEdit* edit = password->lineEdit();
  // Text is typed before any toggling, so the final check shows that switching the echo mode
  // leaves the text unchanged.
  QTest::keyClicks(edit, QStringLiteral("s3cret"));
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  // This agrees with the table test, where the Password type is never offered a clear button.
  EXPECT_FALSE(password->offersClear()) << "a password field offers no clear button";
  QToolButton* toggle = password->visibilityButton();
  // The toggle's accessible name names the action the next click will take: "Show password" while
  // the text is hidden.
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show password"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(password->isPasswordVisible());
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Hide password"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show password"));
  EXPECT_EQ(edit->text(), QStringLiteral("s3cret"));
}

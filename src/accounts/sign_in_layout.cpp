/*
 * Builds the parts shared by the signed-out screens: a fixed-width column centred by stretches,
 * the application mark painted from the label's palette, field labels with accessible names, a
 * style sheet, and a message box that hides while empty. signInStyleSheet styles widgets by object
 * name, so its selectors and the names given to the widgets must agree.
 */
#include "accounts/sign_in_layout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kit/Input.h"
#include "kit/Theme.h"
#include "kit/frame_icons.h"

namespace novaro::accounts {

QVBoxLayout* centredColumn(QWidget* screen) {
  // The screen gets an outer horizontal layout with 2 rem margins. Stretches on the left and
  // right, and above and below the column, keep the column in the middle at any window size.
  auto* outer = new QHBoxLayout(screen);
  outer->setContentsMargins(kit::rem(2), kit::rem(2), kit::rem(2), kit::rem(2));
  auto* column = new QWidget(screen);
  column->setObjectName(QStringLiteral("signInColumn"));
  column->setFixedWidth(kit::rem(24));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::rem(0.75));
  // Callers fill the returned column layout. The outer layouts hold nothing but the stretches and
  // the column.
  auto* vertical = new QVBoxLayout;
  vertical->addStretch(1);
  vertical->addWidget(column);
  vertical->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(vertical);
  outer->addStretch(1);
  return layout;
}

QLabel* makeAppMark(QWidget* parent) {
  auto* mark = new QLabel(parent);
  mark->setObjectName(QStringLiteral("appMarkLabel"));
  mark->setAlignment(Qt::AlignHCenter);
  paintAppMark(mark);
  return mark;
}

void paintAppMark(QLabel* mark) {
  // The colours come from the label's own palette (Highlight and HighlightedText), so calling this
  // again after a palette change repaints the mark in the new colours.
  const QPalette palette = mark->palette();
  mark->setPixmap(kit::appMark(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText), 64));
}

void setFieldLabel(kit::Input* field, const QString& text) {
  // The label is found by its object name. Without such a child, only the accessible name is set.
  // show() makes the label visible even if it was hidden.
  if (auto* label = field->findChild<QLabel*>(QStringLiteral("inputLabel"))) {
    label->setText(text);
    label->show();
  }
  field->lineEdit()->setAccessibleName(text);
}

QString signInStyleSheet(const kit::Theme& theme) {
  const auto& t = theme.tokens();
  const bool dark = theme.isDark();
  // Each message box background blends the surface colour with the danger or primary colour at
  // weight 0.12, and each box's border uses the unblended colour.
  const QString danger = kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.danger), 0.12).name();
  const QString info = kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), 0.12).name();
  // Apple: black with white text, inverted in the dark scheme. Google: white with dark text
  // and a grey border, dark grey in the dark scheme.
  const QString appleBg = dark ? QStringLiteral("#ffffff") : QStringLiteral("#000000");
  const QString appleFg = dark ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
  const QString googleBg = dark ? t.surfaceHover : QStringLiteral("#ffffff");
  const QString googleFg = dark ? t.text : QStringLiteral("#1f1f1f");
  QString s;
  s += u"QLabel#errorLabel { background: " % danger % u"; color: " % t.dangerFg % u"; border: 1px solid " %
       t.dangerFg % u"; border-radius: 8px; padding: 8px 12px; }\n";
  s += u"QLabel#infoLabel { background: " % info % u"; color: " % t.text % u"; border: 1px solid " % t.primary %
       u"; border-radius: 8px; padding: 8px 12px; }\n";
  s += u"QLabel#dividerLabel { color: " % t.textMuted % u"; }\n";
  s += u"QPushButton#appleButton, QPushButton#googleButton { min-height: 48px; border-radius: 8px; font-size: 15px; "
       u"font-weight: 500; }\n";
  s += u"QPushButton#appleButton { background: " % appleBg % u"; color: " % appleFg % u"; border: 1px solid " %
       appleBg % u"; }\n";
  s += u"QPushButton#googleButton { background: " % googleBg % u"; color: " % googleFg % u"; border: 1px solid " %
       t.border % u"; }\n";
  s += u"QPushButton#appleButton:disabled, QPushButton#googleButton:disabled { color: " % t.textMuted % u"; }\n";
  s += u"QLabel#signInTitleLabel { font-size: 24px; font-weight: 700; color: " % t.text % u"; }\n";
  return s;
}

void showBoxText(QLabel* box, const QString& text) {
  box->setText(text);
  // Hidden while the text is empty, so an empty framed box takes no space in the column.
  box->setVisible(!text.isEmpty());
}

}  // namespace novaro::accounts

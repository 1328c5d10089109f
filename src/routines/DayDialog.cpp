/*
 * A small modal that asks for a training day's name and optional weekday. The same modal is used
 * both to add a day and to edit one. openFor sets the texts, fills the weekday box with a "no
 * weekday" entry holding -1 followed by the weekdays, and stores the callback. Every edit runs
 * updateState, which enables Save only when dayHasIdentity accepts the name and weekday; otherwise
 * a hint is shown. save closes the dialog and then passes the trimmed name and the weekday to the
 * callback. Enter in the name field, or in the weekday box while its list is closed, also saves.
 */
#include "routines/DayDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ChoiceBox.h"
#include "lib/routines/programming.h"

namespace novaro::routines {

DayDialog::DayDialog(QWidget* anchor, const i18n::Translator& translator)
    : kit::Modal(anchor, QString(), Size::Sm), m_translator(translator) {
  setObjectName(QStringLiteral("dayDialogOverlay"));
  m_nameLabel = new QLabel;
  m_nameLabel->setProperty("kitText", QStringLiteral("body"));
  m_name = new QLineEdit;
  m_name->setObjectName(QStringLiteral("dayNameLineEdit"));
  m_nameLabel->setBuddy(m_name);
  m_weekdayLabel = new QLabel;
  m_weekdayLabel->setProperty("kitText", QStringLiteral("body"));
  m_weekday = new kit::ChoiceBox;
  m_weekday->setObjectName(QStringLiteral("dayWeekdayCombo"));
  m_weekdayLabel->setBuddy(m_weekday);
  m_hint = new QLabel;
  m_hint->setObjectName(QStringLiteral("dayHintLabel"));
  m_hint->setProperty("kitText", QStringLiteral("secondary"));
  m_hint->setWordWrap(true);
  addContent(m_nameLabel);
  addContent(m_name);
  addContent(m_weekdayLabel);
  addContent(m_weekday);
  addContent(m_hint);
  m_cancel = new kit::Button(QString(), kit::Button::Variant::Secondary);
  m_cancel->setObjectName(QStringLiteral("dayCancelButton"));
  m_save = new kit::Button(QString(), kit::Button::Variant::Primary);
  m_save->setObjectName(QStringLiteral("daySaveButton"));
  addFooterWidget(m_cancel);
  addFooterWidget(m_save);
  setInitialFocus(m_name);
  // Cancel closes without calling the stored callback.
  connect(m_cancel, &QPushButton::clicked, this, &Overlay::close);
  connect(m_save, &QPushButton::clicked, this, &DayDialog::save);
  connect(m_name, &QLineEdit::textChanged, this, &DayDialog::updateState);
  connect(m_weekday, &QComboBox::currentIndexChanged, this, &DayDialog::updateState);
  // Both fields are filtered so that Enter can save; see eventFilter.
  m_name->installEventFilter(this);
  m_weekday->installEventFilter(this);
}

void DayDialog::openFor(bool editing, const QString& name, std::optional<int> weekday,
                        std::function<void(const QString&, std::optional<int>)> done) {
  // The callback is replaced on every open, so an add and a later edit never share one.
  m_done = std::move(done);
  const i18n::Translator& tr = m_translator;
  setTitle(tr.t(editing ? QStringLiteral("routine.editDayTitle") : QStringLiteral("routine.addDayTitle")));
  setCloseLabel(tr.t(QStringLiteral("common.close")));
  m_nameLabel->setText(tr.t(QStringLiteral("routine.dayName")));
  m_name->setAccessibleName(m_nameLabel->text());
  m_name->setPlaceholderText(tr.t(QStringLiteral("routine.dayNamePlaceholder")));
  m_weekdayLabel->setText(tr.t(QStringLiteral("routine.weekday")));
  m_weekday->setAccessibleName(m_weekdayLabel->text());
  m_hint->setText(tr.t(QStringLiteral("routine.dayStepHint")));
  m_cancel->setText(tr.t(QStringLiteral("common.cancel")));
  m_save->setText(tr.t(QStringLiteral("common.save")));
  {
    const QSignalBlocker blocker(m_weekday);
    m_weekday->clear();
    // The value -1 marks "no weekday"; chosenWeekday turns any negative value into nullopt.
    m_weekday->addItem(tr.t(QStringLiteral("routine.noWeekday")), -1);
    for (const int w : WEEKDAY_PICKER_ORDER) m_weekday->addItem(tr.t(weekdayLabelKey(w)), w);
    // A missing weekday, one that isWeekday rejects, or one that findData cannot find (-1) all
    // select index 0, "no weekday".
    const int at = weekday && isWeekday(weekday) ? m_weekday->findData(*weekday) : 0;
    m_weekday->setCurrentIndex(at < 0 ? 0 : at);
  }
  m_name->setText(name);
  // setText emits textChanged only if the text changes, so this call covers reopening with the
  // same name.
  updateState();
  open();
  m_name->setFocus(Qt::PopupFocusReason);
}

std::optional<int> DayDialog::chosenWeekday() const {
  const int value = m_weekday->currentData().toInt();
  return value >= 0 ? std::optional<int>(value) : std::nullopt;
}

void DayDialog::updateState() {
  const bool ok = dayHasIdentity(m_name->text(), chosenWeekday());
  m_save->setEnabled(ok);
  m_hint->setVisible(!ok);
  // Showing or hiding the hint changes the dialog's height.
  relayout();
}

void DayDialog::save() {
  // The check is repeated here because Enter in eventFilter calls save even while the Save button
  // is disabled.
  if (!isOpen() || !dayHasIdentity(m_name->text(), chosenWeekday())) return;
  // The callback and the values are taken before close(), and the callback runs only after the
  // dialog has closed.
  const auto done = m_done;
  // The callback gets the trimmed name, while dayHasIdentity was given the untrimmed text.
  const QString name = m_name->text().trimmed();
  const std::optional<int> weekday = chosenWeekday();
  close();
  if (done) done(name, weekday);
}

bool DayDialog::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == m_name || watched == m_weekday) && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a bare Enter or Return counts; any key with a modifier goes on unchanged.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      // A closed weekday list: Enter saves the form.
      if (watched != m_weekday || !m_weekday->view()->isVisible()) {
        save();
        // Consuming the key stops it from also reaching the field or the modal.
        return true;
      }
    }
  }
  // Every other event goes to the modal's own filter.
  return kit::Modal::eventFilter(watched, event);
}

}  // namespace novaro::routines

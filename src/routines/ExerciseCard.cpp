/*
 * A collapsible card for one exercise of the builder model. The constructor builds the header
 * (drag handle, expand toggle, title, set count, RPE, delete) and then calls retranslate and
 * refreshExpanded. The body, with the name, URL, sets table, add-set button and notes, is built by
 * buildBody the first time the model reports the exercise expanded; after that, collapsing only
 * hides it. Widget edits go straight to BuilderModel through setExerciseField, and fillFields
 * writes model values back only where they differ. The owner calls refreshSummary and
 * refreshExpanded after model changes. The card only emits removeRequested, moveRequested and
 * dropped; it never moves or removes itself.
 */
#include "routines/ExerciseCard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "routines/SetsTable.h"

namespace novaro::routines {

// position is the card's zero-based index; here it feeds only the fallback title of an unnamed
// exercise.
ExerciseCard::ExerciseCard(BuilderModel& model, const i18n::Translator& translator, const QString& exerciseId,
                           int position, QWidget* parent)
    : QFrame(parent), m_model(model), m_translator(translator), m_id(exerciseId), m_position(position) {
  setObjectName(QStringLiteral("exerciseCardFrame"));
  setProperty("kitRole", QStringLiteral("card"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kit::rem(0.75), kit::rem(0.5), kit::rem(0.75), kit::rem(0.5));
  layout->setSpacing(kit::rem(0.5));

  auto* header = new QHBoxLayout;
  header->setSpacing(kit::rem(0.5));
  auto* handle = new QLabel(QStringLiteral("⠿"), this);
  handle->setObjectName(QStringLiteral("exerciseHandleLabel"));
  handle->setProperty("kitText", QStringLiteral("secondary"));
  handle->setCursor(Qt::OpenHandCursor);
  // The card filters the handle's mouse events and runs its own press–move–release gesture instead
  // of a QDrag.
  handle->installEventFilter(this);
  m_handle = handle;
  m_toggle = new QToolButton(this);
  m_toggle->setObjectName(QStringLiteral("exerciseToggleButton"));
  m_toggle->setAutoRaise(true);
  m_toggle->setCheckable(true);
  m_toggle->setCursor(Qt::PointingHandCursor);
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("exerciseTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("title"));
  // Plain text, so an exercise name is never read as rich text.
  m_title->setTextFormat(Qt::PlainText);
  m_count = new QLabel(this);
  m_count->setObjectName(QStringLiteral("exerciseCountLabel"));
  m_count->setProperty("kitText", QStringLiteral("secondary"));
  m_rpe = new QLabel(this);
  m_rpe->setObjectName(QStringLiteral("exerciseRpeLabel"));
  m_rpe->setProperty("kitText", QStringLiteral("secondary"));
  m_delete = new QToolButton(this);
  m_delete->setObjectName(QStringLiteral("exerciseDeleteButton"));
  m_delete->setAutoRaise(true);
  m_delete->setCursor(Qt::PointingHandCursor);
  header->addWidget(handle);
  header->addWidget(m_toggle);
  header->addWidget(m_title, 1);
  header->addWidget(m_count);
  header->addWidget(m_rpe);
  header->addWidget(m_delete);
  layout->addLayout(header);

  // The toggle only writes the expanded state into the model. The body appears or hides when
  // refreshExpanded next reads that state.
  connect(m_toggle, &QToolButton::clicked, this, [this](bool on) { m_model.setExpanded(m_id, on); });
  connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(m_id); });

  // Keyboard reordering anywhere inside the card.
  auto* up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
  auto* down = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), this);
  // WidgetWithChildrenShortcut lets Alt+Up/Down fire while focus is on any child, such as the name
  // field, but not in another card.
  up->setContext(Qt::WidgetWithChildrenShortcut);
  down->setContext(Qt::WidgetWithChildrenShortcut);
  connect(up, &QShortcut::activated, this, [this] { Q_EMIT moveRequested(m_id, -1); });
  connect(down, &QShortcut::activated, this, [this] { Q_EMIT moveRequested(m_id, 1); });

  // The body does not exist yet, so this sets only header texts. buildBody calls retranslate again
  // for its own labels.
  retranslate();
  refreshExpanded();
}

void ExerciseCard::retranslate() {
  const kit::Theme theme = kit::Theme::of(*this);
  m_delete->setIcon(kit::Icons::icon(u"trash-2", u"--color-danger", theme));
  const QString remove = m_translator.t(QStringLiteral("routine.removeExercise"));
  m_delete->setToolTip(remove);
  m_delete->setAccessibleName(remove);
  // Body widgets exist only after the first expansion; the guard lets a collapsed card be
  // retranslated.
  if (m_body) {
    // The kit::Input was built with a " " label; its label widget is found by the object name
    // "inputLabel" and given the translated text.
    m_name->findChild<QLabel*>(QStringLiteral("inputLabel"))->setText(m_translator.t(QStringLiteral("exercise.name")));
    m_name->lineEdit()->setAccessibleName(m_translator.t(QStringLiteral("exercise.name")));
    m_name->lineEdit()->setPlaceholderText(m_translator.t(QStringLiteral("routine.exercisePlaceholder")));
    m_url->findChild<QLabel*>(QStringLiteral("inputLabel"))->setText(m_translator.t(QStringLiteral("exercise.youtubeUrl")));
    m_url->lineEdit()->setAccessibleName(m_translator.t(QStringLiteral("exercise.youtubeUrl")));
    m_addSet->setText(m_translator.t(QStringLiteral("exercise.addSet")));
    m_notesLabel->setText(m_translator.t(QStringLiteral("exercise.notes")));
    m_notes->setAccessibleName(m_translator.t(QStringLiteral("exercise.notes")));
    m_notes->setPlaceholderText(m_translator.t(QStringLiteral("exercise.addNote")));
    m_sets->setsModel()->retranslate();
  }
  refreshSummary();
}

void ExerciseCard::refreshSummary() {
  const WorkingExercise* exercise = m_model.exercise(m_id);
  // If the exercise has left the model, the card keeps its last summary.
  if (!exercise) return;
  m_title->setText(exercise->name.isEmpty()
                       ? m_translator.t(QStringLiteral("routine.exerciseN"), {{QStringLiteral("n"), m_position + 1}})
                       : exercise->name);
  m_count->setText(m_translator.t(QStringLiteral("count.sets"), {{QStringLiteral("count"), exercise->sets.size()}}));
  // The header RPE comes from the first set only. No sets, or a first set without RPE, hides the
  // label.
  const std::optional<int> rpe = exercise->sets.isEmpty() ? std::nullopt : exercise->sets.first().rpe;
  m_rpe->setVisible(rpe.has_value());
  if (rpe) m_rpe->setText(QStringLiteral("@RPE ") + QString::number(*rpe));
  // The toggle shows only an icon, so it takes the title as its accessible name.
  m_toggle->setAccessibleName(m_title->text());
}

void ExerciseCard::refreshExpanded() {
  const bool expanded = m_model.isExpanded(m_id);
  m_toggle->setChecked(expanded);
  m_toggle->setIcon(kit::Icons::icon(expanded ? u"chevron-up" : u"chevron-down", u"--color-text-secondary",
                                     kit::Theme::of(*this)));
  // The body is built only on the first expansion; later collapses just hide it.
  if (expanded && !m_body) buildBody();
  if (m_body) m_body->setVisible(expanded);
  // Each expansion refills the fields, so changes made while the card was collapsed show up.
  if (expanded) fillFields();
}

void ExerciseCard::buildBody() {
  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("exerciseBody"));
  auto* body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(kit::rem(0.5));
  auto* fields = new QHBoxLayout;
  // The " " label is replaced by the translated one in retranslate.
  m_name = new kit::Input(QStringLiteral(" "), kit::Input::Type::Text, m_body);
  m_name->setObjectName(QStringLiteral("exerciseNameInput"));
  m_name->lineEdit()->setObjectName(QStringLiteral("exerciseNameLineEdit"));
  m_url = new kit::Input(QStringLiteral(" "), kit::Input::Type::Url, m_body);
  m_url->setObjectName(QStringLiteral("exerciseUrlInput"));
  m_url->lineEdit()->setObjectName(QStringLiteral("exerciseUrlLineEdit"));
  m_url->lineEdit()->setPlaceholderText(QStringLiteral("https://www.youtube.com/watch?v=…"));
  fields->addWidget(m_name, 1);
  fields->addWidget(m_url, 1);
  body->addLayout(fields);
  m_sets = new SetsTableView(m_model, m_translator, m_id, m_body);
  body->addWidget(m_sets);
  m_addSet = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, m_body);
  m_addSet->setObjectName(QStringLiteral("addSetButton"));
  m_addSet->setLeadingIcon(kit::Icons::icon(u"plus", u"--color-primary", kit::Theme::of(*this)));
  body->addWidget(m_addSet, 0, Qt::AlignLeft);
  m_notesLabel = new QLabel(m_body);
  m_notesLabel->setProperty("kitText", QStringLiteral("body"));
  m_notes = new QPlainTextEdit(m_body);
  m_notes->setObjectName(QStringLiteral("exerciseNotesTextEdit"));
  // Tab moves focus out of the notes instead of inserting a tab character.
  m_notes->setTabChangesFocus(true);
  // The notes field is sized to two text lines plus 18px for frame and margins.
  m_notes->setFixedHeight(QFontMetrics(m_notes->font()).lineSpacing() * 2 + 18);
  m_notesLabel->setBuddy(m_notes);
  body->addWidget(m_notesLabel);
  body->addWidget(m_notes);
  layout()->addWidget(m_body);

  using F = BuilderModel::ExerciseField;
  // textEdited fires only for user input, not for setText, so fillFields writing the model value
  // back causes no second model write.
  connect(m_name->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { m_model.setExerciseField(m_id, F::Name, text); });
  connect(m_url->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { m_model.setExerciseField(m_id, F::YoutubeUrl, text); });
  connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires for setPlainText. Comparing with the model first stops fillFields
    // from writing the same notes back as an edit.
    if (m_notes->toPlainText() != m_model.exercise(m_id)->notes)
      m_model.setExerciseField(m_id, F::Notes, m_notes->toPlainText());
  });
  for (QLineEdit* edit : {m_name->lineEdit(), m_url->lineEdit()})
    connect(edit, &QLineEdit::editingFinished, &m_model, &BuilderModel::endTyping);
  m_notes->installEventFilter(this);
  connect(m_addSet, &QPushButton::clicked, this, [this] { m_model.addSet(m_id); });
  retranslate();
}

void ExerciseCard::fillFields() {
  const WorkingExercise* exercise = m_model.exercise(m_id);
  if (!exercise || !m_body) return;
  if (m_name->lineEdit()->text() != exercise->name) m_name->lineEdit()->setText(exercise->name);
  if (m_url->lineEdit()->text() != exercise->youtubeUrl) m_url->lineEdit()->setText(exercise->youtubeUrl);
  if (m_notes->toPlainText() != exercise->notes) m_notes->setPlainText(exercise->notes);
}

bool ExerciseCard::eventFilter(QObject* watched, QEvent* event) {
  // Not consumed: after endTyping the focus-out still reaches the notes field through the
  // fallthrough below.
  if (watched == m_notes && event->type() == QEvent::FocusOut) m_model.endTyping();
  if (watched == m_handle) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          m_pressed = true;
          m_dragging = false;
          m_pressPos = mouse->globalPosition().toPoint();
          // The press is consumed so the label never handles it. Global coordinates are kept
          // because the drop point is reported globally.
          return true;
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressed && (mouse->globalPosition().toPoint() - m_pressPos).manhattanLength() >=
                             QApplication::startDragDistance()) {
          m_dragging = true;
          m_handle->setCursor(Qt::ClosedHandCursor);
        }
        // Moves are consumed only while a handle press is active.
        return m_pressed;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing without a move past the drag distance is a plain click and emits nothing.
        const bool drop = m_pressed && m_dragging;
        m_pressed = false;
        m_dragging = false;
        m_handle->setCursor(Qt::OpenHandCursor);
        if (drop) Q_EMIT dropped(m_id, mouse->globalPosition().toPoint());
        // Every release on the handle is consumed, even one without a preceding handle press.
        return true;
      }
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace novaro::routines

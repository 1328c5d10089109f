#pragma once

#include <QFrame>
#include <QPoint>

#include "routines/BuilderModel.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class Input;
}  // namespace novaro::kit

namespace novaro::routines {

class SetsTableView;

// One exercise of the selected day: a header with its summary that expands into
// the exercise's fields and sets table. The body is made on first expansion; a
// keystroke updates the header in place and never rebuilds the card.
class ExerciseCard final : public QFrame {
  Q_OBJECT

 public:
  ExerciseCard(BuilderModel& model, const i18n::Translator& translator, const QString& exerciseId, int position,
               QWidget* parent = nullptr);

  const QString& exerciseId() const { return m_id; }
  int position() const { return m_position; }
  void refreshSummary();
  void refreshExpanded();
  void retranslate();
  SetsTableView* setsTable() const { return m_sets; }
  QToolButton* toggleButton() const { return m_toggle; }
  QWidget* handle() const { return m_handle; }

 Q_SIGNALS:
  void removeRequested(const QString& exerciseId);
  // The handle was dragged and let go at a point (global coordinates).
  void dropped(const QString& exerciseId, const QPoint& globalPos);
  // Alt+Up (-1) or Alt+Down (+1) asked to move this card.
  void moveRequested(const QString& exerciseId, int step);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildBody();
  void fillFields();

  BuilderModel& m_model;
  const i18n::Translator& m_translator;
  QString m_id;
  int m_position;
  QWidget* m_handle;
  QToolButton* m_toggle;
  QLabel* m_title;
  QLabel* m_count;
  QLabel* m_rpe;
  QToolButton* m_delete;
  QWidget* m_body = nullptr;
  kit::Input* m_name = nullptr;
  kit::Input* m_url = nullptr;
  SetsTableView* m_sets = nullptr;
  kit::Button* m_addSet = nullptr;
  QLabel* m_notesLabel = nullptr;
  QPlainTextEdit* m_notes = nullptr;
  QPoint m_pressPos;
  bool m_pressed = false;
  bool m_dragging = false;
};

}  // namespace novaro::routines

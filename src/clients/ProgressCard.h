#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "clients/ExerciseLogStore.h"
#include "clients/progress_series.h"
#include "kit/Card.h"

class QComboBox;
class QLabel;
class QStackedWidget;

namespace novaro {
class Clock;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class ChartWidget;
class EmptyState;
}  // namespace novaro::kit

namespace novaro::clients {

struct ProgressCardDeps {
  const i18n::Translator& translator;
  const Clock& clock;
  QString downloadFolder{};  // empty: the user's downloads folder
};

// "Are they getting stronger, and are they showing up?": for one client, the strength and
// volume of a chosen exercise over a chosen range, and sessions per week against the plan.
// Reads only the logs it is given (the local mirror's), so it works offline.
class ProgressCard final : public kit::Card {
  Q_OBJECT

 public:
  explicit ProgressCard(ProgressCardDeps deps, QWidget* parent = nullptr);
  ~ProgressCard() override;

  // The client's logs as the exercise-log store holds them.
  void setLogs(std::vector<ExerciseLogRecord> logs);
  // The same, shared with the screen that read them.
  void shareLogs(std::shared_ptr<const std::vector<ExerciseLogRecord>> logs);
  // Days of the client's active routine; 0 without one.
  void setPlannedSessions(int planned);
  // Used in the saved image's file name.
  void setClientName(const QString& name);

  const std::vector<ExerciseChoice>& choices() const { return m_choices; }
  QString selectedExercise() const;  // its key
  void selectExercise(const QString& key);
  ProgressRange range() const { return m_range; }
  void setRange(ProgressRange range);

  kit::ChartWidget* exerciseChart() const { return m_exerciseChart; }
  kit::ChartWidget* consistencyChart() const { return m_consistencyChart; }
  QComboBox* exercisePicker() const { return m_picker; }
  QWidget* shareArea() const { return m_shareArea; }

  // Saves the charts as a PNG in the downloads folder; the path, empty on failure.
  QString saveImage();

 Q_SIGNALS:
  void imageSaved(const QString& path);
  void imageSaveFailed(const QString& userMessage);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyIcons();
  QString tx(const char* key, const QVariantMap& values = {}) const;
  void retranslate();
  void render();
  void renderExercise();
  void renderConsistency();
  const ExerciseSeries& seriesOf(const QString& key);

  ProgressCardDeps m_deps;
  std::shared_ptr<const std::vector<ExerciseLogRecord>> m_logs = std::make_shared<const std::vector<ExerciseLogRecord>>();
  std::vector<ExerciseChoice> m_choices;
  QHash<QString, ExerciseSeries> m_series;  // by key, computed when first shown
  QString m_selected;
  ProgressRange m_range = ProgressRange::Weeks12;
  int m_planned = 0;
  QString m_clientName;
  bool m_filling = false;

  QLabel* m_title;
  kit::Button* m_save;
  QStackedWidget* m_stack;
  kit::EmptyState* m_empty;
  QWidget* m_content;
  QLabel* m_exerciseTitle;
  QComboBox* m_picker;
  std::vector<kit::Button*> m_rangeButtons;
  QWidget* m_shareArea;
  QLabel* m_exerciseHeading;
  kit::ChartWidget* m_exerciseChart;
  QLabel* m_exerciseNote;
  QLabel* m_consistencyTitle;
  kit::ChartWidget* m_consistencyChart;
  QLabel* m_consistencyNote;
};

}  // namespace novaro::clients

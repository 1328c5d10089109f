#pragma once

#include <functional>
#include <optional>

#include "kit/Modal.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
}

namespace novaro::routines {

// The add-day and edit-day dialog: a name and an optional weekday; Save stays off
// until the day has one of the two. Enter in the form saves when Save is on.
class DayDialog final : public kit::Modal {
  Q_OBJECT

 public:
  DayDialog(QWidget* anchor, const i18n::Translator& translator);

  // Opens with a fresh form; `done` hears the trimmed name and weekday on Save.
  void openFor(bool editing, const QString& name, std::optional<int> weekday,
               std::function<void(const QString& name, std::optional<int> weekday)> done);

  QLineEdit* nameEdit() const { return m_name; }
  QComboBox* weekdayCombo() const { return m_weekday; }
  kit::Button* saveButton() const { return m_save; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<int> chosenWeekday() const;
  void updateState();
  void save();

  const i18n::Translator& m_translator;
  QLabel* m_nameLabel;
  QLineEdit* m_name;
  QLabel* m_weekdayLabel;
  QComboBox* m_weekday;
  QLabel* m_hint;
  kit::Button* m_cancel;
  kit::Button* m_save;
  std::function<void(const QString&, std::optional<int>)> m_done;
};

}  // namespace novaro::routines

#pragma once

#include <QComboBox>

namespace novaro::kit {

// A choice drawn like the text fields beside it (the theme's "input" role), with the kit's
// chevron in the scheme's colours where the platform would draw an arrow button.
class ChoiceBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace novaro::kit

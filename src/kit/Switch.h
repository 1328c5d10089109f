#pragma once

#include <QAbstractButton>

namespace novaro::kit {

// An on/off switch: a rounded track with a sliding knob, in the primary colour when on.
// Checkable; Space toggles it like any button. Its accessible name is its text.
class Switch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Switch(QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace novaro::kit

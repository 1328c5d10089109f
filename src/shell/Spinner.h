#pragma once

#include <QWidget>

class QTimer;

namespace novaro::shell {

// A turning arc in the palette's highlight colour, for the restoring state of the root.
class Spinner final : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* m_timer;
  int m_angle = 0;
};

}  // namespace novaro::shell

#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace novaro::kit {

// Pulsing placeholder blocks shown while content loads; hidden from assistive
// technology. `count` repeats the block.
class Skeleton : public QWidget {
  Q_OBJECT
  // Set by the theme's style sheet.
  Q_PROPERTY(QColor blockColor READ blockColor WRITE setBlockColor)

 public:
  enum class Variant { Text, Card, TableRow, Avatar, Button };

  explicit Skeleton(Variant variant = Variant::Text, int count = 1, QWidget* parent = nullptr);

  Variant variant() const { return m_variant; }
  int count() const { return m_count; }
  // The blocks' current opacity (the pulse), 0.4 … 1.
  qreal pulse() const { return m_pulse; }

  // "text", "card", "table-row", "avatar", "button".
  static QString variantName(Variant variant);
  static std::optional<Variant> parseVariant(QStringView name);
  // One block's size; a width of -1 means the full width.
  static QSize blockSize(Variant variant);

  QColor blockColor() const { return m_blockColor; }
  void setBlockColor(const QColor& color);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Variant m_variant;
  int m_count;
  qreal m_pulse = 1.0;
  QColor m_blockColor = Qt::lightGray;
  QVariantAnimation* m_animation;
};

}  // namespace novaro::kit

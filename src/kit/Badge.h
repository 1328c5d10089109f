#pragma once

#include <QLabel>
#include <optional>

namespace novaro::kit {

// A small soft-tinted pill label (statuses, counts, warnings).
class Badge : public QLabel {
  Q_OBJECT

 public:
  enum class Variant { Success, Warning, Danger, Neutral };

  explicit Badge(const QString& text = {}, Variant variant = Variant::Neutral,
                 QWidget* parent = nullptr);

  Variant variant() const { return m_variant; }
  void setVariant(Variant variant);

  // "success", "warning", "danger", "neutral".
  static QString variantName(Variant variant);
  static std::optional<Variant> parseVariant(QStringView name);

 private:
  Variant m_variant;
};

}  // namespace novaro::kit

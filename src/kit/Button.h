#pragma once

#include <QIcon>
#include <QPushButton>
#include <optional>

class QTimer;

namespace novaro::kit {

// The push button of every screen. Its look comes from the theme's style sheet
// through the variant and size. While loading it shows a spinner in place of its
// icon, is disabled and reports itself busy to assistive technology.
class Button : public QPushButton {
  Q_OBJECT

 public:
  enum class Variant { Primary, Secondary, Outline, Danger, DangerGhost, Ghost };
  enum class Size { Sm, Md, Lg };

  explicit Button(const QString& text = {}, QWidget* parent = nullptr);
  Button(const QString& text, Variant variant, Size size = Size::Md, QWidget* parent = nullptr);
  ~Button() override;

  Variant variant() const { return m_variant; }
  void setVariant(Variant variant);
  Size size() const { return m_size; }
  void setSize(Size size);

  bool isLoading() const { return m_loading; }
  void setLoading(bool loading);

  // The icon shown before the text (the spinner takes its place while loading).
  QIcon leadingIcon() const { return m_icon; }
  void setLeadingIcon(const QIcon& icon);

  // "primary", "secondary", "outline", "danger", "dangerGhost", "ghost".
  static QString variantName(Variant variant);
  static std::optional<Variant> parseVariant(QStringView name);
  // "sm", "md", "lg".
  static QString sizeName(Size size);
  static std::optional<Size> parseSize(QStringView name);

 Q_SIGNALS:
  void loadingChanged(bool loading);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void repolish();
  void updateSpinner();
  void updateCursor();

  Variant m_variant = Variant::Primary;
  Size m_size = Size::Md;
  bool m_loading = false;
  // What the owner asked for while loading forced the button off.
  bool m_enabledAfterLoading = true;
  bool m_adjustingEnabled = false;
  QIcon m_icon;
  QTimer* m_spinnerTimer = nullptr;
  int m_spinnerAngle = 0;
};

}  // namespace novaro::kit

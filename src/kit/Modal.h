#pragma once

#include <optional>

#include "kit/Overlay.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace novaro::kit {

class Button;

// A dialog in the middle of the window over a dimmed backdrop. It fades and
// scales in; a backdrop click, Escape (when topmost) and the header's close
// button ask it to close. With a title it has a header and is labelled by it.
class Modal : public Overlay {
  Q_OBJECT

 public:
  enum class Size { Sm, Md, Lg };

  explicit Modal(QWidget* anchor, const QString& title = {}, Size size = Size::Md);

  QString title() const { return m_titleText; }
  // An empty title removes the header.
  void setTitle(const QString& title);
  Size size() const { return m_size; }
  void setSize(Size size);

  // Adds a widget below the others in the body; the dialog takes ownership.
  void addContent(QWidget* widget);
  // A footer row aligned to the right; the widgets are added in order.
  void addFooterWidget(QWidget* widget);

  Button* closeButton() const { return m_closeButton; }
  // The close button's accessible name and tooltip ("Close" unless told).
  void setCloseLabel(const QString& label);

  // Widest panel for each size: 24, 32 and 42 rem.
  static int maxWidth(Size size);
  // "sm", "md", "lg".
  static QString sizeName(Size size);
  static std::optional<Size> parseSize(QStringView name);

 protected:
  QRect panelRect() const override;
  void applyReveal(qreal reveal) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateIcons();

  QFrame* m_frame;
  QWidget* m_header;
  QLabel* m_title;
  Button* m_closeButton;
  QVBoxLayout* m_body;
  QWidget* m_footer;
  QHBoxLayout* m_footerLayout;
  QGraphicsOpacityEffect* m_fade = nullptr;
  QString m_titleText;
  Size m_size;
};

}  // namespace novaro::kit

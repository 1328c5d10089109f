#pragma once

#include <QWidget>

namespace novaro::shell {

// Shown where a screen's content is not ready yet: one text line and three card outlines.
class LoadingPlaceholder final : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingPlaceholder(QWidget* parent = nullptr);
};

}  // namespace novaro::shell

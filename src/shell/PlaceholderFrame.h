#pragma once

#include <QWidget>

namespace novaro::shell {

struct FrameArgs;

// Stand-in for the signed-in frame until the real one is wired in registerScreens(): a row
// of destinations and log-out above the routed content.
class PlaceholderFrame final : public QWidget {
  Q_OBJECT

 public:
  PlaceholderFrame(const FrameArgs& args, QWidget* parent = nullptr);
};

}  // namespace novaro::shell

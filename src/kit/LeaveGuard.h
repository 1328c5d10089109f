#pragma once

#include <functional>

namespace novaro::kit {

// A screen that holds unsaved work implements this. Its window asks before routing away from the
// screen and before closing; the screen answers through `decide` (true: leave, false: stay), at once
// or once the user has chosen in a dialog of its own.
class LeaveGuard {
 public:
  virtual ~LeaveGuard() = default;
  virtual bool hasUnsavedWork() const = 0;
  virtual void askToLeave(std::function<void(bool leave)> decide) = 0;
};

}  // namespace novaro::kit

/*
 * Wraps each Qt event delivery so a std::exception from a handler is logged and reported, and ends
 * only that delivery.
 */
#include "shell/GuardedApplication.h"

#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    qCWarning(log::errors).noquote() << "an event handler failed:" << errorMessage(error);
    util::reportEscapedFailure(error);
    // Reports the event as not handled.
    return false;
  }
}

}  // namespace novaro::shell

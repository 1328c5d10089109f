#pragma once

// What a bulk assignment came to, from the per-client results of the store.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "routines/RoutineState.h"

namespace novaro::routines {

struct BulkOutcome {
  enum class Kind { All, Partial, None };

  QStringList succeeded;  // client ids, in result order
  QStringList failed;
  QStringList warned;     // succeeded, but the activation failed
  QString failedNames;    // joined with ", "
  QString warnedNames;
  Kind kind = Kind::None;
  bool closeDialog = false;  // someone got the routine
  QStringList retryIds;      // the failed clients, kept selected for another try

  bool operator==(const BulkOutcome&) const = default;
};

// `nameOf` gives a client's name for the message (the id when it has none).
BulkOutcome summarizeBulkOutcome(const QList<AssignResult>& results,
                                 const std::function<QString(const QString& clientId)>& nameOf);

}  // namespace novaro::routines

/*
 * Sorts the per-client assignment results into succeeded, warned and failed ids with comma-joined
 * names for the message. It then derives the outcome kind, whether the dialog closes and which
 * clients stay selected.
 */
#include "routines/bulk_outcome.h"

namespace novaro::routines {

BulkOutcome summarizeBulkOutcome(const QList<AssignResult>& results,
                                 const std::function<QString(const QString& clientId)>& nameOf) {
  BulkOutcome outcome;
  QStringList failedNames;
  QStringList warnedNames;
  // Falls back to the id when no lookup is given or the lookup yields an empty name.
  const auto name = [&nameOf](const QString& id) {
    const QString found = nameOf ? nameOf(id) : QString();
    return found.isEmpty() ? id : found;
  };
  for (const AssignResult& result : results) {
    if (result.ok) {
      outcome.succeeded.append(result.targetId);
      if (result.warning) {
        outcome.warned.append(result.targetId);
        warnedNames.append(name(result.targetId));
      }
    } else {
      outcome.failed.append(result.targetId);
      failedNames.append(name(result.targetId));
    }
  }
  outcome.failedNames = failedNames.join(QStringLiteral(", "));
  outcome.warnedNames = warnedNames.join(QStringLiteral(", "));
  // Two ok results and one failed give Partial, a closed dialog and one retry id. No results at
  // all give None, with the dialog left open.
  if (outcome.succeeded.isEmpty())
    outcome.kind = BulkOutcome::Kind::None;
  else
    outcome.kind = outcome.failed.isEmpty() ? BulkOutcome::Kind::All : BulkOutcome::Kind::Partial;
  outcome.closeDialog = !outcome.succeeded.isEmpty();
  outcome.retryIds = outcome.failed;
  return outcome;
}

}  // namespace novaro::routines

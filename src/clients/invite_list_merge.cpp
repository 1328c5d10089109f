/*
 * Replaces the open-invite list with a server load while keeping local changes made after the load
 * began. An operation number from `touched` or `removed` counts only if it is above startOp; an id
 * missing from a hash reads as 0 and so never counts. Server rows keep their order, and locally
 * touched rows the server lacked go in front of them.
 */
#include "clients/invite_list_merge.h"

#include <QSet>

namespace novaro::clients {

std::vector<OpenInvite> mergeOpenInvites(const std::vector<OpenInvite>& server, const std::vector<OpenInvite>& current,
                                         quint64 startOp, const QHash<QString, quint64>& touched,
                                         const QHash<QString, quint64>& removed) {
  const auto touchedSince = [&](const QString& id) { return touched.value(id, 0) > startOp; };
  const auto removedSince = [&](const QString& id) { return removed.value(id, 0) > startOp; };

  QHash<QString, const OpenInvite*> currentById;
  for (const auto& invite : current) currentById.insert(invite.id, &invite);

  std::vector<OpenInvite> kept;
  QSet<QString> keptIds;
  kept.reserve(server.size());
  for (const auto& invite : server) {
    // Only the first server row of an id is kept; later duplicates are skipped.
    if (removedSince(invite.id) || keptIds.contains(invite.id)) continue;
    const auto local = currentById.constFind(invite.id);
    // A touched row that the current list no longer holds falls back to the server version.
    kept.push_back(touchedSince(invite.id) && local != currentById.constEnd() ? **local : invite);
    keptIds.insert(invite.id);
  }

  std::vector<OpenInvite> merged;
  merged.reserve(kept.size() + current.size());
  for (const auto& invite : current)
    if (!keptIds.contains(invite.id) && touchedSince(invite.id)) merged.push_back(invite);
  merged.insert(merged.end(), kept.begin(), kept.end());
  return merged;
}

}  // namespace novaro::clients

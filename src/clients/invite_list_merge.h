#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "clients/OpenInvite.h"

namespace novaro::clients {

// Puts a loaded list of open invites in place of the current one without undoing changes
// made while the load was in flight. `touched` and `removed` map an id to the operation
// number of its last touch (create, renew, edit, e-mail sent) or removal; `startOp` is the
// operation number when the load started. Rows removed since are left out, rows touched since
// keep their current version, and touched rows the server did not list yet stay in front.
std::vector<OpenInvite> mergeOpenInvites(const std::vector<OpenInvite>& server, const std::vector<OpenInvite>& current,
                                         quint64 startOp, const QHash<QString, quint64>& touched,
                                         const QHash<QString, quint64>& removed);

}  // namespace novaro::clients

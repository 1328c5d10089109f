#pragma once

// What the clients screen shows, decided without widgets: which relations pass the search
// and the status tab, the count under the title, which body state applies, the adherence
// cell and its sort value, the reminder wait and the address rule of the invite form.

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "clients/ClientStore.h"
#include "clients/adherence.h"

namespace novaro::db {
class Database;
}

namespace novaro::clients {

enum class StatusFilter { All, Active, Pending, Inactive };
QString statusFilterName(StatusFilter filter);  // "all", "active", "pending", "inactive"

// The status tab lets it through and the search (as typed, lower-cased) is in the client's
// lower-cased full name or e-mail; a blank search lets everything through.
bool passesClientFilter(const ClientRelation& relation, StatusFilter filter, const QString& search);
std::vector<const ClientRelation*> filterClients(const std::vector<ClientRelation>& relations, StatusFilter filter,
                                                 const QString& search);

// The filtered number while a search or a tab other than "All" is in use, else the total.
int clientsCount(int total, int filtered, StatusFilter filter, const QString& search);

enum class ClientsBody { Loading, LoadFailed, NoClients, NoResults, Table };
// The first state that applies.
ClientsBody clientsBody(bool isLoading, bool hasError, int total, int shown);

using AdherenceMap = QHash<QString, AdherenceState>;

// One figure per client: every local log of these clients read in one pass (never a read
// per client). Throws DatabaseError.
AdherenceMap computeAdherenceMap(db::Database& db, const QStringList& clientIds, qint64 nowMs);

// The adherence cell: "—" for a relation that is not active or an active client without
// an entry; else the state's badge or text.
struct AdherenceCell {
  enum class Kind { Dash, NoLogs, Quiet, Today, Recent };
  Kind kind = Kind::Dash;
  int days = 0;
  friend bool operator==(const AdherenceCell&, const AdherenceCell&) = default;
};
AdherenceCell adherenceCell(const ClientRelation& relation, const AdherenceMap& map);
// Days since the last workout; none for "noLogs", relations that are not active and
// clients without a figure.
std::optional<int> adherenceSortDays(const ClientRelation& relation, const AdherenceMap& map);

// Seconds before a reminder may go out: the later of invited_at + 24 h and the stored
// cooldown, from now; 0 when it may go now (or invited_at does not read).
qint64 reminderSecondsLeft(const QString& invitedAt, std::optional<qint64> cooldownUntilMs, qint64 nowMs);

// Shaped like an address: characters other than blanks and "@", "@", such characters, a
// dot and such characters again.
bool isEmailShaped(const QString& text);

// The invite's expiry as a medium-length date in the language ("Dec 30, 2026", "30 dic 2026").
QString mediumDate(qint64 ms, const QString& language);

}  // namespace novaro::clients

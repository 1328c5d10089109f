#pragma once

// Which "hard" ratings the trainer has already seen, per client, kept in the local
// key-value storage so the dashboard stops flagging them once the client was opened.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "clients/adherence.h"

namespace novaro {
class KeyValueStore;
}

namespace novaro::clients {

// Client id -> ids of exercise logs whose hard rating the trainer has seen.
using SeenHardRatings = QHash<QString, QStringList>;

inline constexpr const char* SEEN_HARD_RATINGS_KEY_PREFIX = "hard-ratings-seen-ids:";
QString seenHardRatingsKey(const QString& trainerId);

// Forgiving: missing or damaged text, or anything but an object, reads as empty;
// entries that are not lists are dropped, and so are list elements that are not text.
SeenHardRatings parseSeenHardRatings(const QString& text);
QString serializeSeenHardRatings(const SeenHardRatings& seen);

// Empty without a trainer id.
SeenHardRatings loadSeenHardRatings(const KeyValueStore& storage, const QString& trainerId);

// The client's recent hard ratings whose ids are not in `seenIds`.
int countNewHardRatings(const std::vector<AdherenceLog>& logs, const QStringList& seenIds,
                        const AdherenceClock& now);

// Replaces the client's seen list with the ids of its current recent hard ratings (ids
// that aged out drop) and writes the whole record back. A failed write is logged and
// otherwise ignored; the returned record is what now holds.
SeenHardRatings markHardRatingsSeen(KeyValueStore& storage, const QString& trainerId, const QString& clientId,
                                    const std::vector<AdherenceLog>& logs, const AdherenceClock& now);

}  // namespace novaro::clients

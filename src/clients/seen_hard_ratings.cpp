/*
 * Keeps, per trainer, a JSON object mapping client ids to lists of seen log ids, stored under the
 * prefix plus the trainer id. Loading parses that text forgivingly. Marking loads the whole
 * record, replaces one client's list and writes everything back, so the other clients' entries
 * survive. AdherenceClock decides which logs are recent and hard.
 */
#include "clients/seen_hard_ratings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "lib/util/KeyValueStore.h"

namespace novaro::clients {

QString seenHardRatingsKey(const QString& trainerId) {
  return QLatin1String(SEEN_HARD_RATINGS_KEY_PREFIX) + trainerId;
}

SeenHardRatings parseSeenHardRatings(const QString& text) {
  SeenHardRatings seen;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return seen;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Non-array values are skipped and non-string elements dropped, so a partly damaged record
    // keeps whatever still reads.
    if (!it.value().isArray()) continue;
    QStringList ids;
    for (const QJsonValue& element : it.value().toArray()) {
      if (element.isString()) ids.append(element.toString());
    }
    seen.insert(it.key(), ids);
  }
  return seen;
}

QString serializeSeenHardRatings(const SeenHardRatings& seen) {
  QJsonObject object;
  for (auto it = seen.begin(); it != seen.end(); ++it) object.insert(it.key(), QJsonArray::fromStringList(it.value()));
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

SeenHardRatings loadSeenHardRatings(const KeyValueStore& storage, const QString& trainerId) {
  if (trainerId.isEmpty()) return {};
  const auto text = storage.value(seenHardRatingsKey(trainerId));
  return text ? parseSeenHardRatings(*text) : SeenHardRatings{};
}

int countNewHardRatings(const std::vector<AdherenceLog>& logs, const QStringList& seenIds, const AdherenceClock& now) {
  int count = 0;
  for (const AdherenceLog& log : logs) {
    // Counts logs rather than distinct ids: an unseen id that appears twice counts twice.
    if (now.isRecentHard(log) && !seenIds.contains(log.id)) ++count;
  }
  return count;
}

SeenHardRatings markHardRatingsSeen(KeyValueStore& storage, const QString& trainerId, const QString& clientId,
                                    const std::vector<AdherenceLog>& logs, const AdherenceClock& now) {
  SeenHardRatings seen = loadSeenHardRatings(storage, trainerId);
  // Without a trainer id nothing is written, and the empty record from loading is returned.
  if (trainerId.isEmpty()) return seen;
  seen.insert(clientId, now.recentHardIds(logs));
  if (!storage.setValue(seenHardRatingsKey(trainerId), serializeSeenHardRatings(seen))) {
    qWarning().noquote() << "Persisting seen hard ratings failed:" << "the local settings file could not be written";
  }
  return seen;
}

}  // namespace novaro::clients

/*
 * Turns loaded client relations and local workout logs into what the clients screen shows: the
 * status-tab and search filter, the count, the body state, adherence cells and their sort keys,
 * the reminder wait and dates. filterClients runs passesClientFilter on each relation and returns
 * pointers into the caller's vector, so that vector must outlive the result and stay unchanged
 * while it is used. computeAdherenceMap reads the logs once for all ids. adherenceCell and
 * adherenceSortDays then look each row up in that map. Reminder timing relies on parseIsoMs and
 * secondsUntil from the invite error helpers.
 */
#include "clients/clients_screen_rules.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QRegularExpression>
#include <memory>

#include "clients/invite_errors.h"

namespace novaro::clients {

// The returned names are compared verbatim with relation.status in passesClientFilter, so they
// must match the stored status spellings.
QString statusFilterName(StatusFilter filter) {
  switch (filter) {
    case StatusFilter::All:
      return QStringLiteral("all");
    case StatusFilter::Active:
      return QStringLiteral("active");
    case StatusFilter::Pending:
      return QStringLiteral("pending");
    case StatusFilter::Inactive:
      return QStringLiteral("inactive");
  }
  return {};
}

namespace {

// A search of only blanks counts as no search at all.
bool searchActive(const QString& search) { return !search.trimmed().isEmpty(); }

}  // namespace

bool passesClientFilter(const ClientRelation& relation, StatusFilter filter, const QString& search) {
  // Tab All skips the status check; any other tab needs an exact match, e.g. Pending only lets
  // through relations whose status is "pending".
  if (filter != StatusFilter::All && relation.status != statusFilterName(filter)) return false;
  if (!searchActive(search)) return true;
  // The text as typed: surrounding blanks of a non-blank search still count.
  const QString needle = search.toLower();
  // A missing profile or missing full name gives an empty string, which never contains the
  // non-empty needle; a relation without a profile therefore fails every active search.
  const QString name = relation.profile && relation.profile->fullName ? relation.profile->fullName->toLower() : QString();
  const QString email = relation.profile ? relation.profile->email.toLower() : QString();
  return name.contains(needle) || email.contains(needle);
}

std::vector<const ClientRelation*> filterClients(const std::vector<ClientRelation>& relations, StatusFilter filter,
                                                 const QString& search) {
  // The result points into relations; reserving the full size avoids regrowth, but the pointers
  // dangle if relations is later resized or destroyed.
  std::vector<const ClientRelation*> shown;
  shown.reserve(relations.size());
  for (const ClientRelation& relation : relations) {
    if (passesClientFilter(relation, filter, search)) shown.push_back(&relation);
  }
  return shown;
}

int clientsCount(int total, int filtered, StatusFilter filter, const QString& search) {
  // For example, a search of "  " on tab All returns total, while "an" on tab All or any search on
  // tab Active returns filtered.
  return searchActive(search) || filter != StatusFilter::All ? filtered : total;
}

// Order decides the state: loading wins over everything, and an error only shows LoadFailed when
// nothing loaded; with total > 0 an error falls through to NoResults or Table.
ClientsBody clientsBody(bool isLoading, bool hasError, int total, int shown) {
  if (isLoading) return ClientsBody::Loading;
  if (hasError && total == 0) return ClientsBody::LoadFailed;
  if (total == 0) return ClientsBody::NoClients;
  if (shown == 0) return ClientsBody::NoResults;
  return ClientsBody::Table;
}

AdherenceMap computeAdherenceMap(db::Database& db, const QStringList& clientIds, qint64 nowMs) {
  // One clock built from nowMs, so every client's summary measures days from the same moment.
  const AdherenceClock clock(nowMs);
  const LogsByClient logs = loadAdherenceLogsByClient(db, clientIds, clock);
  AdherenceMap map;
  map.reserve(clientIds.size());
  static const std::vector<AdherenceLog> none;
  for (const QString& id : clientIds) {
    const auto it = logs.constFind(id);
    // Planned sessions do not change the state; the list shows only the state.
    map.insert(id, adherenceState(clock.summary(it == logs.constEnd() ? none : it.value(), 0)));
  }
  return map;
}

AdherenceCell adherenceCell(const ClientRelation& relation, const AdherenceMap& map) {
  // Non-active relations and clients missing from the map give a default cell, Kind Dash with 0
  // days.
  if (relation.status != QStringLiteral("active")) return {};
  const auto it = map.constFind(relation.clientId);
  if (it == map.constEnd()) return {};
  switch (it->kind) {
    case AdherenceState::Kind::NoLogs:
      return {AdherenceCell::Kind::NoLogs, 0};
    case AdherenceState::Kind::Quiet:
      return {AdherenceCell::Kind::Quiet, it->daysAgo};
    case AdherenceState::Kind::Recent:
      // A recent workout with daysAgo 0 becomes Today; e.g. daysAgo 3 stays Recent with 3.
      return {it->daysAgo == 0 ? AdherenceCell::Kind::Today : AdherenceCell::Kind::Recent, it->daysAgo};
  }
  return {};
}

std::optional<int> adherenceSortDays(const ClientRelation& relation, const AdherenceMap& map) {
  const AdherenceCell cell = adherenceCell(relation, map);
  // Dash and NoLogs have no day count to sort by, so they return nullopt; Quiet, Today (0) and
  // Recent return their days.
  if (cell.kind == AdherenceCell::Kind::Dash || cell.kind == AdherenceCell::Kind::NoLogs) return std::nullopt;
  return cell.days;
}

// Takes the later of two end times. For example, if invited_at plus the reminder cooldown ends at
// 10:00 and the stored cooldown ends at 10:30, 10:30 wins. An unreadable invitedAt leaves only the
// stored cooldown, and neither one gives 0.
qint64 reminderSecondsLeft(const QString& invitedAt, std::optional<qint64> cooldownUntilMs, qint64 nowMs) {
  std::optional<double> end;
  if (const auto invited = parseIsoMs(invitedAt)) end = double(*invited + kReminderCooldownSeconds * 1000);
  if (cooldownUntilMs && (!end || double(*cooldownUntilMs) > *end)) end = double(*cooldownUntilMs);
  return secondsUntil(end, nowMs);
}

bool isEmailShaped(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return shape.match(text).hasMatch();
}

QString mediumDate(qint64 ms, const QString& language) {
  // The language string is passed unchanged as the ICU locale id.
  const icu::Locale locale(language.toUtf8().constData());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
  // When ICU gives no formatter, Qt's short date for the same language is used.
  if (!format) return QLocale(language).toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QLocale::ShortFormat);
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  // ICU's UnicodeString holds UTF-16 like QChar, so its buffer is copied by length without
  // conversion.
  return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace novaro::clients

/*
 * Works out what a trainer may see of a client's nutrition plans. load bumps a generation counter
 * shared with every run it starts, then hands the new number to the free coroutine run. run checks
 * sharing in the local mirror, then asks the backend for the client's active nutrition relation,
 * the nutritionist's name and the meal plans. After each awaited call it compares the shared
 * counter with its own number and gives nothing once a later load or the destructor has bumped it.
 * Because the counter lives in a shared_ptr, a run that outlives the view still reads valid
 * memory.
 */
#include "clients/CrossNutritionView.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include "lib/backend/SupabaseClient.h"
#include "lib/backend/TableQuery.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Statement.h"
#include "lib/util/Errors.h"

namespace novaro::clients {

namespace {

Q_LOGGING_CATEGORY(crossNutritionView, "CrossNutritionView", QtInfoMsg)

std::optional<int> optionalInt(const QJsonValue& value) {
  // Only a JSON number counts as a target, so a null, missing or string field gives no target at
  // all instead of a target of 0.
  if (!value.isDouble()) return std::nullopt;
  return value.toInt();
}

// The trainer's own active training relation with this client, sharing data.
bool sharesCrossData(db::LocalDatabase& database, const QString& trainerId, const QString& clientId) {
  auto statement = database.getDb().prepare(QStringLiteral(
      "SELECT share_cross_data FROM professional_clients"
      " WHERE professional_id = ?1 AND client_id = ?2 AND service_type = 'training' AND status = 'active'"));
  statement.bindText(1, trainerId);
  statement.bindText(2, clientId);
  // No matching row means step() is false. A trainer without an active training relation with this
  // client is therefore treated like a client who does not share.
  return statement.step() && statement.int64(0) != 0;
}

MealPlan mealPlanFrom(const QJsonObject& row) {
  MealPlan plan;
  plan.id = row.value(QStringLiteral("id")).toString();
  plan.name = row.value(QStringLiteral("name")).toString();
  plan.isActive = row.value(QStringLiteral("is_active")).toBool();
  plan.targetCalories = optionalInt(row.value(QStringLiteral("target_calories")));
  plan.targetProtein = optionalInt(row.value(QStringLiteral("target_protein")));
  plan.targetCarbs = optionalInt(row.value(QStringLiteral("target_carbs")));
  plan.targetFat = optionalInt(row.value(QStringLiteral("target_fat")));
  return plan;
}

// Runs without touching the view object, so a view destroyed mid-run is never used.
QCoro::Task<std::optional<NutritionViewState>> run(db::LocalDatabase& database, backend::SupabaseClient& client,
                                                   std::shared_ptr<quint64> generation, quint64 mine,
                                                   QString trainerId, QString clientId) {
  // The shared_ptr is a parameter, so it lives in the coroutine frame and the reference to it
  // stays valid across every suspension.
  const auto overtaken = [&generation, mine] { return *generation != mine; };
  NutritionViewState state;
  // Without a trainer id the state keeps its default Kind::Loading, and neither the database nor
  // the backend is touched.
  if (trainerId.isEmpty()) co_return state;
  // Any exception from the local read or from the relation and plan queries lands in the outer
  // catch and ends as Error.
  try {
    if (!sharesCrossData(database, trainerId, clientId)) {
      state.kind = NutritionViewState::Kind::SharingDisabled;
      co_return state;
    }

    const auto relations = co_await client.from(QStringLiteral("professional_clients"))
                               .select(QStringLiteral("professional_id"))
                               .eq(QStringLiteral("client_id"), clientId)
                               .eq(QStringLiteral("service_type"), QStringLiteral("nutrition"))
                               .eq(QStringLiteral("status"), QStringLiteral("active"))
                               .execute();
    // The view may have started another load, or been destroyed, while this call was suspended.
    // Each await is followed by this check for that reason.
    if (overtaken()) co_return std::nullopt;
    const QJsonArray rows = relations.data.toArray();
    if (rows.isEmpty()) {
      state.kind = NutritionViewState::Kind::NoProfessional;
      co_return state;
    }
    // With several active nutrition relations only the first returned row is used; the query sets
    // no order.
    const QString professionalId = rows.first().toObject().value(QStringLiteral("professional_id")).toString();

    // The name is a courtesy: without it the plans still show.
    try {
      // Errors are swallowed here, so the name stays unset. It also stays unset when the call
      // answers with a non-string or an empty string.
      QJsonObject args;
      args.insert(QStringLiteral("p_professional_id"), professionalId);
      args.insert(QStringLiteral("p_client_id"), clientId);
      const QJsonValue name = co_await client.rpc(QStringLiteral("cross_professional_name"), args);
      if (name.isString() && !name.toString().isEmpty()) state.nutritionistName = name.toString();
    } catch (const std::exception&) {
    }
    // This check runs whether the name call succeeded or failed.
    if (overtaken()) co_return std::nullopt;

    // The plans are sorted on is_active so that, as the header states, active plans come first.
    const auto plans = co_await client.from(QStringLiteral("meal_plans"))
                           .select(QStringLiteral("id, name, is_active, target_calories, target_protein, target_carbs, target_fat"))
                           .eq(QStringLiteral("client_id"), clientId)
                           .order(QStringLiteral("is_active"), backend::OrderOptions{false, std::nullopt, {}})
                           .execute();
    if (overtaken()) co_return std::nullopt;
    // A row that is not an object becomes a plan with empty strings and no targets.
    for (const QJsonValue& row : plans.data.toArray()) state.mealPlans.push_back(mealPlanFrom(row.toObject()));
    state.kind = NutritionViewState::Kind::Visible;
    co_return state;
  } catch (const std::exception& error) {
    // An overtaken run stays silent even when it failed: nothing is logged and no Error is
    // returned.
    if (overtaken()) co_return std::nullopt;
    qCWarning(crossNutritionView).noquote() << "failed to load nutrition data:" << errorMessage(error);
  }
  // Only the catch path reaches this point. A fresh state is built so that a name already set does
  // not travel with the Error.
  NutritionViewState failed;
  failed.kind = NutritionViewState::Kind::Error;
  co_return failed;
}

}  // namespace

QString NutritionViewState::name() const {
  switch (kind) {
    case Kind::Loading: return QStringLiteral("loading");
    case Kind::SharingDisabled: return QStringLiteral("sharing_disabled");
    case Kind::NoProfessional: return QStringLiteral("no_professional");
    case Kind::Visible: return QStringLiteral("visible");
    case Kind::Error: return QStringLiteral("error");
  }
  // Reached only for a kind value outside the enumerators; it gives an empty string.
  return {};
}

CrossNutritionView::CrossNutritionView(db::LocalDatabase& database, backend::SupabaseClient& client)
    : m_database(database), m_client(client), m_generation(std::make_shared<quint64>(0)) {}

// Any run still in flight now sees a different number at its next check and returns nothing. The
// counter itself stays alive through the runs' shared_ptr copies.
CrossNutritionView::~CrossNutritionView() { ++*m_generation; }

QCoro::Task<std::optional<NutritionViewState>> CrossNutritionView::load(QString trainerId, QString clientId) {
  // For example, the first load gets 1 and a second load gets 2. The first run's next check then
  // finds 2 != 1 and returns nothing.
  const quint64 mine = ++*m_generation;
  // The ids move into run by value. The database and client references are held across the run's
  // awaits.
  return run(m_database, m_client, m_generation, mine, std::move(trainerId), std::move(clientId));
}

}  // namespace novaro::clients

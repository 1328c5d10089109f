#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace novaro::db {
class LocalDatabase;
}
namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::clients {

// One meal plan of the client, as another professional wrote it (read-only here).
struct MealPlan {
  QString id;
  QString name;
  bool isActive = false;
  std::optional<int> targetCalories;
  std::optional<int> targetProtein;
  std::optional<int> targetCarbs;
  std::optional<int> targetFat;

  friend bool operator==(const MealPlan&, const MealPlan&) = default;
};

struct NutritionViewState {
  enum class Kind { Loading, SharingDisabled, NoProfessional, Visible, Error };
  Kind kind = Kind::Loading;
  std::optional<QString> nutritionistName;  // Visible: none when it may not be told
  std::vector<MealPlan> mealPlans;          // Visible: active plans first

  // "loading", "sharing_disabled", "no_professional", "visible", "error"
  QString name() const;
};

// The client's nutrition plans as the trainer may see them: only while the client shares
// data between professionals (checked locally first, so a client who does not share
// costs no backend call), and only from the backend.
class CrossNutritionView final {
 public:
  CrossNutritionView(db::LocalDatabase& database, backend::SupabaseClient& client);
  ~CrossNutritionView();
  CrossNutritionView(const CrossNutritionView&) = delete;
  CrossNutritionView& operator=(const CrossNutritionView&) = delete;

  // The state for this trainer and client; Loading without a trainer id. Never throws:
  // failures are logged and give Error. Nothing when a later run (or the view going
  // away) overtook this one: its answer must not be shown.
  QCoro::Task<std::optional<NutritionViewState>> load(QString trainerId, QString clientId);

 private:
  db::LocalDatabase& m_database;
  backend::SupabaseClient& m_client;
  std::shared_ptr<quint64> m_generation;
};

}  // namespace novaro::clients

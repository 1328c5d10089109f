#pragma once

// Typed rows for seeding the local mirror in tests. Each struct names the columns a test may
// set, with the schema's defaults (or the usual test value) for the rest; `insert` writes one
// row. Columns the bootstrap adds later (a day's weekday, a log's name snapshot, a set log's
// server time) are written only when set, so these also serve a mirror that has only the
// numbered migrations.
//
//   insert(db, ProfileRow{.id = QStringLiteral("ana"), .fullName = QStringLiteral("Ana Ruiz")});
//   insertClient(db, kTrainer, ProfileRow{.id = QStringLiteral("ana")});

#include <QString>
#include <QVariant>
#include <optional>

namespace novaro::db {
class Database;
}

namespace novaro::test {

struct ProfileRow {
  QString id{};
  QString email{};  // empty: "<id>@example.org"
  std::optional<QString> fullName{};
  QString role = QStringLiteral("client");
  QString language = QStringLiteral("en");
  qint64 createdAt = 1;
  std::optional<qint64> syncedAt{};
  int pendingSync = 0;
};

struct RelationRow {
  QString id{};  // empty: "rel-<clientId>"
  QString professionalId{};
  QString clientId{};
  QString status = QStringLiteral("active");
  QString serviceType = QStringLiteral("training");
  bool shareCrossData = true;
  std::optional<QString> gymId{};
  qint64 invitedAt = 1;
  std::optional<qint64> acceptedAt{};
  int pendingSync = 0;
};

struct RoutineRow {
  QString id{};
  QString trainerId{};
  std::optional<QString> clientId{};
  QString name = QStringLiteral("R");
  bool isActive = false;
  std::optional<QString> progressionType{};
  qint64 createdAt = 1;
  std::optional<qint64> updatedAt{};  // none: the creation time
  std::optional<qint64> syncedAt{};
  int pendingSync = 0;
  std::optional<qint64> deletedAt{};
};

struct DayRow {
  QString id{};
  QString routineId{};
  QString dayName{};
  std::optional<int> weekday{};
  int order = 0;
  int pendingSync = 0;
  std::optional<qint64> deletedAt{};
};

struct ExerciseRow {
  QString id{};
  QString routineDayId{};
  QString name{};
  std::optional<QString> youtubeUrl{};
  qint64 sets = 0;  // wide enough for a count the server refuses as out of range
  QString reps{};
  std::optional<QString> weight{};
  std::optional<int> restSeconds{};
  std::optional<QString> notes{};
  int order = 0;
  std::optional<int> targetRpe{};
  std::optional<qint64> syncedAt{};
  int pendingSync = 0;
  std::optional<qint64> deletedAt{};
};

struct SetRow {
  QString id{};
  QString exerciseId{};
  int setNumber = 1;
  QString reps{};
  std::optional<QString> targetWeight{};
  std::optional<int> targetRpe{};
  std::optional<int> restSeconds{};
  QString setType = QStringLiteral("working");
  std::optional<QString> notes{};
  std::optional<qint64> syncedAt{};
  int pendingSync = 0;
  std::optional<qint64> deletedAt{};
};

struct ExerciseLogRow {
  QString id{};
  std::optional<QString> exerciseId{};
  std::optional<QString> exerciseNameSnapshot{};
  QString clientId{};
  qint64 completedAt = 1;
  QString difficultyLevel = QStringLiteral("medium");
  std::optional<int> actualSets{};
  std::optional<QString> actualReps{};
  std::optional<QString> actualWeight{};
  std::optional<QString> notes{};
  int pendingSync = 0;
};

struct SetLogRow {
  QString id{};
  std::optional<QString> exerciseId{};
  QString clientId{};
  std::optional<QString> exerciseLogId{};
  int setNumber = 1;
  int actualReps = 0;
  std::optional<QString> actualWeight{};
  std::optional<int> actualRpe{};
  std::optional<QString> notes{};
  qint64 loggedAt = 1;
  std::optional<qint64> serverCreatedAt{};
  int pendingSync = 0;
};

// Push attempts of one synced row; `deadAt` set: given up on.
struct DeadLetterRow {
  QString tableName{};
  QString rowId{};
  int attempts = 0;
  std::optional<QString> lastError{};
  std::optional<qint64> deadAt{};
};

void insert(db::Database& db, const ProfileRow& row);
void insert(db::Database& db, const RelationRow& row);
void insert(db::Database& db, const RoutineRow& row);
void insert(db::Database& db, const DayRow& row);
void insert(db::Database& db, const ExerciseRow& row);
void insert(db::Database& db, const SetRow& row);
void insert(db::Database& db, const ExerciseLogRow& row);
void insert(db::Database& db, const SetLogRow& row);
void insert(db::Database& db, const DeadLetterRow& row);

// A client of the trainer: the client's profile and the relation to it (`relation`'s
// professional and client are filled in from the arguments).
void insertClient(db::Database& db, const QString& trainerId, const ProfileRow& profile, RelationRow relation = {});

}  // namespace novaro::test

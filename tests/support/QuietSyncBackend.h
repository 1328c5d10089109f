#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "lib/sync/SyncBackend.h"

namespace novaro::test {

// The engine's view of the service with nobody signed in to it: every cycle ends quietly.
// For tests about sessions and screens; the engine's own calls are tested with the engine.
class QuietSyncBackend final : public sync::SyncBackend {
 public:
  QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::nullopt; }
  QCoro::Task<void> upsert(QString, QJsonArray, QString) override { co_return; }
  QCoro::Task<void> deleteById(QString, QString) override { co_return; }
  QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString) override { co_return std::nullopt; }
  QCoro::Task<QJsonArray> fetchProfiles(QStringList) override { co_return QJsonArray(); }
  QCoro::Task<QJsonArray> fetchRelations(QString) override { co_return QJsonArray(); }
  QCoro::Task<QJsonArray> fetchRoutineTrees(QString) override { co_return QJsonArray(); }
  QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList, QString, int) override { co_return QJsonArray(); }
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(sync::SetLogPageQuery) override { co_return QJsonArray(); }
};

}  // namespace novaro::test

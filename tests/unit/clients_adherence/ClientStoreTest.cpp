// The client store's read of the trainer's relations over a real local database.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "clients/ClientStore.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::clients;
using novaro::test::runTask;

namespace {

TEST(ClientStoreRead, TrainingRelationsNewestFirstWithTheirProfilesWhereKnown) {
  QTemporaryDir folder;
  ManualClock clock{1'700'000'000'000};
  db::LocalDatabase database{folder.path() + QStringLiteral("/corvia.db"), clock};
  ASSERT_TRUE(database.initializeDatabase());
  database.getDb().execute(QStringLiteral(
      "INSERT INTO profiles (id, email, full_name, role, created_at) VALUES"
      " ('ana', 'ana@example.org', 'Ana Ruiz', 'client', 1), ('bo', 'bo@example.org', NULL, 'client', 1)"));
  database.getDb().execute(QStringLiteral(
      "INSERT INTO professional_clients (id, professional_id, client_id, gym_id, status, service_type,"
      " share_cross_data, invited_at, accepted_at) VALUES"
      " ('r-ana', 't', 'ana', 'gym-1', 'active', 'training', 0, 1000, 2000),"
      " ('r-bo', 't', 'bo', NULL, 'inactive', 'training', 1, 3000, NULL),"
      " ('r-cy', 't', 'cy', NULL, 'pending', 'training', 1, 2000, NULL),"  // no local profile
      " ('r-nut', 't', 'ana', NULL, 'active', 'nutrition', 1, 4000, NULL),"
      " ('r-other', 'u', 'bo', NULL, 'active', 'training', 1, 5000, NULL)"));

  ClientStore store(database);
  runTask(store.loadClients(QStringLiteral("t")));
  const auto& clients = store.state().clients;
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients[0].id, QStringLiteral("r-bo"));
  EXPECT_EQ(clients[1].id, QStringLiteral("r-cy"));
  EXPECT_EQ(clients[2].id, QStringLiteral("r-ana"));

  const ClientRelation& ana = clients[2];
  EXPECT_EQ(ana.professionalId, QStringLiteral("t"));
  EXPECT_EQ(ana.clientId, QStringLiteral("ana"));
  EXPECT_EQ(ana.gymId, QStringLiteral("gym-1"));
  EXPECT_EQ(ana.serviceType, QStringLiteral("training"));
  EXPECT_EQ(ana.status, QStringLiteral("active"));
  EXPECT_FALSE(ana.shareCrossData);
  EXPECT_EQ(ana.invitedAt, QStringLiteral("1970-01-01T00:16:40.000Z"));
  EXPECT_EQ(ana.acceptedAt, QStringLiteral("1970-01-01T00:33:20.000Z"));
  EXPECT_EQ(ana.profile, (ClientProfile{QStringLiteral("ana"), QStringLiteral("ana@example.org"),
                                        QStringLiteral("Ana Ruiz"), QStringLiteral("client")}));

  EXPECT_EQ(clients[0].gymId, std::nullopt);
  EXPECT_TRUE(clients[0].shareCrossData);
  EXPECT_EQ(clients[0].acceptedAt, std::nullopt);
  ASSERT_TRUE(clients[0].profile.has_value());
  EXPECT_EQ(clients[0].profile->fullName, std::nullopt);
  EXPECT_FALSE(clients[1].profile.has_value());
  EXPECT_FALSE(store.state().isLoadingClients);
}

}  // namespace

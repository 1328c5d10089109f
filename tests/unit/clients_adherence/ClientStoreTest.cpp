// The client store's read of the trainer's relations over a real local database.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "clients/ClientStore.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::clients;
using novaro::test::runTask;

namespace {

// Trainer "t" owns five relation rows, but only three are training relations of that trainer. The
// store is expected to list exactly those three, newest first by invitedAt (3000, 2000, 1000),
// whatever their status.
TEST(ClientStoreRead, TrainingRelationsNewestFirstWithTheirProfilesWhereKnown) {
  QTemporaryDir folder;
  // A fixed clock gives the local database a known time; every relation time below is set
  // explicitly.
  ManualClock clock{1'700'000'000'000};
  db::LocalDatabase database{folder.path() + QStringLiteral("/corvia.db"), clock};
  ASSERT_TRUE(database.initializeDatabase());
  db::Database& db = database.getDb();
  // Only the id and the name are given for ana, so the e-mail and role compared further down are
  // whatever the profile insert fills in.
  test::insert(db, test::ProfileRow{.id = QStringLiteral("ana"), .fullName = QStringLiteral("Ana Ruiz")});
  // bo gets a profile row without a full name, which later reads back as a present profile whose
  // fullName is nullopt.
  test::insert(db, test::ProfileRow{.id = QStringLiteral("bo")});
  // Status and service type are left out here and read back below as "active" and "training".
  // invitedAt 1000 and acceptedAt 2000 are seconds, shown later as 00:16:40 and 00:33:20 UTC.
  test::insert(db, test::RelationRow{.id = QStringLiteral("r-ana"),
                                     .professionalId = QStringLiteral("t"),
                                     .clientId = QStringLiteral("ana"),
                                     .shareCrossData = false,
                                     .gymId = QStringLiteral("gym-1"),
                                     .invitedAt = 1000,
                                     .acceptedAt = 2000});
  const auto relation = [&](const char* id, const char* trainer, const char* client, const char* status,
                            qint64 invitedAt, const char* service = "training") {
    test::insert(db, test::RelationRow{.id = QString::fromLatin1(id),
                                       .professionalId = QString::fromLatin1(trainer),
                                       .clientId = QString::fromLatin1(client),
                                       .status = QString::fromLatin1(status),
                                       .serviceType = QString::fromLatin1(service),
                                       .invitedAt = invitedAt});
  };
  // Inactive and pending relations are still listed. r-nut is left out because of its nutrition
  // service, and r-other because it belongs to trainer "u".
  relation("r-bo", "t", "bo", "inactive", 3000);
  relation("r-cy", "t", "cy", "pending", 2000);  // no local profile
  relation("r-nut", "t", "ana", "active", 4000, "nutrition");
  relation("r-other", "u", "bo", "active", 5000);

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

  // r-bo came through the lambda with no gym, acceptance or share flag. The missing gym and
  // acceptance read back as nullopt and the share flag as true.
  EXPECT_EQ(clients[0].gymId, std::nullopt);
  EXPECT_TRUE(clients[0].shareCrossData);
  EXPECT_EQ(clients[0].acceptedAt, std::nullopt);
  ASSERT_TRUE(clients[0].profile.has_value());
  EXPECT_EQ(clients[0].profile->fullName, std::nullopt);
  // cy has no profile row, so the relation carries no profile at all rather than an empty one.
  EXPECT_FALSE(clients[1].profile.has_value());
  EXPECT_FALSE(store.state().isLoadingClients);
}

}  // namespace

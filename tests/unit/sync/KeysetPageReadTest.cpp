#include <gtest/gtest.h>

#include <QCoroTask>
#include <functional>
#include <optional>
#include <stdexcept>

#include "lib/backend/BackendConfig.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/sync/RowPage.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/util/Clock.h"
#include "support/update/TinyHttpServer.h"

using novaro::sync::RowPage;

namespace {

using Read = std::function<QCoro::Task<RowPage>(novaro::sync::SupabaseSyncBackend&)>;

// Reads one page answered with each body from `path`; a read that fails gives nullopt.
void expectOnlyJsonArraysArePages(const QString& path, const Read& read) {
  struct Case {
    const char* body;
    bool page;
  };
  for (const Case& c : {Case{"[]", true}, Case{"[{\"id\":\"r1\",\"routine_days\":[]}]", true},
                        Case{"{\"message\":\"not a list\"}", false}, Case{"null", false}, Case{"", false},
                        Case{"[{\"id\":\"r1\"}", false}}) {
    novaro::test::TinyHttpServer server;
    server.put(path, {QByteArray(c.body)});
    const novaro::SystemClock clock;
    novaro::backend::SupabaseClient client({server.url(QString()), QStringLiteral("anon")}, clock, nullptr);
    novaro::sync::SupabaseSyncBackend backend(client);
    // The failure is caught inside the task: waiting on a task that throws does not return.
    auto attempt = [&]() -> QCoro::Task<std::optional<RowPage>> {
      try {
        co_return co_await read(backend);
      } catch (const std::exception&) {
        co_return std::nullopt;
      }
    };
    const std::optional<RowPage> page = QCoro::waitFor(attempt());
    ASSERT_EQ(page.has_value(), c.page) << c.body;
    if (page) {
      EXPECT_EQ(page->size(), QByteArray(c.body).count("\"id\"")) << c.body;
    }
  }
}

// A keyset page read as no rows would end the pull as complete, and its sweep would remove
// what the mirror holds, so only a JSON array is a page.
TEST(KeysetPageReadTest, OnlyAJsonArrayIsAPageOfRoutineTrees) {
  expectOnlyJsonArraysArePages(QStringLiteral("/rest/v1/routines"), [](novaro::sync::SupabaseSyncBackend& backend) {
    return backend.fetchRoutineTreeRows(QStringLiteral("t"), QString(), 20);
  });
}

TEST(KeysetPageReadTest, OnlyAJsonArrayIsAPageOfWorkoutLogs) {
  expectOnlyJsonArraysArePages(QStringLiteral("/rest/v1/exercise_logs"),
                               [](novaro::sync::SupabaseSyncBackend& backend) {
                                 return backend.fetchExerciseLogRows({QStringLiteral("c1")}, QString(), 20);
                               });
}

}  // namespace

#include <gtest/gtest.h>

#include <QCoroTask>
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

// A page of routine trees read as no trees would end every routine the mirror holds, so
// only a JSON array is a page.
TEST(RoutinePageReadTest, OnlyAJsonArrayIsAPageOfRoutineTrees) {
  struct Case {
    const char* body;
    bool page;
  };
  for (const Case& c : {Case{"[]", true}, Case{"[{\"id\":\"r1\",\"routine_days\":[]}]", true},
                        Case{"{\"message\":\"not a list\"}", false}, Case{"null", false}, Case{"", false},
                        Case{"[{\"id\":\"r1\"}", false}}) {
    novaro::test::TinyHttpServer server;
    server.put(QStringLiteral("/rest/v1/routines"), {QByteArray(c.body)});
    const novaro::SystemClock clock;
    novaro::backend::SupabaseClient client({server.url(QString()), QStringLiteral("anon")}, clock, nullptr);
    novaro::sync::SupabaseSyncBackend backend(client);
    // The failure is caught inside the task: waiting on a task that throws does not return.
    auto read = [&backend]() -> QCoro::Task<std::optional<RowPage>> {
      try {
        co_return co_await backend.fetchRoutineTreeRows(QStringLiteral("t"), QString(), 20);
      } catch (const std::exception&) {
        co_return std::nullopt;
      }
    };
    const std::optional<RowPage> page = QCoro::waitFor(read());
    ASSERT_EQ(page.has_value(), c.page) << c.body;
    if (page) {
      EXPECT_EQ(page->size(), QByteArray(c.body).count("\"id\"")) << c.body;
    }
  }
}

}  // namespace

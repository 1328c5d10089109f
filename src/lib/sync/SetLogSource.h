#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/sync/RowPage.h"

namespace novaro::sync {

// One keyset page of clients' set logs, as the incremental pull asks for it.
struct SetLogPageQuery {
  QStringList clientIds;                 // at most 100
  std::optional<qint64> createdAfterMs;  // server created_at later than this
  std::optional<qint64> loggedFromMs;    // logged_at at or after this
  QString afterId;                       // ids greater than this; empty on the first page
  int limit = 1000;
  bool idsOnly = false;                  // only the id column (the window sweep)
};

// Where the set-log pages come from (the backend's table API in the program).
class SetLogSource {
 public:
  virtual ~SetLogSource() = default;
  // The rows ordered by id ascending; nullopt when the answer held no result. Throws on a
  // refused or failed request.
  virtual QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(SetLogPageQuery query) = 0;
  // The same page undecoded, as the pull reads it. By default made from fetchSetLogPage.
  virtual QCoro::Task<std::optional<RowPage>> fetchSetLogRows(SetLogPageQuery query) {
    const std::optional<QJsonArray> rows = co_await fetchSetLogPage(std::move(query));
    if (!rows) co_return std::nullopt;
    co_return RowPage::fromArray(*rows);
  }
  // How many rows all pages of `query` hold together (its position and limit aside);
  // nullopt when the source cannot tell.
  virtual QCoro::Task<std::optional<qint64>> countSetLogs(SetLogPageQuery /*query*/) { co_return std::nullopt; }
};

}  // namespace novaro::sync

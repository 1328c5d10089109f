/*
 * Tests RowPage, a JSON page of rows that is read by index with typed field lookups and nested
 * lists addressed as node ranges. Only a JSON array parses into a page, and a page stays readable
 * after its source text changes or after another page has been parsed. PullWriter must store a
 * page row exactly as it stores the same row decoded into a QJsonObject. While it holds
 * OwnLogChecks, the writer itself refuses bad difficulties, and it refuses rows without a usable
 * id.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string_view>

#include "SyncTestDatabase.h"
#include "lib/db/Row.h"
#include "lib/sync/PullWriter.h"
#include "lib/sync/RowPage.h"
#include "lib/sync/server_time.h"

using novaro::sync::PullWriter;
using novaro::sync::RowPage;
using novaro::sync::test::count;
using novaro::sync::test::makeSyncDatabase;

namespace {

// Both writers get this fixed now value, so any time they store from it matches between the two
// databases.
constexpr qint64 kNow = 1'760'000'000'000;

// Invalid JSON gives an empty object, because QJsonDocument::fromJson returns a null document.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Objects, scalars, empty text, a truncated array and non-JSON are all refused.
TEST(RowPageTest, OnlyAJsonArrayIsAPage) {
  for (const char* body : {"{\"id\":\"a\"}", "42", "\"text\"", "null", "", "[{\"id\":\"a\"}", "not json"})
    EXPECT_FALSE(RowPage::parse(body).has_value()) << body;
  const auto empty = RowPage::parse("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->isEmpty());
  // A row that is not an object has no fields (and so no id).
  const auto page = RowPage::parse(R"([1, {"id": 7}, {"id": "b\u00e9"}])");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->size(), 3);
  // A numeric id such as 7 reads as no id, and only text is taken as an id.
  EXPECT_EQ(page->id(0), QString());
  EXPECT_EQ(page->id(1), QString());
  EXPECT_EQ(page->id(2), QStringLiteral("b\u00e9"));
}

TEST(RowPageTest, ATextWithRoomAfterItIsReadInPlaceAndKeptAsItWas) {
  // The reserve leaves spare capacity after the text, so the parser can read it in place.
  QByteArray text(R"([{"id": "a"}, {"id": "b"}])");
  text.reserve(text.size() + 64);
  const auto page = RowPage::parse(text);
  ASSERT_TRUE(page.has_value());
  // The caller's later changes do not reach the page (it shares the text, never writes it).
  text[8] = 'x';
  text.append(" trailing");
  // Parsing a second page reuses the parser, so the first page must not depend on the parser's
  // state.
  const auto other = RowPage::parse(R"([{"id": "c"}])");  // takes the parser
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(page->id(0), QStringLiteral("a"));
  EXPECT_EQ(page->id(1), QStringLiteral("b"));
}

// The key "t" appears twice, and the first value is the one read. A number above the int64 range,
// like "u", reads as Real, and true reads as Boolean with integer 1.
TEST(RowPageTest, FieldsComeWithTheirTypesAndUnescapedText) {
  const auto page = RowPage::parse(
      R"([{"t": "say \"hi\"\n\u00e9\ud83d\ude00", "i": -12, "r": 82.5, "b": true, "n": null, "o": {"x": 1},
           "t": "second", "u": 18446744073709551615}])");
  ASSERT_TRUE(page.has_value());
  using Type = RowPage::Field::Type;
  static constexpr std::string_view keys[] = {"t", "i", "r", "b", "n", "o", "missing", "u"};
  // read fills fields[i] for keys[i], so the two arrays must be the same length.
  RowPage::Field fields[std::size(keys)];
  page->read(0, keys, fields);
  EXPECT_EQ(fields[0].type, Type::Text);
  EXPECT_EQ(QString::fromUtf8(fields[0].text.data(), qsizetype(fields[0].text.size())),
            QStringLiteral("say \"hi\"\n\u00e9") + QString::fromUcs4(U"\U0001F600", 1));
  EXPECT_EQ(fields[1].type, Type::Integer);
  EXPECT_EQ(fields[1].integer, -12);
  EXPECT_EQ(fields[2].type, Type::Real);
  EXPECT_EQ(fields[2].real, 82.5);
  EXPECT_EQ(fields[3].type, Type::Boolean);
  EXPECT_EQ(fields[3].integer, 1);
  EXPECT_EQ(fields[4].type, Type::Null);
  EXPECT_EQ(fields[5].type, Type::Other);
  // A key the row lacks reads as Missing, not as Null.
  EXPECT_EQ(fields[6].type, Type::Missing);
  EXPECT_EQ(fields[7].type, Type::Real);
}

// list(node, key) gives a range whose first member is a node index into the same page, so nested
// elements are read with the page's own read and list calls.
TEST(RowPageTest, NestedListsReadAsNodesAlsoAfterAnotherPageWasRead) {
  const auto trees = RowPage::parse(R"([
    {"id": "r1", "days": [{"id": "d1", "sets": [{"id": "s1", "reps": 5}, 7]}, {"id": "d2", "sets": []}],
     "name": {"x": 1}},
    {"id": "r2", "days": null}])");
  ASSERT_TRUE(trees.has_value());
  const auto days = trees->list(0, "days");
  ASSERT_TRUE(days.has_value());
  ASSERT_EQ(days->size(), 2);
  EXPECT_FALSE(trees->list(0, "name").has_value()) << "an object is not a list";
  EXPECT_FALSE(trees->list(0, "missing").has_value());
  EXPECT_FALSE(trees->list(1, "days").has_value()) << "null is not a list";
  // An index past the end of the page gives no list instead of failing.
  EXPECT_FALSE(trees->list(trees->size() + 99, "days").has_value()) << "no such node";
  // days->first is node d1, and its sets are listed from that node.
  const auto sets = trees->list(days->first, "sets");
  ASSERT_TRUE(sets.has_value());
  ASSERT_EQ(sets->size(), 2);
  // An empty array is a list of size 0, not a missing list.
  EXPECT_EQ(trees->list(days->first + 1, "sets")->size(), 0);

  // Another page takes the parser; the nodes of the first still read right.
  const auto other = RowPage::parse(R"([{"id": "x", "reps": 99}])");
  ASSERT_TRUE(other.has_value());
  static constexpr std::string_view keys[] = {"id", "reps"};
  RowPage::Field fields[std::size(keys)];
  trees->read(sets->first, keys, fields);
  EXPECT_EQ(std::string(fields[0].text), "s1");
  EXPECT_EQ(fields[1].integer, 5);
  trees->read(sets->first + 1, keys, fields);
  // The 7 in d1's sets is a node, but it has no fields.
  EXPECT_EQ(fields[0].type, RowPage::Field::Type::Missing) << "an element that is not an object has no fields";
  other->read(0, keys, fields);
  EXPECT_EQ(fields[1].integer, 99);
  trees->read(days->first + 1, keys, fields);
  EXPECT_EQ(std::string(fields[0].text), "d2");
}

// Every row the page writer stores is the row the decoded-JSON writer stores.
std::vector<QVariantList> rowsOf(novaro::db::Database& database, const QString& table) {
  std::vector<QVariantList> rows;
  // Both databases are read in id order, so the comparison doesn't depend on insertion order.
  for (const novaro::db::Row& row : database.select(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table))) {
    QVariantList values;
    for (qsizetype i = 0; i < row.size(); ++i) values.append(row.at(i));
    rows.push_back(values);
  }
  return rows;
}

// The same rows are written through the QJsonObject path into decoded and through the page path
// into paged. The rows include text numbers, nulls, wrong types, timezone offsets, an unparsable
// time and an extra field.
TEST(RowPageTest, PageRowsAreStoredExactlyAsDecodedRows) {
  const QJsonArray setLogs = QJsonDocument::fromJson(R"([
    {"id": "s1", "exercise_id": "e1", "client_id": "c1", "exercise_log_id": "l1", "set_number": 1,
     "actual_reps": 10, "actual_weight": 82.5, "actual_rpe": 8, "notes": "grip \"wide\" \u00e9",
     "logged_at": "2025-03-04T05:06:07.891234+02:00", "created_at": "2025-03-04T05:06:08Z"},
    {"id": "s2", "exercise_id": null, "client_id": "c1", "set_number": "3", "actual_reps": 12.0,
     "actual_weight": 0.1, "actual_rpe": "x", "notes": true, "logged_at": "1969-12-31T23:59:59.500Z",
     "created_at": "not a time"},
    {"id": "s3", "client_id": "c2", "actual_weight": "100 kg", "set_number": 2.9, "actual_reps": " 7",
     "logged_at": "2025-01-01T00:00:00.999999-00:30", "created_at": "2025-01-01 00:00:00", "extra": [1]}
  ])").array();
  const QJsonArray logs = QJsonDocument::fromJson(R"([
    {"id": "l1", "exercise_id": "e1", "exercise_name_snapshot": "Squat", "client_id": "c1",
     "logged_at": "2025-03-04T05:06:07Z", "difficulty_level": "hard", "sets_completed": 3,
     "reps_completed": "10,10,8", "weight_used": 80, "notes": null},
    {"id": "l2", "client_id": "c1", "difficulty_level": "easy", "sets_completed": "4", "weight_used": "80.25"}
  ])").array();

  auto decoded = makeSyncDatabase();
  auto paged = makeSyncDatabase();
  {
    PullWriter writer(*decoded, kNow);
    for (const auto& row : setLogs) writer.writeSetLog(row.toObject());
    for (const auto& row : logs) writer.writeExerciseLog(row.toObject());
  }
  {
    PullWriter writer(*paged, kNow);
    // The set logs come from fromArray and the logs from parsed text, so both ways of building a
    // page are covered.
    const RowPage setLogPage = RowPage::fromArray(setLogs);
    for (qsizetype row = 0; row < setLogPage.size(); ++row) {
      const auto created = writer.writeSetLog(setLogPage, row);
      // For each row, writeSetLog on a page returns the created time it read, which equals
      // serverTimeMs of that row's created_at.
      EXPECT_EQ(created, novaro::sync::serverTimeMs(setLogs.at(row).toObject().value(QLatin1String("created_at"))))
          << row;
    }
    const auto logPage = RowPage::parse(QJsonDocument(logs).toJson());
    ASSERT_TRUE(logPage.has_value());
    for (qsizetype row = 0; row < logPage->size(); ++row) writer.writeExerciseLog(*logPage, row);
  }
  for (const QString& table : {QStringLiteral("exercise_set_logs"), QStringLiteral("exercise_logs")}) {
    const auto expected = rowsOf(*decoded, table);
    // The counts guard against both databases matching because neither stored anything.
    ASSERT_EQ(expected.size(), table == QLatin1String("exercise_logs") ? 2u : 3u);
    EXPECT_EQ(rowsOf(*paged, table), expected) << table.toStdString();
  }
}

TEST(RowPageTest, WhileTheWriterChecksLogsItselfABadDifficultyIsStillRefused) {
  auto database = makeSyncDatabase();
  const auto page = RowPage::parse(R"([
    {"id": "l1", "client_id": "c1", "difficulty_level": "hard"},
    {"id": "l2", "client_id": "c1", "difficulty_level": "extreme"},
    {"id": "l3", "client_id": "c1", "difficulty_level": "Hard"},
    {"id": "l4", "client_id": "c1", "difficulty_level": 2},
    {"id": "l5", "client_id": "c1", "difficulty_level": null},
    {"id": "l6", "client_id": "c1"},
    {"id": "l7", "client_id": "c1", "difficulty_level": "easy"}])");
  ASSERT_TRUE(page.has_value());
  {
    PullWriter writer(*database, kNow);
    // The checks are held only inside this block, so they end before the profile insert below.
    const PullWriter::OwnLogChecks checks(*database);
    for (qsizetype row = 0; row < page->size(); ++row) {
      // Rows 0 and 6 hold hard and easy. The others hold extreme, Hard in another case, a number,
      // null and no difficulty, and each throws.
      if (row == 0 || row == page->size() - 1) writer.writeExerciseLog(*page, row);
      else EXPECT_THROW(writer.writeExerciseLog(*page, row), std::runtime_error) << row;
    }
  }
  EXPECT_EQ(novaro::sync::test::scalar(*database, QStringLiteral("SELECT group_concat(id) FROM exercise_logs"))
                .toString(),
            QStringLiteral("l1,l7"));
  // The other tables' checks are back.
  EXPECT_ANY_THROW(database->execute(QStringLiteral(
      "INSERT INTO profiles (id, email, role, created_at, pending_sync) VALUES ('p', 'a@b.c', 'bogus', 1, 0)")));
}

// Rows 1 to 3 have an empty, absent or numeric id. Row 4 has an id but no logged_at, and it is
// refused too.
TEST(RowPageTest, ARowWithoutAnIdIsRefusedAndTheRowsBeforeItStay) {
  auto database = makeSyncDatabase();
  const auto page = RowPage::parse(R"([
    {"id": "s1", "client_id": "c1", "set_number": 1, "actual_reps": 5, "logged_at": "2025-01-01T00:00:00Z"},
    {"id": "", "client_id": "c1", "set_number": 1, "actual_reps": 5, "logged_at": "2025-01-01T00:00:00Z"},
    {"client_id": "c1", "set_number": 1, "actual_reps": 5, "logged_at": "2025-01-01T00:00:00Z"},
    {"id": 9, "client_id": "c1", "set_number": 1, "actual_reps": 5, "logged_at": "2025-01-01T00:00:00Z"},
    {"id": "s5", "client_id": "c1", "set_number": 1, "actual_reps": 5}])");
  ASSERT_TRUE(page.has_value());
  PullWriter writer(*database, kNow);
  writer.writeSetLog(*page, 0);
  for (qsizetype row = 1; row < page->size(); ++row) EXPECT_THROW(writer.writeSetLog(*page, row), std::runtime_error);
  // The refusals added no row and removed none, so s1 is the only row stored.
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 1);
  // The held statement is still usable after a refusal (also one by the database).
  writer.writeSetLog(RowPage::fromArray(QJsonArray{object(
                         R"({"id": "s2", "client_id": "c1", "set_number": 2, "actual_reps": 5,
                             "logged_at": "2025-01-01T00:00:00Z"})")}),
                     0);
  // The same writer then stores s2, which brings the count to 2.
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 2);
}

}  // namespace

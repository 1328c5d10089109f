/*
 * Tests how an error becomes text for users. toUserMessage passes a message through unchanged when
 * it looks fit for users and gives the catalogue's generic text otherwise, and
 * isInternalErrorMessage makes the same call. One case table covers length, blank text, database
 * and script error words, and whole-word matches versus matches inside a word. Other tests cover
 * translation, each kind of error object, and errors raised by the local database.
 */
#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/util/Errors.h"
#include "lib/util/UserMessage.h"

using novaro::genericErrorText;
using novaro::toUserMessage;

namespace {

// generic is true when the message is expected to be replaced by the generic text.
struct MessageCase {
  const char* name;
  QString message;
  bool generic;
};

// A string of the given number of 'a' characters, used around the 160-character limit.
QString repeated(qsizetype length) { return QString(length, u'a'); }

std::vector<MessageCase> messageCases() {
  // The cases come in pairs that pin the matching rules. 160 characters pass and 161 do not.
  // select, insert, update and delete count only as whole words: "(delete)" matches, "deleted" and
  // "preselect" do not. sqlite matches even inside a word, while db does not, as in "feedback".
  // Case is ignored throughout.
  return {
      {"plain", QStringLiteral("Invitation already sent"), false},
      {"empty", QString(), true},
      {"blank", QStringLiteral("   "), true},
      {"exactly 160", repeated(160), false},
      {"161", repeated(161), true},
      {"failed query", QStringLiteral("Failed query: x"), true},
      {"failed query lower", QStringLiteral("failed QUERY"), true},
      {"select word", QStringLiteral("could not select rows"), true},
      {"select upper", QStringLiteral("SELECT * FROM t"), true},
      {"selected", QStringLiteral("Nothing selected"), false},
      {"preselect", QStringLiteral("preselect a client"), false},
      {"insert word", QStringLiteral("insert failed"), true},
      {"inserted", QStringLiteral("Row inserted"), false},
      {"update word", QStringLiteral("Update: nope"), true},
      {"updated", QStringLiteral("Profile updated"), false},
      {"delete word", QStringLiteral("cannot delete."), true},
      {"deleted", QStringLiteral("Routine deleted"), false},
      {"word after punctuation", QStringLiteral("(delete)"), true},
      {"TypeError", QStringLiteral("typeerror: x is not a function"), true},
      {"undefined", QStringLiteral("value is UNDEFINED"), true},
      {"null is not", QStringLiteral("Null is not an object"), true},
      {"fetch failed", QStringLiteral("Fetch Failed"), true},
      {"NetworkError", QStringLiteral("networkerror when attempting"), true},
      {"sqlite", QStringLiteral("SQLITE_BUSY"), true},
      {"sqlite inside a word", QStringLiteral("libsqlite3 said no"), true},
      {"object layer name", QStringLiteral("db connection closed"), true},
      {"object layer name in brackets", QStringLiteral("[DB] gone"), true},
      {"db inside a word", QStringLiteral("Thanks for the feedback"), false},
      {"PGRST", QStringLiteral("pgrst116"), true},
      {"row-level security", QStringLiteral("new row violates Row-Level Security policy"), true},
      {"violates", QStringLiteral("VIOLATES constraint"), true},
      {"Edge Function", QStringLiteral("edge function returned 500"), true},
      {"accented text", QStringLiteral("Invitación ya enviada"), false},
  };
}

// A translator that returns empty text for every key.
QString english(const QString&) { return {}; }

}  // namespace

TEST(ToUserMessage, ShowsOnlyMessagesFitForUsers) {
  for (const auto& c : messageCases()) {
    const QString expected = c.generic ? genericErrorText() : c.message;
    EXPECT_EQ(toUserMessage(c.message), expected) << c.name;
    // Through std::runtime_error the message travels as UTF-8, and the accented case must come
    // back intact.
    EXPECT_EQ(toUserMessage(std::runtime_error(c.message.toStdString())), expected) << c.name;
    EXPECT_EQ(novaro::isInternalErrorMessage(c.message), c.generic) << c.name;
  }
}

TEST(ToUserMessage, GenericTextComesFromTheCatalogue) {
  // Knows only errors.generic and returns every other key as it is.
  const novaro::TranslateFn spanish = [](const QString& key) {
    return key == QLatin1String("errors.generic") ? QStringLiteral("Algo salió mal.") : key;
  };
  EXPECT_EQ(toUserMessage(QStringLiteral("SQLITE_CONSTRAINT"), spanish), QStringLiteral("Algo salió mal."));
  // A message fit for users is passed through untranslated.
  EXPECT_EQ(toUserMessage(QStringLiteral("Sin conexión"), spanish), QStringLiteral("Sin conexión"));
  // A translator that knows nothing still leaves the user a sentence.
  EXPECT_EQ(toUserMessage(QString(), english), genericErrorText());
  EXPECT_EQ(genericErrorText(), QStringLiteral("Something went wrong. Please try again."));
}

TEST(ToUserMessage, TakesTheMessageOfEveryFailureKind) {
  EXPECT_EQ(toUserMessage(novaro::BackendError(409, QStringLiteral("23505"), QStringLiteral("Already invited"))),
            QStringLiteral("Already invited"));
  EXPECT_EQ(toUserMessage(novaro::BackendError(400, QStringLiteral("PGRST204"), QStringLiteral("Bad column"))),
            QStringLiteral("Bad column"));  // the code is not the message
  EXPECT_EQ(toUserMessage(novaro::AuthError(400, QStringLiteral("invalid_credentials"),
                                            QStringLiteral("Invalid login credentials"))),
            QStringLiteral("Invalid login credentials"));
  EXPECT_EQ(toUserMessage(novaro::Error(QStringLiteral("Día ocupado"))), QStringLiteral("Día ocupado"));
  // A plain word from a standard exception passes through.
  EXPECT_EQ(toUserMessage(std::make_exception_ptr(std::runtime_error("OFFLINE"))), QStringLiteral("OFFLINE"));
  // An exception that is not a std::exception, and a null exception pointer, both give the generic
  // text.
  EXPECT_EQ(toUserMessage(std::make_exception_ptr(42)), genericErrorText());
  EXPECT_EQ(toUserMessage(std::exception_ptr()), genericErrorText());
}

TEST(ToUserMessage, LocalDatabaseFailuresAreNeverShown) {
  novaro::db::Database database(QString::fromLatin1(novaro::db::Database::kInMemory));
  database.execute(QStringLiteral("CREATE TABLE routines (id TEXT PRIMARY KEY, name TEXT NOT NULL)"));
  database.execute(QStringLiteral("INSERT INTO routines (id, name) VALUES (?, ?)"),
                   {QStringLiteral("r1"), QStringLiteral("Push")});
  // The first insert repeats the primary key r1 and the second leaves the NOT NULL name empty;
  // each must throw.
  const QVariantList failing[] = {{QStringLiteral("r1"), QStringLiteral("Again")}, {QStringLiteral("r2"), QVariant()}};
  for (const auto& params : failing) {
    try {
      database.execute(QStringLiteral("INSERT INTO routines (id, name) VALUES (?, ?)"), params);
      // Reached only if execute did not throw; the loop then goes on to the next case.
      ADD_FAILURE() << "the insert should have failed";
    } catch (const std::exception& error) {
      // SQLite's own texts ("UNIQUE constraint failed: routines.id") match no pattern.
      EXPECT_EQ(toUserMessage(error), genericErrorText());
    }
  }
}

/*
 * Checks the built-in translation catalogues and the JSON loader behind them. A list of required
 * keys is read from a Qt resource, and every supported language must hold each of them with
 * non-blank text. Spanish and Italian must match English key for key, with the same
 * {{placeholder}} names in each text. Plural keys must come in _one/_other pairs, and fixed
 * wording for language names and sync messages is pinned down. Catalogue::fromJson is tested
 * directly: nested objects become dotted keys, and malformed input gives an empty catalogue.
 */
#include <gtest/gtest.h>

#include "support/QStringPrinter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "i18n/Catalogue.h"
#include "i18n/languages.h"

using novaro::i18n::Catalogue;
using novaro::i18n::supportedLanguages;

namespace {

// Takes one key per line, trimmed, skipping blank lines and lines starting with '#'. If the
// resource cannot be opened it returns an empty list, which the size check below turns into a
// failure rather than a pass over nothing.
QStringList requiredKeys() {
  QFile file(QStringLiteral(":/i18n-test/required_keys.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList keys;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString key = QString::fromUtf8(line).trimmed();
    if (!key.isEmpty() && !key.startsWith(u'#')) keys << key;
  }
  return keys;
}

// Collects the names inside double braces, allowing blanks around them, so "{{ count }}" and
// "{{count}}" both give "count". A set is returned, so order and repeats don't matter.
QSet<QString> placeholders(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(R"(\{\{\s*([^{}\s]+)\s*\}\})"));
  QSet<QString> names;
  for (auto it = pattern.globalMatch(text); it.hasNext();) names.insert(it.next().captured(1));
  return names;
}

}  // namespace

// More than 400 keys are required so that a missing or cut-short list fails here. Text that is
// only whitespace counts as missing.
TEST(BuiltInCatalogues, EveryLanguageHoldsEveryRequiredKey) {
  const QStringList required = requiredKeys();
  ASSERT_GT(required.size(), 400) << "required_keys.txt not found or truncated";
  for (const QString& language : supportedLanguages()) {
    const Catalogue catalogue = Catalogue::builtIn(language);
    ASSERT_FALSE(catalogue.isEmpty()) << language.toStdString();
    QStringList missing;
    for (const QString& key : required) {
      const QString* text = catalogue.find(key);
      if (!text || text->trimmed().isEmpty()) missing << key;
    }
    EXPECT_TRUE(missing.isEmpty()) << language.toStdString() << " lacks: "
                                   << missing.join(u", ").toStdString();
  }
}

// keys() is compared as a list, so the order must match as well. Keys missing from a language are
// skipped in the placeholder loop because the list comparison already reports them.
TEST(BuiltInCatalogues, HoldExactlyTheSameKeysWithTheSamePlaceholders) {
  const Catalogue english = Catalogue::builtIn(QStringLiteral("en"));
  for (const QString& language : {QStringLiteral("es"), QStringLiteral("it")}) {
    const Catalogue other = Catalogue::builtIn(language);
    EXPECT_EQ(other.keys(), english.keys()) << language.toStdString();
    for (const QString& key : english.keys()) {
      const QString* text = other.find(key);
      if (!text) continue;
      EXPECT_EQ(placeholders(*text), placeholders(*english.find(key)))
          << language.toStdString() << " " << key.toStdString();
    }
  }
}

// chopped(4) removes "_one" and chopped(6) removes "_other". For "x_one", the catalogue must hold
// "x_other" and must not also hold a bare "x".
TEST(BuiltInCatalogues, PluralKeysComeInPairs) {
  const Catalogue english = Catalogue::builtIn(QStringLiteral("en"));
  for (const QString& key : english.keys()) {
    if (key.endsWith(u"_one")) {
      EXPECT_TRUE(english.contains(key.chopped(4) + u"_other")) << key.toStdString();
      EXPECT_FALSE(english.contains(key.chopped(4))) << "bare and plural " << key.toStdString();
    } else if (key.endsWith(u"_other")) {
      EXPECT_TRUE(english.contains(key.chopped(6) + u"_one")) << key.toStdString();
    }
  }
}

// The three language names are written in their own language and stay the same whatever catalogue
// is loaded.
TEST(BuiltInCatalogues, LanguageNamesAreTheSameInEveryLanguage) {
  for (const QString& language : supportedLanguages()) {
    const Catalogue catalogue = Catalogue::builtIn(language);
    EXPECT_EQ(*catalogue.find(QStringLiteral("languages.en")), QStringLiteral("English"));
    EXPECT_EQ(*catalogue.find(QStringLiteral("languages.es")), QStringLiteral("Español"));
    EXPECT_EQ(*catalogue.find(QStringLiteral("languages.it")), QStringLiteral("Italiano"));
  }
}

// "pt" has no built-in catalogue. A path-like code yields nothing rather than reaching the "en"
// catalogue.
TEST(BuiltInCatalogues, UnknownLanguageHasNoCatalogue) {
  EXPECT_TRUE(Catalogue::builtIn(QStringLiteral("pt")).isEmpty());
  EXPECT_TRUE(Catalogue::builtIn(QStringLiteral("../en")).isEmpty());
}

// Numbers, arrays, booleans and null are dropped, and only string leaves become keys. A group such
// as "settings.theme" is not a key itself, and the object key "10" becomes an ordinary path
// segment. Keys come back sorted even though "settings" appears first in the input.
TEST(CatalogueFromJson, FlattensNestedGroupsAndSkipsNonTextLeaves) {
  const Catalogue catalogue = Catalogue::fromJson(R"({
    "settings": {"theme": {"dark": "Dark", "light": "Light"}, "title": "Settings"},
    "exercise": {"rpeLabels": {"10": "Max effort"}},
    "odd": {"number": 3, "list": ["a"], "flag": true, "nothing": null}
  })");
  EXPECT_EQ(catalogue.keys(), (QStringList{QStringLiteral("exercise.rpeLabels.10"),
                                           QStringLiteral("settings.theme.dark"),
                                           QStringLiteral("settings.theme.light"),
                                           QStringLiteral("settings.title")}));
  EXPECT_EQ(*catalogue.find(QStringLiteral("settings.theme.dark")), QStringLiteral("Dark"));
  EXPECT_EQ(catalogue.find(QStringLiteral("settings.theme")), nullptr);
}

TEST(CatalogueFromJson, MalformedDocumentsGiveAnEmptyCatalogue) {
  // Covers an empty input, an unclosed object, a top-level array, a top-level string and a missing
  // value.
  for (const char* json : {"", "{", "[1, 2]", "\"text\"", "{\"a\": }"}) {
    EXPECT_TRUE(Catalogue::fromJson(QByteArray(json)).isEmpty()) << json;
  }
}

// Pins the exact English wording of the sync table names and refusal reasons. Every other language
// must hold each of these keys with text that differs from the English.
TEST(BuiltInCatalogues, SyncTableLabelsAndRefusalReasonsReadAsWritten) {
  struct Text {
    const char* key;
    const char* english;
  };
  const Text texts[] = {
      {"coachDesktop.sync.table.profiles", "Profile"},
      {"coachDesktop.sync.table.professional_clients", "Clients and invitations"},
      {"coachDesktop.sync.table.routines", "Routines"},
      {"coachDesktop.sync.table.routine_days", "Routine days"},
      {"coachDesktop.sync.table.exercises", "Exercises"},
      {"coachDesktop.sync.failures.reason.profiles", "Your profile changes weren't accepted."},
      {"coachDesktop.sync.failures.reason.professional_clients", "A client or invitation change wasn't accepted."},
      {"coachDesktop.sync.failures.reason.routines",
       "A routine wasn't accepted. It may be assigned to someone who isn't one of your active clients."},
      {"coachDesktop.sync.failures.reason.routine_days",
       "A routine day wasn't accepted, usually because its routine wasn't."},
      {"coachDesktop.sync.failures.reason.exercises",
       "An exercise wasn't accepted, usually because its routine wasn't."},
  };
  const Catalogue english = Catalogue::builtIn(QStringLiteral("en"));
  for (const Text& text : texts) {
    const QString* found = english.find(QString::fromLatin1(text.key));
    ASSERT_NE(found, nullptr) << text.key;
    EXPECT_EQ(*found, QString::fromUtf8(text.english)) << text.key;
  }
  // The other languages translate them rather than carry the English over.
  for (const QString& language : {QStringLiteral("es"), QStringLiteral("it")}) {
    const Catalogue other = Catalogue::builtIn(language);
    for (const Text& text : texts) {
      const QString* found = other.find(QString::fromLatin1(text.key));
      ASSERT_NE(found, nullptr) << language.toStdString() << " " << text.key;
      EXPECT_NE(*found, QString::fromUtf8(text.english)) << language.toStdString() << " " << text.key;
    }
  }
}

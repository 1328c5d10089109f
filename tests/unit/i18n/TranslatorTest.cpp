/*
 * Tests how Translator turns a key into text. A key is looked up in the current language's
 * catalogue, then in English, then a given default text, and last the key itself. A numeric
 * "count" picks a plural leaf through PluralRule, and {{name}} placeholders are filled in one
 * pass. It also covers fixed translators that keep a language, the languageChanged signal, and
 * languageFromTag and startupLanguage, which pick the startup language. Some tests read the
 * built-in catalogues, and the TranslatorLookup fixture hands its own small Catalogues to each
 * Translator.
 */
#include <gtest/gtest.h>

#include "support/QStringPrinter.h"

#include <QSignalSpy>

#include "i18n/Catalogues.h"
#include "i18n/PluralRule.h"
#include "i18n/Translator.h"
#include "i18n/languages.h"

using namespace novaro::i18n;

namespace {

// Converts UTF-8 literals so that accented expected texts such as "Miércoles" compare correctly
// with QString results.
QString q(const char* text) { return QString::fromUtf8(text); }

// The count is a double so that fractional counts such as 1.5 can be checked against each
// language's plural rule.
struct PluralCase {
  const char* language;
  const char* key;
  double count;
  const char* expected;
};

class BuiltInPlurals : public ::testing::TestWithParam<PluralCase> {};

TEST_P(BuiltInPlurals, PickTheLeafByTheLanguageRule) {
  const PluralCase& c = GetParam();
  Translator translator(q(c.language));
  // The count is passed under the name "count", which both chooses the plural leaf and fills any
  // {{count}} placeholder.
  EXPECT_EQ(translator.t(q(c.key), {{QStringLiteral("count"), c.count}}), q(c.expected));
}

// A fractional count such as 1.5 is not singular in English or Italian, so it reads as plural. The
// Spanish million case shows that the "many" category uses the same "clientes" wording as other
// counts. Each test is named after its index.
INSTANTIATE_TEST_SUITE_P(
    Counts, BuiltInPlurals,
    ::testing::Values(PluralCase{"en", "count.clients", 0, "0 clients"},
                      PluralCase{"en", "count.clients", 1, "1 client"},
                      PluralCase{"en", "count.clients", 2, "2 clients"},
                      PluralCase{"en", "count.clients", 1.5, "1.5 clients"},
                      PluralCase{"es", "count.clients", 0, "0 clientes"},
                      PluralCase{"es", "count.clients", 1, "1 cliente"},
                      PluralCase{"es", "count.clients", 2, "2 clientes"},
                      PluralCase{"es", "count.clients", 1000000, "1000000 clientes"},  // CLDR "many"
                      PluralCase{"it", "count.routines", 1, "1 routine"},
                      PluralCase{"it", "count.clients", 0, "0 clienti"},
                      PluralCase{"it", "count.clients", 1, "1 cliente"},
                      PluralCase{"it", "count.clients", 1.5, "1.5 clienti"},
                      PluralCase{"en", "invites.emailedCount", 1, "Emailed once"},
                      PluralCase{"en", "invites.emailedCount", 3, "Emailed 3 times"},
                      PluralCase{"es", "bulkAssign.allAssigned", 1, "Asignada a 1 persona."},
                      PluralCase{"it", "bulkAssign.allAssigned", 4, "Assegnata a 4 persone."},
                      // a plain key with a count uses the count as a value
                      PluralCase{"en", "sync.pill.waiting", 3, "3 waiting"}),
    [](const ::testing::TestParamInfo<PluralCase>& param) { return std::to_string(param.index); });

// category returns the category name for a count under each language's rule. An unknown code such
// as "xx" still answers "other" for 7 instead of failing.
TEST(PluralRuleTest, CategoriesOfTheThreeLanguagesAndAnUnknownOne) {
  EXPECT_EQ(PluralRule(QStringLiteral("en")).category(1), QStringLiteral("one"));
  EXPECT_EQ(PluralRule(QStringLiteral("en")).category(0), QStringLiteral("other"));
  EXPECT_EQ(PluralRule(QStringLiteral("es")).category(1), QStringLiteral("one"));
  EXPECT_EQ(PluralRule(QStringLiteral("it")).category(1.5), QStringLiteral("other"));
  // Portuguese counts 0 as singular: its rule differs from English.
  EXPECT_EQ(PluralRule(QStringLiteral("pt")).category(0), QStringLiteral("one"));
  EXPECT_EQ(PluralRule(QStringLiteral("xx")).category(7), QStringLiteral("other"));
}

// Small catalogues that show one rule each.
class TranslatorLookup : public ::testing::Test {
 protected:
  // Runs before each test, so every test gets fresh catalogues and a change made in one test
  // cannot reach another.
  void SetUp() override {
    catalogues = std::make_shared<Catalogues>();
    // Plural forms are separate keys, made of the base key plus "_one" or "_other". "greet" writes
    // the same name as {{name}} and {{ name }}, which shows that blanks inside the braces are
    // allowed.
    catalogues->insert(QStringLiteral("en"), Catalogue::fromJson(R"({
      "both": "English both", "onlyEn": "English only",
      "apples_one": "{{count}} apple", "apples_other": "{{count}} apples",
      "pears_one": "{{count}} pear", "pears_other": "{{count}} pears",
      "greet": "Hello {{name}}, {{ name }}!", "pair": "{{a}} and {{b}}"
    })"));
    // Italian lacks "onlyEn" and "pears", so those lookups must fall through to English.
    catalogues->insert(QStringLiteral("it"), Catalogue::fromJson(R"({
      "both": "Entrambi", "apples_one": "{{count}} mela", "apples_other": "{{count}} mele"
    })"));
  }
  std::shared_ptr<Catalogues> catalogues;
};

// "both" is found in Italian, while "onlyEn" is missing there and is found in English. "nowhere"
// is in no catalogue, so the default is returned, with its placeholders filled ("Default {{n}}"
// with n=2 gives "Default 2"). With no default, the key itself comes back.
TEST_F(TranslatorLookup, CurrentLanguageThenEnglishThenDefaultThenKey) {
  Translator translator(catalogues, QStringLiteral("it"));
  EXPECT_EQ(translator.t(QStringLiteral("both")), QStringLiteral("Entrambi"));
  EXPECT_EQ(translator.t(QStringLiteral("onlyEn")), QStringLiteral("English only"));
  EXPECT_EQ(translator.t(QStringLiteral("nowhere"), {}, QStringLiteral("Default")),
            QStringLiteral("Default"));
  EXPECT_EQ(translator.t(QStringLiteral("nowhere"), {{QStringLiteral("n"), 2}},
                         QStringLiteral("Default {{n}}")),
            QStringLiteral("Default 2"));
  EXPECT_EQ(translator.t(QStringLiteral("nowhere.at.all")), QStringLiteral("nowhere.at.all"));
  // The default text never hides a text the catalogues hold.
  EXPECT_EQ(translator.t(QStringLiteral("onlyEn"), {}, QStringLiteral("Default")),
            QStringLiteral("English only"));
}

// "pears" has no Italian leaf, so English is used together with the English rule: 1 gives
// pears_one and 0 gives pears_other.
TEST_F(TranslatorLookup, PluralFallsBackToEnglishWithEnglishRule) {
  Translator translator(catalogues, QStringLiteral("it"));
  const auto count = [](double n) { return QVariantMap{{QStringLiteral("count"), n}}; };
  EXPECT_EQ(translator.t(QStringLiteral("apples"), count(1)), QStringLiteral("1 mela"));
  EXPECT_EQ(translator.t(QStringLiteral("pears"), count(1)), QStringLiteral("1 pear"));
  EXPECT_EQ(translator.t(QStringLiteral("pears"), count(0)), QStringLiteral("0 pears"));
  // A language without a catalogue still reads English, with English plurals.
  translator.setLanguage(QStringLiteral("pt"));
  EXPECT_EQ(translator.language(), QStringLiteral("pt"));
  EXPECT_EQ(translator.t(QStringLiteral("pears"), count(0)), QStringLiteral("0 pears"));
  EXPECT_EQ(translator.t(QStringLiteral("both")), QStringLiteral("English both"));
  // The locale follows the language code even when no catalogue exists for it.
  EXPECT_EQ(translator.locale().language(), QLocale::Portuguese);
}

// A string "1" or a bool is not a number, so no _one/_other leaf is chosen. Because "apples" alone
// is no key, the key itself is returned.
TEST_F(TranslatorLookup, CountThatIsNotANumberPicksNoPluralLeaf) {
  Translator translator(catalogues, QStringLiteral("en"));
  EXPECT_EQ(translator.t(QStringLiteral("apples"), {{QStringLiteral("count"), QStringLiteral("1")}}),
            QStringLiteral("apples"));
  EXPECT_EQ(translator.t(QStringLiteral("apples"), {{QStringLiteral("count"), true}}),
            QStringLiteral("apples"));
}

// Values are inserted as plain text with no escaping, so markup and "&" pass through unchanged.
TEST_F(TranslatorLookup, ValuesAreInsertedAsTheyAreInOnePass) {
  Translator translator(catalogues, QStringLiteral("en"));
  EXPECT_EQ(translator.t(QStringLiteral("greet"), {{QStringLiteral("name"), QStringLiteral("<b>Ana & Bo</b>")}}),
            QStringLiteral("Hello <b>Ana & Bo</b>, <b>Ana & Bo</b>!"));
  // A value that looks like a placeholder is not expanded again.
  EXPECT_EQ(translator.t(QStringLiteral("pair"), {{QStringLiteral("a"), QStringLiteral("{{b}}")},
                                                 {QStringLiteral("b"), QStringLiteral("x")}}),
            QStringLiteral("{{b}} and x"));
  // A name without a value becomes empty.
  EXPECT_EQ(translator.t(QStringLiteral("pair"), {{QStringLiteral("a"), 1}}), QStringLiteral("1 and "));
}

// current() keeps the language in effect at that moment and fixed("en") keeps English. A later
// setLanguage changes only the translator itself.
TEST_F(TranslatorLookup, FixedTranslatorIgnoresLaterLanguageChanges) {
  Translator translator(catalogues, QStringLiteral("it"));
  const FixedTranslator italian = translator.current();
  const FixedTranslator english = translator.fixed(QStringLiteral("en"));
  translator.setLanguage(QStringLiteral("en"));
  EXPECT_EQ(italian.t(QStringLiteral("both")), QStringLiteral("Entrambi"));
  EXPECT_EQ(english.t(QStringLiteral("both")), QStringLiteral("English both"));
  EXPECT_EQ(translator.t(QStringLiteral("both")), QStringLiteral("English both"));
}

// Setting the language already in use emits nothing. Here en→en is silent, en→it emits once and
// it→it is silent, so exactly one signal carries "it".
TEST_F(TranslatorLookup, LanguageChangeIsSignalledOnlyWhenItChanges) {
  Translator translator(catalogues, QStringLiteral("en"));
  QSignalSpy spy(&translator, &Translator::languageChanged);
  translator.setLanguage(QStringLiteral("en"));
  translator.setLanguage(QStringLiteral("it"));
  translator.setLanguage(QStringLiteral("it"));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("it"));
}

// Reads the built-in catalogues, including a text with two placeholders, clientName and days,
// filled in the Spanish wording.
TEST(TranslatorBuiltIn, TellingRowsInEachLanguage) {
  Translator translator(QStringLiteral("es"));
  EXPECT_EQ(translator.t(QStringLiteral("days.wednesday")), q("Miércoles"));
  EXPECT_EQ(translator.t(QStringLiteral("navigation.dashboard")), q("Panel"));
  EXPECT_EQ(translator.fixed(QStringLiteral("it")).t(QStringLiteral("days.monday")), q("Lunedì"));
  EXPECT_EQ(translator.fixed(QStringLiteral("en")).t(QStringLiteral("settings.theme.dark")), q("Dark"));
  EXPECT_EQ(translator.t(QStringLiteral("coachDesktop.notifications.client_inactive.body"),
                         {{QStringLiteral("clientName"), QStringLiteral("Ana")}, {QStringLiteral("days"), 5}}),
            q("Ana no entrena desde hace 5 días"));
}

struct TagCase {
  const char* tag;
  const char* language;
};

class LanguageFromTag : public ::testing::TestWithParam<TagCase> {};

// Traced cases: "de_DE.UTF-8" gives "de" and "IT-it" gives "it". An empty tag, "C", "C.UTF-8",
// "POSIX" and "-x", whose first part is empty, all give "en".
TEST_P(LanguageFromTag, TakesTheFirstPartLowerCased) {
  EXPECT_EQ(languageFromTag(q(GetParam().tag)), q(GetParam().language));
}

INSTANTIATE_TEST_SUITE_P(Tags, LanguageFromTag,
                         ::testing::Values(TagCase{"es-ES", "es"}, TagCase{"es_ES", "es"},
                                           TagCase{"es-AR", "es"}, TagCase{"it", "it"},
                                           TagCase{"IT-it", "it"}, TagCase{"pt-BR", "pt"},
                                           TagCase{"de_DE.UTF-8", "de"}, TagCase{"", "en"},
                                           TagCase{"C", "en"}, TagCase{"C.UTF-8", "en"},
                                           TagCase{"POSIX", "en"}, TagCase{"-x", "en"}),
                         [](const ::testing::TestParamInfo<TagCase>& param) {
                           return std::to_string(param.index);
                         });

// A non-empty stored code wins. A nullopt or an empty stored code falls back to the platform tag,
// read through languageFromTag, and with both empty the result is "en".
TEST(StartupLanguage, StoredCodeWinsOverThePlatform) {
  EXPECT_EQ(startupLanguage(QStringLiteral("it"), QStringLiteral("es-ES")), QStringLiteral("it"));
  EXPECT_EQ(startupLanguage(std::nullopt, QStringLiteral("es-ES")), QStringLiteral("es"));
  EXPECT_EQ(startupLanguage(QString(), QStringLiteral("pt-BR")), QStringLiteral("pt"));
  EXPECT_EQ(startupLanguage(std::nullopt, QString()), QStringLiteral("en"));
}

}  // namespace

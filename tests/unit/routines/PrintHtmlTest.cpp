/*
 * Tests the printable HTML page for a routine: escapeHtml on its own, then routinePrintHtml on
 * sampleRoutine and on hand-built routines. The checks match exact substrings of the markup. A
 * change in spacing, attribute order or the line breaks between table rows fails them even if the
 * page looks the same. The optional third argument of routinePrintHtml is the subtitle.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/QStringPrinter.h"
#include "ExportFixtures.h"
#include "routines/print_html.h"

using namespace novaro::routines;
using namespace novaro::routines::testing;

namespace {

// Each of &, <, >, " and ' is replaced once. "&amp;" becomes "&amp;amp;", so existing entities are
// escaped again rather than kept. Non-ASCII text passes through unchanged.
TEST(EscapeHtml, EscapesTheFiveSpecialCharacters) {
  struct Case {
    const char* input;
    const char* expected;
  };
  for (const Case& c : {Case{"", ""}, Case{"plain", "plain"},
                        Case{"<b>&\"'</b>", "&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;"},
                        Case{"&amp;", "&amp;amp;"}, Case{"Día · 3×", "Día · 3×"}})
    EXPECT_EQ(escapeHtml(q(c.input)), q(c.expected)) << c.input;
}

// The subtitle is escaped like any other text, while the routine name keeps its slash and colon
// unescaped. Two day sections match the two days of sampleRoutine.
TEST(RoutinePrintHtml, IsACompleteDocumentWithStyleTitleAndSubtitle) {
  const QString html = routinePrintHtml(sampleRoutine(), translator(), q("Ana <Pérez>"));
  EXPECT_TRUE(html.startsWith(q("<!DOCTYPE html>")));
  EXPECT_TRUE(html.contains(q("<meta charset=\"utf-8\">")));
  EXPECT_TRUE(html.contains(q("<title>Upper/Lower: strength block with a long name</title>")));
  EXPECT_TRUE(html.contains(q("<h1>Upper/Lower: strength block with a long name</h1>")));
  EXPECT_TRUE(html.contains(q("<p class=\"subtitle\">Ana &lt;Pérez&gt;</p>")));
  EXPECT_TRUE(html.contains(q(".day-section h2 { font-size: 18px; margin-bottom: 8px; color: #3B82F6; }")));
  EXPECT_TRUE(html.contains(q("@media print { body { padding: 20px; } }")));
  EXPECT_EQ(html.count(q("<section class=\"day-section\">")), 2);
  EXPECT_TRUE(html.contains(
      q("<tr><th>Exercise</th><th>Set</th><th>Type</th><th>Reps</th><th>Weight</th><th>RPE</th>"
        "<th>Rest</th><th>Notes</th></tr>")));
  EXPECT_TRUE(html.trimmed().endsWith(q("</html>")));
}

// The first row of an exercise has a rowspan equal to its set count and carries the exercise note.
// A missing weight, RPE, rest or note prints as "-". Rest gets an "s" suffix, and set types show
// translated labels such as "Warm-up" and "Back-off".
TEST(RoutinePrintHtml, NamesTheExerciseOnceAcrossItsRows) {
  const QString html = routinePrintHtml(sampleRoutine(), translator());
  EXPECT_EQ(html.count(q(">Squat<")), 1);
  EXPECT_TRUE(html.contains(
      q("<tr><td rowspan=\"3\">Squat</td><td>1</td><td>Warm-up</td><td>10</td><td>40 kg</td>"
        "<td>-</td><td>60s</td><td>Keep the chest up</td></tr>\n"
        "<tr><td>2</td><td>Working</td><td>5</td><td>100 kg</td><td>8</td><td>180s</td>"
        "<td>brace, then &quot;drive&quot;</td></tr>\n"
        "<tr><td>3</td><td>Back-off</td><td>8-10</td><td>-</td><td>7</td><td>-</td><td>-</td></tr>")));
  // An exercise without sets still gets its one row.
  EXPECT_TRUE(html.contains(q("<tr><td rowspan=\"1\">Plank</td><td>1</td><td>Working</td>")));
  // Texts are printed as they stand: no spreadsheet guard on a page.
  EXPECT_TRUE(html.contains(q("<td rowspan=\"1\">=Press</td>")));
}

// Every piece of user text holds markup-like content, and the page passes only if no raw tag
// survives.
TEST(RoutinePrintHtml, EscapesEveryNameItPlaces) {
  Routine routine;
  routine.name = q("<script>alert('x')</script>");
  routine.days = {day("A&B \"day\"", std::nullopt,
                      {exercise("<img src=x>", {prescription(1, "working", "<5>", "1'2", std::nullopt,
                                                             std::nullopt, "n<o>te")},
                                "x&y")})};
  const QString html = routinePrintHtml(routine, translator(), q("'quoted'"));
  EXPECT_FALSE(html.contains(q("<script>")));
  EXPECT_FALSE(html.contains(q("<img")));
  EXPECT_TRUE(html.contains(q("<title>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</title>")));
  EXPECT_TRUE(html.contains(q("<h2>A&amp;B &quot;day&quot;</h2>")));
  EXPECT_TRUE(html.contains(q("<p class=\"subtitle\">&#39;quoted&#39;</p>")));
  EXPECT_TRUE(html.contains(q("<td rowspan=\"1\">&lt;img src=x&gt;</td><td>1</td><td>Working</td>"
                              "<td>&lt;5&gt;</td><td>1&#39;2</td>")));
  // The note cell joins the exercise note and the set note with a middle dot, each escaped on its
  // own.
  EXPECT_TRUE(html.contains(q("<td>x&amp;y \u00B7 n&lt;o&gt;te</td>")));
}

// With no routine name the title falls back to the translated "Rutina". An empty day name with
// weekday 1 prints as "Lunes". The type "working" shows as "Efectiva". Without a subtitle argument
// no subtitle paragraph is written.
TEST(RoutinePrintHtml, UsesTheTranslatedTextsAndTheFallbackTitle) {
  Routine routine;
  routine.days = {day("", 1, {exercise("Remo")})};
  const QString html = routinePrintHtml(routine, translator("es"));
  EXPECT_TRUE(html.contains(q("<html lang=\"es\">")));
  EXPECT_TRUE(html.contains(q("<title>Rutina</title>")));
  EXPECT_TRUE(html.contains(q("<h2>Lunes</h2>")));
  EXPECT_TRUE(html.contains(q("<th>Descanso</th>")));
  EXPECT_TRUE(html.contains(q("<td>Efectiva</td>")));
  EXPECT_FALSE(html.contains(q("class=\"subtitle\"")));
}

}  // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "support/QStringPrinter.h"
#include "ExportFixtures.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "routines/export_files.h"
#include "routines/workbook_writer.h"

using namespace novaro::routines;
using namespace novaro::routines::testing;

namespace {

// ---------------------------------------------------------------------------
// Names and widths

struct SheetNameCase {
  const char* name;
  const char* fallback;
  QStringList taken;
  const char* expected;
};

class WorksheetName : public ::testing::TestWithParam<SheetNameCase> {};

TEST_P(WorksheetName, FollowsTheFormatsRules) {
  const SheetNameCase& c = GetParam();
  const QString name = worksheetName(q(c.name), q(c.fallback), c.taken);
  EXPECT_EQ(name, q(c.expected));
  EXPECT_LE(name.size(), MAX_SHEET_NAME_LENGTH);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorksheetName,
    ::testing::Values(
        SheetNameCase{"Push day", "Routine", {}, "Push day"},
        SheetNameCase{"a\\b/c?d*e[f]g:h", "Routine", {}, "abcdefgh"},
        SheetNameCase{"Upper/Lower strength block number one", "Routine", {},
                      "UpperLower strength block numbe"},
        SheetNameCase{"", "Routine", {}, "Routine"},
        SheetNameCase{"/[]:?*", "Exercise Logs", {}, "Exercise Logs"},
        SheetNameCase{"'quoted'", "Routine", {}, "quoted"},
        SheetNameCase{"'", "Routine", {}, "Routine"},
        SheetNameCase{"tab\there", "Routine", {}, "tabhere"},
        SheetNameCase{"abcdefghijklmnopqrstuvwxyz0123'x", "Routine", {}, "abcdefghijklmnopqrstuvwxyz0123"},
        SheetNameCase{"Ana", "Routine", {"ana"}, "Ana (2)"},
        SheetNameCase{"Ana", "Routine", {"Ana", "Ana (2)"}, "Ana (3)"},
        SheetNameCase{"0123456789012345678901234567890123", "Routine", {"0123456789012345678901234567890"},
                      "012345678901234567890123456 (2)"},
        SheetNameCase{"", "Routine", {"Routine"}, "Routine (2)"}));

TEST(WorksheetName, NeverSplitsASurrogatePair) {
  const QString name = QString(30, u'a') + q("\U0001F4AA");  // 30 + a two-unit emoji
  EXPECT_EQ(worksheetName(name, q("Routine")), QString(30, u'a'));
}

TEST(ColumnWidths, LongestTextAtLeastTenPlusTwoAtMostSixty) {
  ExportTable table;
  table.headers = {q("Day"), q("Exercise name header"), q("Set"), q("Notes")};
  table.rows = {{q("Mon"), q("x"), qint64{123456789012345}, QString(100, u'n')},
                {std::monostate{}, q("-12345678901234567890"), qint64{1}, q("")}};
  // "-1234..." is written guarded, one character longer.
  EXPECT_EQ(columnWidths(table), (QList<int>{12, 24, 17, 60}));
}

// ---------------------------------------------------------------------------
// The written file, read back with a real unzip

QByteArray entry(const QString& file, const char* name) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromLatin1(name)});
  if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0) {
    ADD_FAILURE() << "unzip failed for " << name << ": " << unzip.readAllStandardError().toStdString();
    return {};
  }
  return unzip.readAllStandardOutput();
}

bool hasEntry(const QString& file, const char* name) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), file, QString::fromLatin1(name)});
  return unzip.waitForFinished(30000) && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

struct Cell {
  QString type;  // "s" shared string, "inlineStr" text in the cell, "" number
  QString value;
};

QStringList sharedStrings(const QByteArray& xml) {
  QStringList strings;
  QXmlStreamReader reader(xml);
  QString current;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QLatin1String("si")) current.clear();
    if (reader.isStartElement() && reader.name() == QLatin1String("t")) current += reader.readElementText();
    if (reader.isEndElement() && reader.name() == QLatin1String("si")) strings.append(current);
  }
  return strings;
}

struct Sheet {
  QMap<QString, Cell> cells;
  QString pane;  // the frozen pane as "ySplit/topLeftCell/state"
  QList<double> widths;
};

Sheet readSheet(const QByteArray& xml) {
  Sheet sheet;
  QXmlStreamReader reader(xml);
  QString ref;
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    const auto attributes = reader.attributes();
    if (reader.name() == QLatin1String("c")) {
      ref = attributes.value(QLatin1String("r")).toString();
      sheet.cells[ref].type = attributes.value(QLatin1String("t")).toString();
    } else if (reader.name() == QLatin1String("v") || reader.name() == QLatin1String("t")) {
      sheet.cells[ref].value = reader.readElementText();
    } else if (reader.name() == QLatin1String("pane")) {
      sheet.pane = attributes.value(QLatin1String("ySplit")).toString() + u'/' +
                   attributes.value(QLatin1String("topLeftCell")).toString() + u'/' +
                   attributes.value(QLatin1String("state")).toString();
    } else if (reader.name() == QLatin1String("col")) {
      sheet.widths.append(attributes.value(QLatin1String("width")).toDouble());
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  return sheet;
}

class WrittenWorkbook : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

  // The text of a cell: its shared or inline string, or the number as written.
  QString text(const QString& ref) const {
    const Cell cell = m_sheet.cells.value(ref);
    if (cell.type == QLatin1String("s")) return m_strings.value(cell.value.toInt());
    return cell.value;
  }
  bool isNumber(const QString& ref) const {
    return m_sheet.cells.contains(ref) && m_sheet.cells.value(ref).type.isEmpty();
  }

  void load(const QString& path) {
    m_path = path;
    m_strings = hasEntry(path, "xl/sharedStrings.xml") ? sharedStrings(entry(path, "xl/sharedStrings.xml"))
                                                       : QStringList();
    m_sheet = readSheet(entry(path, "xl/worksheets/sheet1.xml"));
  }

  QTemporaryDir m_folder;
  novaro::ManualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30), Qt::UTC).toMSecsSinceEpoch()};
  QString m_path;
  QStringList m_strings;
  Sheet m_sheet;
};

TEST_F(WrittenWorkbook, RoutineCellsHoldNumbersAsNumbersAndGuardedTexts) {
  load(routineWorkbook(sampleRoutine(), translator(), q("routine.xlsx"), m_clock, m_folder.path()));
  EXPECT_EQ(m_path, m_folder.filePath(q("routine.xlsx")));

  const QStringList headers{q("Day"), q("Exercise"), q("Set"), q("Type"), q("Reps"),
                            q("Weight"), q("RPE"), q("Rest (s)"), q("Notes")};
  for (int column = 0; column < headers.size(); ++column)
    EXPECT_EQ(text(QChar(u'A' + column) + q("1")), headers.at(column));

  struct Expect {
    const char* ref;
    const char* text;
    bool number;
  };
  for (const Expect& e : {Expect{"A2", "Legs \u00B7 Monday", false}, Expect{"B2", "Squat", false},
                          Expect{"C2", "1", true}, Expect{"D2", "Warm-up", false},
                          Expect{"E2", "10", false}, Expect{"F2", "40 kg", false},
                          Expect{"H2", "60", true}, Expect{"I2", "Keep the chest up", false},
                          Expect{"G3", "8", true}, Expect{"H3", "180", true},
                          Expect{"I3", "brace, then \"drive\"", false},
                          Expect{"B6", "'=Press", false}, Expect{"F6", "'-5 kg", false},
                          Expect{"A6", "Wednesday", false}}) {
    EXPECT_EQ(text(q(e.ref)), q(e.text)) << e.ref;
    EXPECT_EQ(isNumber(q(e.ref)), e.number) << e.ref;
  }
  // A missing number is an empty cell, not a zero.
  EXPECT_FALSE(m_sheet.cells.contains(q("G2")));
  EXPECT_FALSE(m_sheet.cells.contains(q("A7")));

  EXPECT_EQ(m_sheet.pane, q("1/A2/frozen"));
  // Widths: Day 15 ("Legs · Monday" is 13, plus 2), Set 12 (minimum 10, plus 2), Notes 21.
  ASSERT_EQ(m_sheet.widths.size(), 9);
  EXPECT_EQ(static_cast<int>(m_sheet.widths.at(0)), 15);
  EXPECT_EQ(static_cast<int>(m_sheet.widths.at(2)), 12);
  EXPECT_EQ(static_cast<int>(m_sheet.widths.at(8)), 21);

  const QString workbookXml = QString::fromUtf8(entry(m_path, "xl/workbook.xml"));
  EXPECT_TRUE(workbookXml.contains(q("<sheet name=\"UpperLower strength block with \"")));
}

TEST_F(WrittenWorkbook, CarriesCreatorCreationTimeAndHeaderStyle) {
  load(routineWorkbook(sampleRoutine(), translator(), q("routine.xlsx"), m_clock, m_folder.path()));
  const QString core = QString::fromUtf8(entry(m_path, "docProps/core.xml"));
  EXPECT_TRUE(core.contains(q("<dc:creator>Novaro Coach</dc:creator>"))) << core.toStdString();
  EXPECT_TRUE(core.contains(q(">2026-03-02T10:15:30Z</dcterms:created>"))) << core.toStdString();

  const QString styles = QString::fromUtf8(entry(m_path, "xl/styles.xml"));
  EXPECT_TRUE(styles.contains(q("<b/>")));
  EXPECT_TRUE(styles.contains(q("<color rgb=\"FFFFFFFF\"/>")));
  EXPECT_TRUE(styles.contains(q("<patternFill patternType=\"solid\"><fgColor rgb=\"FF3B82F6\"/>")))
      << styles.toStdString();
  EXPECT_TRUE(styles.contains(q("<bottom style=\"thin\"><color rgb=\"FFE5E7EB\"/></bottom>")));
  EXPECT_TRUE(styles.contains(q("<alignment horizontal=\"left\" vertical=\"center\"/>")));
  // Every header cell uses that style; body cells do not.
  const QString headerStyle = QString::fromUtf8(entry(m_path, "xl/worksheets/sheet1.xml"))
                                  .section(q("<c r=\"A1\" s=\""), 1, 1)
                                  .section(u'"', 0, 0);
  EXPECT_FALSE(headerStyle.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(entry(m_path, "xl/worksheets/sheet1.xml"))
                  .contains(q("<c r=\"I1\" s=\"") + headerStyle + u'"'));
}

TEST_F(WrittenWorkbook, HistoryUsesTheClientNameOrTheFallbackSheet) {
  WorkoutHistoryRow row;
  row.completedAt = q("2026-03-02T10:15:00.000Z");
  row.exerciseName = q("@Bench");
  row.setsProgrammed = 3;
  row.repsProgrammed = q("8");
  row.actualSets = 2;
  row.actualReps = q("8,7");
  row.actualWeight = q("60 kg");
  row.difficultyLevel = q("medium");
  row.setsDetail = q("8\u00D760 kg / 7\u00D760 kg");

  load(historyWorkbook({row}, translator("it"), q("logs-Ana.xlsx"), m_clock, std::nullopt,
                       m_folder.path()));
  EXPECT_TRUE(QString::fromUtf8(entry(m_path, "xl/workbook.xml"))
                  .contains(q("<sheet name=\"Registri degli esercizi\"")));
  EXPECT_EQ(text(q("A1")), q("Data"));
  EXPECT_EQ(text(q("J1")), q("Serie registrate"));
  EXPECT_EQ(text(q("B2")), q("'@Bench"));
  EXPECT_TRUE(isNumber(q("C2")));
  EXPECT_EQ(text(q("C2")), q("3"));
  EXPECT_EQ(text(q("F2")), q("2"));
  EXPECT_EQ(text(q("G2")), q("8,7"));
  EXPECT_FALSE(m_sheet.cells.contains(q("E2")));
  EXPECT_EQ(text(q("J2")), q("8\u00D760 kg / 7\u00D760 kg"));

  const QString named = historyWorkbook({row}, translator(), q("logs-Ana.xlsx"), m_clock,
                                        q("Ana: [Pérez]"), m_folder.path());
  EXPECT_EQ(named, m_folder.filePath(q("logs-Ana (1).xlsx")));
  EXPECT_TRUE(QString::fromUtf8(entry(named, "xl/workbook.xml")).contains(q("<sheet name=\"Ana Pérez\"")));
}

TEST_F(WrittenWorkbook, AFailedWorkbookReportsAndSavesNothing) {
  Routine routine = sampleRoutine();
  routine.days[0].exercises[0].notes = QString(40000, u'x');  // over a cell's text limit
  EXPECT_THROW(routineWorkbook(routine, translator(), q("routine.xlsx"), m_clock, m_folder.path()),
               novaro::Error);
  EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace

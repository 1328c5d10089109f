/*
 * Tests the download helpers. safeDownloadName turns any suggested name into one plain file name.
 * saveDownload writes bytes into a folder under that name without overwriting earlier files.
 * downloadCsv saves text as UTF-8. Each saving test works in its own QTemporaryDir and reads the
 * written bytes back, so it checks contents as well as paths.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QStringPrinter.h"
#include "ExportFixtures.h"
#include "lib/util/Errors.h"
#include "routines/downloads.h"
#include "routines/export_files.h"

using namespace novaro::routines;
using namespace novaro::routines::testing;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file shows up as a content
// mismatch rather than a crash.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct NameCase {
  const char* input;
  const char* expected;
};

class SafeDownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeDownloadName, KeepsTheFileInsideTheFolder) {
  EXPECT_EQ(safeDownloadName(q(GetParam().input)), q(GetParam().expected));
}

// Expected results by row. Plain names, spaces and accents stay as they are. Slashes, backslashes
// and reserved punctuation become hyphens. Dot runs shrink to one dot and a leading dot goes, so
// "../../.bashrc" gives "-.-.bashrc". Control characters vanish. Surrounding spaces and trailing
// dots are trimmed. A name that ends up empty becomes "download". Device names CON, nul, com1 and
// LPT9 get an underscore in any case and with any extension, while COM0 and Console do not.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeDownloadName,
    ::testing::Values(NameCase{"Push Pull.csv", "Push Pull.csv"},
                      NameCase{"logs-Ana Pérez.xlsx", "logs-Ana Pérez.xlsx"},
                      NameCase{"Upper/Lower.csv", "Upper-Lower.csv"},
                      NameCase{"..\\..\\win.ini.csv", "-.-win.ini.csv"},
                      NameCase{"../../.bashrc", "-.-.bashrc"}, NameCase{"..", "download"},
                      NameCase{".csv", "csv"}, NameCase{"", "download"},
                      NameCase{"a:b*c?d\"e<f>g|h.csv", "a-b-c-d-e-f-g-h.csv"},
                      NameCase{"tab\there\nnew\x01.csv", "tabherenew.csv"},
                      NameCase{"  trailing dots... .csv ", "trailing dots.csv"},
                      NameCase{"CON.csv", "_CON.csv"}, NameCase{"nul", "_nul"},
                      NameCase{"com1.tar.gz", "_com1.tar.gz"}, NameCase{"LPT9.xlsx", "_LPT9.xlsx"},
                      NameCase{"COM0.csv", "COM0.csv"}, NameCase{"Console.csv", "Console.csv"},
                      NameCase{"a....b.csv", "a.b.csv"},
                      // Direction marks and overrides would let "plan\u202Etxt.exe" read as a text file.
                      NameCase{"plan\u202Etxt.exe", "plantxt.exe"},
                      NameCase{"\u2066a\u2067b\u2068c\u2069\u202Ad\u202Be\u202Cf\u202Dg.csv", "abcdefg.csv"},
                      NameCase{"x\u200Ey\u200Fz\u061C.csv", "xyz.csv"}));

// The 300 copies of é take 600 UTF-8 bytes, so the name must be cut. The result must fit in 200
// bytes, keep more than 90 characters and still end in ".xlsx".
TEST(SafeDownloadName, CutsLongNamesButKeepsTheExtension) {
  const QString name = safeDownloadName(QString(300, u'é') + q(".xlsx"));
  EXPECT_TRUE(name.endsWith(q(".xlsx")));
  EXPECT_LE(name.toUtf8().size(), 200);
  EXPECT_GT(name.size(), 90);
}

// A taken name gets " (1)", then " (2)", before the extension, and earlier files keep their first
// contents. A name without an extension gets the suffix at its end.
TEST(SaveDownload, NumbersTakenNamesAndKeepsExistingFiles) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString first = saveDownload("one", q("routine.csv"), folder.path());
  const QString second = saveDownload("two", q("routine.csv"), folder.path());
  const QString third = saveDownload("three", q("routine.csv"), folder.path());
  const QString bare = saveDownload("a", q("notes"), folder.path());
  const QString bareAgain = saveDownload("b", q("notes"), folder.path());

  EXPECT_EQ(first, folder.filePath(q("routine.csv")));
  EXPECT_EQ(second, folder.filePath(q("routine (1).csv")));
  EXPECT_EQ(third, folder.filePath(q("routine (2).csv")));
  EXPECT_EQ(bareAgain, folder.filePath(q("notes (1)")));
  EXPECT_EQ(readAll(first), "one");
  EXPECT_EQ(readAll(second), "two");
  EXPECT_EQ(readAll(third), "three");
  EXPECT_EQ(readAll(bare), "a");
}

// The returned file's parent must be exactly the requested folder, and no escape.csv may appear
// two levels up in root.
TEST(SaveDownload, NeverLeavesTheFolderWhateverTheName) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString folder = root.filePath(q("downloads/nested"));  // created on demand
  const QString path = saveDownload("x", q("../../escape.csv"), folder);
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
  EXPECT_FALSE(QFile::exists(root.filePath(q("escape.csv"))));
}

// A regular file sits where the folder should be. saveDownload must throw novaro::Error with that
// path in its message and leave the file's bytes as "keep".
TEST(SaveDownload, RefusesAnUnusableFolderWithAClearError) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString blocker = root.filePath(q("not-a-folder"));
  {
    // The inner scope closes the QFile so "keep" is on disk before saveDownload runs.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  try {
    saveDownload("data", q("routine.csv"), blocker);
    FAIL() << "saved into a file";
  } catch (const novaro::Error& error) {
    EXPECT_TRUE(error.message().contains(q("not-a-folder"))) << error.message().toStdString();
  }
  EXPECT_EQ(readAll(blocker), "keep");
}

// The slash in the suggested name becomes a hyphen. Comparing the raw bytes with csv.toUtf8()
// shows that nothing precedes the text.
TEST(DownloadCsv, WritesUtf8WithoutByteOrderMark) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString csv = q("Día,Ejercicio\nLunes,Sentadilla 3\u00D710");
  const QString path = downloadCsv(csv, q("Rutina/Fuerza.csv"), folder.path());
  EXPECT_EQ(path, folder.filePath(q("Rutina-Fuerza.csv")));
  EXPECT_EQ(readAll(path), csv.toUtf8());
}

}  // namespace

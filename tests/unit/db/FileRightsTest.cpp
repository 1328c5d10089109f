// The mirror, its write-ahead log and shared-memory file are readable by their owner only.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "lib/db/Database.h"

using novaro::db::Database;

namespace {

// Returns only the permission bits of the file (st_mode masked with 0777), or -1 when stat fails,
// so a missing -wal or -shm file fails the 0600 check.
int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

class DatabaseFileRightsTest : public ::testing::Test {
 protected:
  // A umask of 022 leaves group and other read bits on newly made files, so owner-only modes must
  // come from Database itself. TearDown restores the process's previous mask.
  void SetUp() override { m_oldMask = ::umask(022); }
  void TearDown() override { ::umask(m_oldMask); }
  QString path() const { return m_dir.filePath(QStringLiteral("corvia.db")); }
  void expectOwnerOnly() const {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
      EXPECT_EQ(modeOf(path() + suffix), 0600) << "corvia.db" << suffix.toStdString();
  }
  QTemporaryDir m_dir;
  mode_t m_oldMask = 0;
};

}  // namespace

TEST_F(DatabaseFileRightsTest, ANewDatabaseAndItsLogAreOwnerOnly) {
  Database db(path());
  db.execute(QStringLiteral("CREATE TABLE t (v)"));
  db.execute(QStringLiteral("INSERT INTO t VALUES ('Cleo')"));
  expectOwnerOnly();
}

TEST_F(DatabaseFileRightsTest, AnExistingWorldReadableDatabaseIsTightenedOnOpen) {
  {
    Database db(path());
    db.execute(QStringLiteral("CREATE TABLE t (v)"));
  }
  const auto loose = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
  // A missing file is created empty first, so all three files are world-readable before Database
  // opens them again.
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    QFile file(path() + suffix);
    if (!file.exists()) {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.close();
    }
    ASSERT_TRUE(QFile::setPermissions(path() + suffix, loose));
  }
  Database db(path());
  EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) AS n FROM t")).size(), 1u);
  expectOwnerOnly();
}

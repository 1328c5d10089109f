// Client names, e-mails and workout history stay readable by their owner only, whatever
// the umask and however old the install.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "lib/util/KeyValueStore.h"
#include "lib/util/private_files.h"

namespace {

int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

// Files made as a typical desktop umask would make them, whatever the test runner's is.
class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_oldMask = ::umask(022); }
  void TearDown() override { ::umask(m_oldMask); }
  QTemporaryDir m_dir;
  mode_t m_oldMask = 0;
};

}  // namespace

TEST_F(PrivateFilesTest, FoldersAreMadeOrTightenedToOwnerOnly) {
  const QString fresh = m_dir.filePath(QStringLiteral("a/b/data"));
  ASSERT_TRUE(novaro::ensurePrivateFolder(fresh));
  EXPECT_EQ(modeOf(fresh), 0700);

  const QString old = m_dir.filePath(QStringLiteral("old"));
  ASSERT_TRUE(QDir().mkpath(old));
  ASSERT_EQ(modeOf(old), 0755);
  ASSERT_TRUE(novaro::ensurePrivateFolder(old));
  EXPECT_EQ(modeOf(old), 0700);
}

TEST_F(PrivateFilesTest, SettingsFileIsWrittenAndTightenedToOwnerOnly) {
  const QString path = m_dir.filePath(QStringLiteral("conf/local-storage.json"));
  {
    novaro::KeyValueStore store(path);
    ASSERT_TRUE(store.setValue(QStringLiteral("k"), QStringLiteral("v")));
  }
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(modeOf(m_dir.filePath(QStringLiteral("conf"))), 0700);

  // An install from before: the file was world-readable.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_EQ(modeOf(path), 0644);
  novaro::KeyValueStore reopened(path);
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(reopened.value(QStringLiteral("k"), QString()), QStringLiteral("v"));
}

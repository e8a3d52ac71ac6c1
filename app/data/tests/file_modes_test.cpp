// The app's files after a start: the database with its companions, the preferences and the
// app's own folders are for their owner only, however open the process's umask is.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/core/folders.h"
#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"
#include "app/data/local_database.h"

namespace lumora {
namespace {

int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    return -1;
  }
  return int(info.st_mode & 07777);
}

class FileModesTest : public ::testing::Test {
 protected:
  void SetUp() override { previousMask = ::umask(022); }
  void TearDown() override { ::umask(previousMask); }

  // What a start does with the files: the database opened and written, the preferences read
  // and saved.
  void start() {
    LocalDatabase database(folders);
    waitForTask(database.run<bool>([](DatabaseSession& s) {
      s.connection().execute(
          "INSERT OR REPLACE INTO essay_answer_drafts_table (question_id, essay_id, updated_at) "
          "VALUES (?, ?, ?)",
          {7, 1, 1});
      return true;
    }));
    EXPECT_EQ(modeOf(databasePath() + "-wal"), 0600) << "while open";
    EXPECT_EQ(modeOf(databasePath() + "-shm"), 0600) << "while open";
    PreferencesStore preferences(preferencesPath());
    waitForTask(preferences.load());
    waitForTask(preferences.setString("draft", "essay text"));
    waitForTask(database.close());
  }

  QString databasePath() const { return QDir(folders.documents).filePath("lumora.db"); }
  QString preferencesPath() const {
    return QDir(folders.applicationConfig).filePath("preferences.json");
  }

  QTemporaryDir root;
  Folders folders = Folders::under(root.path() + "/home");
  mode_t previousMask = 0;
};

TEST_F(FileModesTest, AFirstStartMakesFilesAndFoldersForTheOwnerOnly) {
  start();
  EXPECT_EQ(modeOf(databasePath()), 0600);
  EXPECT_EQ(modeOf(preferencesPath()), 0600);
  EXPECT_EQ(modeOf(folders.documents), 0700);
  EXPECT_EQ(modeOf(folders.applicationConfig), 0700);
  EXPECT_EQ(modeOf(root.path() + "/home"), 0700) << "a missing parent is made private too";
  EXPECT_EQ(QDir(folders.applicationConfig).entryList(QDir::Files), QStringList{"preferences.json"})
      << "no temporary file is left";
}

TEST_F(FileModesTest, AStartTightensWhatAnOlderRunLeftOpen) {
  ASSERT_TRUE(QDir().mkpath(folders.documents));
  ASSERT_TRUE(QDir().mkpath(folders.applicationConfig));
  for (const QString& file : {databasePath(), databasePath() + "-wal", preferencesPath()}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ::chmod(QFile::encodeName(file).constData(), 0644);
  }
  ::chmod(QFile::encodeName(folders.applicationConfig).constData(), 0755);
  ::chmod(QFile::encodeName(folders.documents).constData(), 0755);

  start();
  EXPECT_EQ(modeOf(databasePath()), 0600);
  EXPECT_EQ(modeOf(preferencesPath()), 0600);
  EXPECT_EQ(modeOf(folders.applicationConfig), 0700);
  // The documents folder is the user's own: its files are tightened, the folder is not.
  EXPECT_EQ(modeOf(folders.documents), 0755);
}

}  // namespace
}  // namespace lumora

#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/log.h"

namespace lumora {
namespace {

TEST(PreferencesStore, RoundTripsTypedValuesThroughTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("config/prefs.json"));
  {
    PreferencesStore store(path);
    waitForTask(store.load());
    waitForTask(store.setBool(QStringLiteral("b"), true));
    waitForTask(store.setInt(QStringLiteral("i"), 1'700'000'000'123));
    waitForTask(store.setString(QStringLiteral("s"), QStringLiteral("مرحبا")));
    waitForTask(store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QString()}));
    waitForTask(store.setString(QStringLiteral("gone"), QStringLiteral("x")));
    waitForTask(store.remove({QStringLiteral("gone"), QStringLiteral("never")}));
  }
  PreferencesStore again(path);
  waitForTask(again.load());
  EXPECT_EQ(again.getBool(QStringLiteral("b")), true);
  EXPECT_EQ(again.getInt(QStringLiteral("i")), 1'700'000'000'123);
  EXPECT_EQ(again.getString(QStringLiteral("s")), QStringLiteral("مرحبا"));
  EXPECT_EQ(again.getStringList(QStringLiteral("l")),
            (QStringList{QStringLiteral("a"), QString()}));
  EXPECT_FALSE(again.contains(QStringLiteral("gone")));
  // A value of another type reads as absent rather than converted.
  EXPECT_EQ(again.getInt(QStringLiteral("s")), std::nullopt);
  // The atomic writer leaves no temporary file behind.
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("config"))).entryList(QDir::Files),
            QStringList{QStringLiteral("prefs.json")});
}

TEST(PreferencesStore, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("prefs.json"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"a\": tru");
  }
  std::vector<QString> lines;
  setLogSink([&](const QString& l) { lines.push_back(l); });
  PreferencesStore store(path);
  waitForTask(store.load());
  setLogSink({});
  EXPECT_TRUE(store.loaded());
  EXPECT_FALSE(store.contains(QStringLiteral("a")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[PreferencesStore]")));
  const QStringList aside =
      QDir(dir.path()).entryList({QStringLiteral("prefs.json.corrupt-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath(aside[0]));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("{\"a\": tru"));
  // The store works on: a new write creates a clean file.
  waitForTask(store.setBool(QStringLiteral("a"), false));
  PreferencesStore again(path);
  waitForTask(again.load());
  EXPECT_EQ(again.getBool(QStringLiteral("a")), false);
}

TEST(PreferencesStore, FailedWriteIsReported) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  PreferencesStore store(dir.filePath(QStringLiteral("file/prefs.json")));
  waitForTask(store.load());
  EXPECT_THROW(waitForTask(store.setBool(QStringLiteral("a"), true)), PreferencesException);
}

}  // namespace
}  // namespace lumora

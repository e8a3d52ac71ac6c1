#include "app/core/bounded_json.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/core/log.h"
#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"

namespace lumora {
namespace {

using Json = nlohmann::ordered_json;

// `depth` arrays, or objects when `objects`, each holding the next.
std::string nested(std::size_t depth, bool objects = false) {
  std::string text;
  text.reserve(depth * 6);
  for (std::size_t i = 0; i < depth; ++i) {
    text += objects ? "{\"a\":" : "[";
  }
  text += "1";
  text.append(depth, objects ? '}' : ']');
  return text;
}

TEST(BoundedJsonTest, CountsBracketsOutsideStringsOnly) {
  EXPECT_TRUE(jsonDepthWithin("", 0));
  EXPECT_TRUE(jsonDepthWithin("[[1]]", 2));
  EXPECT_FALSE(jsonDepthWithin("[[1]]", 1));
  EXPECT_TRUE(jsonDepthWithin(R"({"a":"[[[[{{{{"})", 1));
  EXPECT_TRUE(jsonDepthWithin(R"(["\"[[[", "\\", "]"])", 1));
  EXPECT_FALSE(jsonDepthWithin(R"(["\\", [[]]])", 2)) << "an escaped backslash ends no string";
  EXPECT_TRUE(jsonDepthWithin("[][][][]", 1)) << "siblings do not add up";

  EXPECT_EQ(parseBoundedJson<Json>(nested(kMaxJsonDepth)).is_array(), true);
  EXPECT_TRUE(parseBoundedJson<Json>(nested(kMaxJsonDepth + 1)).is_discarded());
  EXPECT_TRUE(parseBoundedJson<Json>(nested(kMaxJsonDepth, true)).is_object());
  EXPECT_TRUE(parseBoundedJson<Json>("[1,").is_discarded());
}

TEST(BoundedJsonTest, DeepTextIsRefusedInLinearTime) {
  for (const std::size_t depth : {1'000u, 100'000u, 1'000'000u}) {
    for (const bool objects : {false, true}) {
      const std::string text = nested(depth, objects);
      QElapsedTimer timer;
      timer.start();
      EXPECT_TRUE(parseBoundedJson<Json>(text).is_discarded()) << depth;
      EXPECT_TRUE(parseBoundedJson<nlohmann::json>(text).is_discarded()) << depth;
      EXPECT_LT(timer.elapsed(), 5'000) << depth;
    }
  }
}

TEST(BoundedJsonTest, DeepPreferencesFileIsKeptAsideAndTheStoreStartsEmpty) {
  for (const std::size_t depth : {1'000u, 100'000u, 1'000'000u}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray::fromStdString("{\"a\":" + nested(depth) + "}"));
    }
    std::vector<QString> lines;
    setLogSink([&](const QString& l) { lines.push_back(l); });
    PreferencesStore store(path);
    waitForTask(store.load());
    setLogSink({});
    EXPECT_TRUE(store.loaded());
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        QDir(dir.path()).entryList({QStringLiteral("prefs.json.corrupt-*")}, QDir::Files).size(),
        1);
  }
}

}  // namespace
}  // namespace lumora

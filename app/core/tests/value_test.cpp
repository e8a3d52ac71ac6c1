#include "app/core/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace lumora {
namespace {

LUMORA_ENUM(SampleMode, brand, dark, light, mono)

struct Payload {
  QString text;
  std::size_t hashValue() const { return valueHash(text); }
};

struct Sample {
  virtual ~Sample() = default;
  bool right = false;
  int points = 0;
  std::optional<QString> choice;
  double ratio = 0;
  std::vector<int> list;
  ByIdentity<Payload> payload;
  LUMORA_VALUE(Sample, right, points, choice, ratio, list, payload)
};

struct SampleChild : Sample {};

TEST(Value, EqualityAndHashFollowTheFields) {
  auto shared = std::make_shared<const Payload>(Payload{QStringLiteral("p")});
  Sample a;
  a.right = true;
  a.points = 3;
  a.choice = QStringLiteral("c");
  a.list = {1, 2};
  a.payload = {shared};
  Sample b = a;
  b.ratio = -0.0;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());

  Sample otherChoice = a;
  otherChoice.choice = std::nullopt;
  EXPECT_NE(a, otherChoice);

  Sample longerList = a;
  longerList.list.push_back(3);
  EXPECT_NE(a, longerList);

  // Equal payloads held by different objects differ: identity, but the hash is by value.
  Sample copyPayload = a;
  copyPayload.payload = {std::make_shared<const Payload>(Payload{QStringLiteral("p")})};
  EXPECT_NE(a, copyPayload);

  Sample nan = a;
  nan.ratio = std::numeric_limits<double>::quiet_NaN();
  const Sample nanCopy = nan;
  EXPECT_EQ(nan, nan);  // an object equals itself
  EXPECT_NE(nan, nanCopy);

  std::unordered_set<Sample, ValueHash> set{a, b};
  EXPECT_EQ(set.size(), 1u);
}

TEST(Value, SubclassNeverEqualsItsBase) {
  SampleChild child;
  Sample base;
  EXPECT_FALSE(static_cast<const Sample&>(child) == base);
  EXPECT_TRUE(static_cast<const Sample&>(child) == static_cast<const Sample&>(child));
}

TEST(Value, EnumTextForm) {
  EXPECT_EQ(toString(SampleMode::dark), QStringLiteral("SampleMode.dark"));
  EXPECT_EQ(toString(SampleMode::mono), QStringLiteral("SampleMode.mono"));
  EXPECT_EQ(toString(SampleMode::brand), QStringLiteral("SampleMode.brand"));
}

}  // namespace
}  // namespace lumora

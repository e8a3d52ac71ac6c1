#include "app/core/safe_url.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(SafeUrl, OnlyWebAddressesWithAHostAndMail) {
  const struct {
    const char* url;
    bool safe;
  } cases[] = {
      {"file:///C:/x.exe", false},   {"javascript:alert(1)", false}, {"HTTPS://x.org", true},
      {"mailto:a@b.org", true},      {"myapp://x", false},           {"http://", false},
      {"https:///path-only", false}, {"http://x.org/a?b=c", true},   {"mailto:", false},
      {"  https://x.org  ", true},   {"data:text/html,hi", false},   {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSafeExternalUrl(QString::fromLatin1(c.url)), c.safe) << c.url;
  }
}

}  // namespace
}  // namespace lumora

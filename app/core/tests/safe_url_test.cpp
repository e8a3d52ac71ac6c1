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

TEST(SafeUrl, SecretsTravelOnlyOverHttpsOrToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://generativelanguage.googleapis.com", true},
      {"HTTPS://example.test/v1", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:9", true},
      {"http://[::1]:9", true},
      {"http://example.test", false},
      {"http://10.0.0.1", false},
      {"https://user:pw@example.test", false},
      {"ftp://127.0.0.1", false},
      {"https://", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayCarrySecret(QString::fromLatin1(c.url)), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace lumora

/*
 * Checks the rules for backend addresses, publishable keys and service addresses against tables of
 * inputs, and then the built-in defaults. parseBackendConfig refuses a bad address or key by
 * throwing AuthError, while normalizeServiceUrl returns the fallback instead. SCOPED_TRACE adds
 * the row's input to a failure message, since the rows of a table share the same assertions.
 */
#include "app/core/backend_config.h"

#include <gtest/gtest.h>

#include "app/core/auth_error.h"

namespace lumora {
namespace {

// A valid key and grader address, held fixed so that in the address table only the address can
// cause a refusal. The key has 16 characters after its prefix, the shortest length the key table
// accepts.
const QString kKey = QStringLiteral("sb_publishable_abcdefghijklmnop");
const QString kGrader = QStringLiteral("https://grader.example.com");

struct UrlCase {
  const char* url;
  const char* origin;  // nullptr: refused
};

TEST(BackendConfig, BackendUrlRules) {
  // Accepted rows lose outer spaces and one trailing slash but keep their port. A path, a second
  // slash, a user part, or a "?" or "#" with nothing after it is enough for a refusal.
  const UrlCase cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"  https://api.example.com:8443  ", "https://api.example.com:8443"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://api.example.com/v1", nullptr},
      {"https://api.example.com//", nullptr},
      {"http://api.example.com", nullptr},
      {"https://localhost", nullptr},
      {"https://user@api.example.com", nullptr},
      {"https://user:pw@api.example.com", nullptr},
      {"https://api.example.com?", nullptr},
      {"https://api.example.com?a=1", nullptr},
      {"https://api.example.com#", nullptr},
      {"https://api.example.com#x", nullptr},
      {"", nullptr},
      {"not a url at all", nullptr},
      {"https://exa mple.com", nullptr},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.origin) {
      const BackendConfig config = parseBackendConfig(QString::fromUtf8(c.url), kKey, kGrader);
      EXPECT_EQ(config.backendOrigin, QString::fromUtf8(c.origin));
    } else {
      try {
        parseBackendConfig(QString::fromUtf8(c.url), kKey, kGrader);
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "accepted";
      } catch (const AuthError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("configuration"));
        // Not retryable, since the same input would be refused again.
        EXPECT_FALSE(e.retryable());
      }
    }
  }
}

// Joins three parts with dots, of which only the middle one varies: the payload in URL-safe Base64
// without padding. This lets the key table change the payload alone.
QString legacyToken(const QByteArray& payload) {
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".c2lnbmF0dXJl");
}

// The prefixed rows mark the edges: 16 characters pass and 15 do not, a "+" or "." is refused, and
// the prefix must be lower-case. A three-part token passes only when its payload is a JSON object
// whose role is "anon". Another role, no role, an array, text that is not JSON, a fourth part, an
// empty part or characters outside Base64 are refused.
TEST(BackendConfig, PublishableKeyRules) {
  struct Case {
    QString key;
    bool valid;
  } const cases[] = {
      {QStringLiteral("sb_publishable_") + QString(16, QLatin1Char('a')), true},
      {QStringLiteral("sb_publishable_") + QString(15, QLatin1Char('a')), false},
      {QStringLiteral("sb_publishable_AZaz09_-AZaz09_-"), true},
      {QStringLiteral("sb_publishable_abcdefghijklmno+"), false},
      {QStringLiteral("sb_publishable_abcdefghijklmnop."), false},
      {QStringLiteral("SB_PUBLISHABLE_abcdefghijklmnop"), false},
      {QStringLiteral("sb_secret_abcdefghijklmnopqrst"), false},
      {legacyToken(R"({"role":"anon","iss":"x"})"), true},
      {legacyToken(R"({"role":"service_role"})"), false},
      {legacyToken(R"({"iss":"x"})"), false},
      {legacyToken(R"(["anon"])"), false},
      {legacyToken("not json"), false},
      {legacyToken("\xff\xfe{}"), false},
      {legacyToken(R"({"role":"anon"})") + QStringLiteral(".extra"), false},
      {QStringLiteral("a..b"), false},
      {QStringLiteral(".e30.b"), false},
      {QStringLiteral("a.@@@.b"), false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    EXPECT_EQ(isValidPublishableKey(c.key), c.valid);
  }
}

TEST(BackendConfig, KeyIsTrimmedAndStored) {
  // The spaces and the line break around the key must be gone from the stored value.
  const BackendConfig config =
      parseBackendConfig(QStringLiteral("https://api.example.com"),
                         QStringLiteral("  ") + kKey + QStringLiteral("\n"), kGrader);
  EXPECT_EQ(config.publishableKey, kKey);
  // Only five characters follow the prefix, so parsing throws instead of storing the key.
  EXPECT_THROW(parseBackendConfig(QStringLiteral("https://api.example.com"),
                                  QStringLiteral("sb_publishable_short"), kGrader),
               AuthError);
}

TEST(BackendConfig, NormalizeServiceUrl) {
  // Has a path on purpose: a refused value must give the fallback back unchanged, not cut down to
  // its origin as accepted values are.
  const QString fallback = QStringLiteral("https://fallback.example.com/path");
  struct Case {
    const char* value;
    const char* result;  // nullptr: the fallback
  } const cases[] = {
      {"https://127.0.0.1:8444/api/essays?x=1#f", "https://127.0.0.1:8444"},
      {"https://localhost:9000/", "https://localhost:9000"},
      {"https://[::1]:9000/x", "https://[::1]:9000"},
      {" https://grader.example.com/a/b ", "https://grader.example.com"},
      {"http://127.0.0.1:8444/api", nullptr},
      {"https://intranet", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"https://exa mple.com", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(normalizeServiceUrl(QString::fromUtf8(c.value), fallback),
              c.result ? QString::fromUtf8(c.result) : fallback);
  }
}

TEST(BackendConfig, BuiltInDefaultsAreValid) {
  // An exception from loading would fail the test too, so this also shows that the defaults get
  // through the loader.
  const BackendConfig config = loadBackendConfig();
  EXPECT_TRUE(config.backendOrigin.startsWith(QStringLiteral("https://")));
  EXPECT_FALSE(config.essayGraderBaseUrl.isEmpty());
}

}  // namespace
}  // namespace lumora

#include "app/core/redact_secrets.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(RedactSecrets, Table) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"", ""},
      {"nothing secret here: 42 apples, Bearer", "nothing secret here: 42 apples, Bearer"},
      {"token eyJhbGc.eyJzdWIi.sig-_1 end", "token [REDACTED_JWT] end"},
      {"Authorization: bearer abc.DEF_123~+/==", "Authorization: bearer [REDACTED]"},
      {"a Basic dXNlcjpwdw== b Bearer xyz", "a Basic [REDACTED] b Bearer [REDACTED]"},
      {"Authorization: Bearer eyJa.eyJb.cc", "Authorization: Bearer [REDACTED_JWT]"},
      {"db POSTGRESQL://u:p@h:5432/db?ssl=1 next", "db postgres://[REDACTED] next"},
      {"url='postgres://u:p@h/db'", "url='postgres://[REDACTED]'"},
      {"key AKIAABCDEFGHIJKLMNOP here", "key [REDACTED_AWS_KEY] here"},
      {"key ASIAABCDEFGHIJKLMNOP", "key [REDACTED_AWS_KEY]"},
      {"key AKIAABCDEFGHIJKLMNO here", "key AKIAABCDEFGHIJKLMNO here"},
      {"key AKIAABCDEFGHIJKLMNOPQ here", "key AKIAABCDEFGHIJKLMNOPQ here"},
      {"xAKIAABCDEFGHIJKLMNOP", "xAKIAABCDEFGHIJKLMNOP"},
      {"k=AIzaSyA1234567890abcdefghij", "k=[REDACTED_GOOGLE_API_KEY]"},
      {"k AQ.Ab8RN6Labcdefghijklmnopq", "k [REDACTED_GOOGLE_API_KEY]"},
      {"AIzashort", "AIzashort"},
      {"X-GOOG-API-KEY=abc123;rest", "X-GOOG-API-KEY: [REDACTED];rest"},
      {"x-goog-api-key :  abc, more", "x-goog-api-key: [REDACTED], more"},
      {R"({"password": "hunter2", "apiKey":"k1", "n": 1})",
       R"({"password":"[REDACTED]", "apiKey":"[REDACTED]", "n": 1})"},
      {R"({"Token":"abc","password": 12})", R"({"Token":"[REDACTED]","password": 12})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redactSecrets(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
  }
}

}  // namespace
}  // namespace lumora

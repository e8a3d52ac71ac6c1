/*
 * Checks how an OAuth callback link is turned into its authorization code, and which message a
 * refused link gives. Accepted links are compared by the code returned; refused ones go through
 * guardMessage, which turns the exception into text that a table can list. The last test covers
 * the hash of a code.
 */
#include "app/auth/oauth_callback.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

const QString kOk = QStringLiteral("tavisko-lumora://auth/callback?code=abc&state=s1");

// Returns a marker when nothing is thrown, so a link accepted by mistake fails with a readable
// mismatch. Exceptions of another type aren't caught and fail the test.
QString guardMessage(const QString& link) {
  try {
    parseOAuthCallback(link);
  } catch (const OAuthGuardException& e) {
    EXPECT_EQ(e.toString(), "OAuthGuardException: " + e.message());
    return e.message();
  }
  return QStringLiteral("<accepted>");
}

TEST(ParseOAuthCallbackTest, AcceptedLinks) {
  EXPECT_EQ(parseOAuthCallback(kOk), "abc");
  EXPECT_EQ(parseOAuthCallback("tavisko-lumora://auth/callback/?code=abc"), "abc");
  EXPECT_EQ(parseOAuthCallback("tavisko-lumora://auth/callback?code=abc#"), "abc");
  // Scheme and host match in any letter case. A plus means a space and %2B a real plus, so pluses
  // must be replaced before percent-decoding; the other order would give "a b c".
  EXPECT_EQ(parseOAuthCallback("TAVISKO-LUMORA://AUTH/callback?code=a%2Bb+c"), "a+b c");
  // Both values are at their longest, 512 and 256; one more character in either is refused in the
  // next test.
  EXPECT_EQ(parseOAuthCallback("tavisko-lumora://auth/callback?code=" + QString(512, 'x') +
                               "&state=" + QString(256, 's')),
            QString(512, 'x'));
}

TEST(ParseOAuthCallbackTest, RejectedLinks) {
  const QString base = QStringLiteral("tavisko-lumora://auth/callback");
  struct Case {
    QString link;
    QString message;
  };
  // Some links break two rules, and the message shows which check comes first: the name with a raw
  // tab is also unknown, yet the control character is reported. An encoded line break gets the
  // parameter message instead. For provider errors the description wins, and the error value is
  // used when there is none.
  const Case cases[] = {
      {"https://auth/callback?code=abc",
       "Invalid URI scheme \"https\", expected \"tavisko-lumora\""},
      {"no scheme here", "Invalid URI scheme \"\", expected \"tavisko-lumora\""},
      {base + "//?code=abc", "Invalid URI route in OAuth callback"},
      {"tavisko-lumora://other/callback?code=abc", "Invalid URI route in OAuth callback"},
      {"tavisko-lumora://auth/other?code=abc", "Invalid URI route in OAuth callback"},
      {"tavisko-lumora://user@auth/callback?code=abc", "Invalid URI route in OAuth callback"},
      {"tavisko-lumora://auth:8080/callback?code=abc", "Invalid URI route in OAuth callback"},
      {"tavisko-lumora:/callback?code=abc", "Invalid URI route in OAuth callback"},
      {base + "?code=a&code=b", "Invalid duplicate or control parameter"},
      {base + "?code=a%0Ab", "Invalid duplicate or control parameter"},
      {base + "?code=a%7Fb", "Invalid duplicate or control parameter"},
      {base + "?code=a%zz", "Invalid duplicate or control parameter"},
      {base + "?code=abc#frag", "OAuth callback URI must not contain a fragment"},
      {base + "?code=abc&x\tq=1", "OAuth callback URI contains illegal control characters"},
      {base + "?code=abc&extra=1", "Unexpected query parameter \"extra\" in OAuth callback"},
      {base + "?code=abc&error=denied",
       "OAuth callback contains both \"code\" and \"error\" parameters simultaneously"},
      {base + "?error=access_denied&error_description=User+said+no",
       "OAuth provider returned error: User said no"},
      {base + "?error=access_denied", "OAuth provider returned error: access_denied"},
      {base + "?state=s", "OAuth callback is missing authorization \"code\""},
      {base + "?code=", "OAuth callback is missing authorization \"code\""},
      {base, "OAuth callback is missing authorization \"code\""},
      {base + "?code=" + QString(513, 'x'), "Authorization code exceeds maximum allowed length"},
      {base + "?code=abc&state=" + QString(257, 's'), "OAuth state exceeds maximum allowed length"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because the length cases build links of several hundred.
    SCOPED_TRACE(c.link.left(80).toStdString());
    EXPECT_EQ(guardMessage(c.link), c.message);
  }
}

TEST(ParseOAuthCallbackTest, CodeHash) {
  // The expected value is the well-known SHA-256 digest of "abc", written as 64 lowercase hex
  // digits.
  EXPECT_EQ(callbackCodeHash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace lumora

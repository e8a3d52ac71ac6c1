/*
 * Checks address recognition at two levels: the normalizer, which judges one candidate already cut
 * out, and the scanner, which finds addresses in running text. Both results are flattened to
 * strings by small helpers, so a case is a pair of input and expected text.
 */
#include <gtest/gtest.h>

#include "app/content/autolink_normalizer.h"
#include "app/content/bare_address_scanner.h"
#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;
using test::u8;

// "href|label|trailing", or "none".
std::string describe(const std::optional<AutolinkMatch>& m) {
  if (!m)
    return "none";
  // Both separators are written even when nothing trails, so an expected string ending in "|"
  // asserts that no text was split off.
  return u8(m->href) + "|" + u8(m->label) + "|" + u8(m->trailing);
}

// The rows pair near misses: a closing parenthesis stays when it has a partner in the address and
// trails when it has none, and a final "&amp;" is split off while a plain ";" stays. Upper case is
// kept in the result.
TEST(AutolinkNormalizer, BareCandidates) {
  struct Case {
    const char* candidate;
    const char* expected;
  } cases[] = {
      {"www.example.com.", "http://www.example.com|www.example.com|."},
      {"https://en.wikipedia.org/wiki/Foo_(bar)",
       "https://en.wikipedia.org/wiki/Foo_(bar)|https://en.wikipedia.org/wiki/Foo_(bar)|"},
      {"https://a.org/x)", "https://a.org/x|https://a.org/x|)"},
      {"https://a.org/x?!", "https://a.org/x|https://a.org/x|?!"},
      {"https://a.org/?a=1&amp;", "https://a.org/?a=1|https://a.org/?a=1|&amp;"},
      {"https://a.org/x;", "https://a.org/x;|https://a.org/x;|"},
      {"HTTP://A.ORG", "HTTP://A.ORG|HTTP://A.ORG|"},
      {"http://localhost/x", "none"},
      {"www.a_b.com", "none"},
      {"www.b.c_d", "none"},
      {"http://ex\xC3\xA4mple.com", "none"},
      {"mailto:someone", "mailto:someone|mailto:someone|"},
      {"xmpp:me@jabber.org.", "xmpp:me@jabber.org|xmpp:me@jabber.org|."},
      {"mailto:me@localhost", "none"},
      {"ftp://files.org", "none"},
      {"me@example.com,", "mailto:me@example.com|me@example.com|,"},
      {"me@nodot", "none"},
      {"https://", "none"},
      {"...", "none"},
  };
  // The candidate is printed on failure, since the rows share one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(describe(normalizeAutolink(u16(c.candidate))), c.expected) << c.candidate;
}

TEST(AutolinkNormalizer, AngleCandidates) {
  // 32 and 33 letters stand on either side of the longest scheme accepted.
  const std::string scheme32(32, 'a');
  const std::string scheme33(33, 'a');
  EXPECT_EQ(describe(normalizeAngleAutolink(u"<me@a.org>")), "mailto:me@a.org|me@a.org|");
  EXPECT_EQ(describe(normalizeAngleAutolink(u"<https://a.org>")), "https://a.org|https://a.org|");
  EXPECT_EQ(describe(normalizeAngleAutolink(u16("<" + scheme32 + ":x>"))),
            scheme32 + ":x|" + scheme32 + ":x|");
  // One letter more and the content is no longer read as having a scheme: it comes back with
  // "mailto:" in front, though it holds no "@".
  EXPECT_EQ(describe(normalizeAngleAutolink(u16("<" + scheme33 + ":x>"))),
            "mailto:" + scheme33 + ":x|" + scheme33 + ":x|");
  EXPECT_EQ(describe(normalizeAngleAutolink(u"<>")), "none");
  EXPECT_EQ(describe(normalizeAngleAutolink(u"<a.org")), "none");
}

// Plain segments as text, links as [label](href).
std::string scan(std::string_view text) {
  std::string out;
  for (const TextSegment& s : scanTextForAutolinks(u16(text))) {
    // A segment without href is copied as it stands, so text lost or repeated between links would
    // show in the comparison.
    if (!s.href) {
      out += u8(s.text);
      continue;
    }
    out.push_back('[');
    out += u8(s.text);
    out += "](";
    out += u8(*s.href);
    out.push_back(')');
  }
  return out;
}

TEST(BareAddressScanner, FindsAddressesInText) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Visit www.example.com.", "Visit [www.example.com](http://www.example.com)."},
      {"snake_http://a.org/x", "snake_[http://a.org/x](http://a.org/x)"},
      {"xhttp://a.org", "xhttp://a.org"},
      {"(see https://a.org/x)", "(see [https://a.org/x](https://a.org/x))"},
      {"<http://a.org/ x>", "<[http://a.org/](http://a.org/) x>"},
      {"<mailto:me@a.org>", "[mailto:me@a.org](mailto:me@a.org)"},
      {"<me@a-b.example.org>", "[me@a-b.example.org](mailto:me@a-b.example.org)"},
      {"<me@-a.org>", "<me@-a.org>"},
      {"mail me@example.com, thanks", "mail [me@example.com](mailto:me@example.com), thanks"},
      {"a@b.c_d", "[a@b.c](mailto:a@b.c)_d"},
      {"ftp://a.org and www.b.org", "ftp://a.org and [www.b.org](http://www.b.org)"},
      {"no addresses: here", "no addresses: here"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan(c.text), c.expected) << c.text;
}

TEST(BareAddressScanner, AngleSchemeLength) {
  const std::string scheme32(32, 'a');
  const std::string scheme33(33, 'a');
  std::u16string t32 = u16("<" + scheme32 + ":x>");
  std::u16string t33 = u16("<" + scheme33 + ":x>");
  // The result is the index just after ">", here the whole length; -1 means that no angle address
  // starts there.
  EXPECT_EQ(angleAutolinkEnd(t32, 0), static_cast<std::ptrdiff_t>(t32.size()));
  EXPECT_EQ(angleAutolinkEnd(t33, 0), -1);
  EXPECT_EQ(angleAutolinkEnd(u"<a:b c>", 0), -1);
  // Unlike the normalizer called directly, the scanner leaves the longer scheme as plain text.
  EXPECT_EQ(scan("<" + scheme33 + ":x>"), "<" + scheme33 + ":x>");
}

TEST(BareAddressScanner, Triggers) {
  EXPECT_TRUE(hasAutolinkTrigger(u"see WWW.x"));
  EXPECT_TRUE(hasAutolinkTrigger(u"a:b"));
  EXPECT_TRUE(hasAutolinkTrigger(u"a@b"));
  EXPECT_FALSE(hasAutolinkTrigger(u"plain ww.text"));
  EXPECT_TRUE(scanTextForAutolinks(u"").empty());
}

}  // namespace
}  // namespace velmark

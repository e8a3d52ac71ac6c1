/*
 * Splits text into plain segments and links in one pass from left to right. At each place where an
 * address may start, an end finder proposes where it stops, or gives -1, and the normalizer then
 * accepts or refuses that stretch. Punctuation the normalizer cuts off flows back into the next
 * plain segment. Positions are UTF-16 units, and an end is one past the last character.
 */
#include "app/content/bare_address_scanner.h"

#include "app/content/autolink_normalizer.h"
#include "app/content/markdown_text.h"

namespace velmark {

namespace {

bool isAddressWhitespace(char16_t c) {
  switch (c) {
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
  }
}

bool isWordCharacter(char16_t c) {
  return isAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.' || c == u'_';
}

char16_t lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool startsWithNoCase(std::u16string_view text, std::size_t pos, std::u16string_view prefix) {
  // Needs pos within the text or at its end, or the unsigned subtraction wraps. The prefix must be
  // lower case, since only the text is folded.
  if (text.size() - pos < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[pos + i]) != prefix[i])
      return false;
  }
  return true;
}

// addressTailEnd after `from`, when it leaves at least one character.
std::ptrdiff_t tailAfter(std::u16string_view text, std::size_t from) {
  std::size_t end = addressTailEnd(text, from);
  return end > from ? static_cast<std::ptrdiff_t>(end) : -1;
}

}  // namespace

// A cheap test ahead of a full scan: each address form the scanner knows contains one of these
// marks, so false means no links. True promises nothing, as "note: this" shows.
bool hasAutolinkTrigger(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u':' || c == u'<' || c == u'@')
      return true;
    if (lower(c) == u'w' && startsWithNoCase(text, i, u"www."))
      return true;
  }
  return false;
}

std::size_t addressTailEnd(std::u16string_view text, std::size_t pos) {
  // Sentence punctuation stays inside the tail; normalizeAutolink trims it later.
  while (pos < text.size() && !isAddressWhitespace(text[pos]) && text[pos] != u'<')
    ++pos;
  return pos;
}

std::ptrdiff_t angleAutolinkEnd(std::u16string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i >= text.size() || !isAsciiLetter(text[i]))
    return -1;
  ++i;
  while (i < text.size() &&
         (isAsciiAlnum(text[i]) || text[i] == u'+' || text[i] == u'-' || text[i] == u'.')) {
    ++i;
  }
  const std::size_t scheme = i - pos - 1;
  if (scheme < 2 || scheme > 32 || i >= text.size() || text[i] != u':')
    return -1;
  for (++i; i < text.size(); ++i) {
    if (text[i] == u'>')
      return static_cast<std::ptrdiff_t>(i + 1);
    // Spaces, control characters and a second "<" rule out an angle link, so the "<" stays plain
    // text.
    if (text[i] <= 0x20 || text[i] == u'<')
      return -1;
  }
  return -1;
}

std::ptrdiff_t angleEmailEnd(std::u16string_view text, std::size_t pos) {
  static constexpr std::u16string_view kLocal = u"!#$%&'*+-./=?^_`{|}~";
  std::size_t i = pos + 1;
  const std::size_t localStart = i;
  while (i < text.size() &&
         (isAsciiAlnum(text[i]) || kLocal.find(text[i]) != std::u16string_view::npos)) {
    ++i;
  }
  if (i == localStart || i >= text.size() || text[i] != u'@')
    return -1;
  const std::size_t domainStart = ++i;
  while (i < text.size() && (isAsciiAlnum(text[i]) || text[i] == u'-' || text[i] == u'.'))
    ++i;
  if (i >= text.size() || text[i] != u'>' || i == domainStart)
    return -1;
  std::size_t labelStart = domainStart;
  for (std::size_t k = domainStart; k <= i; ++k) {
    if (k == i || text[k] == u'.') {
      const std::size_t length = k - labelStart;
      // The length test comes first, so an empty label is refused before its end characters are
      // read.
      if (length < 1 || length > 63 || !isAsciiAlnum(text[labelStart]) ||
          !isAsciiAlnum(text[k - 1])) {
        return -1;
      }
      labelStart = k + 1;
    }
  }
  return static_cast<std::ptrdiff_t>(i + 1);
}

std::ptrdiff_t bareEmailEnd(std::u16string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size() && isWordCharacter(text[i]))
    ++i;
  if (i == pos || i >= text.size() || text[i] != u'@')
    return -1;
  const std::size_t domain = i + 1;
  if (domain >= text.size() || !isAsciiAlnum(text[domain]))
    return -1;
  std::size_t runEnd = domain + 1;
  while (runEnd < text.size() && isWordCharacter(text[runEnd]) && text[runEnd] != u'+')
    ++runEnd;
  for (std::size_t k = runEnd - 1; k-- > domain + 1;) {
    if (text[k] == u'.' && (isAsciiAlnum(text[k + 1]) || text[k + 1] == u'-')) {
      std::size_t end = k + 1;
      while (end < text.size() && (isAsciiAlnum(text[end]) || text[end] == u'-'))
        ++end;
      return static_cast<std::ptrdiff_t>(end);
    }
  }
  return -1;
}

std::ptrdiff_t bareAddressEnd(std::u16string_view text, std::size_t pos) {
  if (pos < text.size() && isAsciiLetter(text[pos])) {
    std::size_t i = pos + 1;
    while (i < text.size() &&
           (isAsciiAlnum(text[i]) || text[i] == u'+' || text[i] == u'-' || text[i] == u'.')) {
      ++i;
    }
    if (text.substr(i, 3) == u"://")
      return tailAfter(text, i + 3);
  }
  if (startsWithNoCase(text, pos, u"mailto:"))
    return tailAfter(text, pos + 7);
  if (startsWithNoCase(text, pos, u"xmpp:"))
    return tailAfter(text, pos + 5);
  if (startsWithNoCase(text, pos, u"www."))
    return tailAfter(text, pos + 4);
  return bareEmailEnd(text, pos);
}

std::vector<TextSegment> scanTextForAutolinks(std::u16string_view text) {
  std::vector<TextSegment> out;
  if (text.empty())
    return out;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  // Start of the text not yet written to a segment; it trails pos until a link is accepted.
  std::size_t plain = 0;
  bool found = false;
  auto skipWord = [&] {
    std::size_t j = pos;
    while (j < n && isWordCharacter(text[j])) {
      // Stopping after an underscore lets an address begin there: "_www.a.org" is retried from the
      // "w".
      if (text[j] == u'_') {
        pos = j + 1;
        return;
      }
      ++j;
    }
    pos = j > pos ? j : pos + 1;
  };
  while (pos < n) {
    const char16_t c = text[pos];
    std::ptrdiff_t e = -1;
    bool angle = false;
    if (c == u'<') {
      e = angleAutolinkEnd(text, pos);
      if (e < 0)
        e = angleEmailEnd(text, pos);
      if (e < 0) {
        ++pos;
        continue;
      }
      angle = true;
    } else if (!isWordCharacter(c)) {
      ++pos;
      continue;
    } else if (pos > 0 &&
               (isAsciiAlnum(text[pos - 1]) || text[pos - 1] == u'+' || text[pos - 1] == u'-' ||
                text[pos - 1] == u'.' || text[pos - 1] == u'/' || text[pos - 1] == u'@')) {
      // After one of these characters the position lies inside a longer word or address, so no
      // link may start here.
      skipWord();
      continue;
    } else {
      e = bareAddressEnd(text, pos);
      if (e < 0) {
        skipWord();
        continue;
      }
    }
    const std::size_t end = static_cast<std::size_t>(e);
    const std::u16string_view candidate = text.substr(pos, end - pos);
    auto match = angle ? normalizeAngleAutolink(candidate) : normalizeAutolink(candidate);
    if (!match) {
      // The refused stretch is skipped whole, but plain stays put, so its text ends up in the next
      // plain segment.
      pos = end;
      continue;
    }
    found = true;
    if (plain < pos)
      out.push_back(TextSegment{std::u16string(text.substr(plain, pos - plain)), std::nullopt});
    out.push_back(TextSegment{std::move(match->label), std::move(match->href)});
    pos = end;
    plain = end - match->trailing.size();
  }
  if (!found)
    return {TextSegment{std::u16string(text), std::nullopt}};
  if (plain < n)
    out.push_back(TextSegment{std::u16string(text.substr(plain)), std::nullopt});
  return out;
}

}  // namespace velmark

/*
 * Decides whether a candidate address becomes a link and builds its target, its label and the text
 * cut off its end. Candidates in angle brackets lose the brackets and gain "mailto:" if they have
 * no scheme. Bare candidates are first trimmed of sentence punctuation, then sorted by scheme or
 * by "@", and then checked for a plausible domain. Results own their strings, so they outlive the
 * candidate view.
 */
#include "app/content/autolink_normalizer.h"

#include <algorithm>
#include <vector>

#include "app/content/markdown_text.h"

namespace velmark {

namespace {

bool isSchemeCharacter(char16_t c) {
  return isAsciiAlnum(c) || c == u'+' || c == u'.' || c == u'-';
}

// Length of a scheme with its ":" at the start of `text` (letters, then scheme characters);
// 0 when there is none. `maxRest` bounds the characters after the first letter.
std::size_t schemeWithColon(std::u16string_view text, std::size_t minRest, std::size_t maxRest) {
  if (text.empty() || !isAsciiLetter(text[0]))
    return 0;
  std::size_t i = 1;
  while (i < text.size() && isSchemeCharacter(text[i])) {
    // Here i - 1 counts the characters accepted after the first letter. With a maxRest of 31, a
    // scheme of 32 characters passes and a 33rd gives 0.
    if (i - 1 >= maxRest)
      return 0;
    ++i;
  }
  if (i - 1 < minRest || i >= text.size() || text[i] != u':')
    return 0;
  return i + 1;
}

}  // namespace

bool isValidAutolinkDomain(std::u16string_view text) {
  // Without a delimiter the position is npos and substr takes the whole text; "a.org/x" leaves
  // "a.org".
  const std::size_t hostEnd = text.find_first_of(u"/?#");
  const std::u16string_view host = text.substr(0, hostEnd);
  std::vector<std::u16string_view> labels;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find(u'.', start);
    labels.push_back(host.substr(
        start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start));
    if (dot == std::u16string_view::npos)
      break;
    start = dot + 1;
  }
  if (labels.size() < 2)
    return false;
  for (std::u16string_view label : labels) {
    // Leading, doubled and trailing dots all show up as empty labels, so "a..org" fails here.
    if (label.empty())
      return false;
    for (char16_t c : label) {
      if (!isAsciiAlnum(c) && c != u'_' && c != u'-')
        return false;
    }
  }
  // The subtraction cannot wrap, since fewer than two labels returned above. "a_b.c.org" passes,
  // "a.b_c.org" does not.
  for (std::size_t i = labels.size() - 2; i < labels.size(); ++i) {
    if (contains(labels[i], u'_'))
      return false;
  }
  return true;
}

// Checks the closing bracket but takes the first character on trust; the scanner calls this with a
// candidate that starts at "<".
std::optional<AutolinkMatch> normalizeAngleAutolink(std::u16string_view candidate) {
  if (candidate.size() < 3 || candidate.back() != u'>')
    return std::nullopt;
  const std::u16string_view inner = candidate.substr(1, candidate.size() - 2);
  if (inner.empty())
    return std::nullopt;
  std::u16string href;
  if (schemeWithColon(inner, 1, 31) == 0)
    href = u"mailto:";
  href.append(inner);
  return AutolinkMatch{std::move(href), std::u16string(inner), u""};
}

std::optional<AutolinkMatch> normalizeAutolink(std::u16string_view candidate) {
  std::u16string_view text = candidate;
  std::size_t cut = text.size();  // trailing = candidate[cut..]
  // Each pass removes one ending and looks again, so mixed endings such as ".)," come off in turn.
  while (!text.empty()) {
    const char16_t c = text.back();
    if (std::u16string_view(u"?!.,:*_~").find(c) != std::u16string_view::npos) {
      text.remove_suffix(1);
    } else if (c == u')') {
      auto open = std::count(text.begin(), text.end(), u'(');
      auto close = std::count(text.begin(), text.end(), u')');
      if (open >= close)
        break;
      text.remove_suffix(1);
    } else if (c == u';') {
      // "&[A-Za-z0-9]+;$"
      std::size_t k = text.size() - 1;
      while (k > 0 && isAsciiAlnum(text[k - 1]))
        --k;
      if (k == text.size() - 1 || k == 0 || text[k - 1] != u'&')
        break;
      text = text.substr(0, k - 1);
    } else {
      break;
    }
    cut = text.size();
  }
  if (text.empty())
    return std::nullopt;
  // Label and trailing together spell the candidate exactly; the scanner uses the trailing length
  // to find where plain text resumes.
  AutolinkMatch match{std::u16string(), std::u16string(text),
                      std::u16string(candidate.substr(cut))};

  // "^([A-Za-z][A-Za-z0-9+.\-]*):"
  std::size_t schemeEnd = 0;
  if (isAsciiLetter(text[0])) {
    std::size_t i = 1;
    while (i < text.size() && isSchemeCharacter(text[i]))
      ++i;
    if (i < text.size() && text[i] == u':')
      schemeEnd = i;
  }
  if (schemeEnd == 0) {
    const std::size_t at = text.find(u'@');
    if (at == std::u16string_view::npos) {
      if (!isValidAutolinkDomain(text))
        return std::nullopt;
      match.href = u"http://" + std::u16string(text);
    } else {
      if (!isValidAutolinkDomain(text.substr(at + 1)))
        return std::nullopt;
      match.href = u"mailto:" + std::u16string(text);
    }
    return match;
  }
  std::u16string scheme(text.substr(0, schemeEnd));
  // Lower-cased for the comparison alone; the href keeps the case as written.
  asciiLower(scheme);
  if (scheme != u"http" && scheme != u"https" && scheme != u"mailto" && scheme != u"xmpp")
    return std::nullopt;
  std::u16string rest(text.substr(schemeEnd + 1));
  std::size_t slashes = rest.find(u"//");
  if (slashes != std::u16string::npos)
    rest.erase(slashes, 2);
  if (rest.empty())
    return std::nullopt;
  const std::size_t at = rest.rfind(u'@');
  if (at == std::u16string::npos) {
    if ((scheme == u"http" || scheme == u"https") && !isValidAutolinkDomain(rest))
      return std::nullopt;
  } else if (!isValidAutolinkDomain(std::u16string_view(rest).substr(at + 1))) {
    return std::nullopt;
  }
  match.href.assign(text);
  return match;
}

}  // namespace velmark

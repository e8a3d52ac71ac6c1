/*
 * Reads one tag with a single forward index and hands back its lower-case name, flags, raw
 * attributes and end offset. Input that breaks the tag grammar gives nullopt, so a caller can go
 * on after the "<". Entities are decoded in a second step, once the tag has been accepted.
 */
#include "app/content/scanned_html_tag.h"

#include <algorithm>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_text.h"

namespace velmark {

namespace {

constexpr std::size_t kScanLimit = 2000;

bool isTagSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u' ';
}

char16_t lowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

}  // namespace

std::optional<ScannedHtmlTag> scanHtmlTag(std::u16string_view text, std::size_t position) {
  if (position >= text.size())
    return std::nullopt;
  // An absolute index, not a length: from position 0 the last unit read is 1999, and a tag still
  // open there is rejected as if the text had ended.
  const std::size_t limit = std::min(text.size(), position + kScanLimit);
  if (limit - position < 2 || text[position] != u'<')
    return std::nullopt;
  ScannedHtmlTag tag;
  std::size_t i = position + 1;
  if (text[i] == u'/') {
    tag.isEndTag = true;
    ++i;
  }
  if (i >= limit || !isAsciiLetter(text[i]))
    return std::nullopt;
  while (i < limit && (isAsciiAlnum(text[i]) || text[i] == u'-')) {
    tag.name.push_back(lowerAscii(text[i]));
    ++i;
  }
  if (tag.isEndTag) {
    while (i < limit && isTagSpace(text[i]))
      ++i;
    if (i >= limit || text[i] != u'>')
      return std::nullopt;
    tag.end = i + 1;
    return tag;
  }
  while (true) {
    // Kept to tell whether white space was crossed: in <a x="1"y> the index stands on y right
    // after the quote, equals `before`, and the tag is rejected.
    std::size_t before = i;
    while (i < limit && isTagSpace(text[i]))
      ++i;
    if (i >= limit)
      return std::nullopt;
    char16_t c = text[i];
    if (c == u'>') {
      tag.end = i + 1;
      return tag;
    }
    if (c == u'/') {
      // A slash counts only directly before ">", so <br / > is no tag.
      if (i + 1 >= limit || text[i + 1] != u'>')
        return std::nullopt;
      tag.selfClosing = true;
      tag.end = i + 2;
      return tag;
    }
    if (i == before)
      return std::nullopt;  // attributes need white space before them
    if (!(isAsciiLetter(c) || c == u'_' || c == u':'))
      return std::nullopt;
    std::u16string name;
    while (i < limit && (isAsciiAlnum(text[i]) || text[i] == u'_' || text[i] == u':' ||
                         text[i] == u'.' || text[i] == u'-')) {
      name.push_back(lowerAscii(text[i]));
      ++i;
    }
    std::u16string value;
    std::size_t afterName = i;
    while (i < limit && isTagSpace(text[i]))
      ++i;
    if (i < limit && text[i] == u'=') {
      ++i;
      while (i < limit && isTagSpace(text[i]))
        ++i;
      if (i >= limit)
        return std::nullopt;
      char16_t q = text[i];
      if (q == u'"' || q == u'\'') {
        // Cutting only the end of the text keeps `close` an index into `text` while the search
        // stops at the limit. A quoted value may hold ">" and line feeds.
        std::size_t close = text.substr(0, limit).find(q, i + 1);
        if (close == std::u16string_view::npos)
          return std::nullopt;
        value.assign(text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        std::size_t start = i;
        while (i < limit) {
          char16_t v = text[i];
          if (v <= 0x20 || v == u'"' || v == u'\'' || v == u'<' || v == u'=' || v == u'>' ||
              v == u'`') {
            break;
          }
          ++i;
        }
        // An unquoted value needs at least one unit: <a x=> is rejected.
        if (i == start)
          return std::nullopt;
        value.assign(text.substr(start, i - start));
      }
    } else {
      // No value: the white space after the name separates the next attribute.
      i = afterName;
    }
    // Stored undecoded, so a quote written as an entity could not end the value above.
    tag.attributes.add(std::move(name), std::move(value));
  }
}

MdHtmlAttributes decodedAttributes(const ScannedHtmlTag& tag) {
  MdHtmlAttributes out;
  out.reserve(tag.attributes.size());
  for (const auto& [name, value] : tag.attributes)
    out.addNew(name, decodeEntities(value));
  return out;
}

bool isVoidOrSelfClosing(const ScannedHtmlTag& tag) {
  return tag.selfClosing || HtmlTagTable::isVoidTag(tag.name);
}

}  // namespace velmark

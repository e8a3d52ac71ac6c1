/*
 * Prepares formula text for reading, carries positions back to the given text, and joins text
 * accents to their arguments. Normalisation runs in two steps, line endings and then NFC, and each
 * step leaves an offset map in the MathSource. Converting a span undoes the steps in reverse order
 * through those maps. Accent joining is separate from that state: it looks up a combining mark,
 * finds the first grapheme cluster and uses the same NFC routine to fuse the two.
 */
#include "math/front/math_source.h"

#include <algorithm>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace karvex {

MathSource normalizeMathSource(const std::u16string& text) {
  MathSource source;
  source.givenText = text;
  std::u16string lineFeeds;
  if (std::find(text.begin(), text.end(), u'\r') == text.end()) {
    lineFeeds = text;
  } else {
    lineFeeds.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r') {
        lineFeeds.push_back(text[i]);
        continue;
      }
      // A lone CR becomes LF one for one, so it shifts nothing and gets no map entry.
      lineFeeds.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        // Both offsets are taken just past the line ending. For "a\r\nb" the entry is (2, 3): b
        // sits at 2 in the LF text and at 3 in the given text.
        source.lineEndingMap.emplace_back(static_cast<int>(lineFeeds.size()),
                                          static_cast<int>(i + 1));
      }
    }
  }
  NormalizedText nfc = normalizeSourceText(lineFeeds);
  source.normalizedText = std::move(nfc.text);
  source.nfcMap = std::move(nfc.map);
  return source;
}

namespace {

int throughOffsetMap(const OffsetMap& map, int offset) {
  // Finds the last pair whose first offset is at or before the given one; the map must be sorted
  // by first offset. With pairs (2, 3) and (5, 7), offset 6 uses the second pair and gives 8,
  // while offset 1 lies before any shift and stays 1.
  const auto after =
      std::upper_bound(map.begin(), map.end(), offset,
                       [](int o, const std::pair<int, int>& p) { return o < p.first; });
  if (after == map.begin())
    return offset;
  const auto& pair = *std::prev(after);
  return offset + (pair.second - pair.first);
}

int toOriginalOffset(const MathSource& source, int offset) {
  // The NFC map goes first because its results are offsets in the LF text, which is what the
  // line-ending map takes.
  return throughOffsetMap(source.lineEndingMap, throughOffsetMap(source.nfcMap, offset));
}

}  // namespace

SourceSpan toOriginalSpan(const MathSource& source, SourceSpan span) {
  return {toOriginalOffset(source, span.start), toOriginalOffset(source, span.end)};
}

}  // namespace karvex

namespace karvex {

namespace {

struct TextAccent {
  std::u16string_view command;
  char16_t mark;
};

// Commands are stored with their backslash, and several may share a mark. No entry may use mark 0,
// since the lookup returns 0 for an unknown command.
constexpr TextAccent kTextAccents[] = {
    {u"\\'", 0x0301},
    {u"\\`", 0x0300},
    {u"\\^", 0x0302},
    {u"\\~", 0x0303},
    {u"\\=", 0x0304},
    {u"\\u", 0x0306},
    {u"\\.", 0x0307},
    {u"\\\"", 0x0308},
    {u"\\r", 0x030A},
    {u"\\H", 0x030B},
    {u"\\v", 0x030C},
    {u"\\c", 0x0327},
    {u"\\k", 0x0328},
    {u"\\d", 0x0323},
    {u"\\t", 0x0361},
    {u"\\newtie", 0x0361},
    {u"\\capitalacute", 0x0301},
    {u"\\capitalgrave", 0x0300},
    {u"\\capitalcircumflex", 0x0302},
    {u"\\capitaltilde", 0x0303},
    {u"\\capitalmacron", 0x0304},
    {u"\\capitalbreve", 0x0306},
    {u"\\capitaldotaccent", 0x0307},
    {u"\\capitaldieresis", 0x0308},
    {u"\\capitalring", 0x030A},
    {u"\\capitalhungarumlaut", 0x030B},
    {u"\\capitalcaron", 0x030C},
    {u"\\capitalcedilla", 0x0327},
    {u"\\capitalogonek", 0x0328},
    {u"\\capitaltie", 0x0361},
    {u"\\capitalnewtie", 0x0361},
    {u"\\b", 0x0331},
};

// The length of the first extended grapheme cluster of a non-empty text.
std::size_t firstClusterLength(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && breaks) {
    // A read-only alias of the text, not a copy, so both it and the text must outlive the
    // iterator's use below.
    const icu::UnicodeString alias(false, text.data(), static_cast<int32_t>(text.size()));
    breaks->setText(alias);
    // The first boundary after offset 0, in UTF-16 code units, is the cluster's length.
    const int32_t end = breaks->following(0);
    if (end > 0 && static_cast<std::size_t>(end) <= text.size()) {
      return static_cast<std::size_t>(end);
    }
  }
  // Without ICU's data, fall back to one code point.
  const bool pair = text.size() > 1 && text[0] >= 0xD800 && text[0] <= 0xDBFF &&
                    text[1] >= 0xDC00 && text[1] <= 0xDFFF;
  return pair ? 2 : 1;
}

}  // namespace

char16_t textAccentMark(std::u16string_view command) {
  for (const auto& accent : kTextAccents) {
    if (accent.command == command) {
      return accent.mark;
    }
  }
  return 0;
}

std::shared_ptr<const TextNode> composeTextAccent(const TexToken& token, const MathNode* argument,
                                                  std::u16string_view standaloneAccent) {
  const char16_t mark = token.isControlSequence() ? textAccentMark(token.text) : 0;
  if (mark == 0 || argument == nullptr) {
    return nullptr;
  }
  const TextNode* textNode = dynamic_cast<const TextNode*>(argument);
  // An empty row passes through with textNode still null, which leads to the standalone accent
  // below; a row of two or more items is refused.
  if (const auto* row = dynamic_cast<const RowNode*>(argument)) {
    if (row->items.size() == 1) {
      textNode = dynamic_cast<const TextNode*>(row->items.front().get());
      if (textNode == nullptr) {
        return nullptr;
      }
    } else if (!row->items.empty()) {
      return nullptr;
    }
  } else if (textNode == nullptr) {
    return nullptr;
  }

  auto result = std::make_shared<TextNode>();
  result->span = mergeSourceSpans(token.span, argument->span);
  if (textNode == nullptr || textNode->text.empty()) {
    result->text = std::u16string(standaloneAccent);
    return result;
  }
  const std::u16string& text = textNode->text;
  const std::size_t cluster = firstClusterLength(text);
  std::u16string accented = text.substr(0, cluster);
  accented += mark;
  // Only the accented cluster is normalised; the rest is appended as it stands. An acute on "eab"
  // takes "e", makes it "é" and gives "éab".
  result->text = normalizeSourceText(accented).text;
  result->text.append(text, cluster, std::u16string::npos);
  return result;
}

}  // namespace karvex

// The markdown inline parser: the text of one paragraph, heading, table cell, list item line
// or inline HTML element to a list of inline nodes. It never fails: whatever fits no rule
// stays literal text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_node.h"
#include "app/content/scanned_html_tag.h"

namespace velmark {

// Inline HTML elements of different names nest at most this deep; deeper markup stays text.
inline constexpr int kMaxInlineHtmlNesting = 64;

// Inline nodes of `text`. Text without any markup character stays one text node (no node
// for an empty text).
MdNodeList parseInlineText(std::u16string_view text, const MarkdownDefinitions& definitions,
                           const HtmlTagTable& tagTable);

// No character that inline markup could start with (intraword underscores aside).
bool isPlainInlineText(std::u16string_view text);

// Whitespace of the flanking rules and of the bare-address tracker.
bool isFlankingWhitespace(char32_t c);
// ASCII punctuation, or a Unicode punctuation or symbol character.
bool isPunctuationOrSymbol(char32_t c);

// Width and height written as the alt text of an image ("300x200", "x120").
struct ImageSize {
  std::optional<double> width;
  std::optional<double> height;
};
ImageSize parseImageSize(std::u16string_view alt);

// The plain text of inline nodes (image alt texts, link labels).
std::u16string plainTextOf(const MdNodeList& nodes);

// Whether a "_" or "&" at a position lies in a word that is a bare web address. Queried with
// non-decreasing positions.
class UrlContextTracker {
 public:
  explicit UrlContextTracker(std::u16string_view source) : source_(source) {}
  bool isInsideBareUrl(std::size_t pos);

 private:
  std::u16string_view source_;
  std::size_t scanned_ = 0;
  std::size_t wordStart_ = 0;
  bool sawScheme_ = false;
};

class MarkdownInlineParser {
 public:
  MarkdownInlineParser(std::u16string_view source, const MarkdownDefinitions& definitions,
                       const HtmlTagTable& tagTable, int htmlDepth = 0);
  ~MarkdownInlineParser();
  MarkdownInlineParser(const MarkdownInlineParser&) = delete;
  MarkdownInlineParser& operator=(const MarkdownInlineParser&) = delete;

  MdNodeList parseInlines();

 private:
  struct InlineItem {
    int previous = -1;
    int next = -1;
    bool isNode = false;
    bool linked = true;
    std::size_t begin = 0;  // characters cut off the front of `text`
    std::u16string text;
    MdNodePtr node;
  };
  struct DelimiterRun {
    int item = -1;
    char16_t character = u'*';
    int runLength = 0;
    int remaining = 0;
    bool canOpen = false;
    bool canClose = false;
    int previous = -1;
    int next = -1;
  };
  struct BracketOpener {
    int item = -1;
    bool isImage = false;
    std::size_t labelStart = 0;
    int delimiterBottom = -1;
    bool active = true;
    bool bracketAfter = false;
  };
  struct LinkTail {
    std::u16string destination;
    std::size_t end = 0;
  };
  struct EndTag {
    std::size_t start = 0;
    std::size_t end = 0;
  };

  std::size_t handleSpecialCharacter(std::size_t pos);
  std::size_t handleDelimiterRun(std::size_t pos, char16_t c);
  std::size_t handleCodeSpan(std::size_t pos);
  std::size_t handleTilde(std::size_t pos);
  std::size_t handleBackslash(std::size_t pos);
  std::size_t handleNewline(std::size_t pos);
  std::size_t handleAngleBracket(std::size_t pos);
  std::optional<std::size_t> handleHtmlStartTag(const ScannedHtmlTag& tag);
  std::size_t closeBracket(std::size_t pos);

  bool canOpenRun(std::size_t pos, std::size_t n, char16_t c);
  bool canCloseRun(std::size_t pos, std::size_t n, char16_t c);
  char32_t codePointBefore(std::size_t pos) const;
  char32_t codePointAt(std::size_t pos) const;

  void processEmphasis(int stackBottom);
  void removeDelimiter(int d);
  MdNodePtr makeLinkOrImage(const BracketOpener& opener, std::u16string destination);
  std::optional<LinkTail> parseLinkTail(std::size_t pos, std::u16string_view bracketText);
  std::optional<LinkTail> parseInlineDestination(std::size_t pos);
  std::optional<LinkTail> parseLenientDestination(std::size_t pos, std::u16string_view bracketText);
  MdNodePtr resolveCitationOrFootnote(const BracketOpener& opener, std::u16string_view bracketText);
  void discardAfter(const BracketOpener& opener);

  std::optional<std::size_t> findMathClose(bool display, std::size_t from);
  std::optional<EndTag> findMatchingEndTag(std::u16string_view name, std::size_t from,
                                           bool nesting);
  long lastEndTagPosition(std::u16string_view name);
  std::optional<std::size_t> codeSpanEnd(std::size_t pos, std::size_t& runLength);
  long matchingParenthesis(std::size_t open);

  MdNodeList parseNested(std::u16string_view inner);
  void spliceNodes(MdNodeList nodes);

  // Working list.
  int newItem();
  void appendText(std::u16string text);
  void appendNode(MdNodePtr node);
  void flushPendingText();
  void unlinkItem(int i);
  void insertAfter(int anchor, int i);
  MdNodeList collectInlineNodes(int from);  // from `from` to the end of the list

  // The working lists of finished parsers, kept for the next ones on the thread (one per
  // nesting level in use).
  struct WorkingLists {
    std::vector<InlineItem> items;
    std::vector<DelimiterRun> delimiters;
    std::vector<BracketOpener> brackets;
  };
  static std::vector<WorkingLists>& sparedLists();

  std::u16string_view source_;
  const MarkdownDefinitions& definitions_;
  const HtmlTagTable& tagTable_;
  int htmlDepth_;
  UrlContextTracker urlTracker_;

  std::vector<InlineItem> items_;
  int head_ = -1;
  int tail_ = -1;
  std::vector<DelimiterRun> delimiters_;
  int delimiterTop_ = -1;
  std::vector<BracketOpener> brackets_;
  std::u16string pending_;

  long inlineMathNegative_ = -1;
  long displayMathNegative_ = -1;
  long inlineMathFound_[2] = {-1, -1};  // search start, close found
  long displayMathFound_[2] = {-1, -1};
  long nextCloseParen_ = -2;
  long nextNewline_ = -2;
  long commentEnd_ = -2;  // last "-->" in the source
  std::map<std::u16string, long, std::less<>> endTagCache_;
  std::map<std::size_t, std::size_t> codeSpanNegative_;  // run length -> failed from
  std::vector<std::pair<std::size_t, long>> parenMatches_;
  bool parenMatchesBuilt_ = false;
};

}  // namespace velmark

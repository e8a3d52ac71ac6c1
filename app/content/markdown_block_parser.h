// The markdown block parser: the text of one top-level block to a list of block nodes.
// Line oriented and forgiving: it never fails; text that fits no rule becomes a paragraph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_node.h"
#include "app/content/markdown_text.h"
#include "app/content/scanned_html_tag.h"

namespace velmark {

// The alert type a quote's first line names: "[!note]" ... "[!caution]" in any case, alone
// on the line apart from white space; none otherwise.
std::optional<MarkdownAlertType> alertTypeOfLine(std::u16string_view line);

struct FenceOpener {
  char16_t fenceChar = u'`';
  std::u16string info;
  std::size_t runLength = 3;
};

// A line text opening a fenced code block.
std::optional<FenceOpener> parseFenceOpener(std::u16string_view text);
bool isClosingFence(std::u16string_view text, const FenceOpener& opener);

struct AtxHeading {
  int level = 1;
  std::u16string text;
};
std::optional<AtxHeading> parseAtxHeading(std::u16string_view text);
// 1 for a "=" underline, 2 for "-", none otherwise.
std::optional<int> setextLevel(std::u16string_view line);
bool isThematicBreak(std::u16string_view text);

struct DisplayMathScan {
  enum class Outcome { notFound, withContent, withoutContent };
  Outcome outcome = Outcome::notFound;
  std::u16string tex;
  std::size_t next = 0;  // the line after the closing line
};
// `text` is the line text of lines[index] (or a list item's first content), starting "\[".
DisplayMathScan scanDisplayMathBlock(const MdLines& lines, std::size_t index,
                                     std::u16string_view text);

// Whether collected quote or list-item lines sit inside an open fenced code block.
struct FenceTracker {
  std::optional<FenceOpener> open;
  std::size_t depth = 0;
  void feed(std::u16string_view line);
};

bool canContinueLazily(const MdLines& collectedLines);

// Index of the line after an HTML comment starting on lines[index] whose rest is blank;
// none when text follows the comment's end on its line.
std::optional<std::size_t> skipHtmlComment(const MdLines& lines, std::size_t index);

struct MdListMarker {
  int indent = 0;
  bool ordered = false;
  char16_t markerChar = u'-';
  std::int64_t number = 0;
  int contentColumn = 0;
  std::u16string_view content;  // into the line parsed
  bool empty = true;
};
std::optional<MdListMarker> parseListMarker(std::u16string_view line);
// The same without the content (left empty).
std::optional<MdListMarker> peekListMarker(std::u16string_view line);
// Where the content of a non-empty list item starting `text` begins; npos when there is none.
std::size_t listItemContentOffset(std::u16string_view text);

std::vector<std::u16string> splitTableRow(std::u16string_view text);
bool isDelimiterRow(std::u16string_view text);
struct CodeSpanEnd {
  std::size_t start = 0;
  std::size_t length = 0;
};
std::optional<CodeSpanEnd> findCodeSpanEnd(std::u16string_view text, std::size_t start,
                                           std::optional<std::size_t> end = std::nullopt);

struct LinkDefinitionResult {
  MdLinkDefinition definition;
  std::u16string label;  // raw, as written
  std::size_t next = 0;
};
std::optional<LinkDefinitionResult> parseLinkDefinition(const MdLines& lines, std::size_t index);

struct FootnoteDefinitionResult {
  std::u16string label;  // raw
  MdLines content;
  std::size_t next = 0;
};
std::optional<FootnoteDefinitionResult> parseFootnoteDefinition(const MdLines& lines,
                                                                std::size_t index);

// A "pre" element's text to a code block.
MdNodePtr buildHtmlCodeBlock(std::u16string_view text, bool closed);

class MarkdownBlockParser {
 public:
  // Block containers (quotes, list items, HTML elements, footnotes) nest at most this deep;
  // deeper content stays literal text.
  static constexpr int kMaxNesting = 64;

  // Normal mode without a collector; collection mode with one.
  MarkdownBlockParser(const HtmlTagTable& tagTable, const MarkdownDefinitions& definitions,
                      DefinitionsCollector* collector = nullptr);

  bool collecting() const { return collector_ != nullptr; }

  // Takes the lines by value: a remainder may replace one of them.
  MdNodeList parseBlocks(MdLines lines);
  // The same with a leading paragraph unwrapped (see unwrapLeadingParagraph).
  MdNodeList parseItemBlocks(MdLines lines);
  MdNodeList parseInlineText(std::u16string_view text);
  MdNodeList parseInlineText(std::u16string&& text);
  bool startsNewBlock(const MdLines& lines, std::size_t index, bool inParagraph);

  struct HtmlBlockResult {
    std::size_t next = 0;
    MdNodePtr node;
    std::optional<std::u16string> remainder;
  };
  std::optional<HtmlBlockResult> parseHtmlBlock(const MdLines& lines, std::size_t index,
                                                std::u16string_view lineText);

  struct ElementLines {
    bool closed = false;
    MdLines inner;
    std::size_t next = 0;
    std::optional<std::u16string> remainder;
  };
  static ElementLines collectElementLines(const MdLines& lines, std::size_t index,
                                          std::u16string_view lineText, const ScannedHtmlTag& tag,
                                          bool countNesting);
  MdNodePtr buildHtmlBlockNode(const ScannedHtmlTag& tag, HtmlTagStyle style, MdLines inner,
                               bool closed);

  struct BlockResult {
    std::size_t next = 0;
    MdNodePtr node;
  };
  BlockResult parseList(const MdLines& lines, std::size_t index, const MdListMarker& first);
  std::vector<MdListItem> parseHtmlList(std::u16string_view inner);
  std::optional<BlockResult> parsePipeTable(const MdLines& lines, std::size_t index);
  MdNodePtr parseHtmlTable(const ScannedHtmlTag& tag, std::u16string_view inner, bool closed);
  BlockResult parseBlockQuote(const MdLines& lines, std::size_t index);

  struct FootnotesResult {
    std::vector<MdFootnoteItem> items;
    std::size_t next = 0;
  };
  std::optional<FootnotesResult> parseFootnoteDefinitions(const MdLines& lines, std::size_t index);

 private:
  MdNodeList literalBlocks(const MdLines& lines) const;
  void collectFootnoteReferences(std::u16string_view text);
  std::size_t parseFencedCode(const MdLines& lines, std::size_t index, int indent,
                              const FenceOpener& opener, MdNodeList& out);
  // With `unwrap`, `out` is empty and takes the paragraph's inline children instead of it.
  std::size_t parseParagraph(const MdLines& lines, std::size_t index, MdNodeList& out, bool unwrap);
  MdNodePtr htmlElementNode(const ScannedHtmlTag& tag, std::u16string source, MdNodeList children,
                            bool isBlock, bool closed) const;
  MdNodeList itemChildren(MdLines itemLines);

  const HtmlTagTable& tagTable_;
  const MarkdownDefinitions& definitions_;
  DefinitionsCollector* collector_;
  int depth_ = 0;
  // Set by parseItemBlocks for the parseBlocks call it makes.
  bool unwrapNext_ = false;
  // Inside an alert, the quote's content is parsed twice (with and without the marker
  // line); nested quotes are remembered so that chains of alerts stay linear.
  int alertParses_ = 0;
  std::unordered_map<std::u16string, MdNodePtr> quoteMemo_;
};

// Unwraps a leading paragraph: its inline children, then the remaining nodes.
MdNodeList unwrapLeadingParagraph(MdNodeList nodes);

ParsedMarkdownBlock parseMarkdownBlock(std::u16string_view text,
                                       const MarkdownDefinitions& definitions,
                                       const HtmlTagTable& tagTable);

// The collection pass over all lines of a document.
DefinitionsCollector collectDefinitionLines(const MdLines& lines, const HtmlTagTable& tagTable);

}  // namespace velmark

/*
 * Turns inline Markdown text into a tree of nodes in one left-to-right pass. parseInlines copies
 * plain stretches to pending_ and gives trigger characters to handlers, which add text or node
 * items to a linked list; emphasis runs and open brackets are also noted on two stacks.
 * closeBracket and processEmphasis later fold ranges of that list into link, image and style
 * nodes, and collectInlineNodes moves the result out. Content of HTML elements goes to a new
 * parser one level deeper. List links and stack entries are indices, so the vectors behind them
 * may grow.
 */
#include "app/content/markdown_inline_parser.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "app/content/character_reference.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_text.h"

namespace velmark {

namespace {

// Bounds how far closeBracket looks for the end of a following label. A label of 999 characters
// has its "]" at the last offset still scanned, which fits kMaxLabelLookup.
constexpr std::size_t kMaxLabelScan = 1000;
constexpr std::size_t kMaxLabelLookup = 999;
// Nesting allowed in a bare link destination; a 33rd open level makes parseInlineDestination
// refuse the link.
constexpr int kMaxDestinationParens = 32;
// How deep findMatchingEndTag follows elements of the same name; past it the outer start tag stays
// literal text.
constexpr int kMaxSameNameNesting = 32;
constexpr int kMaxSchemeLength = 32;

// Flags the ASCII characters at which the plain-text scan must stop. The string_view leaves out
// the literal's closing zero, so U+0000 is not a trigger. A character given its own case in
// handleSpecialCharacter must be listed here too, or it is copied as text before the handler sees
// it.
const std::array<bool, 128>& triggerTable() {
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> t{};
    for (char c : std::string_view("!$&*_<[]\\~`\n"))
      t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  return table;
}

bool isTrigger(char16_t c) {
  return c < 128 && triggerTable()[c];
}

// An underscore between two ASCII letters or digits is plain text, so "snake_case" stays in one
// piece. In "a__b" neither underscore qualifies, since each has the other beside it, and the run
// goes to handleDelimiterRun.
bool isIntrawordUnderscore(std::u16string_view s, std::size_t i) {
  return s[i] == u'_' && i > 0 && i + 1 < s.size() && isAsciiAlnum(s[i - 1]) &&
         isAsciiAlnum(s[i + 1]);
}

bool isLinkSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n';
}

bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// A number written in decimal ("300", "12.5"), nothing else.
std::optional<double> decimalNumber(std::u16string_view text) {
  text = trimView(text);
  if (text.empty())
    return std::nullopt;
  double value = 0;
  // A scale of 0 means the integer part is still being read; the first point sets it to 0.1, and a
  // second point then fails. For "12.5" the value goes 1, 12, then 12 + 5 * 0.1 = 12.5, while
  // "300px" gives nullopt at the "p".
  double scale = 0;
  bool digits = false;
  for (char16_t c : text) {
    if (isAsciiDigit(c)) {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - u'0');
      } else {
        value += (c - u'0') * scale;
        scale /= 10;
      }
    } else if (c == u'.' && scale == 0) {
      scale = 0.1;
    } else {
      return std::nullopt;
    }
  }
  if (!digits)
    return std::nullopt;
  return value;
}

// True for empty text as well, since all_of finds nothing to reject; callers that need a digit
// test for emptiness themselves.
bool allDigits(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return isAsciiDigit(c); });
}

// Labels such as "^note" or "12" can become footnotes or citations, so closeBracket does not try
// them as shortcut references and does not give up when the label after them is undefined.
bool isFootnoteOrNumericLabel(std::u16string_view text) {
  return (!text.empty() && text[0] == u'^') || (!text.empty() && allDigits(text));
}

// The e-mail pattern of angle autolinks, over the text between "<" and ">".
bool isAutolinkEmail(std::u16string_view t) {
  static constexpr std::u16string_view kLocal = u".!#$%&'*+/=?^_`{|}~-";
  // Splits at the first "@"; a second one falls into the domain, where the label check rejects it.
  std::size_t at = t.find(u'@');
  if (at == 0 || at == std::u16string_view::npos)
    return false;
  for (std::size_t i = 0; i < at; ++i) {
    if (!isAsciiAlnum(t[i]) && kLocal.find(t[i]) == std::u16string_view::npos)
      return false;
  }
  std::u16string_view domain = t.substr(at + 1);
  if (domain.empty())
    return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = domain.find(u'.', start);
    std::u16string_view label = domain.substr(
        start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    // A domain label needs 1 to 63 characters and a letter or digit at both ends, so "a@b..c"
    // fails on the empty label and "a@-b.c" on the hyphen.
    if (label.empty() || label.size() > 63 || !isAsciiAlnum(label.front()) ||
        !isAsciiAlnum(label.back())) {
      return false;
    }
    for (char16_t c : label) {
      if (!isAsciiAlnum(c) && c != u'-')
        return false;
    }
    if (dot == std::u16string_view::npos)
      return true;
    start = dot + 1;
  }
}

// Whether the tag at `at` ("<" or "</") has exactly the lower-case name `name`.
bool tagNameAt(std::u16string_view s, std::size_t at, std::u16string_view name) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == u'/')
    ++i;
  if (s.size() - i < name.size())
    return false;
  for (std::size_t k = 0; k < name.size(); ++k, ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
    if (c != name[k])
      return false;
  }
  // The name must end here: "b" does not match a "br" or "b-x" tag, because a letter, digit or
  // hyphen follows.
  return i >= s.size() || !(isAsciiAlnum(s[i]) || s[i] == u'-');
}

bool isStyleKind(HtmlTagKind kind) {
  switch (kind) {
    case HtmlTagKind::bold:
    case HtmlTagKind::italic:
    case HtmlTagKind::strike:
    case HtmlTagKind::underline:
    case HtmlTagKind::superscript:
    case HtmlTagKind::subscript:
    case HtmlTagKind::highlight:
      return true;
    default:
      return false;
  }
}

// Expects a kind accepted by isStyleKind. The default branch serves highlight, so a style kind
// added there without a case here would come out as a highlight.
MdNodePtr makeStyleNode(HtmlTagKind kind, MdNodeList children) {
  switch (kind) {
    case HtmlTagKind::bold:
      return makeNode<MdBoldNode>(std::move(children));
    case HtmlTagKind::italic:
      return makeNode<MdItalicNode>(std::move(children));
    case HtmlTagKind::strike:
      return makeNode<MdStrikeNode>(std::move(children));
    case HtmlTagKind::underline:
      return makeNode<MdUnderlineNode>(std::move(children));
    case HtmlTagKind::superscript:
      return makeNode<MdSuperscriptNode>(std::move(children));
    case HtmlTagKind::subscript:
      return makeNode<MdSubscriptNode>(std::move(children));
    default:
      return makeNode<MdHighlightNode>(std::move(children));
  }
}

// Content of these kinds ends at the first end tag of the name, without counting nested start
// tags. The set differs from nestedParse in handleHtmlStartTag: svg counts as raw for that search,
// yet its content is parsed again unless style.raw is set.
bool hasRawContent(HtmlTagStyle style) {
  return style.raw || style.kind == HtmlTagKind::code || style.kind == HtmlTagKind::codeBlock ||
         style.kind == HtmlTagKind::hidden || style.kind == HtmlTagKind::svg;
}

MdNodePtr buildInlineHtmlNode(const ScannedHtmlTag& tag, std::u16string source,
                              MdNodeList children) {
  MdHtmlElement element;
  element.name = tag.name;
  element.attributes = decodedAttributes(tag);
  element.children = std::move(children);
  element.source = std::move(source);
  element.isBlock = false;
  return makeNode<MdHtmlNode>(std::move(element), true);
}

// Plain text yields the one text node the full parser would produce, without setting up its
// working lists. htmlDepth is 0 for a whole text and grows by one with each parseNested.
MdNodeList parseInlineTextAt(std::u16string_view text, const MarkdownDefinitions& definitions,
                             const HtmlTagTable& tagTable, int htmlDepth) {
  if (text.empty())
    return {};
  if (isPlainInlineText(text))
    return {makeNode<MdTextNode>(text)};
  MarkdownInlineParser parser(text, definitions, tagTable, htmlDepth);
  return parser.parseInlines();
}

}  // namespace

// Uses the same test as the scan in parseInlines; if the two differed, the shortcut in
// parseInlineTextAt could drop formatting.
bool isPlainInlineText(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isTrigger(text[i]) && !isIntrawordUnderscore(text, i))
      return false;
  }
  return true;
}

MdNodeList parseInlineText(std::u16string_view text, const MarkdownDefinitions& definitions,
                           const HtmlTagTable& tagTable) {
  return parseInlineTextAt(text, definitions, tagTable, 0);
}

// Covers the Unicode space separators plus tab, line feed, form feed and carriage return. They lie
// below U+10000, so a single UTF-16 unit can be passed too, as UrlContextTracker does.
bool isFlankingWhitespace(char32_t c) {
  switch (c) {
    case 9:
    case 10:
    case 12:
    case 13:
    case 32:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isPunctuationOrSymbol(char32_t c) {
  if (c <= 127)
    return isAsciiPunctuation(static_cast<char16_t>(c));
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// Reads an alt text such as "300x200" as width and height. "300x" gives a width alone, "x200" a
// height alone, and "x", "300" or "300 x 200" give neither. A second "x" ends up in the right half
// and fails the digit test.
ImageSize parseImageSize(std::u16string_view alt) {
  alt = trimView(alt);
  std::size_t x = alt.find(u'x');
  if (x == std::u16string_view::npos)
    return {};
  std::u16string_view left = alt.substr(0, x);
  std::u16string_view right = alt.substr(x + 1);
  if (!allDigits(left) || !allDigits(right) || (left.empty() && right.empty()))
    return {};
  auto number = [](std::u16string_view digits) -> std::optional<double> {
    if (digits.empty())
      return std::nullopt;
    double v = 0;
    for (char16_t c : digits)
      v = v * 10 + (c - u'0');
    return v;
  };
  return ImageSize{number(left), number(right)};
}

// Walks the tree with its own stack, so deep nesting does not use up the call stack. That stack
// borrows raw pointers from nodes, which must stay unchanged during the walk.
std::u16string plainTextOf(const MdNodeList& nodes) {
  std::u16string out;
  std::vector<const MarkdownNode*> stack;
  // Pushed in reverse so that the leftmost node is popped first and the text comes out in reading
  // order.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    stack.push_back(it->get());
  auto pushChildren = [&](const MdNodeList& children) {
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(it->get());
  };
  while (!stack.empty()) {
    const MarkdownNode& n = *stack.back();
    stack.pop_back();
    switch (n.kind) {
      case MdNodeKind::lineBreak:
        out.push_back(u'\n');
        break;
      case MdNodeKind::citation:
        out += u"[";
        out += nodeAs<MdCitationNode>(n).label;
        out += u"]";
        break;
      case MdNodeKind::image:
        out += nodeAs<MdImageNode>(n).alt;
        break;
      case MdNodeKind::link:
        pushChildren(nodeAs<MdLinkNode>(n).children);
        break;
      case MdNodeKind::bold:
      case MdNodeKind::italic:
      case MdNodeKind::strike:
      case MdNodeKind::underline:
      case MdNodeKind::superscript:
      case MdNodeKind::subscript:
      case MdNodeKind::highlight:
        pushChildren(static_cast<const MdStyleNode&>(n).children);
        break;
      case MdNodeKind::text:
        out += nodeAs<MdTextNode>(n).text();
        break;
      case MdNodeKind::codeSpan:
        out += nodeAs<MdCodeSpanNode>(n).code;
        break;
      case MdNodeKind::inlineMath:
        out += nodeAs<MdInlineMathNode>(n).tex;
        break;
      // Kinds not listed above add no text, and their children are not visited.
      default:
        break;
    }
  }
  return out;
}

bool UrlContextTracker::isInsideBareUrl(std::size_t pos) {
  pos = std::min(pos, source_.size());
  for (std::size_t i = scanned_; i < pos; ++i) {
    char16_t c = source_[i];
    if (isFlankingWhitespace(c)) {
      wordStart_ = i + 1;
      sawScheme_ = false;
    } else if (c == u'/' && !sawScheme_ && i >= 2 && i - 2 >= wordStart_ &&
               source_[i - 2] == u':' && source_[i - 1] == u'/') {
      sawScheme_ = true;
    }
  }
  scanned_ = std::max(scanned_, pos);
  if (sawScheme_)
    return true;
  // Guarantees the four characters read below.
  if (pos >= wordStart_ + 4) {
    std::u16string_view w = source_.substr(wordStart_, 4);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(w[0]) == u'w' && lower(w[1]) == u'w' && lower(w[2]) == u'w' && w[3] == u'.';
  }
  return false;
}

// ---------------------------------------------------------------------------------------------

MarkdownInlineParser::MarkdownInlineParser(std::u16string_view source,
                                           const MarkdownDefinitions& definitions,
                                           const HtmlTagTable& tagTable, int htmlDepth)
    : source_(source),
      definitions_(definitions),
      tagTable_(tagTable),
      htmlDepth_(htmlDepth),
      urlTracker_(source) {
  // Takes over the lists of a finished parser with their capacity; they were cleared before being
  // stored. A nested parser runs while the outer one still holds its lists, so several sets can be
  // in use at once.
  std::vector<WorkingLists>& spared = sparedLists();
  if (!spared.empty()) {
    items_.swap(spared.back().items);
    delimiters_.swap(spared.back().delimiters);
    brackets_.swap(spared.back().brackets);
    spared.pop_back();
  }
  // About one item for every few words: fewer regrowths of the working list.
  items_.reserve(std::min<std::size_t>(4 + source.size() / 16, 1024));
}

MarkdownInlineParser::~MarkdownInlineParser() {
  // Lists grown by a rare huge text are not kept.
  constexpr std::size_t kMaxKeptItems = 4096;
  constexpr std::size_t kMaxSpared = 16;
  std::vector<WorkingLists>& spared = sparedLists();
  if (spared.size() >= kMaxSpared || items_.capacity() > kMaxKeptItems)
    return;
  // Clearing frees the remaining nodes and strings now, and gives the next constructor the empty
  // lists it relies on.
  items_.clear();
  delimiters_.clear();
  brackets_.clear();
  spared.push_back({std::move(items_), std::move(delimiters_), std::move(brackets_)});
}

// One pool per thread, so taking and returning lists needs no lock.
std::vector<MarkdownInlineParser::WorkingLists>& MarkdownInlineParser::sparedLists() {
  thread_local std::vector<WorkingLists> spared;
  return spared;
}

MdNodeList MarkdownInlineParser::parseInlines() {
  const std::size_t n = source_.size();
  std::size_t j = 0;
  while (j < n) {
    if (isTrigger(source_[j]) && !isIntrawordUnderscore(source_, j)) {
      // Handlers return the position to go on from, which must lie past j or the loop would not
      // end.
      j = handleSpecialCharacter(j);
      continue;
    }
    std::size_t k = j + 1;
    while (k < n && !(isTrigger(source_[k]) && !isIntrawordUnderscore(source_, k)))
      ++k;
    pending_.append(source_.substr(j, k - j));
    j = k;
  }
  // The order matters: the last text must be in the list before emphasis is resolved, and
  // collectInlineNodes moves the contents out, so it comes last. The bottom of -1 covers the whole
  // delimiter stack.
  flushPendingText();
  processEmphasis(-1);
  return collectInlineNodes(head_);
}

// ---- working list ---------------------------------------------------------------------------

int MarkdownInlineParser::newItem() {
  items_.emplace_back();
  return static_cast<int>(items_.size() - 1);
}

// Links item i behind anchor, or at the front for a negative anchor. Passing tail_ appends, which
// also works on an empty list, where tail_ is negative.
void MarkdownInlineParser::insertAfter(int anchor, int i) {
  InlineItem& item = items_[i];
  item.linked = true;
  if (anchor < 0) {
    item.previous = -1;
    item.next = head_;
    if (head_ >= 0)
      items_[head_].previous = i;
    head_ = i;
    if (tail_ < 0)
      tail_ = i;
    return;
  }
  item.previous = anchor;
  item.next = items_[anchor].next;
  if (item.next >= 0)
    items_[item.next].previous = i;
  else
    tail_ = i;
  items_[anchor].next = i;
}

void MarkdownInlineParser::unlinkItem(int i) {
  InlineItem& item = items_[i];
  // An unlinked item has -1 on both sides, so going on would reset head_ and tail_ and lose the
  // list.
  if (!item.linked)
    return;
  if (item.previous >= 0)
    items_[item.previous].next = item.next;
  else
    head_ = item.next;
  if (item.next >= 0)
    items_[item.next].previous = item.previous;
  else
    tail_ = item.previous;
  item.previous = item.next = -1;
  item.linked = false;
}

// Does not flush pending_, so a caller must do that first, or earlier text would end up behind
// this item.
void MarkdownInlineParser::appendText(std::u16string text) {
  int i = newItem();
  items_[i].text = std::move(text);
  insertAfter(tail_, i);
}

void MarkdownInlineParser::flushPendingText() {
  if (pending_.empty())
    return;
  appendText(std::move(pending_));
  pending_.clear();
}

void MarkdownInlineParser::appendNode(MdNodePtr node) {
  flushPendingText();
  int i = newItem();
  items_[i].isNode = true;
  items_[i].node = std::move(node);
  insertAfter(tail_, i);
}

// Moves the content of the items from `from` to the end of the chain into a node list, so a range
// can be collected once. Neighbouring text items are joined into one text node. A caller that
// wants a shorter range must cut the chain first.
MdNodeList MarkdownInlineParser::collectInlineNodes(int from) {
  std::size_t count = 0;
  for (int i = from; i >= 0; i = items_[i].next)
    ++count;
  MdNodeList out;
  out.reserve(count);
  std::u16string text;
  bool haveText = false;
  auto flushText = [&] {
    if (haveText && !text.empty())
      out.push_back(makeNode<MdTextNode>(std::move(text)));
    text.clear();
    haveText = false;
  };
  for (int i = from; i >= 0; i = items_[i].next) {
    InlineItem& item = items_[i];
    if (item.isNode) {
      flushText();
      out.push_back(std::move(item.node));
      continue;
    }
    if (item.begin >= item.text.size())
      continue;
    if (!haveText && item.begin == 0) {
      text = std::move(item.text);
    } else {
      // Characters before begin were used up by processEmphasis and are left out.
      text.append(std::u16string_view(item.text).substr(item.begin));
    }
    haveText = true;
  }
  flushText();
  return out;
}

// ---- dispatch -------------------------------------------------------------------------------

std::size_t MarkdownInlineParser::handleSpecialCharacter(std::size_t pos) {
  const char16_t c = source_[pos];
  switch (c) {
    case u'\n':
      return handleNewline(pos);
    case u'!':
      if (pos + 1 < source_.size() && source_[pos + 1] == u'[') {
        flushPendingText();
        // The marker goes in as ordinary text and the opener remembers its item. If no image comes
        // of it, nothing has to be undone; if one does, closeBracket replaces the item.
        appendText(u"![");
        // The enclosing bracket now contains another one, which bars its text from serving as a
        // shortcut label.
        if (!brackets_.empty())
          brackets_.back().bracketAfter = true;
        // Saves the current top of the delimiter stack, so emphasis inside the brackets can later
        // be settled without touching runs that began before them.
        brackets_.push_back(BracketOpener{tail_, true, pos + 2, delimiterTop_, true, false});
        return pos + 2;
      }
      pending_.push_back(c);
      return pos + 1;
    case u'&':
      // Inside a bare address an ampersand stays as typed, which keeps query strings intact.
      if (!urlTracker_.isInsideBareUrl(pos)) {
        if (auto ref = decodeCharacterReference(source_, pos)) {
          pending_ += ref->text;
          return ref->end;
        }
      }
      pending_.push_back(c);
      return pos + 1;
    case u'*':
    case u'_':
      return handleDelimiterRun(pos, c);
    case u'<':
      return handleAngleBracket(pos);
    case u'[':
      flushPendingText();
      appendText(u"[");
      if (!brackets_.empty())
        brackets_.back().bracketAfter = true;
      brackets_.push_back(BracketOpener{tail_, false, pos + 1, delimiterTop_, true, false});
      return pos + 1;
    case u'\\':
      return handleBackslash(pos);
    case u']':
      return closeBracket(pos);
    case u'`':
      return handleCodeSpan(pos);
    case u'~':
      return handleTilde(pos);
    default:  // "$" and anything else: literal
      pending_.push_back(c);
      return pos + 1;
  }
}

// ---- emphasis -------------------------------------------------------------------------------

char32_t MarkdownInlineParser::codePointBefore(std::size_t pos) const {
  // Needs pos >= 1. A surrogate pair is joined into one code point: D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is returned as it is.
  char16_t c = source_[pos - 1];
  if (isLowSurrogate(c) && pos >= 2 && isHighSurrogate(source_[pos - 2]))
    return 0x10000 + ((char32_t(source_[pos - 2]) - 0xD800) << 10) + (char32_t(c) - 0xDC00);
  return c;
}

char32_t MarkdownInlineParser::codePointAt(std::size_t pos) const {
  char16_t c = source_[pos];
  if (isHighSurrogate(c) && pos + 1 < source_.size() && isLowSurrogate(source_[pos + 1]))
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(source_[pos + 1]) - 0xDC00);
  return c;
}

bool MarkdownInlineParser::canOpenRun(std::size_t pos, std::size_t n, char16_t c) {
  if (pos + n >= source_.size())
    return false;
  const char32_t next = codePointAt(pos + n);
  if (isFlankingWhitespace(next))
    return false;
  // Two or more stars skip the punctuation test below, so the stars in "a**(b)**" still make bold.
  if (c == u'*' && n >= 2)
    return true;
  const bool prevSpace = pos == 0 || isFlankingWhitespace(codePointBefore(pos));
  const bool prevPunct = pos > 0 && isPunctuationOrSymbol(codePointBefore(pos));
  const bool nextPunct = isPunctuationOrSymbol(next);
  // In "a*(b)" the star cannot open, because punctuation follows it and a letter precedes it.
  const bool leftFlanking = !nextPunct || prevSpace || prevPunct;
  if (!leftFlanking)
    return false;
  if (c == u'*')
    return true;
  // An underscore also needs space, punctuation or the start of the text in front, and must not be
  // part of a bare address.
  return (prevSpace || prevPunct) && !urlTracker_.isInsideBareUrl(pos);
}

// Mirror image of canOpenRun, which looks at the character before the run first. A run at the
// start of the text has nothing to close. Underscores need space, punctuation or the end of the
// text after them.
bool MarkdownInlineParser::canCloseRun(std::size_t pos, std::size_t n, char16_t c) {
  if (pos == 0)
    return false;
  const char32_t prev = codePointBefore(pos);
  if (isFlankingWhitespace(prev))
    return false;
  if (c == u'*' && n >= 2)
    return true;
  const bool hasNext = pos + n < source_.size();
  const bool nextSpace = !hasNext || isFlankingWhitespace(codePointAt(pos + n));
  const bool prevPunct = isPunctuationOrSymbol(prev);
  const bool nextPunct = hasNext && isPunctuationOrSymbol(codePointAt(pos + n));
  const bool rightFlanking = !prevPunct || nextSpace || nextPunct;
  if (!rightFlanking)
    return false;
  if (c == u'*')
    return true;
  return nextSpace || nextPunct;
}

std::size_t MarkdownInlineParser::handleDelimiterRun(std::size_t pos, char16_t c) {
  std::size_t n = 0;
  while (pos + n < source_.size() && source_[pos + n] == c)
    ++n;
  const bool open = canOpenRun(pos, n, c);
  const bool close = canCloseRun(pos, n, c);
  if (!open && !close) {
    pending_.append(n, c);
    return pos + n;
  }
  flushPendingText();
  // The whole run becomes one item and one stack entry; processEmphasis later takes characters off
  // its ends. Entries are numbered in source order and removed ones keep their slot, so comparing
  // indices tells which run came first.
  appendText(std::u16string(n, c));
  DelimiterRun run;
  run.item = tail_;
  run.character = c;
  run.runLength = static_cast<int>(n);
  run.remaining = static_cast<int>(n);
  run.canOpen = open;
  run.canClose = close;
  run.previous = delimiterTop_;
  delimiters_.push_back(run);
  const int d = static_cast<int>(delimiters_.size() - 1);
  if (delimiterTop_ >= 0)
    delimiters_[delimiterTop_].next = d;
  delimiterTop_ = d;
  return pos + n;
}

std::size_t MarkdownInlineParser::handleTilde(std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < source_.size() && source_[pos + n] == u'~')
    ++n;
  // Exactly two tildes make a marker; one, or three and more, stay literal.
  if (n != 2) {
    pending_.append(n, u'~');
    return pos + n;
  }
  flushPendingText();
  appendText(u"~~");
  DelimiterRun run;
  run.item = tail_;
  run.character = u'~';
  run.runLength = 2;
  run.remaining = 2;
  // The surrounding characters are not looked at, so the middle of "a ~~ b ~~ c" is struck out
  // too.
  run.canOpen = true;
  run.canClose = true;
  run.previous = delimiterTop_;
  delimiters_.push_back(run);
  const int d = static_cast<int>(delimiters_.size() - 1);
  if (delimiterTop_ >= 0)
    delimiters_[delimiterTop_].next = d;
  delimiterTop_ = d;
  return pos + 2;
}

// Takes a run off the stack and leaves its text item alone, so unused characters stay visible. The
// run must still be on the stack: one already removed has -1 in both links, and delimiterTop_
// would be overwritten with -1.
void MarkdownInlineParser::removeDelimiter(int d) {
  DelimiterRun& run = delimiters_[d];
  if (run.previous >= 0)
    delimiters_[run.previous].next = run.next;
  if (run.next >= 0)
    delimiters_[run.next].previous = run.previous;
  else
    delimiterTop_ = run.previous;
  run.previous = run.next = -1;
}

void MarkdownInlineParser::processEmphasis(int stackBottom) {
  // Search floors by (character, closer can open, closer length mod 3). Delimiters are
  // numbered in source order, so a floor is the number below which a search stops.
  std::array<int, 18> floors;
  floors.fill(stackBottom);
  // Three characters, two opener states and three length classes give the 18 slots. A single star
  // that can just close gets 0 + 0 + 1 = 1; a double underscore that can also open gets 6 + 3 + 2
  // = 11.
  auto keyOf = [](const DelimiterRun& d) {
    int ch = d.character == u'*' ? 0 : d.character == u'_' ? 1 : 2;
    return ch * 6 + (d.canOpen ? 3 : 0) + d.runLength % 3;
  };
  // The lowest delimiter above the bottom.
  int closer = -1;
  for (int d = delimiterTop_; d >= 0 && d > stackBottom; d = delimiters_[d].previous)
    closer = d;

  while (closer >= 0) {
    DelimiterRun& c = delimiters_[closer];
    if (!c.canClose) {
      closer = c.next;
      continue;
    }
    const int key = keyOf(c);
    int opener = c.previous;
    bool found = false;
    // Walks back to the nearest matching opener. If one of the two runs can both open and close,
    // they may not pair when their original lengths add up to a multiple of 3, unless the closer's
    // own length is a multiple of 3. In "*a**b*" the middle run is refused this way (2 + 1 = 3)
    // and stays literal inside the italics. Tildes are exempt.
    while (opener >= 0 && opener > stackBottom && opener > floors[key]) {
      const DelimiterRun& o = delimiters_[opener];
      if (o.character == c.character && o.canOpen &&
          (c.character == u'~' || (!c.canOpen && !o.canClose) || c.runLength % 3 == 0 ||
           (c.runLength + o.runLength) % 3 != 0)) {
        found = true;
        break;
      }
      opener = o.previous;
    }
    if (!found) {
      // No opener for this kind of closer exists further down, so later closers of the kind stop
      // here instead of walking the same stretch again. Without this, a text full of unmatched
      // runs would take quadratic time.
      floors[key] = c.previous;
      const int old = closer;
      closer = c.next;
      // A run that can also open stays on the stack for later closers.
      if (!delimiters_[old].canOpen)
        removeDelimiter(old);
      continue;
    }
    DelimiterRun& o = delimiters_[opener];
    // Two characters make bold and one makes italic. For "***a***" the first round uses 2 on both
    // sides, and the leftover single stars then wrap that bold node in an italic one.
    const int use = (c.character == u'~' || (o.remaining >= 2 && c.remaining >= 2)) ? 2 : 1;
    InlineItem& openerItem = items_[o.item];
    InlineItem& closerItem = items_[c.item];
    // The characters next to the content go first: the opener shrinks at its end, the closer moves
    // its begin forward.
    openerItem.text.resize(openerItem.text.size() - static_cast<std::size_t>(use));
    closerItem.begin += static_cast<std::size_t>(use);
    o.remaining -= use;
    c.remaining -= use;

    // The items strictly between the two runs become the children of the new node.
    MdNodeList children;
    {
      MdNodeList collected;
      const int first = openerItem.next;
      // The runs can be direct neighbours when a comment that vanished stood between them; the
      // node then has no children.
      if (first != c.item) {
        // Detach [first, closer item) and collect it.
        const int last = closerItem.previous;
        // collectInlineNodes walks until -1, so the range is cut off before the closer.
        items_[last].next = -1;
        MdNodeList nodes = collectInlineNodes(first);
        for (int i = first; i >= 0;) {
          int next = items_[i].next;
          // The contents have been moved out; clearing linked makes a later unlinkItem on these
          // items do nothing.
          items_[i].linked = false;
          items_[i].previous = items_[i].next = -1;
          i = next;
        }
        openerItem.next = c.item;
        closerItem.previous = o.item;
        children = std::move(nodes);
      }
    }
    MdNodePtr node;
    if (c.character == u'~')
      node = makeNode<MdStrikeNode>(std::move(children));
    else if (use == 2)
      node = makeNode<MdBoldNode>(std::move(children));
    else
      node = makeNode<MdItalicNode>(std::move(children));
    // newItem can move items_, so openerItem and closerItem must not be used from here on and the
    // items are reached by index again.
    const int nodeItem = newItem();
    items_[nodeItem].isNode = true;
    items_[nodeItem].node = std::move(node);
    // Placed between what is left of the two runs, where a further match of the same pair picks it
    // up as a child.
    insertAfter(delimiters_[opener].item, nodeItem);

    // Delimiters between opener and closer leave the stack.
    delimiters_[opener].next = closer;
    delimiters_[closer].previous = opener;

    if (delimiters_[opener].remaining == 0) {
      unlinkItem(delimiters_[opener].item);
      removeDelimiter(opener);
    }
    if (delimiters_[closer].remaining == 0) {
      // Read before removeDelimiter clears the links. A closer with characters left does not get
      // here; it stays current and looks for another opener.
      const int next = delimiters_[closer].next;
      unlinkItem(delimiters_[closer].item);
      removeDelimiter(closer);
      closer = next;
    }
  }
  // Unmatched runs above the bottom stay literal.
  while (delimiterTop_ >= 0 && delimiterTop_ > stackBottom)
    removeDelimiter(delimiterTop_);
}

// ---- code spans, backslashes, line ends -----------------------------------------------------

std::optional<std::size_t> MarkdownInlineParser::codeSpanEnd(std::size_t pos,
                                                             std::size_t& runLength) {
  std::size_t n = 0;
  while (pos + n < source_.size() && source_[pos + n] == u'`')
    ++n;
  runLength = n;
  // codeSpanNegative_ maps a run length to the lowest position from which no closing run was
  // found. The same search from further right must fail too, so many unmatched backtick runs do
  // not each scan to the end.
  auto it = codeSpanNegative_.find(n);
  if (it != codeSpanNegative_.end() && pos >= it->second)
    return std::nullopt;
  auto end = findCodeSpanEnd(source_, pos);
  if (!end) {
    codeSpanNegative_[n] = it == codeSpanNegative_.end() ? pos : std::min(it->second, pos);
    return std::nullopt;
  }
  return end->start;
}

std::size_t MarkdownInlineParser::handleCodeSpan(std::size_t pos) {
  std::size_t n = 0;
  auto close = codeSpanEnd(pos, n);
  if (!close) {
    pending_.append(n, u'`');
    return pos + n;
  }
  std::u16string code(source_.substr(pos + n, *close - pos - n));
  std::replace(code.begin(), code.end(), u'\n', u' ');
  // One space is taken off both ends, so a span can begin or end with a backtick: the content " `
  // " becomes "`". Blank content is kept whole.
  if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !isBlank(code))
    code = code.substr(1, code.size() - 2);
  appendNode(makeNode<MdCodeSpanNode>(std::move(code)));
  return *close + n;
}

std::optional<std::size_t> MarkdownInlineParser::findMathClose(bool display, std::size_t from) {
  // Two memories per kind avoid repeated scans. One is the lowest start known to have no closer
  // after it; the other is a searched stretch with its result: after a search from 2 that found
  // 40, a call from 10 returns 40 at once.
  long& negative = display ? displayMathNegative_ : inlineMathNegative_;
  long* found = display ? displayMathFound_ : inlineMathFound_;
  const long f = static_cast<long>(from);
  if (negative >= 0 && f >= negative)
    return std::nullopt;
  if (found[0] >= 0 && f >= found[0] && f <= found[1])
    return static_cast<std::size_t>(found[1]);
  std::size_t close = source_.find(display ? u"\\]" : u"\\)", from);
  if (close == std::u16string_view::npos) {
    negative = negative < 0 ? f : std::min(negative, f);
    return std::nullopt;
  }
  found[0] = f;
  found[1] = static_cast<long>(close);
  return close;
}

std::size_t MarkdownInlineParser::handleBackslash(std::size_t pos) {
  const std::size_t n = source_.size();
  if (pos + 1 >= n) {
    pending_.push_back(u'\\');
    return pos + 1;
  }
  const char16_t next = source_[pos + 1];
  // Math is tried before the escape rule, because "(" and "[" are punctuation too. Without a
  // closer, or without a math character inside, the pair falls through and becomes a plain
  // bracket.
  if (next == u'(' || next == u'[') {
    const bool display = next == u'[';
    if (auto close = findMathClose(display, pos + 2)) {
      std::u16string_view tex = trimView(source_.substr(pos + 2, *close - pos - 2));
      if (containsMathCharacter(tex)) {
        if (display)
          appendNode(makeNode<MdDisplayMathNode>(std::u16string(tex)));
        else
          appendNode(makeNode<MdInlineMathNode>(std::u16string(tex)));
        return *close + 2;
      }
    }
  }
  if (next == u'\n') {
    appendNode(MdLineBreakNode::shared());
    std::size_t j = pos + 2;
    while (j < n && isSpaceOrTab(source_[j]))
      ++j;
    return j;
  }
  // The escaped character goes straight to pending_, so the trigger scan does not see it and it
  // stays literal.
  if (isAsciiPunctuation(next)) {
    pending_.push_back(next);
    return pos + 2;
  }
  pending_.push_back(u'\\');
  return pos + 1;
}

std::size_t MarkdownInlineParser::handleNewline(std::size_t pos) {
  std::size_t spaces = 0;
  while (spaces < pos && source_[pos - 1 - spaces] == u' ')
    ++spaces;
  // Spaces skipped after an earlier line end are in source_ but not in pending_, so the count is
  // capped.
  pending_.resize(pending_.size() - std::min(spaces, pending_.size()));
  // Two or more spaces before the line end make a break node; with one or none the newline stays
  // in the text.
  if (spaces < 2) {
    pending_.push_back(u'\n');
    // Flushed so that a following line of spaces cannot trim this newline away.
    flushPendingText();
  } else {
    appendNode(MdLineBreakNode::shared());
  }
  std::size_t j = pos + 1;
  while (j < source_.size() && isSpaceOrTab(source_[j]))
    ++j;
  return j;
}

// ---- angle brackets and inline HTML ---------------------------------------------------------

std::size_t MarkdownInlineParser::handleAngleBracket(std::size_t pos) {
  const std::size_t n = source_.size();
  // Comments vanish when they are closed.
  if (source_.substr(pos, 4) == u"<!--") {
    // -2 means not looked up yet, -1 that the text has no "-->". Knowing the last one is enough to
    // tell whether a comment is closed, so unclosed ones do not each scan the rest of the text.
    if (commentEnd_ == -2) {
      std::size_t last = source_.rfind(u"-->");
      commentEnd_ = last == std::u16string_view::npos ? -1 : static_cast<long>(last);
    }
    // A closer at or after pos + 4 exists, so the find below cannot fail. pending_ is not flushed,
    // so text before and after the comment can join up.
    if (commentEnd_ >= static_cast<long>(pos + 4)) {
      std::size_t end = source_.find(u"-->", pos + 4);
      return end + 3;
    }
  }
  // Autolinks: a scheme address, then an e-mail address.
  if (pos + 1 < n && isAsciiLetter(source_[pos + 1])) {
    std::size_t i = pos + 1;
    // Counts up to one character past the limit, so that a scheme of 33 characters is seen as too
    // long instead of being cut to 32.
    while (i < n && i - pos - 1 <= static_cast<std::size_t>(kMaxSchemeLength) &&
           (isAsciiAlnum(source_[i]) || source_[i] == u'+' || source_[i] == u'.' ||
            source_[i] == u'-')) {
      ++i;
    }
    const std::size_t schemeLength = i - pos - 1;
    // A single letter before the colon is not taken as a scheme.
    if (schemeLength >= 2 && schemeLength <= static_cast<std::size_t>(kMaxSchemeLength) && i < n &&
        source_[i] == u':') {
      std::size_t j = i + 1;
      while (j < n && source_[j] > 0x20 && source_[j] != u'<' && source_[j] != u'>' &&
             source_[j] != 0x7F) {
        ++j;
      }
      if (j < n && source_[j] == u'>') {
        std::u16string address(source_.substr(pos + 1, j - pos - 1));
        MdNodeList children{makeNode<MdTextNode>(address)};
        appendNode(makeNode<MdLinkNode>(std::move(children), std::move(address), true));
        return j + 1;
      }
    }
  }
  {
    std::size_t j = pos + 1;
    while (j < n && source_[j] != u'>' && source_[j] != u'<' && !isLinkSpace(source_[j]))
      ++j;
    if (j < n && source_[j] == u'>' && isAutolinkEmail(source_.substr(pos + 1, j - pos - 1))) {
      std::u16string address(source_.substr(pos + 1, j - pos - 1));
      MdNodeList children{makeNode<MdTextNode>(address)};
      // The link target gets the prefix, while the visible text stays the bare address.
      appendNode(makeNode<MdLinkNode>(std::move(children), u"mailto:" + address, true));
      return j + 1;
    }
  }
  if (auto tag = scanHtmlTag(source_, pos)) {
    if (!tag->isEndTag) {
      // An empty result means the tag is not handled, and its "<" is written out below as text.
      if (auto next = handleHtmlStartTag(*tag))
        return *next;
    } else if (HtmlTagTable::isVoidTag(tag->name)) {
      // The end tag of a void element has no start tag to match. One found in tagTable_ gives a
      // line break or vanishes; other end tags that reach this point stay literal.
      if (auto style = tagTable_.lookup(tag->name)) {
        if (style->kind == HtmlTagKind::lineBreak)
          appendNode(MdLineBreakNode::shared());
        return tag->end;
      }
    }
  }
  pending_.push_back(u'<');
  return pos + 1;
}

std::optional<std::size_t> MarkdownInlineParser::handleHtmlStartTag(const ScannedHtmlTag& tag) {
  // Returning nullopt makes the caller print the tag as text, so such a return has to come before
  // anything is appended.
  auto style = tagTable_.lookup(tag.name);
  if (!style)
    return std::nullopt;
  const HtmlTagKind kind = style->kind;
  auto attribute = [&](std::u16string_view name) -> const std::u16string* {
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? nullptr : &it->second;
  };
  switch (kind) {
    case HtmlTagKind::image: {
      const std::u16string* src = attribute(u"src");
      if (!src || src->empty())
        return std::nullopt;
      const std::u16string* alt = attribute(u"alt");
      // A size that is not a plain decimal number, such as "50%", is dropped and the image is kept
      // without it.
      const std::u16string* width = attribute(u"width");
      const std::u16string* height = attribute(u"height");
      appendNode(makeNode<MdImageNode>(decodeEntities(*src),
                                       alt ? decodeEntities(*alt) : std::u16string(),
                                       width ? decimalNumber(*width) : std::nullopt,
                                       height ? decimalNumber(*height) : std::nullopt));
      return tag.end;
    }
    case HtmlTagKind::lineBreak:
      appendNode(MdLineBreakNode::shared());
      return tag.end;
    case HtmlTagKind::rule:
      return std::nullopt;
    case HtmlTagKind::checkbox: {
      const std::u16string* type = attribute(u"type");
      if (!type)
        return std::nullopt;
      std::u16string lowered = *type;
      if (asciiLower(lowered) != u"checkbox")
        return std::nullopt;
      // Shown as a ballot box character in the running text, not as a node of its own.
      pending_ += attribute(u"checked") ? u"\u2611" : u"\u2610";
      return tag.end;
    }
    default:
      break;
  }
  // Such a tag has no content, so no end tag is searched. Kinds not covered here, such as bold,
  // stay literal.
  if (isVoidOrSelfClosing(tag)) {
    if (kind == HtmlTagKind::inlineElement || kind == HtmlTagKind::blockElement ||
        kind == HtmlTagKind::svg) {
      appendNode(buildInlineHtmlNode(tag, std::u16string(), {}));
      return tag.end;
    }
    if (kind == HtmlTagKind::hidden)
      return tag.end;
    return std::nullopt;
  }
  const bool raw = hasRawContent(*style);
  // Elements whose content is parsed again nest only so deep.
  const bool nestedParse = !(kind == HtmlTagKind::hidden || kind == HtmlTagKind::code ||
                             kind == HtmlTagKind::codeBlock || style->raw);
  // At the limit the tag stays literal and its content is read as part of the current text.
  // Content that is not parsed again is exempt, as it adds no depth.
  if (nestedParse && htmlDepth_ >= kMaxInlineHtmlNesting)
    return std::nullopt;
  // With raw content the first end tag of the name closes the element; otherwise nested elements
  // of the same name are counted.
  auto endTag = findMatchingEndTag(tag.name, tag.end, !raw);
  if (!endTag)
    return std::nullopt;
  const std::u16string_view inner = source_.substr(tag.end, endTag->start - tag.end);
  switch (kind) {
    case HtmlTagKind::hidden:
      break;
    case HtmlTagKind::code:
    case HtmlTagKind::codeBlock:
      appendNode(makeNode<MdCodeSpanNode>(decodeEntities(inner)));
      break;
    case HtmlTagKind::link:
      if (const std::u16string* href = attribute(u"href")) {
        appendNode(makeNode<MdLinkNode>(parseNested(inner), decodeEntities(*href), false));
      } else {
        // Without a target there is no link to build, so the content joins the surrounding text.
        spliceNodes(parseNested(inner));
      }
      break;
    case HtmlTagKind::inlineElement:
    case HtmlTagKind::blockElement:
    case HtmlTagKind::svg:
      appendNode(buildInlineHtmlNode(tag, std::u16string(inner),
                                     style->raw ? MdNodeList{} : parseNested(inner)));
      break;
    default:
      if (isStyleKind(kind))
        appendNode(makeStyleNode(kind, parseNested(inner)));
      else
        spliceNodes(parseNested(inner));
      break;
  }
  return endTag->end;
}

// Runs a separate parser with its own lists, so emphasis and brackets cannot pair across the edge
// of an element.
MdNodeList MarkdownInlineParser::parseNested(std::u16string_view inner) {
  return parseInlineTextAt(inner, definitions_, tagTable_, htmlDepth_ + 1);
}

void MarkdownInlineParser::spliceNodes(MdNodeList nodes) {
  for (MdNodePtr& node : nodes) {
    // Text goes to pending_ so that it merges with the text on either side; appendNode flushes it
    // before adding a node, which keeps the order.
    if (node->kind == MdNodeKind::text)
      pending_ += nodeAs<MdTextNode>(*node).text();
    else
      appendNode(std::move(node));
  }
}

// Gives the start of the last end tag of that name, or -1, from a backward search whose result is
// cached per name. It lets findMatchingEndTag turn down unclosed start tags without a forward scan
// for each of them. name must be in lower case.
long MarkdownInlineParser::lastEndTagPosition(std::u16string_view name) {
  auto it = endTagCache_.find(name);
  if (it != endTagCache_.end())
    return it->second;
  long found = -1;
  std::size_t pos = source_.size();
  while (pos > 0) {
    std::size_t at = source_.rfind(u"</", pos - 1);
    if (at == std::u16string_view::npos)
      break;
    std::size_t i = at + 2;
    std::size_t k = 0;
    while (k < name.size() && i + k < source_.size()) {
      char16_t c = source_[i + k];
      if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 32);
      if (c != name[k])
        break;
      ++k;
    }
    if (k == name.size()) {
      std::size_t j = i + k;
      while (j < source_.size() &&
             (source_[j] == u' ' || source_[j] == u'\t' || source_[j] == u'\n'))
        ++j;
      // Space before the ">" is accepted; an end tag cut short does not count, and the search goes
      // on to the left.
      if (j < source_.size() && source_[j] == u'>') {
        found = static_cast<long>(at);
        break;
      }
    }
    pos = at;
  }
  endTagCache_.emplace(std::u16string(name), found);
  return found;
}

std::optional<MarkdownInlineParser::EndTag> MarkdownInlineParser::findMatchingEndTag(
    std::u16string_view name, std::size_t from, bool nesting) {
  if (lastEndTagPosition(name) < static_cast<long>(from))
    return std::nullopt;
  // Counts open elements of the same name. When one "b" element sits in another, the inner start
  // tag raises depth to 1, the first end tag lowers it to 0 and the second one is the match.
  int depth = 0;
  std::size_t pos = from;
  while (true) {
    pos = source_.find(u'<', pos);
    if (pos == std::u16string_view::npos)
      return std::nullopt;
    const std::size_t at = pos++;
    if (!tagNameAt(source_, at, name))
      continue;
    const bool isEnd = source_[at + 1] == u'/';
    std::size_t tagEnd = at + 1 + (isEnd ? 1 : 0) + name.size();
    if (tagEnd < source_.size() && source_[tagEnd] == u'>') {
      ++tagEnd;  // a bare tag: no need for the full scan
    } else {
      auto tag = scanHtmlTag(source_, at);
      // A self-closing tag opens nothing, and text that is no complete tag is passed over.
      if (!tag || tag->selfClosing)
        continue;
      tagEnd = tag->end;
    }
    if (!nesting && !isEnd)
      continue;
    if (isEnd) {
      if (depth == 0)
        return EndTag{at, tagEnd};
      --depth;
    } else if (++depth > kMaxSameNameNesting) {
      return std::nullopt;
    }
  }
}

// ---- brackets -------------------------------------------------------------------------------

std::size_t MarkdownInlineParser::closeBracket(std::size_t pos) {
  if (brackets_.empty()) {
    pending_.push_back(u']');
    return pos + 1;
  }
  // An opener is switched off once a link was built inside it. It is used up here, so that the
  // next "]" meets the one further out.
  if (!brackets_.back().active) {
    brackets_.pop_back();
    pending_.push_back(u']');
    return pos + 1;
  }
  flushPendingText();
  // A copy, because the entry is popped below while isImage is still needed.
  const BracketOpener opener = brackets_.back();
  const std::u16string_view bracketText =
      source_.substr(opener.labelStart, pos - opener.labelStart);
  const std::size_t after = pos + 1;
  const std::size_t n = source_.size();
  // Tried in this order: an inline destination, a following label, the bracket text itself as
  // label, then a citation or footnote. If none fits, the "]" is literal, the opener's text item
  // stays as it is, and delimiters inside the brackets remain free to pair with later ones.
  MdNodePtr node;
  std::size_t next = after;

  if (after < n && source_[after] == u'(') {
    if (auto tail = parseLinkTail(after, bracketText)) {
      node = makeLinkOrImage(opener, std::move(tail->destination));
      next = tail->end;
    }
  }
  if (!node) {
    // A "[label]" right after the brackets.
    std::optional<std::u16string_view> label;
    std::size_t labelEnd = after;
    if (after < n && source_[after] == u'[') {
      std::size_t j = after + 1;
      const std::size_t limit = std::min(n, after + 1 + kMaxLabelScan);
      while (j < limit) {
        char16_t c = source_[j];
        if (c == u'\\') {
          j += 2;
          continue;
        }
        if (c == u'[')
          break;
        if (c == u']') {
          std::u16string_view text = source_.substr(after + 1, j - after - 1);
          // "[]" is kept as an empty label and refers back to the bracket text. A label of blanks
          // is no label, so its brackets are left for the main loop.
          if (text.empty() || !isBlank(text)) {
            label = text;
            labelEnd = j + 1;
          }
          break;
        }
        ++j;
      }
    }
    const bool footnoteOrNumeric = isFootnoteOrNumericLabel(bracketText);
    if (label && !label->empty()) {
      std::optional<MdLinkDefinition> definition;
      if (label->size() <= kMaxLabelLookup)
        definition = definitions_.linkDefinition(*label);
      if (definition) {
        node = makeLinkOrImage(opener, definition->destination);
        next = labelEnd;
      } else if (!footnoteOrNumeric) {
        // Ordinary text with an undefined label is no link. The next bracket is then read on its
        // own, so "[a][b](c)" still links b.
        brackets_.pop_back();
        pending_.push_back(u']');
        return after;
      }
    } else if (!opener.bracketAfter && !footnoteOrNumeric &&
               bracketText.size() <= kMaxLabelLookup) {
      if (auto definition = definitions_.linkDefinition(bracketText)) {
        node = makeLinkOrImage(opener, definition->destination);
        // An empty "[]" is swallowed with the match, so "[a][]" and "[a]" give the same link.
        next = label ? labelEnd : after;
      }
    }
    // In "[1][2]" with 2 undefined, the first pair becomes a citation and scanning resumes at the
    // second.
    if (!node && !opener.isImage) {
      node = resolveCitationOrFootnote(opener, bracketText);
      next = after;
    }
  }
  if (!node) {
    brackets_.pop_back();
    pending_.push_back(u']');
    return after;
  }
  const bool isLink = node->kind == MdNodeKind::link;
  const int nodeItem = newItem();
  items_[nodeItem].isNode = true;
  items_[nodeItem].node = std::move(node);
  // The node is linked in before the opener is unlinked, because the opener's place in the list
  // serves as the anchor.
  insertAfter(opener.item, nodeItem);
  unlinkItem(opener.item);
  brackets_.pop_back();
  if (isLink && !opener.isImage) {
    // Links do not nest, so "[" openers further out are switched off. Image openers stay active,
    // since the text of an image may contain a link.
    for (BracketOpener& lower : brackets_) {
      if (!lower.isImage)
        lower.active = false;
    }
  }
  return next;
}

// Drops what follows the opener, to the end of the list. The content must have been collected
// before, or be unwanted, as with a citation, which keeps just its label.
void MarkdownInlineParser::discardAfter(const BracketOpener& opener) {
  int i = items_[opener.item].next;
  while (i >= 0) {
    int next = items_[i].next;
    unlinkItem(i);
    i = next;
  }
  // Runs left on the stack would let a later closer pair with items that are no longer in the
  // list.
  while (delimiterTop_ >= 0 && delimiterTop_ > opener.delimiterBottom)
    removeDelimiter(delimiterTop_);
}

MdNodePtr MarkdownInlineParser::makeLinkOrImage(const BracketOpener& opener,
                                                std::u16string destination) {
  // Settles emphasis within the brackets first, so runs outside cannot pair with runs in the
  // label. It can put new items behind the opener, so the first child is looked up afterwards.
  processEmphasis(opener.delimiterBottom);
  MdNodeList children;
  const int first = items_[opener.item].next;
  if (first >= 0) {
    children = collectInlineNodes(first);
    discardAfter(opener);
  }
  if (opener.isImage) {
    std::u16string alt = plainTextOf(children);
    // An alt such as "300x200" sets the size and is also kept as the alt text.
    ImageSize size = parseImageSize(alt);
    return makeNode<MdImageNode>(std::move(destination), std::move(alt), size.width, size.height);
  }
  return makeNode<MdLinkNode>(std::move(children), std::move(destination), false);
}

MdNodePtr MarkdownInlineParser::resolveCitationOrFootnote(const BracketOpener& opener,
                                                          std::u16string_view bracketText) {
  // Digits alone make a citation even without a definition; target is then empty.
  if (!bracketText.empty() && allDigits(bracketText)) {
    discardAfter(opener);
    std::optional<std::u16string> target;
    if (auto definition = definitions_.linkDefinition(bracketText))
      target = definition->destination;
    return makeNode<MdCitationNode>(std::u16string(bracketText), std::move(target));
  }
  if (bracketText.size() >= 2 && bracketText[0] == u'^') {
    std::u16string_view rest = bracketText.substr(1);
    for (char16_t c : rest) {
      if (isMdWhitespace(c) || c == u'[')
        return nullptr;
    }
    // The bracket content is discarded once the footnote is known to exist. On nullptr the list is
    // untouched and closeBracket keeps the text.
    if (auto number = definitions_.footnoteNumber(rest)) {
      discardAfter(opener);
      return makeNode<MdFootnoteRefNode>(*number);
    }
  }
  return nullptr;
}

std::optional<MarkdownInlineParser::LinkTail> MarkdownInlineParser::parseLinkTail(
    std::size_t pos, std::u16string_view bracketText) {
  // The strict form comes first; the lenient one takes destinations it refuses, such as those with
  // spaces.
  if (auto tail = parseInlineDestination(pos))
    return tail;
  return parseLenientDestination(pos, bracketText);
}

std::optional<MarkdownInlineParser::LinkTail> MarkdownInlineParser::parseInlineDestination(
    std::size_t pos) {
  const std::size_t n = source_.size();
  std::size_t i = pos + 1;
  while (i < n && isLinkSpace(source_[i]))
    ++i;
  std::u16string_view destination;
  // In angle brackets the destination may contain spaces and parentheses, but no plain line end
  // and no unescaped "<".
  if (i < n && source_[i] == u'<') {
    std::size_t j = i + 1;
    while (j < n) {
      char16_t c = source_[j];
      if (c == u'\\' && j + 1 < n) {
        j += 2;
        continue;
      }
      if (c == u'\n' || c == u'<')
        return std::nullopt;
      if (c == u'>')
        break;
      ++j;
    }
    if (j >= n)
      return std::nullopt;
    destination = source_.substr(i + 1, j - i - 1);
    i = j + 1;
  } else {
    const std::size_t start = i;
    int depth = 0;
    while (i < n) {
      char16_t c = source_[i];
      // Space and control characters end a bare destination. Parentheses must balance: in
      // "(x_(y))" depth rises to 1 and falls back to 0, so the last ")" ends the destination
      // "x_(y)".
      if (c < 33)
        break;
      if (c == u'\\' && i + 1 < n && isAsciiPunctuation(source_[i + 1])) {
        i += 2;
        continue;
      }
      if (c == u'(') {
        if (++depth > kMaxDestinationParens)
          return std::nullopt;
      } else if (c == u')') {
        if (depth == 0)
          break;
        --depth;
      }
      ++i;
    }
    if (depth != 0)
      return std::nullopt;
    destination = source_.substr(start, i - start);
  }
  const std::size_t beforeSpace = i;
  while (i < n && isLinkSpace(source_[i]))
    ++i;
  // A title has to be set off by space. It is checked for a proper end and then dropped, as
  // LinkTail carries just the destination and the end position.
  if (i > beforeSpace && i < n &&
      (source_[i] == u'"' || source_[i] == u'\'' || source_[i] == u'(')) {
    const char16_t open = source_[i];
    const char16_t close = open == u'(' ? u')' : open;
    std::size_t j = i + 1;
    while (j < n) {
      char16_t c = source_[j];
      if (c == u'\\') {
        j += 2;
        continue;
      }
      if (c == close)
        break;
      if (open == u'(' && c == u'(')
        return std::nullopt;
      ++j;
    }
    if (j >= n)
      return std::nullopt;
    i = j + 1;
    while (i < n && isLinkSpace(source_[i]))
      ++i;
  }
  if (i >= n || source_[i] != u')')
    return std::nullopt;
  return LinkTail{cleanLinkPart(destination), i + 1};
}

long MarkdownInlineParser::matchingParenthesis(std::size_t open) {
  // Built in one pass on first use. A pair holds the place of a "(" and of its ")", or -1 if the
  // line ends first: "(a (b) c" gives 3 with 5 and 0 with -1.
  if (!parenMatchesBuilt_) {
    parenMatchesBuilt_ = true;
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < source_.size(); ++i) {
      char16_t c = source_[i];
      if (c == u'\\') {
        ++i;
        if (i < source_.size() && source_[i] == u'\n') {
          for (std::size_t s : stack)
            parenMatches_.emplace_back(s, -1);
          stack.clear();
        }
      } else if (c == u'(') {
        stack.push_back(i);
      } else if (c == u')') {
        if (!stack.empty()) {
          parenMatches_.emplace_back(stack.back(), static_cast<long>(i));
          stack.pop_back();
        }
      } else if (c == u'\n') {
        for (std::size_t s : stack)
          parenMatches_.emplace_back(s, -1);
        stack.clear();
      }
    }
    for (std::size_t s : stack)
      parenMatches_.emplace_back(s, -1);
    // Pairs were added as they closed, and the binary search below needs them sorted by opener.
    std::sort(parenMatches_.begin(), parenMatches_.end());
  }
  // -2 is lower than the stored values, so the search lands on the entry for open if there is one.
  // An escaped "(" has no entry and gives -1.
  auto it = std::lower_bound(parenMatches_.begin(), parenMatches_.end(),
                             std::pair<std::size_t, long>(open, -2));
  if (it == parenMatches_.end() || it->first != open)
    return -1;
  return it->second;
}

std::optional<MarkdownInlineParser::LinkTail> MarkdownInlineParser::parseLenientDestination(
    std::size_t pos, std::u16string_view bracketText) {
  // -2 stands for not searched yet and -1 for none ahead. A cached place stays good until pos
  // passes it, which relies on positions that rise from call to call.
  if (nextCloseParen_ == -2 || (nextCloseParen_ >= 0 && nextCloseParen_ < long(pos))) {
    std::size_t f = source_.find(u')', pos + 1);
    nextCloseParen_ = f == std::u16string_view::npos ? -1 : static_cast<long>(f);
  }
  if (nextNewline_ == -2 || (nextNewline_ >= 0 && nextNewline_ < long(pos))) {
    std::size_t f = source_.find(u'\n', pos + 1);
    nextNewline_ = f == std::u16string_view::npos ? -1 : static_cast<long>(f);
  }
  // Quick refusal when no ")" comes before the end of the line.
  if (nextCloseParen_ < 0 || (nextNewline_ >= 0 && nextNewline_ < nextCloseParen_))
    return std::nullopt;
  const long close = matchingParenthesis(pos);
  if (close < 0)
    return std::nullopt;
  // The text up to the matching parenthesis is the destination, inner spaces included, as in "(my
  // file.png)".
  std::u16string_view content =
      trimView(source_.substr(pos + 1, static_cast<std::size_t>(close) - pos - 1));
  if (content.empty() || content[0] == u'<')
    return std::nullopt;
  // A defined label wins over a loose destination, so closeBracket can still make a reference link
  // of it.
  if (bracketText.size() <= kMaxLabelLookup && definitions_.linkDefinition(bracketText))
    return std::nullopt;
  return LinkTail{cleanLinkPart(content), static_cast<std::size_t>(close) + 1};
}

}  // namespace velmark

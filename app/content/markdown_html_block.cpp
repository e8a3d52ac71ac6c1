/*
 * Handles a line that starts with an HTML tag. `parseHtmlBlock` scans the tag, and the kind that
 * `tagTable_` gives its name decides whether the line is complete in itself or opens an element.
 * For an element, `collectElementLines` finds the end tag and the lines between, and
 * `buildHtmlBlockNode` turns them into a node, feeding nested content back into the block or
 * inline parser. A result holds the next line to read, a node that may be null, and any text left
 * over on the last line. While definitions are being collected the same path runs for what the
 * nested parsing records, and several kinds return no node.
 */
#include "app/content/markdown_block_parser.h"

namespace velmark {

namespace {

// Whether a start or end tag named `name` may begin at `p` (checked before a full scan).
bool mayBeTagNamed(std::u16string_view text, std::size_t p, std::u16string_view name) {
  // `p` is the position of the "<". `name` must be in lower case, because letters are folded on
  // the text's side alone.
  std::size_t i = p + 1;
  if (i < text.size() && text[i] == u'/')
    ++i;
  if (i + name.size() > text.size())
    return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char16_t c = text[i + k];
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
    if (c != name[k])
      return false;
  }
  // The name must end here: for "pre", "<pre>" passes while "<present>" and "<pre-x>" do not. A
  // name cut off by the end of the text passes and is left to the full scan.
  std::size_t after = i + name.size();
  return after >= text.size() || !(isAsciiAlnum(text[after]) || text[after] == u'-');
}

// Lets callers test for leftover text by presence alone, and copies it so that it does not depend
// on the line it came from.
std::optional<std::u16string> nonEmpty(std::u16string_view text) {
  if (text.empty())
    return std::nullopt;
  return std::u16string(text);
}

// Start and end tags both count, since `isEndTag` is not looked at.
bool isBlockContentTag(const HtmlTagTable& table, const std::optional<ScannedHtmlTag>& tag) {
  if (!tag)
    return false;
  auto style = table.lookup(tag->name);
  return style && style->kind == HtmlTagKind::blockContent;
}

// The "start" attribute of an ordered list: a decimal integer, 1 otherwise.
std::int64_t listStart(const ScannedHtmlTag& tag) {
  auto it = tag.attributes.find(u"start");
  if (it == tag.attributes.end())
    return 1;
  std::u16string_view v = it->second;
  bool negative = false;
  if (!v.empty() && (v[0] == u'-' || v[0] == u'+')) {
    negative = v[0] == u'-';
    v.remove_prefix(1);
  }
  // With at most 18 digits the value stays below 10^18, well inside 64 bits, so the loop cannot
  // overflow. "-3" gives -3 and "+5" gives 5; "", "-" and "3a" give 1.
  if (v.empty() || v.size() > 18)
    return 1;
  std::int64_t n = 0;
  for (char16_t c : v) {
    if (!isAsciiDigit(c))
      return 1;
    n = n * 10 + (c - u'0');
  }
  return negative ? -n : n;
}

}  // namespace

// Gathers what lies between `tag` and its end tag. The first line is read from `lineText`, because
// the tag's offsets refer to it, and the later ones from `lines`. If the end tag never comes,
// everything to the last line is taken and `closed` stays false.
MarkdownBlockParser::ElementLines MarkdownBlockParser::collectElementLines(
    const MdLines& lines, std::size_t index, std::u16string_view lineText,
    const ScannedHtmlTag& tag, bool countNesting) {
  ElementLines result;
  int depth = 1;
  for (std::size_t k = index; k < lines.size(); ++k) {
    const bool firstLine = k == index;
    std::u16string_view text = firstLine ? lineText : std::u16string_view(lines[k]);
    const std::size_t from = firstLine ? tag.end : 0;
    for (std::size_t p = text.find(u'<', from); p != std::u16string_view::npos;
         p = text.find(u'<', p + 1)) {
      if (!mayBeTagNamed(text, p, tag.name))
        continue;
      auto inner = scanHtmlTag(text, p);
      if (!inner || inner->name != tag.name || inner->selfClosing)
        continue;
      // With nesting counted, an inner element of the same name needs its own end tag: the depth
      // goes 1, 2, 1, 0 and the outer end tag closes. Without it, the first end tag closes.
      if (!inner->isEndTag) {
        if (countNesting)
          ++depth;
        continue;
      }
      if (--depth > 0)
        continue;
      std::u16string_view last = text.substr(from, p - from);
      // When nothing but blanks follow the start tag on its own line, that rest is not a content
      // line.
      if (!firstLine || !isBlank(last))
        result.inner.push_back(last);
      result.closed = true;
      result.next = k + 1;
      result.remainder = nonEmpty(trimView(text.substr(inner->end)));
      break;
    }
    if (result.closed)
      break;
    std::u16string_view kept = text.substr(from);
    if (!firstLine || !isBlank(kept))
      result.inner.push_back(kept);
  }
  if (!result.closed)
    result.next = lines.size();
  // Drops empty lines at both ends, but keeps lines made of spaces. For "", "x", "" the kept range
  // is 1 to 2.
  std::size_t a = 0;
  std::size_t b = result.inner.size();
  while (a < b && result.inner[a].empty())
    ++a;
  while (b > a && result.inner[b - 1].empty())
    --b;
  if (a > 0 || b < result.inner.size())
    result.inner.keep(a, b);
  return result;
}

std::optional<MarkdownBlockParser::HtmlBlockResult> MarkdownBlockParser::parseHtmlBlock(
    const MdLines& lines, std::size_t index, std::u16string_view lineText) {
  auto tag = scanHtmlTag(lineText, 0);
  if (!tag)
    return std::nullopt;
  auto style = tagTable_.lookup(tag->name);
  if (!style)
    return std::nullopt;
  // Nothing but whitespace follows the tag on its line.
  const bool alone = tag->end == trimEndView(lineText).size();
  using K = HtmlTagKind;
  const K kind = style->kind;

  // Tags of this kind are dropped and what they surround is handed back as text: for such a tag t,
  // "<t><t>Hi</t>" leaves "Hi". This comes before the end tag test below because a line may also
  // start with an end tag of this kind.
  if (kind == K::blockContent) {
    std::u16string_view text = lineText;
    while (true) {
      auto head = scanHtmlTag(text, 0);
      if (!isBlockContentTag(tagTable_, head))
        break;
      text = trimStartView(text.substr(head->end));
    }
    while (!text.empty() && text.back() == u'>') {
      std::size_t lt = text.rfind(u'<');
      if (lt == std::u16string_view::npos)
        break;
      auto tail = scanHtmlTag(text, lt);
      // The last "<" must open a tag reaching exactly to the end of the text; otherwise the
      // closing ">" is content and stays.
      if (!isBlockContentTag(tagTable_, tail) || tail->end != text.size())
        break;
      text = trimEndView(text.substr(0, lt));
    }
    return HtmlBlockResult{index + 1, nullptr, nonEmpty(text)};
  }
  if (tag->isEndTag)
    return std::nullopt;

  switch (kind) {
    case K::rule:
      if (!alone)
        return std::nullopt;
      return HtmlBlockResult{index + 1, MdRuleNode::shared(), std::nullopt};
    case K::lineBreak:
      if (!alone)
        return std::nullopt;
      return HtmlBlockResult{index + 1, nullptr, std::nullopt};
    case K::checkbox: {
      auto type = tag->attributes.find(u"type");
      if (type == tag->attributes.end())
        return std::nullopt;
      std::u16string t = type->second;
      if (asciiLower(t) != u"checkbox")
        return std::nullopt;
      // Presence alone counts, as in HTML: checked="false" is checked too.
      bool checked = tag->attributes.count(u"checked") != 0;
      MdNodeList children = parseInlineText(trimView(lineText.substr(tag->end)));
      return HtmlBlockResult{index + 1, makeNode<MdCheckboxItemNode>(checked, std::move(children)),
                             std::nullopt};
    }
    case K::hidden: {
      if (isVoidOrSelfClosing(*tag)) {
        if (!alone)
          return std::nullopt;
        return HtmlBlockResult{index + 1, nullptr, std::nullopt};
      }
      ElementLines element = collectElementLines(lines, index, lineText, *tag, false);
      // An unclosed element is refused, since accepting it would drop all the remaining lines.
      if (!element.closed)
        return std::nullopt;
      return HtmlBlockResult{element.next, nullptr, std::move(element.remainder)};
    }
    case K::heading:
    case K::quote:
    case K::codeBlock:
    case K::table:
    case K::unorderedList:
    case K::orderedList:
    case K::svg:
    case K::blockElement: {
      if (isVoidOrSelfClosing(*tag)) {
        // An empty element of the other kinds has no content to build from; a generic block
        // element still gets a node, and text after the tag is passed on.
        if (kind != K::blockElement)
          return std::nullopt;
        MdNodePtr node = htmlElementNode(*tag, u"", {}, true, true);
        return HtmlBlockResult{index + 1, std::move(node),
                               nonEmpty(trimView(lineText.substr(tag->end)))};
      }
      // Inside code and raw elements a start tag is just text, so it must not demand a second end
      // tag.
      const bool countNesting = !(kind == K::codeBlock || style->raw);
      ElementLines element = collectElementLines(lines, index, lineText, *tag, countNesting);
      // An unclosed element is accepted here: it takes all remaining lines, and the flag is handed
      // on to the builder.
      MdNodePtr node = buildHtmlBlockNode(*tag, *style, std::move(element.inner), element.closed);
      return HtmlBlockResult{element.next, std::move(node), std::move(element.remainder)};
    }
    default:
      return std::nullopt;
  }
}

MdNodePtr MarkdownBlockParser::buildHtmlBlockNode(const ScannedHtmlTag& tag, HtmlTagStyle style,
                                                  MdLines inner, bool closed) {
  using K = HtmlTagKind;
  switch (style.kind) {
    case K::heading: {
      int level = 1;
      if (tag.name.size() == 2 && tag.name[0] == u'h' && tag.name[1] >= u'1' &&
          tag.name[1] <= u'6') {
        level = tag.name[1] - u'0';
      }
      // Parsed before the collecting test on purpose, so that what the heading's text refers to is
      // recorded even though the node is then not built.
      MdNodeList children = parseInlineText(trimView(join(inner)));
      if (collecting())
        return nullptr;
      return makeNode<MdHeadingNode>(level, std::move(children));
    }
    case K::quote:
      return makeNode<MdBlockQuoteNode>(parseBlocks(std::move(inner)), std::nullopt);
    case K::codeBlock:
      if (collecting())
        return nullptr;  // nothing in it to collect
      return buildHtmlCodeBlock(join(inner), closed);
    case K::table:
      return parseHtmlTable(tag, join(inner), closed);
    case K::unorderedList: {
      std::vector<MdListItem> items = parseHtmlList(join(inner));
      if (items.empty())
        return nullptr;
      return makeNode<MdBulletListNode>(std::move(items));
    }
    case K::orderedList: {
      std::vector<MdListItem> items = parseHtmlList(join(inner));
      if (items.empty())
        return nullptr;
      const std::int64_t start = listStart(tag);
      for (std::size_t k = 0; k < items.size(); ++k) {
        // Numbers run on from the list's start: with start 3, three items get 3, 4 and 5.
        items[k].number = start + static_cast<std::int64_t>(k);
      }
      return makeNode<MdOrderedListNode>(start, std::move(items));
    }
    default: {
      if (collecting()) {
        // Raw content is not parsed in this pass, just as it is not parsed when the node is built
        // below.
        if (!style.raw)
          parseBlocks(std::move(inner));
        return nullptr;
      }
      // Joined before `inner` is moved into the block parser.
      std::u16string source = join(inner);
      MdNodeList children;
      if (!style.raw)
        children = parseBlocks(std::move(inner));
      return htmlElementNode(tag, std::move(source), std::move(children), true, closed);
    }
  }
}

// Unwraps a leading code element if there is one, taking the language from its class attribute;
// otherwise the whole text is the code and the language is empty.
MdNodePtr buildHtmlCodeBlock(std::u16string_view text, bool closed) {
  std::u16string language;
  std::u16string_view code = text;
  std::size_t p = indentEnd(text);
  if (startsWith(text.substr(p), u"<code")) {
    auto tag = scanHtmlTag(text, p);
    if (tag && !tag->isEndTag && tag->name == u"code") {
      if (auto cls = tag->attributes.find(u"class"); cls != tag->attributes.end()) {
        std::u16string_view classes = cls->second;
        std::size_t start = 0;
        // Walks the names separated by spaces. In "hl language-cpp" the second starts at 3 and
        // yields "cpp"; the next start, 16, exceeds the length of 15 and ends the loop. If several
        // names match, the last one wins.
        while (start <= classes.size()) {
          std::size_t space = classes.find(u' ', start);
          if (space == std::u16string_view::npos)
            space = classes.size();
          std::u16string_view c = classes.substr(start, space - start);
          if (startsWith(c, u"language-")) {
            language.assign(c.substr(9));
          } else if (startsWith(c, u"lang-")) {
            language.assign(c.substr(5));
          }
          start = space + 1;
        }
      }
      // The last end tag is taken, so an earlier one within the code remains part of it. Without
      // one after the start tag, the code runs to the end.
      std::size_t close = text.rfind(u"</code>");
      std::size_t stop =
          (close != std::u16string_view::npos && close >= tag->end) ? close : text.size();
      code = text.substr(tag->end, stop - tag->end);
    }
  }
  // One line feed is removed at each end; further empty lines belong to the code.
  if (!code.empty() && code.front() == u'\n')
    code.remove_prefix(1);
  if (!code.empty() && code.back() == u'\n')
    code.remove_suffix(1);
  // Entities are decoded after the tags have been cut away, so an escaped "&lt;/code&gt;" in the
  // code cannot be taken for the end tag.
  return makeNode<MdCodeBlockNode>(decodeEntities(language), decodeEntities(code), closed);
}

}  // namespace velmark

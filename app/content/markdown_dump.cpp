/*
 * Prints a document tree as indented text. `dumpNodes` keeps an explicit stack of items still to
 * print; for each one `describe` returns its line and appends pointers to its nested items, which
 * go onto the stack one level deeper. Nodes and the plain records inside them, such as list items
 * or table rows, travel through the same stack as alternatives of `Item`. The pointers do not own
 * anything, so the tree must stay unchanged until the dump returns.
 */
#include "app/content/markdown_dump.h"

#include <algorithm>
#include <charconv>
#include <variant>
#include <vector>

#include "app/content/markdown_text.h"

namespace velmark {

std::string jsonString(std::u16string_view text) {
  // Escaping works on UTF-8 bytes. Bytes of a multi-byte character are 0x80 or above, so none can
  // be mistaken for a quote, a backslash or a control character.
  std::string utf8 = toUtf8(text);
  std::string out = "\"";
  for (char ch : utf8) {
    // Where plain char is signed, bytes from 0x80 up would be negative and fall into the control
    // character branch below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          static const char* kHex = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

using Item =
    std::variant<const MarkdownNode*, const MdListItem*, const MdTableRow*, const MdTableCell*,
                 const MdAlert*, const MdFootnoteItem*, const MdHtmlElement*>;

// One line still to be printed. Copying an entry copies a pointer, not the tree below it.
struct Entry {
  int depth;
  Item item;
};

std::string boolText(bool b) {
  return b ? "true" : "false";
}

std::string numberText(double v) {
  char buf[64];
  // Gives the shortest text that reads back as the same double, independent of locale: 12.0
  // becomes "12" and 0.5 stays "0.5". The buffer is ample for that form, so the error code is not
  // consulted.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A missing value prints as a bare none, which cannot be confused with the text "none", since
// texts come out quoted.
template <class T>
std::string optionalText(const std::optional<T>& v) {
  if (!v)
    return "none";
  if constexpr (std::is_same_v<T, std::u16string>) {
    return jsonString(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    return numberText(*v);
  } else {
    return std::to_string(*v);
  }
}

// The list must not hold null pointers, because `describeNode` receives each one dereferenced.
void addNodes(std::vector<Item>& nested, const MdNodeList& nodes) {
  for (const MdNodePtr& n : nodes)
    nested.push_back(n.get());
}

// Scalar fields go into the returned line, while nested items are appended in the order they
// should be printed. The switch has no default, so a compiler can warn about a kind without a
// case; at run time such a node would print its kind name alone.
std::string describeNode(const MarkdownNode& node, std::vector<Item>& nested) {
  std::string line(nodeKindName(node.kind));
  auto field = [&](std::string_view name, const std::string& value) {
    line += ' ';
    line += name;
    line += '=';
    line += value;
  };
  switch (node.kind) {
    case MdNodeKind::html: {
      const auto& n = nodeAs<MdHtmlNode>(node);
      field("tag", jsonString(n.tag));
      field("source", jsonString(n.element.source));
      field("closed", boolText(n.closed));
      // The element gets a line of its own below the node, which puts its children two levels
      // under the node.
      nested.push_back(&n.element);
      break;
    }
    case MdNodeKind::lineBreak:
    case MdNodeKind::rule:
      break;
    case MdNodeKind::footnotes:
      for (const MdFootnoteItem& item : nodeAs<MdFootnotesNode>(node).items)
        nested.push_back(&item);
      break;
    case MdNodeKind::footnoteRef:
      field("number", std::to_string(nodeAs<MdFootnoteRefNode>(node).number));
      break;
    case MdNodeKind::citation: {
      const auto& n = nodeAs<MdCitationNode>(node);
      field("label", jsonString(n.label));
      field("target", optionalText(n.target));
      break;
    }
    case MdNodeKind::image: {
      const auto& n = nodeAs<MdImageNode>(node);
      field("source", jsonString(n.source));
      field("alt", jsonString(n.alt));
      field("width", optionalText(n.width));
      field("height", optionalText(n.height));
      break;
    }
    case MdNodeKind::link: {
      const auto& n = nodeAs<MdLinkNode>(node);
      field("destination", jsonString(n.destination));
      field("autolink", boolText(n.autolink));
      addNodes(nested, n.children);
      break;
    }
    case MdNodeKind::inlineMath:
      field("tex", jsonString(nodeAs<MdInlineMathNode>(node).tex));
      break;
    case MdNodeKind::codeSpan:
      field("code", jsonString(nodeAs<MdCodeSpanNode>(node).code));
      break;
    case MdNodeKind::highlight:
    case MdNodeKind::subscript:
    case MdNodeKind::superscript:
    case MdNodeKind::underline:
    case MdNodeKind::strike:
    case MdNodeKind::italic:
    case MdNodeKind::bold:
      // One cast serves all seven kinds above, so a kind added to this group must derive from
      // `MdStyleNode`.
      addNodes(nested, static_cast<const MdStyleNode&>(node).children);
      break;
    case MdNodeKind::text:
      field("text", jsonString(nodeAs<MdTextNode>(node).text()));
      break;
    case MdNodeKind::displayMath:
      field("tex", jsonString(nodeAs<MdDisplayMathNode>(node).tex));
      break;
    case MdNodeKind::table: {
      const auto& n = nodeAs<MdTableNode>(node);
      // Names are joined by commas without quotes; a table without alignments prints "[]".
      std::string aligns = "[";
      for (std::size_t k = 0; k < n.alignments.size(); ++k) {
        if (k > 0)
          aligns += ',';
        aligns += alignName(n.alignments[k]);
      }
      field("alignments", aligns + "]");
      // The header prints as an ordinary "MdTableRow" line, recognizable by being the first one
      // under the table.
      nested.push_back(&n.header);
      for (const MdTableRow& row : n.rows)
        nested.push_back(&row);
      break;
    }
    case MdNodeKind::radioItem: {
      const auto& n = nodeAs<MdRadioItemNode>(node);
      field("selected", boolText(n.selected));
      addNodes(nested, n.children);
      break;
    }
    case MdNodeKind::checkboxItem: {
      const auto& n = nodeAs<MdCheckboxItemNode>(node);
      field("checked", boolText(n.checked));
      addNodes(nested, n.children);
      break;
    }
    case MdNodeKind::orderedList: {
      const auto& n = nodeAs<MdOrderedListNode>(node);
      field("start", std::to_string(n.start));
      for (const MdListItem& item : n.items)
        nested.push_back(&item);
      break;
    }
    case MdNodeKind::bulletList:
      for (const MdListItem& item : nodeAs<MdBulletListNode>(node).items)
        nested.push_back(&item);
      break;
    case MdNodeKind::codeBlock: {
      const auto& n = nodeAs<MdCodeBlockNode>(node);
      field("language", jsonString(n.language));
      field("code", jsonString(n.code));
      field("closed", boolText(n.closed));
      break;
    }
    case MdNodeKind::blockQuote: {
      const auto& n = nodeAs<MdBlockQuoteNode>(node);
      // With an alert, the quote's own list is the marker line's paragraph and the same
      // content again: only the alert and its children are printed.
      if (n.alert) {
        // Points at the value inside the optional, which lives as long as the node.
        nested.push_back(&*n.alert);
      } else {
        field("alert", "none");
        addNodes(nested, n.children);
      }
      break;
    }
    case MdNodeKind::paragraph:
      addNodes(nested, nodeAs<MdParagraphNode>(node).children);
      break;
    case MdNodeKind::heading: {
      const auto& n = nodeAs<MdHeadingNode>(node);
      field("level", std::to_string(n.level));
      addNodes(nested, n.children);
      break;
    }
  }
  return line;
}

// Tries the alternatives one by one and takes the last for granted. A type added to `Item` needs
// its own branch before the final `std::get`, which otherwise throws.
std::string describe(const Item& item, std::vector<Item>& nested) {
  if (auto* node = std::get_if<const MarkdownNode*>(&item))
    return describeNode(**node, nested);
  if (auto* li = std::get_if<const MdListItem*>(&item)) {
    addNodes(nested, (*li)->children);
    return "MdListItem number=" + optionalText((*li)->number);
  }
  if (auto* row = std::get_if<const MdTableRow*>(&item)) {
    for (const MdTableCell& cell : (*row)->cells)
      nested.push_back(&cell);
    return "MdTableRow";
  }
  if (auto* cell = std::get_if<const MdTableCell*>(&item)) {
    addNodes(nested, (*cell)->children);
    return "MdTableCell";
  }
  if (auto* alert = std::get_if<const MdAlert*>(&item)) {
    addNodes(nested, (*alert)->children);
    return "MdAlert type=" + std::string(alertTypeName((*alert)->type));
  }
  if (auto* fn = std::get_if<const MdFootnoteItem*>(&item)) {
    addNodes(nested, (*fn)->children);
    return "MdFootnoteItem number=" + std::to_string((*fn)->number);
  }
  const MdHtmlElement& e = *std::get<const MdHtmlElement*>(item);
  // By name, whatever the order written.
  std::vector<const MdHtmlAttributes::value_type*> sorted;
  // Sorts pointers, leaving the element's own attributes untouched and uncopied.
  for (const auto& attribute : e.attributes)
    sorted.push_back(&attribute);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string attrs = "{";
  bool first = true;
  for (const auto* attribute : sorted) {
    if (!first)
      attrs += ',';
    first = false;
    // Names and values are both JSON strings, so the result reads like {"class":"x","id":"y"}, or
    // {} without attributes.
    attrs += jsonString(attribute->first) + ":" + jsonString(attribute->second);
  }
  attrs += '}';
  addNodes(nested, e.children);
  return "MdHtmlElement name=" + jsonString(e.name) + " attributes=" + attrs +
         " source=" + jsonString(e.source) + " isBlock=" + boolText(e.isBlock);
}

}  // namespace

std::string dumpNodes(const MdNodeList& nodes) {
  std::string out;
  std::vector<Entry> stack;
  // Pushed back to front, so the first node is on top and printed first.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    stack.push_back({0, it->get()});
  std::vector<Item> nested;
  while (!stack.empty()) {
    // Copied before the pop, which destroys the stack's own entry.
    Entry entry = stack.back();
    stack.pop_back();
    // The vector is reused between items; without the clear, an earlier item's children would be
    // printed again here.
    nested.clear();
    // Two spaces per level: an item at depth 2 starts after four.
    out.append(static_cast<std::size_t>(entry.depth) * 2, ' ');
    out += describe(entry.item, nested);
    out += '\n';
    // For children A and B, B is pushed first and A ends on top. A's own children then land above
    // B, so A's whole subtree is printed before B.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
      stack.push_back({entry.depth + 1, *it});
    }
  }
  return out;
}

}  // namespace velmark

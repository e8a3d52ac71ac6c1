#include "app/content/markdown_node.h"

namespace velmark {

std::string_view nodeKindName(MdNodeKind kind) {
  switch (kind) {
    case MdNodeKind::html:
      return "MdHtmlNode";
    case MdNodeKind::lineBreak:
      return "MdLineBreakNode";
    case MdNodeKind::footnotes:
      return "MdFootnotesNode";
    case MdNodeKind::footnoteRef:
      return "MdFootnoteRefNode";
    case MdNodeKind::citation:
      return "MdCitationNode";
    case MdNodeKind::image:
      return "MdImageNode";
    case MdNodeKind::link:
      return "MdLinkNode";
    case MdNodeKind::inlineMath:
      return "MdInlineMathNode";
    case MdNodeKind::codeSpan:
      return "MdCodeSpanNode";
    case MdNodeKind::highlight:
      return "MdHighlightNode";
    case MdNodeKind::subscript:
      return "MdSubscriptNode";
    case MdNodeKind::superscript:
      return "MdSuperscriptNode";
    case MdNodeKind::underline:
      return "MdUnderlineNode";
    case MdNodeKind::strike:
      return "MdStrikeNode";
    case MdNodeKind::italic:
      return "MdItalicNode";
    case MdNodeKind::bold:
      return "MdBoldNode";
    case MdNodeKind::text:
      return "MdTextNode";
    case MdNodeKind::rule:
      return "MdRuleNode";
    case MdNodeKind::displayMath:
      return "MdDisplayMathNode";
    case MdNodeKind::table:
      return "MdTableNode";
    case MdNodeKind::radioItem:
      return "MdRadioItemNode";
    case MdNodeKind::checkboxItem:
      return "MdCheckboxItemNode";
    case MdNodeKind::orderedList:
      return "MdOrderedListNode";
    case MdNodeKind::bulletList:
      return "MdBulletListNode";
    case MdNodeKind::codeBlock:
      return "MdCodeBlockNode";
    case MdNodeKind::blockQuote:
      return "MdBlockQuoteNode";
    case MdNodeKind::paragraph:
      return "MdParagraphNode";
    case MdNodeKind::heading:
      return "MdHeadingNode";
  }
  return "MarkdownNode";
}

std::string_view alignName(MdAlign align) {
  switch (align) {
    case MdAlign::none:
      return "none";
    case MdAlign::left:
      return "left";
    case MdAlign::center:
      return "center";
    case MdAlign::right:
      return "right";
  }
  return "none";
}

std::string_view alertTypeName(MarkdownAlertType type) {
  switch (type) {
    case MarkdownAlertType::note:
      return "note";
    case MarkdownAlertType::tip:
      return "tip";
    case MarkdownAlertType::important:
      return "important";
    case MarkdownAlertType::warning:
      return "warning";
    case MarkdownAlertType::caution:
      return "caution";
  }
  return "note";
}

namespace {
thread_local std::vector<MdNodePtr>* releasing = nullptr;
}  // namespace

void releaseChildNodes(MdNodeList& children) noexcept {
  if (releasing) {
    for (MdNodePtr& child : children) {
      if (child)
        releasing->push_back(std::move(child));
    }
    children.clear();
    return;
  }
  std::vector<MdNodePtr> pending;
  releasing = &pending;
  for (MdNodePtr& child : children)
    pending.push_back(std::move(child));
  children.clear();
  while (!pending.empty()) {
    MdNodePtr node = std::move(pending.back());
    pending.pop_back();
    node.reset();  // may append the node's own children
  }
  releasing = nullptr;
}

const MdNodePtr& MdLineBreakNode::shared() {
  static const MdNodePtr instance = std::make_shared<const MdLineBreakNode>();
  return instance;
}

const MdNodePtr& MdRuleNode::shared() {
  static const MdNodePtr instance = std::make_shared<const MdRuleNode>();
  return instance;
}

}  // namespace velmark

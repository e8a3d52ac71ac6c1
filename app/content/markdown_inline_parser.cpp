#include "app/content/markdown_inline_parser.h"

namespace velmark {

MdNodeList parseInlineMarkdown(std::u16string_view text, const MarkdownDefinitions&,
                               const HtmlTagTable&) {
  MdNodeList nodes;
  if (!text.empty())
    nodes.push_back(makeNode<MdTextNode>(std::u16string(text)));
  return nodes;
}

}  // namespace velmark

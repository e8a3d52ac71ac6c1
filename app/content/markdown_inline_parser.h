// Entry of the inline parser for a run of inline text.
#pragma once

#include <string_view>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_node.h"

namespace velmark {

// Inline nodes of `text`. For now the text stays one text node.
MdNodeList parseInlineMarkdown(std::u16string_view text, const MarkdownDefinitions& definitions,
                               const HtmlTagTable& tagTable);

}  // namespace velmark

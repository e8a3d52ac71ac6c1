// Helpers of the velmark tests: UTF-8 in, UTF-8 dump out.
#pragma once

#include <string>
#include <string_view>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_dump.h"
#include "app/content/markdown_text.h"

namespace velmark::test {

inline std::u16string u16(std::string_view utf8) {
  return fromUtf8(utf8);
}
inline std::string u8(std::u16string_view text) {
  return toUtf8(text);
}

// Definitions collected from the whole text, then the text parsed as one block.
inline std::string dumpMarkdown(std::string_view markdown) {
  const std::u16string text = u16(markdown);
  const HtmlTagTable& tags = HtmlTagTable::instance();
  const MarkdownDefinitions definitions = collectDefinitions(text, tags);
  return dumpNodes(parseMarkdownBlock(text, definitions, tags).nodes);
}

}  // namespace velmark::test

// libFuzzer target: arbitrary UTF-8 through the markdown parse half as the renderer runs it
// (definitions of the whole text, the text cut into blocks, each block parsed) and the tree
// printed. A crash, a sanitizer report, an exception or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_dump.h"
#include "app/content/markdown_text.h"
#include "app/content/streaming_block_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text =
      velmark::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const velmark::HtmlTagTable& tags = velmark::HtmlTagTable::instance();
  const velmark::MarkdownDefinitions definitions = velmark::collectDefinitions(text, tags);
  for (const std::u16string& block : velmark::splitBlocks(text, tags)) {
    velmark::dumpNodes(velmark::parseMarkdownBlock(block, definitions, tags).nodes);
  }
  return 0;
}

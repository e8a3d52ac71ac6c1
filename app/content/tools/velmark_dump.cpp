// velmark-dump: prints the document trees of a markdown text (a file argument or standard
// input), one node per line: the text is cut into top-level blocks and each block is parsed
// with the definitions of the whole text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_definitions.h"
#include "app/content/markdown_dump.h"
#include "app/content/markdown_text.h"
#include "app/content/streaming_block_splitter.h"

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: velmark-dump [FILE]\n"
                 "Parses markdown from FILE (or standard input) and prints its document tree.\n";
    return argc > 2 ? 2 : 0;
  }
  std::string bytes;
  if (argc == 2 && std::string(argv[1]) != "-") {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "velmark-dump: cannot open " << argv[1] << "\n";
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    bytes = buffer.str();
  }
  const std::u16string text = velmark::fromUtf8(bytes);
  const velmark::HtmlTagTable& tags = velmark::HtmlTagTable::instance();
  const velmark::MarkdownDefinitions definitions = velmark::collectDefinitions(text, tags);
  for (const std::u16string& blockText : velmark::splitBlocks(text, tags)) {
    const velmark::ParsedMarkdownBlock block =
        velmark::parseMarkdownBlock(blockText, definitions, tags);
    const std::string dump = velmark::dumpNodes(block.nodes);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
  }
  return 0;
}

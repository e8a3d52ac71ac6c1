// Text form of a document tree: one node or record per line, indented two spaces per depth,
// the type name, then the scalar fields as name=value (texts as JSON strings). List and
// record fields follow as nested lines. Iterative, so any depth is safe.
#pragma once

#include <string>
#include <string_view>

#include "app/content/markdown_node.h"

namespace velmark {

std::string dumpNodes(const MdNodeList& nodes);
// A JSON string literal (UTF-8) of a UTF-16 text.
std::string jsonString(std::u16string_view text);

}  // namespace velmark

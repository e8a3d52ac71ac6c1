// The HTML tag scanner shared by the block parser, the list and table parsers and the
// inline parser.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark {

struct ScannedHtmlTag {
  std::u16string name;                                  // lower case
  std::map<std::u16string, std::u16string> attributes;  // lower-case names, raw values
  std::vector<std::u16string> attributeOrder;           // the names as they came, once each
  bool isEndTag = false;
  bool selfClosing = false;
  std::size_t end = 0;  // just after the closing ">"
};

// Scans a tag whose "<" stands at `position`; only 2000 characters from there are looked at.
std::optional<ScannedHtmlTag> scanHtmlTag(std::u16string_view text, std::size_t position);

// Self-closing, or a name of the void-tag set.
bool isVoidOrSelfClosing(const ScannedHtmlTag& tag);

}  // namespace velmark

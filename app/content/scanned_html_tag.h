// The HTML tag scanner shared by the block parser, the list and table parsers and the
// inline parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/content/html_attributes.h"
#include "app/content/markdown_node.h"

namespace velmark {

struct ScannedHtmlTag {
  std::u16string name;                 // lower case
  MdBasicHtmlAttributes<> attributes;  // lower-case names, raw values, as they came
  bool isEndTag = false;
  bool selfClosing = false;
  std::size_t end = 0;  // just after the closing ">"
};

// Scans a tag whose "<" stands at `position`; only 2000 characters from there are looked at.
std::optional<ScannedHtmlTag> scanHtmlTag(std::u16string_view text, std::size_t position);

// The tag's attributes with their entities decoded, for its element.
MdHtmlAttributes decodedAttributes(const ScannedHtmlTag& tag);

// Self-closing, or a name of the void-tag set.
bool isVoidOrSelfClosing(const ScannedHtmlTag& tag);

}  // namespace velmark

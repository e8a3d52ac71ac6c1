// The HTML tag table: how the renderer treats each tag name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark {

enum class HtmlTagKind : std::uint8_t {
  bold,
  italic,
  strike,
  underline,
  code,
  superscript,
  subscript,
  highlight,
  lineBreak,
  image,
  link,
  rule,
  heading,
  quote,
  codeBlock,
  table,
  unorderedList,
  orderedList,
  checkbox,
  hidden,
  inlineContent,
  blockContent,
  svg,
  inlineElement,
  blockElement,
};

// "HtmlTagKind." followed by the value name.
std::string htmlTagKindText(HtmlTagKind kind);

struct HtmlTagStyle {
  HtmlTagKind kind = HtmlTagKind::inlineElement;
  bool raw = false;  // content is never parsed as markdown

  bool operator==(const HtmlTagStyle&) const = default;
};

class HtmlTagTable {
 public:
  struct Entry {
    std::u16string name;
    HtmlTagStyle style;
  };

  // The one process-wide table, built on first use.
  static const HtmlTagTable& instance();

  explicit HtmlTagTable(std::vector<Entry> entries);

  // Looks up a lower-case tag name.
  std::optional<HtmlTagStyle> lookup(std::u16string_view name) const;
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  bool operator==(const HtmlTagTable& other) const;

  // "area", "base", "br", ... : tags that never have an end tag.
  static bool isVoidTag(std::u16string_view name);

 private:
  std::vector<Entry> entries_;  // sorted by name
};

}  // namespace velmark

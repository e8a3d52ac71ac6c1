/*
 * Maps HTML tag names to styles through a vector kept sorted by name, with each name once. The
 * constructor sets up that order, and both the binary search in lookup and the comparison of
 * tables depend on it. The built-in table is put together once from groups of names by kind, then
 * shared by its callers. The list of void tags is separate from the entries, so a tag such as
 * "wbr" can be void without having a style there.
 */
#include "app/content/html_tag_table.h"

#include <algorithm>
#include <array>

#include "app/content/markdown_text.h"

namespace velmark {

// The names are indexed by the enum's value without a range check, so their order must follow
// HtmlTagKind and a new kind needs its name at the matching place.
std::string htmlTagKindText(HtmlTagKind kind) {
  static constexpr std::array<std::string_view, 25> kNames = {
      "bold",          "italic",        "strike",      "underline",     "code",
      "superscript",   "subscript",     "highlight",   "lineBreak",     "image",
      "link",          "rule",          "heading",     "quote",         "codeBlock",
      "table",         "unorderedList", "orderedList", "checkbox",      "hidden",
      "inlineContent", "blockContent",  "svg",         "inlineElement", "blockElement"};
  return "HtmlTagKind." + std::string(kNames[static_cast<std::size_t>(kind)]);
}

HtmlTagTable::HtmlTagTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
  for (Entry& e : entries_)
    asciiLower(e.name);
  // The sort has to be stable: repeats stay in the order given, and the removal below keeps the
  // first of each run. Lowering comes before it so that "B" and "b" count as repeats.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // On a repeated name the first entry wins.
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.name == b.name; }),
                 entries_.end());
}

const HtmlTagTable& HtmlTagTable::instance() {
  static const HtmlTagTable table = [] {
    using K = HtmlTagKind;
    struct Group {
      K kind;
      std::vector<std::u16string_view> names;
    };
    // A name listed in two groups would take the kind of the earlier one. The kind link belongs to
    // the tag "a"; the tag "link" is hidden.
    const std::vector<Group> groups = {
        {K::bold, {u"b", u"strong"}},
        {K::italic, {u"i", u"em", u"cite", u"var"}},
        {K::strike, {u"s", u"del", u"strike"}},
        {K::underline, {u"u", u"ins"}},
        {K::code, {u"code", u"kbd", u"samp", u"tt"}},
        {K::superscript, {u"sup"}},
        {K::subscript, {u"sub"}},
        {K::highlight, {u"mark"}},
        {K::table, {u"table"}},
        {K::unorderedList, {u"ul"}},
        {K::orderedList, {u"ol"}},
        {K::checkbox, {u"input"}},
        {K::lineBreak, {u"br"}},
        {K::image, {u"img"}},
        {K::link, {u"a"}},
        {K::rule, {u"hr"}},
        {K::heading, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}},
        {K::quote, {u"blockquote"}},
        {K::codeBlock, {u"pre"}},
        {K::svg, {u"svg"}},
        {K::hidden,
         {u"script", u"style", u"iframe", u"object", u"embed", u"noscript", u"template", u"head",
          u"title", u"meta", u"link"}},
        {K::inlineContent, {u"span", u"small", u"big", u"font", u"abbr", u"q"}},
        {K::blockContent,
         {u"div", u"p", u"center", u"section", u"article", u"header", u"footer", u"main", u"aside",
          u"nav", u"figure", u"figcaption", u"details", u"summary", u"body", u"html"}},
    };
    std::vector<Entry> entries;
    for (const Group& g : groups) {
      for (std::u16string_view name : g.names) {
        entries.push_back({std::u16string(name), HtmlTagStyle{g.kind, g.kind == K::svg}});
      }
    }
    return HtmlTagTable(std::move(entries));
  }();
  return table;
}

// The name is compared as it stands, so it must already be lowercase: "DIV" finds nothing.
std::optional<HtmlTagStyle> HtmlTagTable::lookup(std::u16string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::u16string_view n) { return e.name < n; });
  // The search stops at the first entry not below the name, which may be another tag or the end:
  // "he" lands on "head" in the built-in table.
  if (it != entries_.end() && it->name == name)
    return it->style;
  return std::nullopt;
}

bool HtmlTagTable::operator==(const HtmlTagTable& other) const {
  if (this == &other)
    return true;
  if (entries_.size() != other.entries_.size())
    return false;
  // One direction is enough: names are unique in each table and the sizes are equal, so finding
  // each entry in the other leaves no extras there.
  for (const Entry& e : entries_) {
    auto s = other.lookup(e.name);
    if (!s || !(*s == e.style))
      return false;
  }
  return true;
}

// Expects a lowercase name, like lookup.
bool HtmlTagTable::isVoidTag(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 14> kVoid = {
      u"area",  u"base", u"br",   u"col",   u"embed",  u"hr",    u"img",
      u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr"};
  return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

}  // namespace velmark

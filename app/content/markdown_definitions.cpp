/*
 * Builds, looks up and compares the definitions of a text. `collectDefinitions` runs the
 * collecting pass and numbers the footnotes; the resulting object keeps its collections behind
 * shared pointers to const, so copies are cheap. Lookups fold the label first and, in a copy made
 * by `withUsage`, also write the key into a shared set. `changedKeys` produces keys in that same
 * form, so a recorded usage set can be matched against the differences between two definition
 * objects.
 */
#include "app/content/markdown_definitions.h"

#include "app/content/markdown_block_parser.h"
#include "app/content/markdown_text.h"

namespace velmark {

// The label is stored as given; it must already be folded as `normalizeLabel` does, or
// `linkDefinition` will not find it.
void DefinitionsCollector::addLink(const std::u16string& label, MdLinkDefinition definition) {
  links.emplace(label, std::move(definition));
}

void DefinitionsCollector::addFootnoteReference(std::u16string label) {
  // The set answers whether the label is new, the vector keeps the order that numbering depends
  // on.
  if (footnoteReferenceSet.insert(label).second)
    footnoteReferences.push_back(std::move(label));
}

MarkdownDefinitions::MarkdownDefinitions()
    : links_(std::make_shared<const MdLinkMap>()),
      numbers_(std::make_shared<const MdFootnoteNumbers>()),
      labels_(std::make_shared<const MdLabelSet>()) {}

MarkdownDefinitions::MarkdownDefinitions(MdLinkMap links, MdFootnoteNumbers numbers,
                                         MdLabelSet labels)
    : links_(std::make_shared<const MdLinkMap>(std::move(links))),
      numbers_(std::make_shared<const MdFootnoteNumbers>(std::move(numbers))),
      labels_(std::make_shared<const MdLabelSet>(std::move(labels))) {}

const MarkdownDefinitions& MarkdownDefinitions::empty() {
  static const MarkdownDefinitions instance;
  return instance;
}

MarkdownDefinitions MarkdownDefinitions::withUsage(std::shared_ptr<MdUsageSet> usage) const {
  MarkdownDefinitions copy = *this;
  // A null `usage` gives a copy that records nothing.
  copy.usage_ = std::move(usage);
  return copy;
}

void MarkdownDefinitions::record(char16_t prefix, const std::u16string& label) const {
  if (!usage_)
    return;
  std::u16string key;
  key.reserve(label.size() + 2);
  key.push_back(prefix);
  key.push_back(u':');
  key.append(label);
  // Writes to the shared set from a const method and without a lock, so copies sharing one set
  // must not be used from several threads at once.
  usage_->insert(std::move(key));
}

std::optional<MdLinkDefinition> MarkdownDefinitions::linkDefinition(
    std::u16string_view label) const {
  // The shortcut is closed while usage is recorded: a failed lookup must leave its key too,
  // because a definition added later changes what that label means.
  if (!usage_ && links_->empty())
    return std::nullopt;
  std::u16string key = normalizeLabel(label);
  record(u'l', key);
  auto it = links_->find(key);
  if (it == links_->end())
    return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> MarkdownDefinitions::footnoteNumber(std::u16string_view label) const {
  if (!usage_ && labels_->empty())
    return std::nullopt;
  std::u16string key = normalizeLabel(label);
  record(u'f', key);
  auto it = numbers_->find(key);
  if (it == numbers_->end())
    return std::nullopt;
  return it->second;
}

bool MarkdownDefinitions::hasFootnote(std::u16string_view label) const {
  if (!usage_ && labels_->empty())
    return false;
  std::u16string key = normalizeLabel(label);
  // The same key as in `footnoteNumber`, since `changedKeys` reports a changed number and a
  // changed presence alike.
  record(u'f', key);
  return labels_->count(key) != 0;
}

bool MarkdownDefinitions::operator==(const MarkdownDefinitions& other) const {
  return *links_ == *other.links_ && *numbers_ == *other.numbers_ && *labels_ == *other.labels_;
}

namespace {

bool hasBracketColon(std::u16string_view text) {
  // Both definition forms need these two characters side by side on one line, so their absence
  // rules out a definition without parsing.
  return contains(text, u"]:");
}

}  // namespace

MarkdownDefinitions collectDefinitions(std::u16string_view text, const HtmlTagTable& tagTable) {
  if (!hasBracketColon(text))
    return MarkdownDefinitions::empty();
  MdLines lines = viewBlockLines(text);
  bool any = false;
  for (std::u16string_view line : lines) {
    if (hasBracketColon(line)) {
      any = true;
      break;
    }
  }
  if (!any)
    return MarkdownDefinitions::empty();
  DefinitionsCollector collector = collectDefinitionLines(lines, tagTable);
  if (collector.links.empty() && collector.footnoteLabels.empty()) {
    return MarkdownDefinitions::empty();
  }
  MdFootnoteNumbers numbers;
  std::int64_t next = 1;
  // Numbers follow the first reference, not the definition. With references b, x, a and
  // definitions a, b, c, b gets 1 and a gets 2; x is skipped without leaving a gap, and c has no
  // number.
  for (const std::u16string& label : collector.footnoteReferences) {
    if (collector.footnoteLabels.count(label) != 0)
      numbers.emplace(label, next++);
  }
  return MarkdownDefinitions(std::move(collector.links), std::move(numbers),
                             std::move(collector.footnoteLabels));
}

MdUsageSet changedKeys(const MarkdownDefinitions& newer, const MarkdownDefinitions& older) {
  MdUsageSet keys;
  // A label missing on one side compares as an empty optional, so additions and removals count as
  // changes. Labels present on both sides are visited twice, which the set absorbs.
  auto linkKey = [&](const std::u16string& label) {
    auto a = newer.links().find(label);
    auto b = older.links().find(label);
    std::optional<MdLinkDefinition> da, db;
    if (a != newer.links().end())
      da = a->second;
    if (b != older.links().end())
      db = b->second;
    if (da != db)
      keys.insert(u"l:" + label);
  };
  for (const auto& [label, def] : newer.links())
    linkKey(label);
  for (const auto& [label, def] : older.links())
    linkKey(label);
  auto footKey = [&](const std::u16string& label) {
    auto number = [](const MarkdownDefinitions& d, const std::u16string& l) {
      auto it = d.footnoteNumbers().find(l);
      return it == d.footnoteNumbers().end() ? std::optional<std::int64_t>() : it->second;
    };
    bool inNew = newer.footnoteLabels().count(label) != 0;
    bool inOld = older.footnoteLabels().count(label) != 0;
    // Presence is compared as well as the number: adding a footnote nobody refers to leaves the
    // number empty on both sides, yet `hasFootnote` now answers differently.
    if (number(newer, label) != number(older, label) || inNew != inOld) {
      keys.insert(u"f:" + label);
    }
  };
  for (const auto& label : newer.footnoteLabels())
    footKey(label);
  for (const auto& label : older.footnoteLabels())
    footKey(label);
  return keys;
}

}  // namespace velmark

// Link reference and footnote definitions of a whole text, carried into every block's parse.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/markdown_node.h"

namespace velmark {

class HtmlTagTable;

using MdLinkMap = std::map<std::u16string, MdLinkDefinition>;
using MdFootnoteNumbers = std::map<std::u16string, std::int64_t>;
using MdLabelSet = std::set<std::u16string>;
// Keys looked up through a per-block copy: "l:" or "f:" followed by the folded label.
using MdUsageSet = std::set<std::u16string>;

// Filled by the block parser's collection pass.
struct DefinitionsCollector {
  MdLinkMap links;  // first definition of a label wins
  MdLabelSet footnoteLabels;
  std::vector<std::u16string> footnoteReferences;  // in order of first appearance
  MdLabelSet footnoteReferenceSet;

  void addLink(const std::u16string& label, MdLinkDefinition definition);
  void addFootnoteReference(std::u16string label);
};

class MarkdownDefinitions {
 public:
  // No links, no numbers, no labels, no usage.
  MarkdownDefinitions();
  MarkdownDefinitions(MdLinkMap links, MdFootnoteNumbers numbers, MdLabelSet labels);

  // The shared empty definitions.
  static const MarkdownDefinitions& empty();

  // A copy sharing the collections that records every looked-up key into `usage`.
  MarkdownDefinitions withUsage(std::shared_ptr<MdUsageSet> usage) const;

  std::optional<MdLinkDefinition> linkDefinition(std::u16string_view label) const;
  std::optional<std::int64_t> footnoteNumber(std::u16string_view label) const;
  bool hasFootnote(std::u16string_view label) const;

  const MdLinkMap& links() const { return *links_; }
  const MdFootnoteNumbers& footnoteNumbers() const { return *numbers_; }
  const MdLabelSet& footnoteLabels() const { return *labels_; }
  const std::shared_ptr<MdUsageSet>& usage() const { return usage_; }

  // Equal links, numbers and labels; the usage set plays no part.
  bool operator==(const MarkdownDefinitions& other) const;

 private:
  void record(char16_t prefix, const std::u16string& label) const;

  std::shared_ptr<const MdLinkMap> links_;
  std::shared_ptr<const MdFootnoteNumbers> numbers_;
  std::shared_ptr<const MdLabelSet> labels_;
  std::shared_ptr<MdUsageSet> usage_;
};

// The definitions of a whole text.
MarkdownDefinitions collectDefinitions(std::u16string_view text, const HtmlTagTable& tagTable);

// Keys ("l:label", "f:label") whose meaning differs between the two.
MdUsageSet changedKeys(const MarkdownDefinitions& newer, const MarkdownDefinitions& older);

}  // namespace velmark

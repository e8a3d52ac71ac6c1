/*
 * Tokenizes a text line by line, each line starting from the rule stack the one before it left.
 * The results of recent texts are kept, newest first, and a new text takes over the complete lines
 * it shares with the best match among them. In a finished entry lines has one element more than
 * feeds, and states one more than lines. Calls change recent_ and the shared line buffer, so a
 * Highlighter takes one call at a time.
 */
#include "app/content/highlight/highlighter.h"

#include <algorithm>
#include <cstring>

namespace velmark::highlight {

namespace {

// Counted over all grammars together.
constexpr std::size_t kRecentTexts = 8;

// How many leading units two texts share; compares in blocks first.
std::size_t commonPrefix(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 512;
  std::size_t i = 0;
  while (i + kBlock <= n &&
         std::memcmp(a.data() + i, b.data() + i, kBlock * sizeof(char16_t)) == 0) {
    i += kBlock;
  }
  // Finds the exact place inside the block that differed, or compares the tail shorter than a
  // block.
  while (i < n && a[i] == b[i]) {
    ++i;
  }
  return i;
}

}  // namespace

Highlighter::Highlighter(std::shared_ptr<GrammarRegistry> registry, TokenizeLimits limits)
    : registry_(std::move(registry)), limits_(std::move(limits)) {}

Highlighter::~Highlighter() = default;

// A text whose tokenizing throws is not added to recent_.
std::optional<HighlightResult> Highlighter::highlight(std::u16string_view code,
                                                      std::string_view key) {
  try {
    return tokenize(code, key);
  } catch (const MatchLimitError& e) {
    throw HighlightAborted(e.what());
  }
}

std::optional<HighlightResult> Highlighter::tokenize(std::u16string_view code,
                                                     std::string_view key) {
  Grammar* grammar = registry_->lookup(key);
  if (grammar == nullptr) {
    return std::nullopt;
  }
  // The earlier text sharing the most complete lines with this one.
  auto from = recent_.end();
  std::size_t reused = 0;
  std::size_t fromCommon = 0;
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    if (it->grammar != grammar) {
      continue;
    }
    // A feed at index common is not shared itself: with feeds at 3 and 7 and common 7, one line is
    // reused.
    const std::size_t common = commonPrefix(code, it->code);
    // The lines whose line feed lies inside the common part.
    const auto lines = static_cast<std::size_t>(
        std::lower_bound(it->feeds.begin(), it->feeds.end(), common) - it->feeds.begin());
    // The second condition accepts a first candidate even with no shared line; after that only
    // more lines win, so ties go to the newer text.
    if (lines > reused || (from == recent_.end() && lines == reused)) {
      reused = lines;
      from = it;
      fromCommon = common;
    }
  }
  // A text this one grew from is not needed again: its lines move over.
  const bool grown = from != recent_.end() && fromCommon == from->code.size();
  Recent next{grammar, {}, {}, {}, {}};
  if (from == recent_.end()) {
    next.states.push_back(grammar->initialStack());
  } else if (grown) {
    // Everything is moved out before erase, which ends the iterator's validity.
    next.feeds = std::move(from->feeds);
    next.lines = std::move(from->lines);
    next.states = std::move(from->states);
    next.code = std::move(from->code);
    recent_.erase(from);
    // The old last line had no line feed and may have gone on, so its tokens and the stack after
    // it are dropped; the stack before it stays as the starting point.
    next.feeds.resize(reused);
    next.lines.resize(reused);
    next.states.resize(reused + 1);
    next.code.append(code.substr(next.code.size()));
  } else {
    next.feeds.assign(from->feeds.begin(), from->feeds.begin() + static_cast<long>(reused));
    next.lines.assign(from->lines.begin(), from->lines.begin() + static_cast<long>(reused));
    next.states.assign(from->states.begin(), from->states.begin() + static_cast<long>(reused) + 1);
  }
  if (!grown) {
    next.code.assign(code);
  }
  Grammar::Run run(*grammar, limits_);
  // With feeds at 3 and 7 both kept, work resumes at 8.
  std::size_t start = reused == 0 ? 0 : next.feeds.back() + 1;
  int tokenized = 0;
  for (std::size_t index = reused;; ++index) {
    const std::size_t end = std::min(code.find(u'\n', start), code.size());
    // Tokenized into a buffer kept for the next line, then kept at their size.
    lineTokens_.clear();
    const RuleStack after = run.tokenizeLine(code.substr(start, end - start), index == 0,
                                             next.states.back(), lineTokens_);
    next.lines.push_back(std::make_shared<const LineTokens>(lineTokens_));
    next.states.push_back(after);
    ++tokenized;
    // Checked after tokenizing, so an empty text yields one empty line and a text ending in a line
    // feed yields an empty last line.
    if (end >= code.size()) {
      break;
    }
    next.feeds.push_back(end);
    start = end + 1;
  }
  // Built before next is moved away; the token lists are shared with the kept entry, not copied.
  HighlightResult result{next.lines, tokenized};
  recent_.push_front(std::move(next));
  if (recent_.size() > kRecentTexts) {
    recent_.pop_back();
  }
  return result;
}

}  // namespace velmark::highlight

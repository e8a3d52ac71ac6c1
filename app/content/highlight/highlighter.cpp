#include "app/content/highlight/highlighter.h"

#include <algorithm>

namespace velmark::highlight {

namespace {

constexpr std::size_t kRecentTexts = 8;

}  // namespace

Highlighter::Highlighter(std::shared_ptr<GrammarRegistry> registry, TokenizeLimits limits)
    : registry_(std::move(registry)), limits_(std::move(limits)) {}

Highlighter::~Highlighter() = default;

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
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    if (it->grammar != grammar) {
      continue;
    }
    const auto mismatch = std::mismatch(code.begin(), code.end(), it->code.begin(), it->code.end());
    const auto common = static_cast<std::size_t>(mismatch.first - code.begin());
    const auto lines = static_cast<std::size_t>(
        std::count(code.begin(), code.begin() + static_cast<long>(common), u'\n'));
    if (lines > reused || (from == recent_.end() && lines == reused)) {
      reused = lines;
      from = it;
    }
  }
  Recent next{grammar, std::u16string(code), {}, {}};
  if (from != recent_.end()) {
    next.lines.assign(from->lines.begin(), from->lines.begin() + static_cast<long>(reused));
    next.states.assign(from->states.begin(), from->states.begin() + static_cast<long>(reused) + 1);
  } else {
    next.states.push_back(grammar->initialStack());
  }
  Grammar::Run run(*grammar, limits_);
  std::size_t start = 0;
  for (std::size_t i = 0; i < reused; ++i) {
    start = code.find(u'\n', start) + 1;
  }
  int tokenized = 0;
  for (std::size_t index = reused;; ++index) {
    const std::size_t end = std::min(code.find(u'\n', start), code.size());
    auto tokens = std::make_shared<LineTokens>();
    const RuleStack after =
        run.tokenizeLine(code.substr(start, end - start), index == 0, next.states.back(), *tokens);
    next.lines.push_back(std::move(tokens));
    next.states.push_back(after);
    ++tokenized;
    if (end >= code.size()) {
      break;
    }
    start = end + 1;
  }
  HighlightResult result{next.lines, tokenized};
  if (from != recent_.end() && from->code.size() <= code.size() &&
      code.substr(0, from->code.size()) == from->code) {
    recent_.erase(from);  // a text this one grew from is not needed again
  }
  recent_.push_front(std::move(next));
  if (recent_.size() > kRecentTexts) {
    recent_.pop_back();
  }
  return result;
}

}  // namespace velmark::highlight

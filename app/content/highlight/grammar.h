// A TextMate-style grammar compiled for one root language: match, begin/end and begin/while
// rules, captures with their own patterns, names with several scopes and $n references,
// content names, back-references in end and while patterns, \G, and includes of repository
// entries, $self, $base and other grammars. Rules and patterns are built on first use; a
// pattern Oniguruma rejects disables only its rule.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/content/highlight/onig_regex.h"

namespace velmark::highlight {

// A guard stopped tokenizing: a line too long, the time budget spent, a retry limit hit or a
// rule stack grown past its bound.
class HighlightAborted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One scope on a stack of scopes, shared by every token under it.
struct ScopeNode {
  const ScopeNode* parent = nullptr;
  std::string scope;
  int depth = 0;
  // The theme key decided for a token with this stack (innermost scope with a key first);
  // -2 until computed, -1 for none.
  mutable int themeKey = -2;
};

// A run [start, end) of one line, in UTF-16 units, with its scopes (null: the root's).
struct Token {
  int start = 0;
  int end = 0;
  const ScopeNode* scopes = nullptr;
  friend bool operator==(const Token&, const Token&) = default;
};
using LineTokens = std::vector<Token>;

// The rule stack at a line start. Immutable and shared.
struct StackFrame;
using RuleStack = std::shared_ptr<const StackFrame>;

// Where grammars come from: parsed JSON by scope name, none when unknown.
using GrammarLoader = std::function<std::shared_ptr<const nlohmann::json>(std::string_view)>;

// What a tokenizing run may spend.
struct TokenizeLimits {
  int maxLineLength = 10000;
  unsigned long retryLimit = 100000;
  std::chrono::microseconds budget{50000};
  // The clock the budget runs on; the steady clock when unset.
  std::function<std::chrono::microseconds()> clock;
  std::size_t maxStackDepth = 512;
};

class Grammar {
 public:
  Grammar(std::string rootScope, GrammarLoader loader);
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  const std::string& rootScope() const { return rootScope_; }
  // False when the root grammar could not be loaded.
  bool valid();

  // The stack before the first line.
  RuleStack initialStack();

  // One run over consecutive lines: the limits hold for the whole run.
  class Run {
   public:
    Run(Grammar& grammar, const TokenizeLimits& limits);
    ~Run();
    // Tokenizes one line (without its line feed) after the stack; returns the stack after it.
    RuleStack tokenizeLine(std::u16string_view line, bool firstLine, const RuleStack& stack,
                           LineTokens& out);

   private:
    Grammar& grammar_;
    const TokenizeLimits& limits_;
    MatchLimits match_;
    std::chrono::microseconds start_;
    std::chrono::microseconds loadAtStart_;
    int steps_ = 0;
    // Throws when the budget is spent; looks at the clock every 32 steps unless now is set.
    void checkBudget(bool now);
    friend class Grammar;
  };

  // Patterns Oniguruma rejected, for tools and tests.
  const std::vector<std::string>& rejectedPatterns() const { return rejected_; }

 private:
  struct Rule;
  struct Unit;
  struct Repos;
  struct Pattern;
  struct NeededText;
  struct CaptureRule;
  struct LineState;
  struct Scanner;
  class LoadTimer;
  friend struct StackFrame;

  Unit* unitFor(std::string_view scope);
  int ruleFor(const nlohmann::json& object, Unit* unit, const std::shared_ptr<const Repos>& repos);
  std::vector<CaptureRule> capturesOf(const nlohmann::json* object, Unit* unit,
                                      const std::shared_ptr<const Repos>& repos);
  int resolveInclude(int ruleId);
  Scanner& scannerOf(int ruleId);
  // The entry of a scanner searched as a set whose match starts first at or after the line's
  // position (the first in order of those starting there): its index, or -1 when none
  // matches; its captures in found. A match starting at or past before loses to one already
  // found: it may be left unsearched.
  int searchSet(Scanner& scanner, LineState& state, Run& run, const Captures*& found, int before);
  // The set of a scanner's entries that the state's line may match, for a variant: its index
  // in the scanner's sets of the variant.
  std::size_t setOf(Scanner& scanner, LineState& state, int variant);
  // The compiled pattern of each of a scanner's entries, for a variant; none for a scanner
  // searched place by place, whose entries are compiled when first tried.
  const std::vector<const OnigRegex*>& regexesOf(Scanner& scanner, int variant);
  void flatten(int ruleId, std::vector<int>& out, std::vector<bool>& seen);
  // The pattern of a source whose matches have the groups read (empty: all) read.
  Pattern* patternFor(const std::string& source, const std::vector<bool>& read);
  // Reads the texts a pattern's matches need and where they may start, once.
  void analyse(Pattern& pattern);
  NeededText* neededText(const std::string& text);
  const OnigRegex* compiled(Pattern& pattern, bool firstLine, bool atAnchor);
  const ScopeNode* push(const ScopeNode* parent, std::string_view scopes);
  // A rule's name (or content name) pushed; names without $n are looked up once per parent.
  const ScopeNode* pushName(const ScopeNode* parent, const std::string& name, const Captures& caps,
                            std::u16string_view text);
  const ScopeNode* pushOne(const ScopeNode* parent, std::string_view scope);
  std::chrono::microseconds now() const;

  void tokenize(LineState& state, Run& run);
  void emitCaptures(LineState& state, Run& run, const std::vector<CaptureRule>& rules,
                    const Captures& captures, const ScopeNode* base);

  std::string rootScope_;
  GrammarLoader loader_;
  std::deque<Rule> rules_;
  std::map<std::string, std::unique_ptr<Unit>, std::less<>> units_;
  std::unordered_map<const nlohmann::json*, int> ruleOfObject_;
  struct PushKeyHash {
    std::size_t operator()(const std::pair<const ScopeNode*, const std::string*>& k) const {
      return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
    }
  };
  std::unordered_map<std::pair<const ScopeNode*, const std::string*>, const ScopeNode*, PushKeyHash>
      pushed_;
  // The last lookups of pushed_, a slot for each hash.
  struct PushedSlot {
    const ScopeNode* parent = nullptr;
    const std::string* name = nullptr;
    const ScopeNode* node = nullptr;
  };
  std::array<PushedSlot, 1024> recentPushes_{};
  std::unordered_map<std::string, std::unique_ptr<Pattern>> patterns_;
  std::deque<NeededText> neededTextStore_;
  std::unordered_map<std::string, NeededText*> neededTexts_;
  std::deque<ScopeNode> nodes_;
  std::unordered_map<std::string, const ScopeNode*> nodeIndex_;
  // Names with capture text pushed, by the parent's address and the text of the name.
  std::unordered_map<std::string, const ScopeNode*> resolvedPushes_;
  std::string resolvedKey_;
  std::vector<std::string> rejected_;
  Unit* base_ = nullptr;
  const TokenizeLimits* activeLimits_ = nullptr;
  // Time spent loading grammars and compiling patterns: not charged to the budget.
  std::chrono::microseconds loadTime_{0};
  int loadDepth_ = 0;
  std::uint64_t lineSerial_ = 0;
  // Buffers of a run kept for the next: the winning match of tokenize at each capture depth,
  // the frames of a line's stack.
  static constexpr int kMaxCaptureDepth = 8;
  std::array<Captures, kMaxCaptureDepth + 1> winners_;
  std::vector<const StackFrame*> whileFrames_;
  std::size_t setMembers_ = 0;     // patterns in the sets of all rules
  std::uint64_t setsVersion_ = 0;  // counts removals of sets
};

}  // namespace velmark::highlight

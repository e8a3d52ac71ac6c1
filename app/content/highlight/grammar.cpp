#include "app/content/highlight/grammar.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <initializer_list>
#include <unordered_set>

#include "app/content/highlight/assertion_branches.h"
#include "app/content/highlight/required_texts.h"
#include "app/content/highlight/word_alternations.h"
#include "app/content/markdown_text.h"

namespace velmark::highlight {

using nlohmann::json;
using std::chrono::microseconds;
using velmark::toUtf8;

namespace {

enum class Kind : std::uint8_t { match, beginEnd, beginWhile, include, container };

// Patterns at least this long cost the most at each place: a rule with one of them has its
// patterns searched as a set.
constexpr std::size_t kHeavyLength = 1000;
// Patterns at least this long skip the places past the last of their texts: an engine call
// saved is then worth a look along the line.
constexpr std::size_t kAfterLength = 300;
// The sets of one rule kept at a time (lines differ in which patterns they may match).
constexpr std::size_t kMaxSets = 32;
// The patterns in the sets of all rules at most; past it every set is dropped.
constexpr std::size_t kMaxSetMembers = 40000;

std::string stringField(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json* objectField(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && (it->is_object() || it->is_array()) ? &*it : nullptr;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the pattern holds \A or \G outside an escaped backslash.
void scanAnchors(std::string_view p, bool& hasA, bool& hasG) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '\\') {
      hasA = hasA || p[i + 1] == 'A';
      hasG = hasG || p[i + 1] == 'G';
      ++i;
    }
  }
}

bool hasBackReferences(std::string_view p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '\\') {
      if (isDigit(p[i + 1])) {
        return true;
      }
      ++i;
    }
  }
  return false;
}

// The pattern with \A and/or \G made to match nothing.
std::string withoutAnchors(std::string_view p, bool dropA, bool dropG) {
  std::string out;
  out.reserve(p.size() + 8);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      const char d = p[i + 1];
      if ((d == 'A' && dropA) || (d == 'G' && dropG)) {
        out += "(?!)";
      } else {
        out.push_back(p[i]);
        out.push_back(d);
      }
      ++i;
    } else {
      out.push_back(p[i]);
    }
  }
  return out;
}

std::u16string_view captureText(const Captures& caps, std::size_t index, std::u16string_view text) {
  if (index >= caps.size() || caps[index].first < 0) {
    return {};
  }
  const auto [s, e] = caps[index];
  return text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

// An end or while pattern with its back-references replaced by the begin match's text.
std::string withBackReferences(std::string_view p, const Captures& caps, std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      if (isDigit(p[i + 1])) {
        std::size_t j = i + 1;
        std::size_t index = 0;
        while (j < p.size() && isDigit(p[j]) && j < i + 3) {
          index = index * 10 + static_cast<std::size_t>(p[j] - '0');
          ++j;
        }
        // Bytes of characters past ASCII stay as they are.
        for (const char c : toUtf8(captureText(caps, index, text))) {
          const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
                            c == '_' || static_cast<unsigned char>(c) >= 0x80;
          if (!word) {
            out.push_back('\\');
          }
          out.push_back(c);
        }
        i = j - 1;
        continue;
      }
      out.push_back(p[i]);
      out.push_back(p[i + 1]);
      ++i;
      continue;
    }
    out.push_back(p[i]);
  }
  return out;
}

// A scope name with $n and ${n:/downcase} or ${n:/upcase} replaced by capture text, appended
// to out.
void appendResolvedName(std::string& out, const std::string& name, const Captures& caps,
                        std::u16string_view text) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '$' || i + 1 >= name.size()) {
      out.push_back(name[i]);
      continue;
    }
    std::size_t j = i + 1;
    const bool braced = name[j] == '{';
    if (braced) {
      ++j;
    }
    std::size_t index = 0;
    const std::size_t digits = j;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') {
      index = index * 10 + static_cast<std::size_t>(name[j] - '0');
      ++j;
    }
    if (j == digits) {
      out.push_back(name[i]);
      continue;
    }
    std::string command;
    if (braced) {
      const std::size_t close = name.find('}', j);
      if (close == std::string::npos) {
        out.push_back(name[i]);
        continue;
      }
      command = name.substr(j, close - j);
      j = close + 1;
    }
    std::string value = toUtf8(captureText(caps, index, text));
    // A capture's text never adds scopes of its own.
    std::replace(value.begin(), value.end(), ' ', '_');
    while (!value.empty() && value.front() == '.') {
      value.erase(value.begin());
    }
    if (command == ":/downcase") {
      std::transform(value.begin(), value.end(), value.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    } else if (command == ":/upcase") {
      std::transform(value.begin(), value.end(), value.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    }
    out += value;
    i = j - 1;
  }
}

// Marks group i as read; past kMaxRead, every group.
constexpr std::size_t kMaxRead = 10000;
void markRead(std::size_t i, std::vector<bool>& read, bool& all) {
  if (i >= kMaxRead) {
    all = true;
    return;
  }
  if (i >= read.size()) {
    read.resize(i + 1, false);
  }
  read[i] = true;
}

// The groups a scope name reads through $n and ${n:...}.
void markNameReads(std::string_view name, std::vector<bool>& read, bool& all) {
  for (std::size_t i = name.find('$'); i != std::string_view::npos; i = name.find('$', i + 1)) {
    std::size_t j = i + 1;
    if (j < name.size() && name[j] == '{') {
      ++j;
    }
    std::size_t index = 0;
    const std::size_t digits = j;
    while (j < name.size() && isDigit(name[j]) && index < kMaxRead) {
      index = index * 10 + static_cast<std::size_t>(name[j] - '0');
      ++j;
    }
    if (j > digits) {
      markRead(index, read, all);
    }
  }
}

// The groups of a begin match that back-references of its end read, as withBackReferences
// takes them.
void markBackReferenceReads(std::string_view p, std::vector<bool>& read, bool& all) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != '\\') {
      continue;
    }
    std::size_t j = i + 1;
    std::size_t index = 0;
    while (j < p.size() && isDigit(p[j]) && j < i + 3) {
      index = index * 10 + static_cast<std::size_t>(p[j] - '0');
      ++j;
    }
    if (j > i + 1) {
      markRead(index, read, all);
      i = j - 1;
    } else {
      ++i;
    }
  }
}

}  // namespace

struct Grammar::Repos {
  const json* repository;
  std::shared_ptr<const Repos> parent;
};

struct Grammar::Unit {
  std::shared_ptr<const json> document;
  int root = -1;
  std::shared_ptr<const Repos> repos;
};

struct Grammar::CaptureRule {
  std::size_t index = 0;
  std::string name;
  int patterns = -1;
};

// A text that patterns need, looked for once a line: the line last looked at, where the text
// first begins there (npos: nowhere) and, once asked, the last place it begins.
struct Grammar::NeededText {
  std::string text;
  std::uint64_t line = 0;
  std::size_t first = std::string_view::npos;
  std::uint64_t lastLine = 0;
  std::size_t last = std::string_view::npos;
  bool heldBy(LineState& st);
  std::size_t lastOn(LineState& st);
};

struct Grammar::Pattern {
  std::string source;
  // The groups of a match anyone reads (group 0 always); the others need not be captured.
  // Empty: all are read.
  std::vector<bool> read;
  bool hasA = false;
  bool hasG = false;
  bool heavy = false;  // at least kHeavyLength long
  // Whether the texts and the filter below were read: when the pattern is first searched.
  bool analysed = false;
  // A match needs one of these texts; the line last looked at and whether it holds one.
  std::vector<NeededText*> required;
  // Where a match may start.
  std::optional<StartFilter> start;
  // A line without one of these bytes has no match: bytes a match may start with, and the
  // first bytes of the required texts.
  ByteSet starts = ByteSet::all();
  ByteSet leads = ByteSet::all();
  // The first bytes a match may start with, a bit each: ASCII, 128 for any byte past ASCII
  // and 129 for the end of the text.
  std::uint64_t firstBytes[3] = {~0ULL, ~0ULL, 3};
  // The ASCII bytes a match that starts with one may go on with, and the bytes a match may
  // start after (as mayFollow has them), a bit each.
  std::uint64_t secondBytes[2] = {~0ULL, ~0ULL};
  std::uint64_t bytesBefore[3] = {~0ULL, ~0ULL, 3};
  bool mayMatchOn(const ByteSet& line) const {
    return starts.intersects(line) && leads.intersects(line);
  }
  std::uint64_t checkedLine = 0;
  bool lineHolds = true;
  bool mayMatch(LineState& st);
  // A match needs one text of each of these at or after its start; the line last looked at
  // and the last place where a match may start by them (npos: none).
  std::vector<std::vector<NeededText*>> after;
  std::uint64_t afterLine = 0;
  std::size_t lastAfter = std::string_view::npos;
  // Whether a match may start at the byte at of the line, or later.
  bool mayStartAt(LineState& st, std::size_t at);
  // Places [from, through] of a line where a match was found not to start.
  std::uint64_t failedLine = 0;
  std::size_t failedFrom = 0;
  std::size_t failedThrough = 0;
  // A search on one line: from where, and what it found.
  struct Search {
    std::uint64_t line = 0;
    int from = -1;
    bool found = false;
    int start = 0;  // of the match found
    Captures captures;
    // Whether it stands at pos of the line: every place from where it began to its match
    // failed, and a match at a place does not depend on where the search began.
    bool standsAt(std::uint64_t serial, int pos) const {
      return line == serial && from <= pos && (!found || start >= pos);
    }
  };
  struct Variant {
    bool tried = false;
    std::unique_ptr<OnigRegex> regex;
    // The last searches of a few lines: a line and the captures tokenized inside it.
    Search searches[3];
  };
  Variant variants[4];
};

// The patterns a rule's content is searched with, in order, with the rule of each. Searched
// as a set, the patterns of the set depend on which of \A and \G can match and on which
// patterns the line holds the texts of.
struct Grammar::Scanner {
  struct Entry {
    Pattern* pattern;
    int rule;
  };
  std::vector<Entry> entries;
  bool asSet = false;  // one of the patterns is heavy, or searched place by place
  // Searched place by place rather than by the engine's set: every pattern has a filter.
  bool byPlace = false;
  bool anyA = false;
  bool anyG = false;
  // The compiled pattern of each entry (none: rejected), by variant; built on first use.
  std::vector<const OnigRegex*> regexes[4];
  bool regexesBuilt[4] = {};
  // The set of the entries the current line may match (compiled, and with their texts on the
  // line), by variant: the line it was chosen for, its index in sets and the sets' version.
  std::uint64_t setLine[4] = {};
  std::size_t lineSet[4] = {};
  std::uint64_t setVersion[4] = {};
  struct Set {
    std::vector<std::uint64_t> members;     // a bit for each entry
    std::unique_ptr<OnigRegexSet> regexes;  // none when no entry may match
    std::vector<int> entryOf;               // the entry of each member
    // Searched place by place: for each first byte (ASCII, a byte past ASCII, the end of the
    // text) a bit for each member that may start with it; for each byte after an ASCII first
    // (the end of the text, ASCII, 127 for a byte past ASCII) those that may go on with it;
    // for each byte before (ASCII, a byte past ASCII, none) those that may start after it.
    std::vector<std::uint64_t> byFirstByte;
    std::vector<std::uint64_t> bySecondByte;
    std::vector<std::uint64_t> byByteBefore;
    // The members the bits above tell all about: their filters' second bytes do not depend
    // on the first, they need no texts and fail no runs.
    std::vector<std::uint64_t> plain;
    // The members whose filters the bits above and their rows of second bytes tell all
    // about: for each of them and each ASCII first byte, the row of the bytes after it as
    // an index past the member's base in rows (0: rows[0], empty).
    std::vector<std::uint64_t> byRows;
    std::vector<std::uint8_t> rowOf;
    std::vector<std::uint32_t> rowBase;
    std::vector<std::array<std::uint64_t, 2>> rows;
    // The members with no match on the rest of the line of deadLine: their texts are
    // missing, or lie before the places left.
    std::uint64_t deadLine = 0;
    std::vector<std::uint64_t> dead;
    std::uint64_t used = 0;
  };
  std::vector<Set> sets[4];
  std::uint64_t uses = 0;
  // The entries' filters as bits of entries, words a row: for each byte, the entries that
  // may start with it and those with a required text that begins with it; the entries with
  // required texts; the compiled entries by variant.
  std::size_t words = 0;
  std::vector<std::uint64_t> byStart;
  std::vector<std::uint64_t> byLead;
  std::vector<std::uint64_t> withRequired;
  // Searched place by place, an entry is compiled when first tried: all count as compiled,
  // and one the engine rejects never matches.
  std::vector<std::uint64_t> compiledEntries[4];
  // The entries the line of baseLine may match, whether compiled or not; the entries whose
  // texts it may hold; those a variant may match.
  std::uint64_t baseLine = 0;
  std::vector<std::uint64_t> base;
  std::vector<std::uint64_t> leads;
  std::vector<std::uint64_t> mask;
  // The last search of each variant on a line: from where, the entry found (-1: none) and,
  // for none, the place it searched up to.
  struct Search {
    std::uint64_t line = 0;
    int from = -1;
    int entry = -1;
    int until = INT_MAX;
    Captures captures;
  };
  Search searches[4];
  // The searches of each entry on the line of knownLine that stand until the position passes
  // their match (none for patterns with \G, whose searches depend on the position).
  std::uint64_t knownLine = 0;
  std::vector<const Pattern::Search*> known;
  // The entries, in order, that may still match on that line.
  std::vector<std::uint32_t> live;

  int variantOf(bool firstLine, bool atAnchor) const {
    return (anyA && firstLine ? 1 : 0) | (anyG && atAnchor ? 2 : 0);
  }
};

struct Grammar::Rule {
  Kind kind = Kind::container;
  std::string name;
  std::string contentName;
  Pattern* match = nullptr;  // match or begin
  std::string endSource;     // end or while
  bool endBackReferences = false;
  std::vector<bool> endRead;  // the groups of an end or while match read (empty: all)
  Pattern* end = nullptr;
  std::vector<CaptureRule> captures;     // match, or begin
  std::vector<CaptureRule> endCaptures;  // end or while
  std::vector<int> patterns;
  bool applyEndPatternLast = false;
  std::string include;
  int includeTarget = -2;
  Unit* unit = nullptr;
  std::shared_ptr<const Repos> repos;
  std::unique_ptr<Scanner> scanner;  // built on first use
};

struct StackFrame {
  RuleStack parent;
  int rule = -1;
  const ScopeNode* nameScopes = nullptr;
  const ScopeNode* contentScopes = nullptr;
  Grammar::Pattern* end = nullptr;
  std::uint64_t line = 0;  // the line it began on
  int anchorBefore = -1;   // the anchor when it began
  std::size_t depth = 0;
};

struct Grammar::LineState {
  std::u16string text;               // the line and, for whole lines, its line feed
  std::optional<SearchText> search;  // of text
  std::optional<ByteSet> bytes;      // of search, once a pattern needs them
  int length = 0;                    // without the line feed
  int offset = 0;                    // of text in the line the tokens index
  bool firstLine = false;
  RuleStack stack;
  LineTokens* out = nullptr;
  int pos = 0;
  int emitted = 0;
  int anchor = -1;
  std::uint64_t serial = 0;
  int captureDepth = 0;  // capture patterns inside capture patterns stop at kMaxCaptureDepth

  void emit(int to, const ScopeNode* scopes) {
    to = std::min(to, length);
    if (to <= emitted) {
      return;
    }
    const int s = emitted + offset;
    const int e = to + offset;
    if (!out->empty() && out->back().end == s && out->back().scopes == scopes) {
      out->back().end = e;
    } else {
      out->push_back({s, e, scopes});
    }
    emitted = to;
  }
};

// Charges the time of loading to loadTime_, once for nested loads.
class Grammar::LoadTimer {
 public:
  explicit LoadTimer(Grammar& g) : g_(g) {
    if (g_.loadDepth_++ == 0) {
      started_ = g_.now();
    }
  }
  ~LoadTimer() {
    if (--g_.loadDepth_ == 0) {
      g_.loadTime_ += g_.now() - started_;
    }
  }
  LoadTimer(const LoadTimer&) = delete;
  LoadTimer& operator=(const LoadTimer&) = delete;

 private:
  Grammar& g_;
  microseconds started_{0};
};

Grammar::Grammar(std::string rootScope, GrammarLoader loader)
    : rootScope_(std::move(rootScope)), loader_(std::move(loader)) {}

Grammar::~Grammar() {
  // The sets before the patterns in them.
  for (Rule& r : rules_) {
    r.scanner.reset();
  }
}

microseconds Grammar::now() const {
  if (activeLimits_ != nullptr && activeLimits_->clock) {
    return activeLimits_->clock();
  }
  return std::chrono::duration_cast<microseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

bool Grammar::valid() {
  if (base_ == nullptr) {
    base_ = unitFor(rootScope_);
  }
  return base_ != nullptr;
}

Grammar::Unit* Grammar::unitFor(std::string_view scope) {
  if (const auto it = units_.find(scope); it != units_.end()) {
    return it->second.get();
  }
  const LoadTimer timer(*this);
  std::shared_ptr<const json> document = loader_ ? loader_(scope) : nullptr;
  std::unique_ptr<Unit>& slot = units_[std::string(scope)];
  if (document && document->is_object()) {
    slot = std::make_unique<Unit>();
    Unit* unit = slot.get();
    unit->document = document;
    if (const json* repository = objectField(*document, "repository");
        repository && repository->is_object()) {
      unit->repos = std::make_shared<Repos>(Repos{repository, nullptr});
    }
    const int root = static_cast<int>(rules_.size());
    rules_.emplace_back();
    rules_[static_cast<std::size_t>(root)].unit = unit;
    rules_[static_cast<std::size_t>(root)].repos = unit->repos;
    unit->root = root;
    if (const json* patterns = objectField(*document, "patterns");
        patterns && patterns->is_array()) {
      for (const json& p : *patterns) {
        const int child = ruleFor(p, unit, unit->repos);
        rules_[static_cast<std::size_t>(root)].patterns.push_back(child);
      }
    }
  }
  return slot.get();
}

int Grammar::ruleFor(const json& object, Unit* unit, const std::shared_ptr<const Repos>& repos) {
  if (const auto it = ruleOfObject_.find(&object); it != ruleOfObject_.end()) {
    return it->second;
  }
  const int id = static_cast<int>(rules_.size());
  rules_.emplace_back();
  ruleOfObject_[&object] = id;
  Rule& r = rules_[static_cast<std::size_t>(id)];
  r.unit = unit;
  r.repos = repos;
  if (!object.is_object()) {
    return id;
  }
  if (const json* repository = objectField(object, "repository");
      repository && repository->is_object()) {
    r.repos = std::make_shared<Repos>(Repos{repository, repos});
  }
  r.name = stringField(object, "name");
  r.contentName = stringField(object, "contentName");
  if (object.contains("include")) {
    r.kind = Kind::include;
    r.include = stringField(object, "include");
    return id;
  }
  const std::string match = stringField(object, "match");
  const std::string begin = stringField(object, "begin");
  // The groups read of a match: those the captures and the names take.
  const auto readOf = [](const std::vector<CaptureRule>& captures,
                         std::initializer_list<const std::string*> names, std::string_view end) {
    std::vector<bool> read{true};
    bool all = false;
    for (const CaptureRule& c : captures) {
      markRead(c.index, read, all);
      markNameReads(c.name, read, all);
    }
    for (const std::string* name : names) {
      markNameReads(*name, read, all);
    }
    markBackReferenceReads(end, read, all);
    return all ? std::vector<bool>() : read;
  };
  if (object.contains("match") && object["match"].is_string()) {
    r.kind = Kind::match;
    r.captures = capturesOf(objectField(object, "captures"), unit, r.repos);
    r.match = patternFor(match, readOf(r.captures, {&r.name}, {}));
  } else if (object.contains("begin") && object["begin"].is_string()) {
    const json* shared = objectField(object, "captures");
    const json* beginCaptures = objectField(object, "beginCaptures");
    r.captures = capturesOf(beginCaptures ? beginCaptures : shared, unit, r.repos);
    const bool hasWhile = object.contains("while") && object["while"].is_string();
    const bool hasEnd = object.contains("end") && object["end"].is_string();
    if (hasWhile || hasEnd) {
      r.kind = hasWhile ? Kind::beginWhile : Kind::beginEnd;
      r.endSource = stringField(object, hasWhile ? "while" : "end");
      r.endBackReferences = hasBackReferences(r.endSource);
      const json* endCaptures = objectField(object, hasWhile ? "whileCaptures" : "endCaptures");
      r.endCaptures = capturesOf(endCaptures ? endCaptures : shared, unit, r.repos);
      r.endRead = readOf(r.endCaptures, {}, {});
      if (!r.endBackReferences) {
        r.end = patternFor(r.endSource, r.endRead);
      }
      const auto last = object.find("applyEndPatternLast");
      r.applyEndPatternLast =
          last != object.end() && ((last->is_boolean() && last->get<bool>()) ||
                                   (last->is_number() && last->get<double>() != 0));
    } else {
      r.kind = Kind::match;  // a begin without an end is taken as a match
    }
    r.match =
        patternFor(begin, r.kind == Kind::match ? readOf(r.captures, {&r.name}, {})
                                                : readOf(r.captures, {&r.name, &r.contentName},
                                                         r.endBackReferences ? r.endSource : ""));
  }
  if (const json* patterns = objectField(object, "patterns"); patterns && patterns->is_array()) {
    const std::shared_ptr<const Repos> inner = r.repos;
    for (const json& p : *patterns) {
      const int child = ruleFor(p, unit, inner);
      rules_[static_cast<std::size_t>(id)].patterns.push_back(child);
    }
  }
  return id;
}

std::vector<Grammar::CaptureRule> Grammar::capturesOf(const json* object, Unit* unit,
                                                      const std::shared_ptr<const Repos>& repos) {
  std::vector<CaptureRule> out;
  if (object == nullptr) {
    return out;
  }
  const auto add = [&](std::size_t index, const json& value) {
    if (!value.is_object()) {
      return;
    }
    CaptureRule c;
    c.index = index;
    c.name = stringField(value, "name");
    if (const json* patterns = objectField(value, "patterns"); patterns && patterns->is_array()) {
      c.patterns = ruleFor(value, unit, repos);
    }
    if (!c.name.empty() || c.patterns >= 0) {
      out.push_back(std::move(c));
    }
  };
  if (object->is_array()) {
    for (std::size_t i = 0; i < object->size(); ++i) {
      add(i, (*object)[i]);
    }
  } else {
    for (const auto& [key, value] : object->items()) {
      if (key.empty() || key.size() > 4 ||
          !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      add(static_cast<std::size_t>(std::stoul(key)), value);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const CaptureRule& a, const CaptureRule& b) { return a.index < b.index; });
  return out;
}

int Grammar::resolveInclude(int ruleId) {
  Rule& r = rules_[static_cast<std::size_t>(ruleId)];
  if (r.includeTarget != -2) {
    return r.includeTarget;
  }
  r.includeTarget = -1;  // an include of itself resolves to nothing
  const std::string include = r.include;
  Unit* unit = r.unit;
  const std::shared_ptr<const Repos> repos = r.repos;
  const auto lookup = [this](const std::shared_ptr<const Repos>& chain, const std::string& name,
                             Unit* in) {
    for (const Repos* c = chain.get(); c != nullptr; c = c->parent.get()) {
      const auto it = c->repository->find(name);
      if (it != c->repository->end()) {
        // The entry sees the repositories around the one that holds it.
        std::shared_ptr<const Repos> at = chain;
        while (at.get() != c) {
          at = at->parent;
        }
        return ruleFor(*it, in, at);
      }
    }
    return -1;
  };
  int target = -1;
  if (include == "$self") {
    target = unit->root;
  } else if (include == "$base") {
    target = base_ != nullptr ? base_->root : -1;
  } else if (!include.empty() && include[0] == '#') {
    target = lookup(repos, include.substr(1), unit);
  } else if (!include.empty()) {
    const std::size_t hash = include.find('#');
    Unit* other = unitFor(include.substr(0, hash));
    if (other != nullptr) {
      target = hash == std::string::npos ? other->root
                                         : lookup(other->repos, include.substr(hash + 1), other);
    }
  }
  rules_[static_cast<std::size_t>(ruleId)].includeTarget = target;
  return target;
}

void Grammar::flatten(int ruleId, std::vector<int>& out, std::vector<bool>& seen) {
  if (ruleId < 0) {
    return;
  }
  if (seen.size() <= static_cast<std::size_t>(ruleId)) {
    seen.resize(rules_.size() + 64, false);
  }
  if (seen[static_cast<std::size_t>(ruleId)]) {
    return;
  }
  seen[static_cast<std::size_t>(ruleId)] = true;
  const Kind kind = rules_[static_cast<std::size_t>(ruleId)].kind;
  if (kind == Kind::include) {
    flatten(resolveInclude(ruleId), out, seen);
  } else if (kind == Kind::container) {
    const std::vector<int> patterns = rules_[static_cast<std::size_t>(ruleId)].patterns;
    for (const int p : patterns) {
      flatten(p, out, seen);
    }
  } else {
    out.push_back(ruleId);
  }
}

Grammar::Scanner& Grammar::scannerOf(int ruleId) {
  std::unique_ptr<Scanner>& slot = rules_[static_cast<std::size_t>(ruleId)].scanner;
  if (slot) {
    return *slot;
  }
  const LoadTimer timer(*this);
  std::vector<int> out;
  std::vector<bool> seen;
  const std::vector<int> patterns = rules_[static_cast<std::size_t>(ruleId)].patterns;
  for (const int p : patterns) {
    flatten(p, out, seen);
  }
  auto scanner = std::make_unique<Scanner>();
  for (const int id : out) {
    if (Pattern* p = rules_[static_cast<std::size_t>(id)].match) {
      analyse(*p);
      scanner->entries.push_back({p, id});
    }
  }
  // One pass over the line for all patterns stops at the first place any of them matches,
  // where searched one by one a heavy pattern tries every place of the line, inside the
  // matches of other patterns and of rules begun later too.
  bool allFiltered = true;
  for (const Scanner::Entry& e : scanner->entries) {
    scanner->asSet = scanner->asSet || e.pattern->heavy;
    allFiltered = allFiltered && e.pattern->start.has_value();
    scanner->anyA = scanner->anyA || e.pattern->hasA;
    scanner->anyG = scanner->anyG || e.pattern->hasG;
  }
  // Where every pattern has a filter, a pass place by place tries at each place only the
  // patterns admitted there, and stops at the first place one matches: fewer engine calls
  // than a search of each pattern.
  scanner->byPlace = allFiltered && !scanner->entries.empty();
  scanner->asSet = scanner->asSet || scanner->byPlace;
  const std::size_t words = (scanner->entries.size() + 63) / 64;
  scanner->words = words;
  if (scanner->asSet) {
    // Sets are chosen for a line from these bits.
    scanner->byStart.assign(256 * words, 0);
    scanner->byLead.assign(256 * words, 0);
    scanner->withRequired.assign(words, 0);
    for (std::size_t i = 0; i < scanner->entries.size(); ++i) {
      const Pattern& p = *scanner->entries[i].pattern;
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      for (std::size_t w = 0; w < 4; ++w) {
        for (std::uint64_t bytes = p.starts.word(w); bytes != 0; bytes &= bytes - 1) {
          const std::size_t b = w * 64 + static_cast<std::size_t>(std::countr_zero(bytes));
          scanner->byStart[b * words + i / 64] |= bit;
        }
        for (std::uint64_t bytes = p.leads.word(w); bytes != 0; bytes &= bytes - 1) {
          const std::size_t b = w * 64 + static_cast<std::size_t>(std::countr_zero(bytes));
          scanner->byLead[b * words + i / 64] |= bit;
        }
      }
      scanner->withRequired[i / 64] |= p.required.empty() ? 0 : bit;
    }
  }
  rules_[static_cast<std::size_t>(ruleId)].scanner = std::move(scanner);
  return *rules_[static_cast<std::size_t>(ruleId)].scanner;
}

Grammar::Pattern* Grammar::patternFor(const std::string& source, const std::vector<bool>& read) {
  // One pattern for each source and groups read: the groups read, a '\0', the source.
  std::string key;
  key.reserve(read.size() + 1 + source.size());
  for (const bool r : read) {
    key.push_back(r ? '1' : '0');
  }
  key.push_back('\0');
  key += source;
  std::unique_ptr<Pattern>& slot = patterns_[key];
  if (!slot) {
    slot = std::make_unique<Pattern>();
    slot->source = source;
    slot->read = read;
    scanAnchors(source, slot->hasA, slot->hasG);
    slot->heavy = source.size() >= kHeavyLength;
  }
  return slot.get();
}

void Grammar::analyse(Pattern& p) {
  if (p.analysed) {
    return;
  }
  p.analysed = true;
  const LoadTimer timer(*this);
  const PatternTexts texts = patternTexts(p.source, p.source.size() >= kAfterLength);
  for (const std::string& text : texts.required) {
    p.required.push_back(neededText(text));
  }
  for (const std::vector<std::string>& after : texts.after) {
    std::vector<NeededText*>& need = p.after.emplace_back();
    for (const std::string& text : after) {
      need.push_back(neededText(text));
    }
  }
  p.start = StartFilter::of(p.source);
  if (p.start) {
    p.firstBytes[0] = p.firstBytes[1] = p.firstBytes[2] = 0;
    for (int b = 0; b < 130; ++b) {
      if (b < 129 ? p.start->mayStartWith(static_cast<unsigned char>(b < 128 ? b : 0xC0))
                  : p.start->mayMatchAtEnd()) {
        p.firstBytes[b / 64] |= std::uint64_t{1} << (b % 64);
      }
    }
  }
  if (p.start) {
    const std::array<std::uint64_t, 2> seconds = p.start->secondBytes();
    p.secondBytes[0] = seconds[0];
    p.secondBytes[1] = seconds[1];
    p.bytesBefore[0] = p.bytesBefore[1] = p.bytesBefore[2] = 0;
    for (unsigned c = 0; c < 130; ++c) {
      if (p.start->mayFollow(c)) {
        p.bytesBefore[c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
  }
  if (p.start && !p.start->mayMatchAtEnd()) {
    p.starts = ByteSet();
    for (int b = 0; b < 256; ++b) {
      if (p.start->mayStartWith(static_cast<unsigned char>(b))) {
        p.starts.add(static_cast<unsigned char>(b));
      }
    }
  }
  if (!p.required.empty()) {
    p.leads = ByteSet();
    for (const NeededText* needed : p.required) {
      p.leads.add(static_cast<unsigned char>(needed->text.front()));
    }
  }
}

Grammar::NeededText* Grammar::neededText(const std::string& text) {
  NeededText*& slot = neededTexts_[text];
  if (slot == nullptr) {
    slot = &neededTextStore_.emplace_back();
    slot->text = text;
  }
  return slot;
}

bool Grammar::NeededText::heldBy(LineState& st) {
  if (line != st.serial) {
    line = st.serial;
    if (!st.bytes) {
      st.bytes.emplace(st.search->bytes());
    }
    first = firstStartOf(st.search->bytes(), *st.bytes, text);
  }
  return first != std::string_view::npos;
}

std::size_t Grammar::NeededText::lastOn(LineState& st) {
  if (lastLine != st.serial) {
    lastLine = st.serial;
    last = heldBy(st) ? lastStartOf(st.search->bytes(), text, first) : std::string_view::npos;
  }
  return last;
}

bool Grammar::Pattern::mayMatch(LineState& st) {
  if (required.empty()) {
    return true;
  }
  if (checkedLine != st.serial) {
    checkedLine = st.serial;
    // A line without the first byte of any of the texts holds none of them.
    if (!st.bytes) {
      st.bytes.emplace(st.search->bytes());
    }
    lineHolds =
        leads.intersects(*st.bytes) && std::any_of(required.begin(), required.end(),
                                                   [&st](NeededText* t) { return t->heldBy(st); });
  }
  return lineHolds;
}

bool Grammar::Pattern::mayStartAt(LineState& st, std::size_t at) {
  if (after.empty()) {
    return true;
  }
  if (afterLine != st.serial) {
    afterLine = st.serial;
    // The least over the needs of the last place one of a need's texts begins.
    lastAfter = std::string_view::npos - 1;
    for (const std::vector<NeededText*>& need : after) {
      std::size_t lastOfNeed = std::string_view::npos;
      for (NeededText* t : need) {
        if (const std::size_t last = t->lastOn(st); last != std::string_view::npos) {
          lastOfNeed = lastOfNeed == std::string_view::npos ? last : std::max(lastOfNeed, last);
        }
      }
      if (lastOfNeed == std::string_view::npos) {
        lastAfter = std::string_view::npos;
        break;
      }
      lastAfter = std::min(lastAfter, lastOfNeed);
    }
  }
  return lastAfter != std::string_view::npos && at <= lastAfter;
}

const OnigRegex* Grammar::compiled(Pattern& pattern, bool firstLine, bool atAnchor) {
  const int index = (pattern.hasA && firstLine ? 1 : 0) | (pattern.hasG && atAnchor ? 2 : 0);
  Pattern::Variant& v = pattern.variants[index];
  if (!v.tried) {
    v.tried = true;
    const LoadTimer timer(*this);
    const bool dropA = pattern.hasA && (index & 1) == 0;
    const bool dropG = pattern.hasG && (index & 2) == 0;
    const std::string source =
        dropA || dropG ? withoutAnchors(pattern.source, dropA, dropG) : pattern.source;
    std::string error;
    // Factored keyword lists and guarded assertion branches where the engine takes them; the
    // pattern as written otherwise.
    const std::string factored = factorWordAlternations(source);
    const std::string guarded = guardRepeatedAssertions(factored);
    const std::vector<bool>* read = pattern.read.empty() ? nullptr : &pattern.read;
    if (guarded != factored) {
      v.regex = OnigRegex::compile(guarded, nullptr, read);
    }
    if (!v.regex && factored != source) {
      v.regex = OnigRegex::compile(factored, nullptr, read);
    }
    if (!v.regex) {
      v.regex = OnigRegex::compile(source, &error, read);
    }
    if (!v.regex) {
      rejected_.push_back(pattern.source + ": " + error);
    }
  }
  return v.regex.get();
}

const ScopeNode* Grammar::pushOne(const ScopeNode* parent, std::string_view scope) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  key.append(scope);
  if (const auto it = nodeIndex_.find(key); it != nodeIndex_.end()) {
    return it->second;
  }
  nodes_.push_back({parent, std::string(scope), parent != nullptr ? parent->depth + 1 : 1});
  const ScopeNode* node = &nodes_.back();
  nodeIndex_.emplace(std::move(key), node);
  return node;
}

const ScopeNode* Grammar::pushName(const ScopeNode* parent, const std::string& name,
                                   const Captures& caps, std::u16string_view text) {
  if (name.empty()) {
    return parent;
  }
  if (name.find('$') != std::string::npos) {
    // Looked up whole by parent and text: the scopes of a name are pushed once.
    std::string& key = resolvedKey_;
    key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    appendResolvedName(key, name, caps, text);
    if (const auto it = resolvedPushes_.find(key); it != resolvedPushes_.end()) {
      return it->second;
    }
    const ScopeNode* node = push(parent, std::string_view(key).substr(sizeof parent));
    resolvedPushes_.emplace(key, node);
    return node;
  }
  const std::uint64_t key =
      (reinterpret_cast<std::uintptr_t>(parent) >> 3) * 0x9E3779B97F4A7C15ULL ^
      reinterpret_cast<std::uintptr_t>(&name) >> 3;
  PushedSlot& recent = recentPushes_[(key ^ key >> 29) % recentPushes_.size()];
  if (recent.node != nullptr && recent.parent == parent && recent.name == &name) {
    return recent.node;
  }
  const ScopeNode*& slot = pushed_[{parent, &name}];
  if (slot == nullptr) {
    slot = push(parent, name);
  }
  recent = {parent, &name, slot};
  return slot;
}

const ScopeNode* Grammar::push(const ScopeNode* parent, std::string_view scopes) {
  std::size_t i = 0;
  while (i < scopes.size()) {
    while (i < scopes.size() && scopes[i] == ' ') {
      ++i;
    }
    std::size_t j = i;
    while (j < scopes.size() && scopes[j] != ' ') {
      ++j;
    }
    if (j > i) {
      parent = pushOne(parent, scopes.substr(i, j - i));
    }
    i = j;
  }
  return parent;
}

RuleStack Grammar::initialStack() {
  if (!valid()) {
    return nullptr;
  }
  auto frame = std::make_shared<StackFrame>();
  frame->rule = base_->root;
  frame->nameScopes = frame->contentScopes = push(nullptr, rootScope_);
  return frame;
}

// Runs

Grammar::Run::Run(Grammar& grammar, const TokenizeLimits& limits)
    : grammar_(grammar), limits_(limits), match_(limits.retryLimit) {
  grammar_.activeLimits_ = &limits_;
  start_ = grammar_.now();
  loadAtStart_ = grammar_.loadTime_;
}

Grammar::Run::~Run() {
  grammar_.activeLimits_ = nullptr;
}

void Grammar::Run::checkBudget(bool now) {
  if ((steps_++ & 31) != 0 && !now) {
    return;
  }
  const microseconds spent = grammar_.now() - start_ - (grammar_.loadTime_ - loadAtStart_);
  if (spent > limits_.budget) {
    throw HighlightAborted("the time budget is spent");
  }
}

RuleStack Grammar::Run::tokenizeLine(std::u16string_view line, bool firstLine,
                                     const RuleStack& stack, LineTokens& out) {
  if (line.size() > static_cast<std::size_t>(limits_.maxLineLength)) {
    throw HighlightAborted("a line is too long");
  }
  checkBudget(true);
  Grammar& g = grammar_;
  LineState st;
  st.text.reserve(line.size() + 1);
  st.text.assign(line);
  st.text.push_back(u'\n');
  st.search.emplace(st.text);
  st.length = static_cast<int>(line.size());
  st.firstLine = firstLine;
  st.stack = stack ? stack : g.initialStack();
  st.out = &out;
  st.serial = ++g.lineSerial_;
  if (!st.stack) {
    return nullptr;
  }
  // The while rules, outermost first, each continue or end with their line.
  std::vector<const StackFrame*>& frames = g.whileFrames_;
  frames.clear();
  for (const StackFrame* f = st.stack.get(); f != nullptr; f = f->parent.get()) {
    frames.push_back(f);
  }
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    const StackFrame* f = *it;
    const Rule& r = g.rules_[static_cast<std::size_t>(f->rule)];
    if (r.kind != Kind::beginWhile || f->end == nullptr) {
      continue;
    }
    st.anchor = st.pos;
    const OnigRegex* re = g.compiled(*f->end, firstLine, true);
    Captures caps;
    if (re != nullptr && re->search(*st.search, st.pos, match_, caps)) {
      st.emit(caps[0].first, f->contentScopes);
      g.emitCaptures(st, *this, r.endCaptures, caps, f->nameScopes);
      st.pos = std::max(st.pos, caps[0].second);
      st.anchor = st.pos;
    } else {
      // This rule and everything begun inside it end here.
      RuleStack keep = st.stack;
      while (keep && keep.get() != f) {
        keep = keep->parent;
      }
      st.stack = keep ? keep->parent : nullptr;
      break;
    }
  }
  if (!st.stack) {
    st.stack = g.initialStack();
  }
  g.tokenize(st, *this);
  return st.stack;
}

void Grammar::tokenize(LineState& st, Run& run) {
  const int textLength = static_cast<int>(st.text.size());
  std::vector<int> emptyHere;
  int emptyAt = -1;
  // Capture patterns tokenize inside a match: one buffer for each depth.
  Captures& best = winners_[static_cast<std::size_t>(st.captureDepth)];
  while (st.pos < textLength) {
    run.checkBudget(false);
    const StackFrame& top = *st.stack;
    const Rule& rule = rules_[static_cast<std::size_t>(top.rule)];
    Scanner& scanner = scannerOf(top.rule);
    int bestStart = INT_MAX;
    int bestEntry = -2;  // -1: the end pattern
    const Captures* winner = nullptr;
    const bool atAnchor = st.pos == st.anchor;
    // The earliest match wins. Candidates come in order (the end pattern first unless it
    // applies last), so of two starting at one place the one offered first stays.
    const auto offer = [&](const Captures& caps, int entry) {
      if (caps[0].first < bestStart) {
        bestStart = caps[0].first;
        bestEntry = entry;
        winner = &caps;
      }
    };
    const auto consider = [&](Pattern* p, int entry) {
      const int index = (p->hasA && st.firstLine ? 1 : 0) | (p->hasG && atAnchor ? 2 : 0);
      const OnigRegex* re = p->variants[index].tried ? p->variants[index].regex.get()
                                                     : compiled(*p, st.firstLine, atAnchor);
      if (re == nullptr) {
        return static_cast<const Pattern::Search*>(nullptr);
      }
      Pattern::Search* slot = p->variants[index].searches;
      for (Pattern::Search& s : p->variants[index].searches) {
        if (s.line == st.serial) {
          slot = &s;
          break;
        }
        if (s.line < slot->line) {
          slot = &s;
        }
      }
      Pattern::Search& v = *slot;
      // Where \G can match, a match depends on where the search began: nothing is kept.
      const bool cacheable = (index & 2) == 0;
      if (!cacheable || !v.standsAt(st.serial, st.pos)) {
        v.line = st.serial;
        v.from = st.pos;
        if (p->mayMatch(st) &&
            p->mayStartAt(st, static_cast<std::size_t>(st.search->byteOf(st.pos)))) {
          v.found = cacheable && p->start
                        ? re->search(*st.search, st.pos, *p->start, run.match_, v.captures)
                        : re->search(*st.search, st.pos, run.match_, v.captures);
        } else {
          v.from = 0;  // nowhere on this line
          v.found = false;
        }
        v.start = v.found ? v.captures[0].first : 0;
        if (!cacheable) {
          v.line = 0;
        }
      }
      if (v.found) {
        offer(v.captures, entry);
      }
      return p->hasG ? nullptr : static_cast<const Pattern::Search*>(&v);
    };
    const bool hasEnd = rule.kind == Kind::beginEnd && top.end != nullptr;
    if (hasEnd && !rule.applyEndPatternLast) {
      consider(top.end, -1);
    }
    if (!scanner.asSet) {
      if (scanner.knownLine != st.serial) {
        scanner.knownLine = st.serial;
        scanner.known.assign(scanner.entries.size(), nullptr);
        scanner.live.clear();
        if (!st.bytes) {
          st.bytes.emplace(st.search->bytes());
        }
        for (std::size_t i = 0; i < scanner.entries.size(); ++i) {
          if (scanner.entries[i].pattern->mayMatchOn(*st.bytes)) {
            scanner.live.push_back(static_cast<std::uint32_t>(i));
          }
        }
      }
      // Entries with no match on the rest of the line leave the list; once a match starts at
      // the position, nothing later in the list can win.
      std::vector<std::uint32_t>& live = scanner.live;
      std::size_t kept = 0;
      std::size_t r = 0;
      for (; r < live.size() && bestStart != st.pos; ++r) {
        const std::uint32_t i = live[r];
        const Scanner::Entry& e = scanner.entries[i];
        const Pattern::Search* k = scanner.known[i];
        if (k == nullptr || !k->standsAt(st.serial, st.pos)) {
          k = scanner.known[i] = consider(e.pattern, e.rule);
        }
        if (k != nullptr && k->standsAt(st.serial, st.pos) && !k->found) {
          continue;
        }
        live[kept++] = i;
        if (k != nullptr && k->found) {
          offer(k->captures, e.rule);
        }
      }
      live.erase(live.begin() + static_cast<long>(kept), live.begin() + static_cast<long>(r));
    } else if (bestStart != st.pos) {
      const Captures* found = nullptr;
      const int entry = searchSet(scanner, st, run, found, bestStart);
      if (entry >= 0) {
        offer(*found, scanner.entries[static_cast<std::size_t>(entry)].rule);
      }
    }
    if (hasEnd && rule.applyEndPatternLast && bestStart != st.pos) {
      consider(top.end, -1);
    }
    if (bestEntry == -2) {
      break;
    }
    // Searches made while the match is handled may reuse the winner's slot.
    best = *winner;
    const int mStart = best[0].first;
    const int mEnd = best[0].second;
    st.emit(mStart, top.contentScopes);
    if (mEnd == mStart) {
      // A rule matching empty twice at one place moves on by one unit.
      if (emptyAt != mStart) {
        emptyAt = mStart;
        emptyHere.clear();
      }
      const int key = bestEntry == -1 ? -2 - top.rule : bestEntry;
      if (std::find(emptyHere.begin(), emptyHere.end(), key) != emptyHere.end()) {
        st.pos = mStart + 1;
        st.emit(st.pos, top.contentScopes);
        continue;
      }
      emptyHere.push_back(key);
    }
    if (bestEntry == -1) {
      emitCaptures(st, run, rule.endCaptures, best, top.nameScopes);
      st.pos = mEnd;
      st.anchor = top.line == st.serial ? top.anchorBefore : -1;
      st.stack = top.parent;
      if (!st.stack) {
        st.stack = initialStack();
      }
      continue;
    }
    const Rule& m = rules_[static_cast<std::size_t>(bestEntry)];
    if (m.kind == Kind::match) {
      const ScopeNode* scopes = pushName(top.contentScopes, m.name, best, st.text);
      emitCaptures(st, run, m.captures, best, scopes);
      st.pos = mEnd;
      continue;
    }
    if (top.depth >= run.limits_.maxStackDepth) {
      throw HighlightAborted("the rule stack is too deep");
    }
    const ScopeNode* nameScopes = pushName(top.contentScopes, m.name, best, st.text);
    emitCaptures(st, run, m.captures, best, nameScopes);
    auto frame = std::make_shared<StackFrame>();
    frame->parent = st.stack;
    frame->rule = bestEntry;
    frame->nameScopes = nameScopes;
    frame->contentScopes = pushName(nameScopes, m.contentName, best, st.text);
    frame->end = m.endBackReferences
                     ? patternFor(withBackReferences(m.endSource, best, st.text), m.endRead)
                     : m.end;
    if (frame->end != nullptr) {
      analyse(*frame->end);
    }
    frame->line = st.serial;
    frame->anchorBefore = st.anchor;
    frame->depth = top.depth + 1;
    st.stack = std::move(frame);
    st.pos = mEnd;
    st.anchor = mEnd;
  }
  st.emit(st.length, st.stack->contentScopes);
}

const std::vector<const OnigRegex*>& Grammar::regexesOf(Scanner& sc, int variant) {
  std::vector<const OnigRegex*>& regexes = sc.regexes[variant];
  if (!sc.regexesBuilt[variant]) {
    sc.regexesBuilt[variant] = true;
    regexes.reserve(sc.entries.size());
    sc.compiledEntries[variant].assign(sc.words, 0);
    for (const Scanner::Entry& e : sc.entries) {
      const OnigRegex* re =
          sc.byPlace ? nullptr : compiled(*e.pattern, (variant & 1) != 0, (variant & 2) != 0);
      if (sc.byPlace || re != nullptr) {
        sc.compiledEntries[variant][regexes.size() / 64] |= std::uint64_t{1}
                                                            << (regexes.size() % 64);
      }
      regexes.push_back(re);
    }
  }
  return regexes;
}

std::size_t Grammar::setOf(Scanner& sc, LineState& st, int variant) {
  std::vector<Scanner::Set>& sets = sc.sets[variant];
  // Searched place by place, the set is the same for every line.
  if ((sc.setLine[variant] == st.serial || (sc.byPlace && sc.setLine[variant] != 0)) &&
      sc.setVersion[variant] == setsVersion_) {
    return sc.lineSet[variant];
  }
  const std::vector<const OnigRegex*>& regexes = regexesOf(sc, variant);
  // The entries that may start with one of the line's bytes and that need a text beginning
  // with one of them (or none), then those whose texts the line holds; once a line for all
  // variants. Searched place by place, the byte at each place picks the entries tried there
  // and their texts are looked for once one is tried: every compiled entry is in the set.
  const std::size_t words = sc.words;
  std::vector<std::uint64_t>& base = sc.base;
  if (sc.byPlace) {
    base.assign(words, ~std::uint64_t{0});
  } else if (sc.baseLine != st.serial) {
    if (!st.bytes) {
      st.bytes.emplace(st.search->bytes());
    }
    sc.baseLine = st.serial;
    std::vector<std::uint64_t>& leads = sc.leads;
    base.assign(words, 0);
    leads.assign(words, 0);
    for (std::size_t w = 0; w < 4; ++w) {
      for (std::uint64_t bytes = st.bytes->word(w); bytes != 0; bytes &= bytes - 1) {
        const std::size_t row =
            (w * 64 + static_cast<std::size_t>(std::countr_zero(bytes))) * words;
        for (std::size_t k = 0; k < words; ++k) {
          base[k] |= sc.byStart[row + k];
          leads[k] |= sc.byLead[row + k];
        }
      }
    }
    for (std::size_t k = 0; k < words; ++k) {
      base[k] &= leads[k];
      for (std::uint64_t need = base[k] & sc.withRequired[k]; need != 0; need &= need - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(need));
        if (!sc.entries[k * 64 + bit].pattern->mayMatch(st)) {
          base[k] &= ~(std::uint64_t{1} << bit);
        }
      }
    }
  }
  std::vector<std::uint64_t>& mask = sc.mask;
  mask.resize(words);
  for (std::size_t k = 0; k < words; ++k) {
    mask[k] = base[k] & sc.compiledEntries[variant][k];
  }
  auto set = std::find_if(sets.begin(), sets.end(),
                          [&mask](const Scanner::Set& s) { return s.members == mask; });
  if (set == sets.end()) {
    std::size_t members = 0;
    for (const std::uint64_t word : mask) {
      members += static_cast<std::size_t>(std::popcount(word));
    }
    if (setMembers_ + members > kMaxSetMembers) {
      for (Rule& r : rules_) {
        if (r.scanner) {
          for (std::vector<Scanner::Set>& v : r.scanner->sets) {
            v.clear();
          }
        }
      }
      setMembers_ = 0;
      ++setsVersion_;
    }
    if (sets.size() >= kMaxSets) {
      const auto oldest = std::min_element(
          sets.begin(), sets.end(),
          [](const Scanner::Set& a, const Scanner::Set& b) { return a.used < b.used; });
      setMembers_ -= oldest->entryOf.size();
      sets.erase(oldest);
      ++setsVersion_;
    }
    setMembers_ += members;
    Scanner::Set made;
    std::vector<const OnigRegex*> chosen;
    for (std::size_t i = 0; i < sc.entries.size(); ++i) {
      if ((mask[i / 64] >> (i % 64) & 1) != 0) {
        chosen.push_back(regexes[i]);
        made.entryOf.push_back(static_cast<int>(i));
      }
    }
    made.members = mask;
    if (sc.byPlace) {
      // Bits by first byte: 0-127 ASCII, 128 a byte past ASCII, 129 the end of the text.
      const std::size_t words = (made.entryOf.size() + 63) / 64;
      made.byFirstByte.assign(130 * words, 0);
      made.bySecondByte.assign(128 * words, 0);
      made.byByteBefore.assign(130 * words, 0);
      made.plain.assign(words, 0);
      made.byRows.assign(words, 0);
      made.rowOf.assign(128 * made.entryOf.size(), 0);
      made.rowBase.assign(made.entryOf.size(), 0);
      made.rows.assign(1, {});
      for (std::size_t k = 0; k < made.entryOf.size(); ++k) {
        const Pattern& p = *sc.entries[static_cast<std::size_t>(made.entryOf[k])].pattern;
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        if (p.start && p.start->secondsAreShared() && !p.start->hasRun() && p.after.empty() &&
            p.required.empty()) {
          made.plain[k / 64] |= bit;
        } else if (p.start && p.start->readByRows()) {
          // Row 0 is empty; the member's own rows follow from its base.
          const std::vector<std::array<std::uint64_t, 2>>& rows = p.start->secondRows();
          made.rowBase[k] = static_cast<std::uint32_t>(made.rows.size() - 1);
          made.rows.insert(made.rows.end(), rows.begin(), rows.end());
          for (unsigned c = 0; c < 128; ++c) {
            const std::uint8_t row = p.start->rowOfFirst(static_cast<unsigned char>(c));
            made.rowOf[k * 128 + c] =
                static_cast<std::uint8_t>(row == StartFilter::kNoRow ? 0 : row + 1);
          }
          made.byRows[k / 64] |= bit;
        }
        for (std::size_t w = 0; w < 3; ++w) {
          for (std::uint64_t bytes = p.firstBytes[w]; bytes != 0; bytes &= bytes - 1) {
            const auto b = w * 64 + static_cast<std::size_t>(std::countr_zero(bytes));
            made.byFirstByte[b * words + k / 64] |= bit;
          }
        }
        for (std::size_t w = 0; w < 3; ++w) {
          for (std::uint64_t bytes = w < 2 ? p.secondBytes[w] : 0; bytes != 0; bytes &= bytes - 1) {
            const auto b = w * 64 + static_cast<std::size_t>(std::countr_zero(bytes));
            made.bySecondByte[b * words + k / 64] |= bit;
          }
          for (std::uint64_t bytes = p.bytesBefore[w]; bytes != 0; bytes &= bytes - 1) {
            const auto b = w * 64 + static_cast<std::size_t>(std::countr_zero(bytes));
            made.byByteBefore[b * words + k / 64] |= bit;
          }
        }
      }
    } else {
      made.regexes = OnigRegexSet::create(chosen);
    }
    sets.push_back(std::move(made));
    set = sets.end() - 1;
  }
  sc.setLine[variant] = st.serial;
  sc.lineSet[variant] = static_cast<std::size_t>(set - sets.begin());
  sc.setVersion[variant] = setsVersion_;
  return sc.lineSet[variant];
}

int Grammar::searchSet(Scanner& sc, LineState& st, Run& run, const Captures*& found, int before) {
  const int variant = sc.variantOf(st.firstLine, st.pos == st.anchor);
  Scanner::Search& last = sc.searches[variant];
  found = &last.captures;
  // A search from an earlier place on the line stands while its match lies ahead: every
  // place before the match failed, and a match at a place does not depend on where the
  // search began unless \G can match. One that found none stands up to where it stopped.
  const bool cacheable = (variant & 2) == 0;
  if (cacheable && last.line == st.serial && last.from <= st.pos &&
      (last.entry < 0 ? last.until >= before : last.captures[0].first >= st.pos)) {
    return last.entry;
  }
  Scanner::Set& set = sc.sets[variant][setOf(sc, st, variant)];
  set.used = ++sc.uses;
  last.line = cacheable ? st.serial : 0;
  last.from = st.pos;
  last.entry = -1;
  last.until = INT_MAX;
  const std::vector<const OnigRegex*>& regexes = regexesOf(sc, variant);
  if (sc.byPlace) {
    // Place by place, the members whose filters admit the place, each tried alone; \G
    // matches only where the search began.
    regexesOf(sc, variant & 1);  // for the places past the first
    const std::string_view all = st.search->bytes();
    const auto from = static_cast<std::size_t>(st.search->byteOf(st.pos));
    // The places from before on cannot win.
    const std::size_t stop =
        before == INT_MAX ? all.size() + 1 : static_cast<std::size_t>(st.search->byteOf(before));
    last.until = before;
    const std::size_t words = (set.entryOf.size() + 63) / 64;
    if (set.deadLine != st.serial) {
      set.deadLine = st.serial;
      set.dead.assign(words, 0);
    }
    for (std::size_t at = from; at < stop; ++at) {
      std::size_t row = 129;
      std::size_t second = 128;  // none: past ASCII, or the end
      if (at < all.size()) {
        const auto c = static_cast<unsigned char>(all[at]);
        if ((c & 0xC0) == 0x80) {
          continue;  // inside a character
        }
        row = c < 0x80 ? c : 128;
        if (c < 0x80) {
          const unsigned d = at + 1 < all.size() ? static_cast<unsigned char>(all[at + 1]) : 0;
          second = d < 0x80 ? d : 127;
        }
      }
      std::size_t before = 129;
      if (at > 0) {
        const auto c = static_cast<unsigned char>(all[at - 1]);
        before = c < 0x80 ? c : 128;
      }
      const std::uint64_t* firsts = set.byFirstByte.data() + row * words;
      const std::uint64_t* seconds =
          second < 128 ? set.bySecondByte.data() + second * words : nullptr;
      const std::uint64_t* befores =
          row != 128 ? set.byByteBefore.data() + before * words : nullptr;
      for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t candidates = firsts[w] & ~set.dead[w];
        candidates &= seconds != nullptr ? seconds[w] : ~std::uint64_t{0};
        candidates &= befores != nullptr ? befores[w] : ~std::uint64_t{0};
        for (std::uint64_t b = candidates; b != 0; b &= b - 1) {
          const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(b));
          const int i = set.entryOf[k];
          // A plain member is tried as the tables admit it; the others pass their filters.
          const bool plain = (set.plain[w] >> (k % 64) & 1) != 0;
          const bool byRows = (set.byRows[w] >> (k % 64) & 1) != 0;
          if (byRows && row < 128) {
            const std::uint8_t r = set.rowOf[k * 128 + row];
            const std::array<std::uint64_t, 2>& seconds = set.rows[r == 0 ? 0 : set.rowBase[k] + r];
            if ((seconds[second >> 6] >> (second & 63) & 1) == 0) {
              continue;
            }
          }
          Pattern& p = *sc.entries[static_cast<std::size_t>(i)].pattern;
          if (!plain) {
            if ((!byRows && p.start && !p.start->admits(all, at)) ||
                (p.failedLine == st.serial && at >= p.failedFrom && at <= p.failedThrough)) {
              continue;
            }
            // Past the last place its texts allow it fails at every later place too, and
            // the places searched on a line only grow.
            if (!p.mayMatch(st) || !p.mayStartAt(st, at)) {
              set.dead[w] |= std::uint64_t{1} << (k % 64);
              continue;
            }
          }
          // Compiled when first tried; none again and again for a pattern the engine rejects.
          const int v = at == from ? variant : variant & 1;
          const OnigRegex*& re = sc.regexes[v][static_cast<std::size_t>(i)];
          if (re == nullptr) {
            re = compiled(p, (v & 1) != 0, (v & 2) != 0);
          }
          if (re != nullptr && re->matchAt(*st.search, at, run.match_, last.captures)) {
            last.entry = i;
            return i;
          }
          if (const std::size_t through = !plain && p.start ? p.start->failsThrough(all, at) : at;
              through > at) {
            p.failedLine = st.serial;
            p.failedFrom = at;
            p.failedThrough = through;
          }
        }
      }
    }
    return -1;
  }
  if (set.regexes) {
    const int member = set.regexes->search(*st.search, st.pos, run.match_, last.captures);
    last.entry = member < 0 ? -1 : set.entryOf[static_cast<std::size_t>(member)];
    return last.entry;
  }
  // The engine refused the set: its members one by one, the earliest match winning.
  Captures caps;
  int bestStart = INT_MAX;
  for (const int i : set.entryOf) {
    const OnigRegex* re = regexes[static_cast<std::size_t>(i)];
    if (re->search(*st.search, st.pos, run.match_, caps) && caps[0].first < bestStart) {
      bestStart = caps[0].first;
      last.entry = i;
      last.captures = caps;
    }
  }
  return last.entry;
}

void Grammar::emitCaptures(LineState& st, Run& run, const std::vector<CaptureRule>& rules,
                           const Captures& caps, const ScopeNode* base) {
  const int mStart = caps[0].first;
  const int mEnd = caps[0].second;
  if (rules.empty()) {
    st.emit(mEnd, base);
    return;
  }
  struct Open {
    int end;
    const ScopeNode* scopes;
  };
  // The groups open around the place: rarely more than a few, kept on the stack.
  Open inlineOpen[16];
  std::vector<Open> moreOpen;
  Open* open = inlineOpen;
  if (rules.size() >= std::size(inlineOpen)) {
    moreOpen.resize(rules.size() + 1);
    open = moreOpen.data();
  }
  std::size_t depth = 0;
  open[depth++] = {mEnd, base};
  for (const CaptureRule& c : rules) {
    if (c.index >= caps.size()) {
      continue;
    }
    auto [s, e] = caps[c.index];
    if (s < mStart || e > mEnd || e <= s) {
      continue;  // unmatched, empty, or in a look-around outside the match
    }
    while (depth > 1 && open[depth - 1].end <= s) {
      --depth;
      st.emit(open[depth].end, open[depth].scopes);
    }
    e = std::min(e, open[depth - 1].end);
    st.emit(s, open[depth - 1].scopes);
    const ScopeNode* scopes = pushName(open[depth - 1].scopes, c.name, caps, st.text);
    if (c.patterns >= 0 && st.captureDepth < kMaxCaptureDepth && s < st.length) {
      StackFrame root;
      LineState sub;
      sub.text = st.text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
      sub.search.emplace(sub.text);
      sub.length = std::min(e, st.length) - s;
      sub.offset = st.offset + s;
      sub.firstLine = st.firstLine;
      sub.out = st.out;
      sub.serial = ++lineSerial_;
      // The root of the capture's stack lives as long as sub: the rules begun inside it end
      // with the capture, and nothing keeps them.
      root.rule = c.patterns;
      root.nameScopes = root.contentScopes = scopes;
      root.line = sub.serial;
      root.depth = st.stack ? st.stack->depth + 1 : 1;
      sub.stack = RuleStack(RuleStack(), &root);
      sub.captureDepth = st.captureDepth + 1;
      tokenize(sub, run);
      st.emitted = std::max(st.emitted, std::min(e, st.length));
      continue;
    }
    open[depth++] = {e, scopes};
  }
  while (depth > 0) {
    --depth;
    st.emit(open[depth].end, open[depth].scopes);
  }
}

}  // namespace velmark::highlight

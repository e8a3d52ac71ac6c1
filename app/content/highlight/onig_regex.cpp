#include "app/content/highlight/onig_regex.h"

#include <oniguruma.h>

#include <algorithm>
#include <optional>

#include "app/content/highlight/capture_groups.h"
#include "app/content/highlight/word_alternations.h"
#include "app/content/markdown_text.h"

namespace velmark::highlight {

namespace {

void initializeOnce() {
  static const bool initialized = [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    return true;
  }();
  (void)initialized;
}

const OnigUChar* bytes(const char* p) {
  return reinterpret_cast<const OnigUChar*>(p);
}

// Below 25 groups the engine starts each match on a stack of its own and copies it to the
// heap when the match ends; from 25 on the stack is on the heap from the start. Groups under
// {0} match nothing and add no code: patterns with fewer are compiled with enough of them
// after, the first named so that the pattern's own groups are known to be those before it.
constexpr int kHeapStackGroups = 25;

// Whether the pattern may refer to a group by number (back-references, calls, conditions):
// one past its own groups would then stand for an added one instead of an error.
bool mayReferToGroups(std::string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    const char c = pattern[i + 1];
    if ((pattern[i] == '\\' && (c == 'k' || c == 'g' || (c >= '1' && c <= '9'))) ||
        (pattern[i] == '(' && pattern.substr(i + 1, 2) == "?(")) {
      return true;
    }
  }
  return false;
}

// About how many groups capture in the pattern, as written.
int groupsWritten(std::string_view pattern) {
  int groups = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == '[') {
      i = classEndOf(pattern, i) - 1;
    } else if (pattern[i] == '(') {
      const std::string_view rest = pattern.substr(i + 1);
      groups += !rest.starts_with('?') ||
                        (rest.size() > 2 && rest[1] == '<' && rest[2] != '=' && rest[2] != '!') ||
                        rest.starts_with("?P<") || rest.starts_with("?'")
                    ? 1
                    : 0;
    }
  }
  return groups;
}

// The pattern compiled with unused groups after it, kHeapStackGroups in all as far as its own
// are counted right, and the number of its own groups; null when it has groups enough, may
// refer to groups by number, or the engine refuses it so or reads the groups otherwise.
regex_t* compiledWithHeapStack(std::string_view pattern, int& groups) {
  const int added = kHeapStackGroups - groupsWritten(pattern);
  if (added <= 0 || mayReferToGroups(pattern)) {
    return nullptr;
  }
  std::string padded(pattern);
  padded += "(?:(?<heapStack>)";
  for (int i = 1; i < added; ++i) {
    padded += "()";
  }
  padded += "){0}";
  regex_t* regex = nullptr;
  OnigErrorInfo info;
  if (onig_new(&regex, bytes(padded.data()), bytes(padded.data() + padded.size()),
               ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
               &info) != ONIG_NORMAL) {
    if (regex != nullptr) {
      onig_free(regex);
    }
    return nullptr;
  }
  constexpr std::string_view name = "heapStack";
  int* numbers = nullptr;
  if (onig_name_to_group_numbers(regex, bytes(name.data()), bytes(name.data() + name.size()),
                                 &numbers) != 1 ||
      onig_number_of_captures(regex) != numbers[0] + added - 1) {
    onig_free(regex);
    return nullptr;
  }
  groups = numbers[0] - 1;
  return regex;
}

std::string errorText(int code, OnigErrorInfo* info) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
  const int n =
      info ? onig_error_code_to_str(buffer, code, info) : onig_error_code_to_str(buffer, code);
  return std::string(reinterpret_cast<const char*>(buffer),
                     n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

MatchLimits::MatchLimits(unsigned long retryLimit) {
  initializeOnce();
  OnigMatchParam* mp = onig_new_match_param();
  onig_initialize_match_param(mp);
  onig_set_retry_limit_in_match_of_match_param(mp, retryLimit);
  param_ = mp;
}

MatchLimits::~MatchLimits() {
  onig_free_match_param(static_cast<OnigMatchParam*>(param_));
}

SearchText::SearchText(std::u16string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    utf8_.assign(text.begin(), text.end());
    return;
  }
  byteOfUnit_.reserve(text.size() + 1);
  unitOfByte_.reserve(text.size() * 3 + 1);
  std::size_t units = 1;
  for (std::size_t i = 0; i < text.size(); i += units) {
    const char32_t cp = codePointAt(text, i, units);
    byteOfUnit_.push_back(static_cast<int>(utf8_.size()));
    appendUtf8(utf8_, cp);
    unitOfByte_.resize(utf8_.size(), static_cast<int>(i));
    if (units == 2) {
      byteOfUnit_.push_back(static_cast<int>(utf8_.size()));
    }
  }
  byteOfUnit_.push_back(static_cast<int>(utf8_.size()));
  unitOfByte_.push_back(static_cast<int>(text.size()));
}

namespace {

regex_t* compiledOrNone(std::string_view pattern, OnigErrorInfo* info, int* rc) {
  regex_t* regex = nullptr;
  const char* begin = pattern.data();
  *rc = onig_new(&regex, bytes(begin), bytes(begin + pattern.size()), ONIG_OPTION_CAPTURE_GROUP,
                 ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, info);
  if (*rc != ONIG_NORMAL) {
    if (regex != nullptr) {
      onig_free(regex);
    }
    return nullptr;
  }
  return regex;
}

}  // namespace

std::unique_ptr<OnigRegex> OnigRegex::compile(std::string_view pattern, std::string* error,
                                              const std::vector<bool>* read) {
  initializeOnce();
  std::string literal;
  int literalGroups = 0;
  const bool plain = plainTextOf(pattern, literal, literalGroups);
  const std::optional<PrunedPattern> pruned =
      read != nullptr && !plain ? pruneGroups(pattern, *read) : std::nullopt;
  OnigErrorInfo info;
  int rc = ONIG_NORMAL;
  regex_t* regex = nullptr;
  int captures = 0;
  std::vector<int> groupOf;
  int groups = 0;
  // The pattern with fewer groups, kept only when the engine takes it with the groups the
  // reading counts.
  const auto takeFewer = [&pruned, &info, &captures, &groupOf, &groups]() -> regex_t* {
    int fewerCaptures = 0;
    regex_t* fewer = compiledWithHeapStack(pruned->pattern, fewerCaptures);
    if (fewer == nullptr) {
      int fewerRc = ONIG_NORMAL;
      fewer = compiledOrNone(pruned->pattern, &info, &fewerRc);
      fewerCaptures = fewer != nullptr ? onig_number_of_captures(fewer) : 0;
    }
    if (fewer != nullptr && fewerCaptures + 1 != static_cast<int>(pruned->groupOf.size())) {
      onig_free(fewer);
      fewer = nullptr;
    }
    if (fewer != nullptr) {
      captures = fewerCaptures;
      groupOf = pruned->groupOf;
      groups = pruned->groups;
    }
    return fewer;
  };
  // Where the reading is sure, the pattern as written is not compiled to check it.
  const bool triedFewer = pruned && pruned->sure;
  if (triedFewer) {
    regex = takeFewer();
  }
  if (regex == nullptr) {
    regex = compiledWithHeapStack(pattern, captures);
    if (regex == nullptr) {
      regex = compiledOrNone(pattern, &info, &rc);
      if (regex == nullptr) {
        if (error != nullptr) {
          *error = errorText(rc, &info);
        }
        return nullptr;
      }
      captures = onig_number_of_captures(regex);
    }
    // Kept only when the engine counts the groups as the reading does, and takes the pattern.
    if (pruned && !triedFewer && captures == pruned->groups) {
      if (regex_t* fewer = takeFewer()) {
        onig_free(regex);
        regex = fewer;
      }
    }
  }
  std::unique_ptr<OnigRegex> made(new OnigRegex(regex, onig_region_new()));
  made->regs_ = captures + 1;
  if (plain) {
    made->literal_ = std::move(literal);
    made->literalGroups_ = literalGroups;
  }
  made->groupOf_ = std::move(groupOf);
  made->groups_ = groups;
  return made;
}

bool OnigRegex::literalAt(const SearchText& text, std::size_t at, Captures& out) const {
  if (text.bytes().substr(at, literal_.size()) != literal_) {
    return false;
  }
  const std::pair<int, int> match{text.unitOf(static_cast<int>(at)),
                                  text.unitOf(static_cast<int>(at + literal_.size()))};
  out.assign(static_cast<std::size_t>(literalGroups_) + 1, match);
  return true;
}

OnigRegex::~OnigRegex() {
  onig_region_free(static_cast<OnigRegion*>(region_), 1);
  onig_free(static_cast<regex_t*>(regex_));
}

namespace {

// The groups of a match; where groups were made non-capturing (groupOf not empty), in the
// numbers of the pattern as written, the others as taking no part.
void copyCaptures(const SearchText& text, const OnigRegion* region, const std::vector<int>& groupOf,
                  int groups, int regs, Captures& out) {
  regs = std::min(regs, region->num_regs);  // without the groups added for the stack
  if (!groupOf.empty()) {
    out.assign(static_cast<std::size_t>(groups) + 1, {-1, -1});
    for (int i = 0; i < regs; ++i) {
      if (const int b = region->beg[i]; b >= 0) {
        out[static_cast<std::size_t>(groupOf[static_cast<std::size_t>(i)])] = {
            text.unitOf(b), text.unitOf(region->end[i])};
      }
    }
    return;
  }
  out.resize(static_cast<std::size_t>(regs));
  for (int i = 0; i < regs; ++i) {
    const int b = region->beg[i];
    out[static_cast<std::size_t>(i)] =
        b < 0 ? std::pair{-1, -1} : std::pair{text.unitOf(b), text.unitOf(region->end[i])};
  }
}

}  // namespace

bool OnigRegex::search(const SearchText& text, int from, const MatchLimits& limits,
                       Captures& out) const {
  if (!literal_.empty()) {
    const std::size_t at = text.bytes().find(literal_, static_cast<std::size_t>(text.byteOf(from)));
    return at != std::string_view::npos && literalAt(text, at, out);
  }
  auto* region = static_cast<OnigRegion*>(region_);
  const char* str = text.bytes().data();
  const char* end = str + text.bytes().size();
  const int rc = onig_search_with_param(
      static_cast<regex_t*>(regex_), bytes(str), bytes(end), bytes(str + text.byteOf(from)),
      bytes(end), region, ONIG_OPTION_NONE, static_cast<OnigMatchParam*>(limits.param()));
  if (rc == ONIG_MISMATCH) {
    return false;
  }
  if (rc < 0) {
    throw MatchLimitError(errorText(rc, nullptr));
  }
  copyCaptures(text, region, groupOf_, groups_, regs_, out);
  return true;
}

bool OnigRegex::search(const SearchText& text, int from, const StartFilter& filter,
                       const MatchLimits& limits, Captures& out) const {
  // The engine's own search from there: a search costs less to set up than a match at each
  // place the filter admits.
  const std::size_t at = filter.next(text.bytes(), static_cast<std::size_t>(text.byteOf(from)));
  return at <= text.bytes().size() && search(text, text.unitOf(static_cast<int>(at)), limits, out);
}

bool OnigRegex::matchAt(const SearchText& text, std::size_t at, const MatchLimits& limits,
                        Captures& out) const {
  if (!literal_.empty()) {
    return literalAt(text, at, out);
  }
  auto* region = static_cast<OnigRegion*>(region_);
  const char* str = text.bytes().data();
  const char* end = str + text.bytes().size();
  const int rc =
      onig_match_with_param(static_cast<regex_t*>(regex_), bytes(str), bytes(end), bytes(str + at),
                            region, ONIG_OPTION_NONE, static_cast<OnigMatchParam*>(limits.param()));
  if (rc >= 0) {
    copyCaptures(text, region, groupOf_, groups_, regs_, out);
    return true;
  }
  if (rc != ONIG_MISMATCH) {
    throw MatchLimitError(errorText(rc, nullptr));
  }
  return false;
}

std::unique_ptr<OnigRegexSet> OnigRegexSet::create(const std::vector<const OnigRegex*>& members) {
  if (members.empty()) {
    return nullptr;
  }
  initializeOnce();
  std::vector<regex_t*> regs;
  regs.reserve(members.size());
  for (const OnigRegex* m : members) {
    regs.push_back(static_cast<regex_t*>(m->regex_));
  }
  OnigRegSet* set = nullptr;
  if (onig_regset_new(&set, static_cast<int>(regs.size()), regs.data()) != ONIG_NORMAL) {
    if (set != nullptr) {
      // The patterns are not the set's to free.
      for (int i = onig_regset_number_of_regex(set) - 1; i >= 0; --i) {
        onig_regset_replace(set, i, nullptr);
      }
      onig_regset_free(set);
    }
    return nullptr;
  }
  return std::unique_ptr<OnigRegexSet>(new OnigRegexSet(set, members));
}

OnigRegexSet::~OnigRegexSet() {
  auto* set = static_cast<OnigRegSet*>(set_);
  // Taken out first: freeing the set would free its patterns too.
  for (int i = onig_regset_number_of_regex(set) - 1; i >= 0; --i) {
    onig_regset_replace(set, i, nullptr);
  }
  onig_regset_free(set);
}

int OnigRegexSet::search(const SearchText& text, int from, const MatchLimits& limits,
                         Captures& out) {
  auto* set = static_cast<OnigRegSet*>(set_);
  std::fill(params_.begin(), params_.end(), limits.param());
  const char* str = text.bytes().data();
  const char* end = str + text.bytes().size();
  int at = 0;
  const int rc =
      onig_regset_search_with_param(set, bytes(str), bytes(end), bytes(str + text.byteOf(from)),
                                    bytes(end), ONIG_REGSET_POSITION_LEAD, ONIG_OPTION_NONE,
                                    reinterpret_cast<OnigMatchParam**>(params_.data()), &at);
  if (rc == ONIG_MISMATCH) {
    return -1;
  }
  if (rc < 0) {
    throw MatchLimitError(errorText(rc, nullptr));
  }
  const OnigRegex& member = *members_[static_cast<std::size_t>(rc)];
  copyCaptures(text, onig_regset_get_region(set, rc), member.groupOf_, member.groups_, member.regs_,
               out);
  return rc;
}

}  // namespace velmark::highlight

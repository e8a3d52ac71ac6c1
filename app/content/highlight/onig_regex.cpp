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
  std::vector<int> groupOf;
  int groups = 0;
  // The pattern with fewer groups, kept only when the engine takes it with the groups the
  // reading counts.
  const auto takeFewer = [&pruned, &info, &groupOf, &groups]() -> regex_t* {
    int fewerRc = ONIG_NORMAL;
    regex_t* fewer = compiledOrNone(pruned->pattern, &info, &fewerRc);
    if (fewer != nullptr &&
        onig_number_of_captures(fewer) + 1 != static_cast<int>(pruned->groupOf.size())) {
      onig_free(fewer);
      fewer = nullptr;
    }
    if (fewer != nullptr) {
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
    regex = compiledOrNone(pattern, &info, &rc);
    if (regex == nullptr) {
      if (error != nullptr) {
        *error = errorText(rc, &info);
      }
      return nullptr;
    }
    // Kept only when the engine counts the groups as the reading does, and takes the pattern.
    if (pruned && !triedFewer && onig_number_of_captures(regex) == pruned->groups) {
      if (regex_t* fewer = takeFewer()) {
        onig_free(regex);
        regex = fewer;
      }
    }
  }
  std::unique_ptr<OnigRegex> made(new OnigRegex(regex, onig_region_new()));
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
                  int groups, Captures& out) {
  if (!groupOf.empty()) {
    out.assign(static_cast<std::size_t>(groups) + 1, {-1, -1});
    for (int i = 0; i < region->num_regs; ++i) {
      if (const int b = region->beg[i]; b >= 0) {
        out[static_cast<std::size_t>(groupOf[static_cast<std::size_t>(i)])] = {
            text.unitOf(b), text.unitOf(region->end[i])};
      }
    }
    return;
  }
  out.resize(static_cast<std::size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) {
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
  copyCaptures(text, region, groupOf_, groups_, out);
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
    copyCaptures(text, region, groupOf_, groups_, out);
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
  copyCaptures(text, onig_regset_get_region(set, rc), member.groupOf_, member.groups_, out);
  return rc;
}

}  // namespace velmark::highlight

#include "app/content/highlight/onig_regex.h"

#include <oniguruma.h>

namespace velmark::highlight {

namespace {

void initializeOnce() {
  static const bool initialized = [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF16_LE};
    onig_initialize(encodings, 1);
    return true;
  }();
  (void)initialized;
}

const OnigUChar* bytes(const char16_t* p) {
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

std::unique_ptr<OnigRegex> OnigRegex::compile(std::u16string_view pattern, std::string* error) {
  initializeOnce();
  regex_t* regex = nullptr;
  OnigErrorInfo info;
  const char16_t* begin = pattern.data();
  const int rc =
      onig_new(&regex, bytes(begin), bytes(begin + pattern.size()), ONIG_OPTION_CAPTURE_GROUP,
               ONIG_ENCODING_UTF16_LE, ONIG_SYNTAX_DEFAULT, &info);
  if (rc != ONIG_NORMAL) {
    if (error != nullptr) {
      *error = errorText(rc, &info);
    }
    if (regex != nullptr) {
      onig_free(regex);
    }
    return nullptr;
  }
  return std::unique_ptr<OnigRegex>(new OnigRegex(regex, onig_region_new()));
}

OnigRegex::~OnigRegex() {
  onig_region_free(static_cast<OnigRegion*>(region_), 1);
  onig_free(static_cast<regex_t*>(regex_));
}

bool OnigRegex::search(std::u16string_view text, int from, const MatchLimits& limits,
                       Captures& out) const {
  auto* region = static_cast<OnigRegion*>(region_);
  const char16_t* str = text.data();
  const char16_t* end = str + text.size();
  const int rc = onig_search_with_param(static_cast<regex_t*>(regex_), bytes(str), bytes(end),
                                        bytes(str + from), bytes(end), region, ONIG_OPTION_NONE,
                                        static_cast<OnigMatchParam*>(limits.param()));
  if (rc == ONIG_MISMATCH) {
    return false;
  }
  if (rc < 0) {
    throw MatchLimitError(errorText(rc, nullptr));
  }
  out.resize(static_cast<std::size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) {
    const int b = region->beg[i];
    out[static_cast<std::size_t>(i)] =
        b < 0 ? std::pair{-1, -1} : std::pair{b / 2, region->end[i] / 2};
  }
  return true;
}

}  // namespace velmark::highlight

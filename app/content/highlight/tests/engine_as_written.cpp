/*
 * Compiles one pattern straight with Oniguruma and runs it over the UTF-8 bytes of a SearchText.
 * search and matchAt both hand the library's return code to Engine::read, which turns the byte
 * offsets in the region into the text's units. The region belongs to the Engine and is written
 * again by each call, so captures are copied out at once.
 */
#include "app/content/highlight/tests/engine_as_written.h"

#include <oniguruma.h>

namespace velmark::highlight::testing {

struct AsWritten::Engine {
  regex_t* regex = nullptr;
  OnigRegion* region = onig_region_new();
  OnigMatchParam* param = onig_new_match_param();

  bool read(const SearchText& text, int rc, Captures& out) const {
    // ONIG_MISMATCH is negative too, so it is told apart before the error check. out keeps its old
    // contents on both paths.
    if (rc == ONIG_MISMATCH) {
      return false;
    }
    if (rc < 0) {
      throw MatchLimitError("the search gave up");
    }
    out.clear();
    for (int i = 0; i < static_cast<int>(region->num_regs); ++i) {
      // A group that took no part in the match has offset -1, which must not reach unitOf.
      const int b = region->beg[i];
      out.emplace_back(b < 0 ? -1 : text.unitOf(b), b < 0 ? -1 : text.unitOf(region->end[i]));
    }
    return true;
  }
};

AsWritten::AsWritten(std::string_view pattern, unsigned long retryLimit)
    : engine_(std::make_unique<Engine>()) {
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
  onig_initialize(encodings, 1);
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  if (onig_new(&engine_->regex, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
               ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info) != ONIG_NORMAL) {
    if (engine_->regex != nullptr) {
      onig_free(engine_->regex);
    }
    engine_->regex = nullptr;
  }
  onig_initialize_match_param(engine_->param);
  // Must follow the initialisation, which puts the defaults back.
  onig_set_retry_limit_in_match_of_match_param(engine_->param, retryLimit);
}

AsWritten::~AsWritten() {
  onig_region_free(engine_->region, 1);
  onig_free_match_param(engine_->param);
  if (engine_->regex != nullptr) {
    onig_free(engine_->regex);
  }
}

bool AsWritten::valid() const {
  return engine_->regex != nullptr;
}

bool AsWritten::search(const SearchText& text, std::size_t at, Captures& out) {
  const auto* str = reinterpret_cast<const OnigUChar*>(text.bytes().data());
  const auto* end = str + text.bytes().size();
  // str stays the start of the whole text, so look-behinds and \b see what stands before at.
  return engine_->read(text,
                       onig_search_with_param(engine_->regex, str, end, str + at, end,
                                              engine_->region, ONIG_OPTION_NONE, engine_->param),
                       out);
}

bool AsWritten::matchAt(const SearchText& text, std::size_t at, Captures& out) {
  const auto* str = reinterpret_cast<const OnigUChar*>(text.bytes().data());
  const auto* end = str + text.bytes().size();
  // Tries the one place at, where search goes on towards end.
  return engine_->read(text,
                       onig_match_with_param(engine_->regex, str, end, str + at, engine_->region,
                                             ONIG_OPTION_NONE, engine_->param),
                       out);
}

}  // namespace velmark::highlight::testing

/*
 * Scores the gaps between a word's letters with digit-bearing patterns and allows a break where
 * the score is odd. The first word that passes the length and letter checks makes the pattern and
 * exception texts be parsed into a table, which stays for later calls. An exception's own break
 * points are returned as they are and skip the scoring, including its margins of 2 and 3 letters.
 */
#include "math/layout/hyphenation.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "math/layout/hyphenation_data/hyphenation_patterns.h"

namespace karvex {

namespace {

struct PatternTable {
  std::unordered_map<std::string, std::vector<int>> patterns;
  std::size_t longest = 0;
  std::unordered_map<std::string, std::vector<int>> exceptions;
};

template <typename F>
void forEachWord(std::string_view text, F f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos)
      end = text.size();
    if (end > start)
      f(text.substr(start, end - start));
    start = end + 1;
  }
}

const PatternTable& table() {
  static const PatternTable instance = [] {
    PatternTable t;
    forEachWord(kHyphenationPatternText, [&](std::string_view pattern) {
      // The pattern "a1b" gives the key "ab" and the values {0, 1, 0}: a digit fills the entry
      // before the next letter, so values has one entry more than the key.
      std::string key;
      std::vector<int> values{0};
      for (const char c : pattern) {
        if (c >= '0' && c <= '9') {
          values.back() = c - '0';
        } else {
          key.push_back(c);
          values.push_back(0);
        }
      }
      // Bounds the substrings tried at a start position when a word is scored.
      t.longest = std::max(t.longest, key.size());
      t.patterns[key] = std::move(values);
    });
    forEachWord(kHyphenationExceptionText, [&](std::string_view word) {
      std::string key;
      std::vector<int> points;
      for (const char c : word) {
        if (c == '-')
          points.push_back(static_cast<int>(key.size()));
        else
          key.push_back(c);
      }
      t.exceptions[key] = std::move(points);
    });
    return t;
  }();
  return instance;
}

}  // namespace

std::vector<int> hyphenationPoints(std::u16string_view word) {
  if (word.size() < 5)
    return {};
  std::string w;
  w.reserve(word.size());
  for (const char16_t c : word) {
    if (c >= u'A' && c <= u'Z')
      w.push_back(static_cast<char>(c - u'A' + 'a'));
    else if (c >= u'a' && c <= u'z')
      w.push_back(static_cast<char>(c));
    else
      return {};
  }
  const PatternTable& t = table();
  if (const auto it = t.exceptions.find(w); it != t.exceptions.end())
    return it->second;
  const std::string s = "." + w + ".";
  const std::size_t L = s.size();
  // A match that ends at L also scores the gap behind the last character, hence the extra entry.
  std::vector<int> v(L + 1, 0);
  std::string key;
  for (std::size_t j = 0; j < L; ++j) {
    for (std::size_t e = j + 1; e <= std::min(L, j + t.longest); ++e) {
      key.assign(s, j, e - j);
      const auto it = t.patterns.find(key);
      if (it == t.patterns.end())
        continue;
      // Where patterns overlap, the highest digit wins, so a higher even digit forbids a break
      // that a lower odd one allows.
      for (std::size_t m = 0; m < it->second.size(); ++m)
        v[j + m] = std::max(v[j + m], it->second[m]);
    }
  }
  std::vector<int> points;
  const int n = static_cast<int>(w.size());
  for (int p = 2; p <= n - 3; ++p) {
    // The leading dot shifts the gaps by one: in ".table." the break after p = 2 letters lies
    // before s[3], the "b".
    if (v[static_cast<std::size_t>(p) + 1] % 2 == 1)
      points.push_back(p);
  }
  return points;
}

}  // namespace karvex

// The patterns of the sample languages' grammars and the lines of the samples, for tests that
// check a reading of patterns against the engine.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/content/highlight/bench/code_samples.h"
#include "app/content/highlight/onig_regex.h"
#include "app/content/markdown_text.h"

namespace velmark::highlight::testing {

inline const char* const kCorpusGrammars[] = {"python", "javascript", "cpp",  "java", "go",
                                              "rust",   "markdown",   "html", "css"};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void collectPatterns(const nlohmann::json& node, std::vector<std::string>& out) {
  if (node.is_object()) {
    for (const char* key : {"match", "begin", "end", "while"}) {
      const auto it = node.find(key);
      if (it != node.end() && it->is_string()) {
        out.push_back(it->get<std::string>());
      }
    }
    for (const auto& [key, value] : node.items()) {
      collectPatterns(value, out);
    }
  } else if (node.is_array()) {
    for (const auto& value : node) {
      collectPatterns(value, out);
    }
  }
}

// Every match, begin, end and while pattern of a vendored grammar.
inline std::vector<std::string> grammarPatterns(const std::string& name) {
  std::vector<std::string> patterns;
  collectPatterns(nlohmann::json::parse(readText(
                      LUMORA_TEST_SOURCE_DIR "/app/content/highlight/grammars/" + name + ".json")),
                  patterns);
  return patterns;
}

// The lines of the code samples, the markdown sample and extra, each with its line feed.
inline std::vector<SearchText> corpusLines(std::u16string_view extra = {}) {
  std::vector<SearchText> lines;
  const auto addLines = [&lines](std::u16string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find(u'\n', start), text.size());
      std::u16string line(text.substr(start, end - start));
      line.push_back(u'\n');
      lines.emplace_back(line);
      start = end + 1;
    }
  };
  for (const CodeSample& s : kCodeSamples) {
    addLines(s.text);
  }
  addLines(
      fromUtf8(readText(LUMORA_TEST_SOURCE_DIR "/app/content/highlight/tests/data/sample.md")));
  if (!extra.empty()) {
    addLines(extra);
  }
  return lines;
}

// Each match of the pattern and its groups, searching again one place after each start: the
// whole of what a search from any place of the text gives; a last {-2, -2} when the
// search gives up.
inline std::vector<Captures> allMatches(const OnigRegex& regex, const SearchText& text,
                                        const MatchLimits& limits) {
  std::vector<Captures> matches;
  Captures captures;
  const int units = text.unitOf(static_cast<int>(text.bytes().size()));
  try {
    for (int from = 0; from <= units && regex.search(text, from, limits, captures);) {
      matches.push_back(captures);
      from = captures[0].first + 1;
    }
  } catch (const MatchLimitError&) {
    matches.push_back({{-2, -2}});
  }
  return matches;
}

}  // namespace velmark::highlight::testing

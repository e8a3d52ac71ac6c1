#include "app/content/highlight/word_alternations.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmark::highlight {

namespace {

// A word is a list of tokens: a plain character, or a backslash and a punctuation character.
using Word = std::vector<std::string_view>;

bool plainCharacter(char c) {
  return c > ' ' && c < 0x7F && std::strchr(".^$|?*+()[]{}\\#", c) == nullptr;
}

// Escapes that stand for their character alone in every syntax the engine reads.
bool literalEscape(char c) {
  return c != 0 && std::strchr(".-$^*+?()[]{}|/\\#:=!@%&,;~\"", c) != nullptr;
}

// Longer words are left as written: factoring goes a level deeper for each character.
constexpr std::size_t kMaxWordLength = 64;

// The words of an alternation, or false when one of its parts is not a plain word.
bool splitWords(std::string_view body, std::vector<Word>& words) {
  words.emplace_back();
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '|') {
      if (words.back().empty()) {
        return false;
      }
      words.emplace_back();
    } else if (c == '\\') {
      if (i + 1 >= body.size() || !literalEscape(body[i + 1])) {
        return false;
      }
      words.back().push_back(body.substr(i, 2));
      ++i;
    } else if (plainCharacter(c)) {
      words.back().push_back(body.substr(i, 1));
    } else {
      return false;
    }
  }
  return !words.back().empty() && std::all_of(words.begin(), words.end(), [](const Word& w) {
    return w.size() <= kMaxWordLength;
  });
}

// The alternatives of words (which share their first depth tokens) factored into out; their
// number, or 0 when factoring would change which of two words that both match is tried first.
int factor(const std::vector<const Word*>& words, std::size_t depth, std::string& out) {
  // Groups by the next token, in the order of their first word; the words ending here form
  // the group with no token.
  struct Group {
    std::string_view token;
    bool ends = false;
    std::vector<const Word*> words;
    std::size_t first = 0;
    std::size_t last = 0;
  };
  std::vector<Group> groups;
  std::size_t endsAt = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = *words[i];
    const bool ends = w.size() == depth;
    const std::string_view token = ends ? std::string_view() : w[depth];
    if (ends && endsAt == words.size()) {
      endsAt = i;
    }
    Group* g = nullptr;
    for (Group& existing : groups) {
      if (existing.ends == ends && existing.token == token) {
        g = &existing;
        break;
      }
    }
    if (g == nullptr) {
      g = &groups.emplace_back();
      g->token = token;
      g->ends = ends;
      g->first = i;
    }
    g->words.push_back(&w);
    g->last = i;
  }
  // A word that ends here is a start of every other word of the node: it keeps its place
  // before or after each of the groups.
  for (const Group& g : groups) {
    if (!g.ends && g.first < endsAt && endsAt < g.last) {
      return 0;
    }
  }
  for (std::size_t k = 0; k < groups.size(); ++k) {
    if (k > 0) {
      out.push_back('|');
    }
    const Group& g = groups[k];
    if (g.ends) {
      continue;
    }
    out.append(g.token);
    std::string rest;
    const int alternatives = factor(g.words, depth + 1, rest);
    if (alternatives == 0) {
      return 0;
    }
    if (alternatives > 1) {
      out.append("(?:").append(rest).push_back(')');
    } else {
      out.append(rest);
    }
  }
  return static_cast<int>(groups.size());
}

// Whether an inline option anywhere turns on case folding or extended syntax.
bool changesLetters(std::string_view pattern) {
  for (std::size_t i = pattern.find("(?"); i != std::string_view::npos;
       i = pattern.find("(?", i + 1)) {
    for (std::size_t j = i + 2; j < pattern.size(); ++j) {
      const char c = pattern[j];
      if (c == 'i' || c == 'x') {
        return true;
      }
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) {
        break;
      }
    }
  }
  return false;
}

// The length of a group's opening that leaves its content matched as written ("(", "(?:",
// look-arounds, atomic and named groups); 0 for any other.
std::size_t openingLength(std::string_view pattern, std::size_t at) {
  const std::string_view rest = pattern.substr(at);
  if (rest.size() < 2 || rest[1] != '?') {
    return 1;
  }
  for (const std::string_view o : {"(?:", "(?=", "(?!", "(?>", "(?<=", "(?<!"}) {
    if (rest.substr(0, o.size()) == o) {
      return o.size();
    }
  }
  if (rest.size() > 3 && (rest[2] == '<' || rest[2] == '\'')) {
    const char close = rest[2] == '<' ? '>' : '\'';
    const std::size_t end = rest.find(close, 3);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return 0;
}

}  // namespace

std::size_t classEndOf(std::string_view pattern, std::size_t at) {
  int depth = 0;
  std::size_t i = at;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      ++depth;
      ++i;
      // A ']' first in a class stands for itself.
      if (i < pattern.size() && pattern[i] == '^') {
        ++i;
      }
      if (i < pattern.size() && pattern[i] == ']') {
        ++i;
      }
      continue;
    }
    ++i;
    if (c == ']' && --depth == 0) {
      return i;
    }
  }
  return pattern.size();
}

bool plainTextOf(std::string_view pattern, std::string& text, int& groups) {
  std::size_t open = 0;
  while (open < pattern.size() && pattern[open] == '(' && pattern.substr(open, 2) != "(?") {
    ++open;
  }
  std::size_t close = 0;
  while (close < pattern.size() - open && pattern[pattern.size() - 1 - close] == ')' &&
         (pattern.size() - 1 - close == 0 || pattern[pattern.size() - 2 - close] != '\\')) {
    ++close;
  }
  if (close != open) {
    return false;
  }
  text.clear();
  const std::string_view body = pattern.substr(open, pattern.size() - 2 * open);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\') {
      const char d = i + 1 < body.size() ? body[i + 1] : '\0';
      if (!literalEscape(d)) {
        return false;
      }
      text.push_back(d);
      ++i;
    } else if (plainCharacter(c)) {
      text.push_back(c);
    } else {
      return false;
    }
  }
  groups = static_cast<int>(open);
  return !text.empty();
}

std::string factorWordAlternations(std::string_view pattern) {
  std::string out(pattern);
  if (changesLetters(pattern)) {
    return out;
  }
  struct Open {
    std::size_t bodyStart = 0;
    bool factorable = true;  // nothing but plain text inside so far, and an opening that keeps it
  };
  struct Replacement {
    std::size_t start;
    std::size_t end;
    std::string text;
  };
  std::vector<Open> open;
  std::vector<Replacement> replacements;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      if (!open.empty()) {
        open.back().factorable = false;
      }
      i = classEndOf(pattern, i);
    } else if (c == '(') {
      if (pattern.substr(i, 3) == "(?#") {
        const std::size_t end = pattern.find(')', i);
        i = end == std::string_view::npos ? pattern.size() : end + 1;
        continue;
      }
      if (!open.empty()) {
        open.back().factorable = false;
      }
      const std::size_t opening = openingLength(pattern, i);
      open.push_back({i + (opening == 0 ? 1 : opening), opening != 0});
      i = open.back().bodyStart;
    } else if (c == ')') {
      if (!open.empty()) {
        const Open o = open.back();
        open.pop_back();
        std::vector<Word> words;
        const std::string_view body = pattern.substr(o.bodyStart, i - o.bodyStart);
        if (o.factorable && splitWords(body, words) &&
            words.size() >= static_cast<std::size_t>(kMinWords)) {
          std::vector<const Word*> all;
          for (const Word& w : words) {
            all.push_back(&w);
          }
          std::string factored;
          if (factor(all, 0, factored) != 0 && factored != body) {
            replacements.push_back({o.bodyStart, i, std::move(factored)});
          }
        }
      }
      ++i;
    } else {
      ++i;
    }
  }
  for (auto r = replacements.rbegin(); r != replacements.rend(); ++r) {
    out.replace(r->start, r->end - r->start, r->text);
  }
  return out;
}

}  // namespace velmark::highlight

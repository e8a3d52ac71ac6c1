#include "app/content/highlight/assertion_branches.h"

#include <vector>

namespace velmark::highlight {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr int kMaxDepth = 200;

// One past the end of the character class opening at i; kNone when it does not close.
std::size_t classEnd(std::string_view p, std::size_t i, int depth = 0) {
  if (depth > kMaxDepth) {
    return kNone;
  }
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') {
    ++j;
  }
  if (j < p.size() && p[j] == ']') {
    ++j;  // a bracket first in the class is one of its characters
  }
  while (j < p.size()) {
    const char c = p[j];
    if (c == '\\') {
      j += 2;
    } else if (c == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t close = p.find(":]", j + 2);
      if (close == kNone) {
        return kNone;
      }
      j = close + 2;
    } else if (c == '[') {
      j = classEnd(p, j, depth + 1);
      if (j == kNone) {
        return kNone;
      }
    } else if (c == ']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return kNone;
}

bool startsWith(std::string_view p, std::size_t i, std::string_view s) {
  return p.substr(i, s.size()) == s;
}

// Whether a branch, as written, is one assertion with no groups inside.
bool isAssertion(std::string_view b) {
  for (const std::string_view anchor : {"^", "$", "\\A", "\\Z", "\\z", "\\b", "\\B", "\\G"}) {
    if (b == anchor) {
      return true;
    }
  }
  std::size_t i = 0;
  for (const std::string_view open : {"(?=", "(?!", "(?<=", "(?<!"}) {
    if (startsWith(b, 0, open)) {
      i = open.size();
      break;
    }
  }
  if (i == 0 || b.back() != ')') {
    return false;
  }
  while (i + 1 < b.size()) {
    const char c = b[i];
    if (c == '\\') {
      if (i + 1 < b.size() && b[i + 1] == 'K') {
        return false;
      }
      i += 2;
    } else if (c == '[') {
      i = classEnd(b, i);
      if (i == kNone) {
        return false;
      }
    } else if (c == '(' || c == ')') {
      return false;
    } else {
      ++i;
    }
  }
  return i + 1 == b.size();
}

class Rewriter {
 public:
  explicit Rewriter(std::string_view p) : p_(p) {}

  // The rewritten pattern; false when the reading fails or nothing changes.
  bool run(std::string& out) {
    out = alternation();
    return ok_ && i_ == p_.size() && changed_;
  }

 private:
  // An alternation up to the ')' that closes its group or the end. Two assertions seldom
  // hold at one place (often never, as (?<=\.)|(?<!\.)): only alternations of three or
  // more are guarded.
  std::string alternation() {
    if (++depth_ > kMaxDepth) {
      ok_ = false;
      return {};
    }
    std::vector<std::pair<std::string, std::string_view>> branches;  // rewritten, written
    int count = 0;
    while (ok_) {
      const std::size_t start = i_;
      std::string branch = sequence();
      const std::string_view written = p_.substr(start, i_ - start);
      count += isAssertion(written) ? 1 : 0;
      branches.emplace_back(std::move(branch), written);
      if (i_ >= p_.size() || p_[i_] != '|') {
        break;
      }
      ++i_;
    }
    --depth_;
    std::vector<std::string_view> assertions;  // earlier assertion branches
    std::string out;
    for (std::size_t b = 0; b < branches.size(); ++b) {
      const auto& [branch, written] = branches[b];
      out += b == 0 ? "" : "|";
      out += branch;
      // The branch's own assertion first: it fails at most places, the guard seldom.
      if (count >= 3 && isAssertion(written)) {
        if (!assertions.empty()) {
          out += "(?!";
          for (std::size_t k = 0; k < assertions.size(); ++k) {
            out += k == 0 ? "" : "|";
            out += assertions[k];
          }
          out += ')';
          changed_ = true;
        }
        assertions.push_back(written);
      }
    }
    return out;
  }

  std::string sequence() {
    std::string out;
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      const char c = p_[i_];
      std::size_t next = i_ + 1;
      if (c == '\\') {
        if (i_ + 1 >= p_.size() || p_[i_ + 1] == 'Q') {
          ok_ = false;  // quoted text is beyond the reading
          break;
        }
        next = i_ + 2;
      } else if (c == '[') {
        next = classEnd(p_, i_);
      } else if (c == '(') {
        out += group();
        continue;
      }
      if (next == kNone || next > p_.size()) {
        ok_ = false;
        break;
      }
      out.append(p_.substr(i_, next - i_));
      i_ = next;
    }
    return out;
  }

  // A group: plain, non-capturing, atomic, named or a look-around; any other kind (options,
  // comments, conditionals, absence, callouts) fails the reading.
  std::string group() {
    std::size_t open = 1;
    if (startsWith(p_, i_, "(?")) {
      open = 0;
      for (const std::string_view kind : {"(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>"}) {
        if (startsWith(p_, i_, kind)) {
          open = kind.size();
          break;
        }
      }
      const char first = i_ + 3 < p_.size() ? p_[i_ + 3] : '\0';
      if (open == 0 && startsWith(p_, i_, "(?<") &&
          ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) {
        const std::size_t close = p_.find('>', i_ + 3);
        open = close == kNone ? 0 : close + 1 - i_;
      }
    } else if (startsWith(p_, i_, "(*")) {
      open = 0;
    }
    if (open == 0) {
      ok_ = false;
      return {};
    }
    std::string out(p_.substr(i_, open));
    i_ += open;
    out += alternation();
    if (!ok_ || i_ >= p_.size() || p_[i_] != ')') {
      ok_ = false;
      return {};
    }
    ++i_;
    out += ')';
    return out;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool ok_ = true;
  bool changed_ = false;
};

}  // namespace

std::string guardRepeatedAssertions(std::string_view pattern) {
  std::string out;
  if (!Rewriter(pattern).run(out)) {
    return std::string(pattern);
  }
  return out;
}

}  // namespace velmark::highlight

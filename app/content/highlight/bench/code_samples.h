// A short piece of typical code in each of six languages, for the highlighting benchmarks.
#pragma once

namespace velmark::highlight {

// One sample pairs a language's name with a piece of its code. Both members point at string
// literals, which last as long as the program, so nothing owns or frees them.
struct CodeSample {
  // The benchmarks hand this to the highlighter as it stands, so it must be a name that the
  // highlighter finds a grammar by.
  const char* language;
  // Keep the text ASCII: the benchmarks count one byte for each UTF-16 unit when they report
  // throughput.
  const char16_t* text;
};

// The order matters: the streamed benchmark takes index 0 and highlights it as python. The number
// of entries divides the total, so six entries get 1048576 / 6 = 174762 units each. The X in the
// raw string delimiters is needed because a text may hold a parenthesis followed by a quote, as
// the Java toString does, which would end a plain raw string.
inline constexpr CodeSample kCodeSamples[] = {
    {"python",
     uR"X(# Moves the pair along the sequence.
def fib(n: int) -> int:
    """The n-th number, iteratively."""
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b  # shift
    return a

class Counter(dict):
    def add(self, key, step=1):
        self[key] = self.get(key, 0) + step
        return f"{key}={self[key]:>4}"
)X"},
    {"javascript",
     uR"X(// Groups items by a key.
export function groupBy(items, key) {
  const out = new Map();
  for (const item of items) {
    const k = typeof key === "function" ? key(item) : item[key];
    if (!out.has(k)) out.set(k, []);
    out.get(k).push({ ...item, seen: true, at: Date.now() / 1000 });
  }
  return out; /* a map of arrays */
}
const re = /^[a-z]+\d{2,}$/gi, s = `total: ${1 + 2}`;
)X"},
    {"cpp",
     uR"X(// A small ring buffer.
#include <array>
template <typename T, std::size_t N>
class Ring {
 public:
  bool push(const T& value) {
    if (size_ == N) return false;
    data_[(head_ + size_++) % N] = value;
    return true;
  }
  std::size_t size() const noexcept { return size_; }
 private:
  std::array<T, N> data_{};
  std::size_t head_ = 0, size_ = 0;  // 0x10 slots
};
)X"},
    {"java",
     uR"X(package demo;
import java.util.*;
/** Counts words in lines. */
public final class Words {
  private final Map<String, Integer> counts = new HashMap<>();
  public void add(String line) {
    for (String w : line.split("\\s+")) {
      counts.merge(w.toLowerCase(), 1, Integer::sum);
    }
  }
  @Override public String toString() { return "Words(" + counts.size() + ")"; }
}
)X"},
    {"go",
     uR"X(package main

import "fmt"

// Sum adds the numbers it is given.
func Sum(values ...float64) (total float64) {
	for _, v := range values {
		total += v * 1.5e2
	}
	return
}

func main() { fmt.Printf("%v %q\n", Sum(1, 2, 3), "done") }
)X"},
    {"rust",
     uR"X(use std::collections::HashMap;
/// Counts the characters of a text.
pub fn counts(text: &str) -> HashMap<char, usize> {
    let mut out = HashMap::new();
    for c in text.chars().filter(|c| !c.is_whitespace()) {
        *out.entry(c).or_insert(0usize) += 1;
    }
    out
}
#[derive(Debug, Clone)]
struct Point { x: f64, y: f64 }
impl Point { fn norm(&self) -> f64 { (self.x * self.x + self.y * self.y).sqrt() } }
)X"},
};

}  // namespace velmark::highlight

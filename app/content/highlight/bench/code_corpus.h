// Varied code of the six benchmark languages: each language's pieces in a shuffled order, each
// indented by a changing depth, with every "§" replaced by a name suffix that changes from use
// to use and every run of digits by another number, so that the lines of a long block rarely
// repeat.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "app/content/highlight/bench/code_samples.h"

namespace velmark::highlight {

// Three pieces of each sample language, in the order of kCodeSamples: its sample with varied
// names and two more.
inline constexpr const char16_t* kMoreCode[][3] = {
    {uR"X(# Moves the pair along the sequence.
def fib§(n§: int) -> int:
    """The n§-th number, iteratively."""
    a§, b§ = 0, 1
    for _ in range(n§):
        a§, b§ = b§, a§ + b§  # shift
    return a§

class Counter§(dict):
    def add§(self, key§, step§=1):
        self[key§] = self.get(key§, 0) + step§
        return f"{key§}={self[key§]:>4}"
)X",
     uR"X(import os§, sys
from dataclasses import dataclass

@dataclass(frozen=True)
class Entry§:
    path: str
    size: int = 0
    tags: tuple[str, ...] = ()

    def describe§(self) -> str:
        kind = "dir" if os.path.isdir(self.path) else "file"
        return f"{kind} {self.path!r} ({self.size / 1024:.1f} KiB)"

def walk§(root§, limit=128):
    # Yields entries breadth first, at most limit of them.
    queue, seen = [root§], set()
    while queue and len(seen) < limit:
        here = queue.pop(0)
        for name in sorted(os.listdir(here)):
            full§ = os.path.join(here, name)
            if full§ in seen:
                continue
            seen.add(full§)
            yield Entry§(full§, os.path.getsize(full§), tags=("new",))
)X",
     uR"X(async def fetch_all§(session, urls§, retries=3):
    """Fetches every URL, retrying failures; returns the bodies in order."""
    results§ = [None] * len(urls§)
    for index, url in enumerate(urls§):
        for attempt in range(retries):
            try:
                async with session.get(url, timeout=10) as response:
                    results§[index] = await response.text()
                    break
            except (TimeoutError, ConnectionError) as error§:
                print(f"retry {attempt + 1}/{retries}: {error§}", file=sys.stderr)
    return [r for r in results§ if r is not None]

MATRIX§ = [[i * j for j in range(4)] for i in range(4)]
squares§ = {n: n ** 2 for n in range(10) if n % 2 == 0}
lam§ = lambda x, *rest, **kw: (x, rest, kw)
)X"},
    {uR"X(// Groups items§ by a key§.
export function groupBy§(items§, key§) {
  const out§ = new Map();
  for (const item§ of items§) {
    const k§ = typeof key§ === "function" ? key§(item§) : item§[key§];
    if (!out§.has(k§)) out§.set(k§, []);
    out§.get(k§).push({ ...item§, seen: true, at: Date.now() / 1000 });
  }
  return out§; /* a map of arrays */
}
const re§ = /^[a-z]+\d{2,}$/gi, s§ = `total: ${1 + 2}`;
)X",
     uR"X(import { readFile§ } from "node:fs/promises";

class Cache§ extends EventTarget {
  #entries = new Map();
  constructor(limit = 64) {
    super();
    this.limit§ = limit;
  }
  get(key§) {
    const hit = this.#entries.get(key§);
    if (hit === undefined) return null;
    this.#entries.delete(key§);
    this.#entries.set(key§, hit);
    return hit.value;
  }
  set(key§, value) {
    if (this.#entries.size >= this.limit§) {
      this.#entries.delete(this.#entries.keys().next().value);
    }
    this.#entries.set(key§, { value, at: performance.now() });
  }
}
)X",
     uR"X(export async function loadConfig§(path§ = "./config.json") {
  let text§;
  try {
    text§ = await readFile§(path§, { encoding: "utf8" });
  } catch (err) {
    console.warn(`no config at ${path§}: ${err.message}`);
    return {};
  }
  const { port = 8080, hosts§ = [], ...rest } = JSON.parse(text§);
  return { port: Number(port), hosts§: hosts§.map((h) => h.trim()), ...rest };
}

const debounce§ = (fn, ms = 250) => {
  let timer§ = null;
  return (...args) => {
    clearTimeout(timer§);
    timer§ = setTimeout(() => fn(...args), ms);
  };
};
document.querySelectorAll(".item§").forEach((el, i) => el.classList.toggle("odd", i % 2 === 1));
)X"},
    {uR"X(// A small ring buffer.
#include <array>
template <typename T, std::size_t N>
class Ring§ {
 public:
  bool push§(const T& value§) {
    if (size_§ == N) return false;
    data_§[(head_§ + size_§++) % N] = value§;
    return true;
  }
  std::size_t size() const noexcept { return size_§; }
 private:
  std::array<T, N> data_§{};
  std::size_t head_§ = 0, size_§ = 0;  // 0x10 slots
};
)X",
     uR"X(#include <algorithm>
#include <string>
#include <vector>

namespace text§ {

// Splits a line at a separator, keeping empty fields.
std::vector<std::string> split§(std::string_view line§, char sep = ',') {
  std::vector<std::string> out§;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line§.size(); ++i) {
    if (i == line§.size() || line§[i] == sep) {
      out§.emplace_back(line§.substr(start, i - start));
      start = i + 1;
    }
  }
  return out§;
}

}  // namespace text§
)X",
     uR"X(#define CHECK§(x) do { if (!(x)) throw std::runtime_error(#x); } while (0)

struct Node§ {
  int key = 0;
  double weight§ = 1.0;
  std::unique_ptr<Node§> left, right;
};

template <class F>
void visit§(const Node§* node, F&& f, int depth = 0) {
  if (node == nullptr) return;
  visit§(node->left.get(), f, depth + 1);
  f(*node, depth);
  visit§(node->right.get(), std::forward<F>(f), depth + 1);
}

int count§(const Node§& root) {
  int n = 0;
  visit§(&root, [&n](const Node§& /*unused*/, int) { ++n; });
  CHECK§(n > 0);
  return static_cast<int>(n * 2.5e-1 + 0x1F);
}
)X"},
    {uR"X(package demo;
import java.util.*;
/** Counts words in lines. */
public final class Words§ {
  private final Map<String, Integer> counts§ = new HashMap<>();
  public void add§(String line§) {
    for (String w§ : line§.split("\\s+")) {
      counts§.merge(w§.toLowerCase(), 1, Integer::sum);
    }
  }
  @Override public String toString() { return "Words§(" + counts§.size() + ")"; }
}
)X",
     uR"X(import java.io.IOException;
import java.nio.file.*;
import java.util.stream.Collectors;

/**
 * Reads a table of names and scores.
 */
public class Scores§ implements Comparable<Scores§> {
  private static final int LIMIT§ = 1_000;
  private final List<String> names§ = new ArrayList<>();
  private double total§;

  public static Scores§ read§(Path path) throws IOException {
    Scores§ s = new Scores§();
    for (String line : Files.readAllLines(path)) {
      String[] parts§ = line.split(";");
      if (parts§.length < 2 || s.names§.size() >= LIMIT§) continue;
      s.names§.add(parts§[0].strip());
      s.total§ += Double.parseDouble(parts§[1]);
    }
    return s;
  }
)X",
     uR"X(  @Override
  public int compareTo(Scores§ other) {
    return Double.compare(total§, other.total§);
  }

  public String summary§() {
    return names§.stream()
        .filter(n -> !n.isEmpty())
        .map(String::toUpperCase)
        .collect(Collectors.joining(", ", "[", "]")) + " = " + total§;
  }

  enum Grade§ { LOW, MIDDLE, HIGH }

  Grade§ grade§() {
    switch ((int) (total§ / 100)) {
      case 0: return Grade§.LOW;
      case 1: case 2: return Grade§.MIDDLE;
      default: return Grade§.HIGH;
    }
  }
}
)X"},
    {uR"X(package main

import "fmt"

// Sum§ adds the numbers it is given.
func Sum§(values§ ...float64) (total§ float64) {
	for _, v§ := range values§ {
		total§ += v§ * 1.5e2
	}
	return
}

func main() { fmt.Printf("%v§ %q\n", Sum§(1, 2, 3), "done") }
)X",
     uR"X(package store§

import (
	"errors"
	"sync"
	"time"
)

var ErrMissing§ = errors.New("store: no such key")

// Store§ keeps values with an expiry, safe for concurrent use.
type Store§ struct {
	mu    sync.RWMutex
	items map[string]item§
	ttl§  time.Duration
}

type item§ struct {
	value   []byte
	expires time.Time
}
)X",
     uR"X(func (s *Store§) Get(key§ string) ([]byte, error) {
	s.mu.RLock()
	defer s.mu.RUnlock()
	it, ok := s.items[key§]
	if !ok || time.Now().After(it.expires) {
		return nil, ErrMissing§
	}
	return it.value, nil
}

func (s *Store§) Put(key§ string, value []byte) {
	s.mu.Lock()
	s.items[key§] = item§{value: append([]byte(nil), value...), expires: time.Now().Add(s.ttl§)}
	s.mu.Unlock()
	go func(n int) {
		select {
		case <-time.After(time.Duration(n) * time.Millisecond):
		}
	}(len(value) % 50)
}
)X"},
    {uR"X(use std::collections::HashMap;
/// Counts the characters of a text§.
pub fn counts§(text§: &str) -> HashMap<char, usize> {
    let mut out§ = HashMap::new();
    for c§ in text§.chars().filter(|c§| !c§.is_whitespace()) {
        *out§.entry(c§).or_insert(0usize) += 1;
    }
    out§
}
#[derive(Debug, Clone)]
struct Point§ { x: f64, y: f64 }
impl Point§ { fn norm§(&self) -> f64 { (self.x * self.x + self.y * self.y).sqrt() } }
)X",
     uR"X(use std::fmt;
use std::io::{self, BufRead};

#[derive(Debug, PartialEq, Eq, Hash)]
pub enum Token§<'a> {
    Word(&'a str),
    Number(i64),
    Symbol(char),
}

impl<'a> fmt::Display for Token§<'a> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Token§::Word(w) => write!(f, "word {w}"),
            Token§::Number(n) => write!(f, "number {:>6}", n),
            Token§::Symbol(c) => write!(f, "symbol '{}'", c),
        }
    }
}
)X",
     uR"X(/// Splits a line into tokens.
pub fn lex§(line: &str) -> Vec<Token§<'_>> {
    let mut out§ = Vec::with_capacity(line.len() / 4);
    for piece§ in line.split_whitespace() {
        if let Ok(n) = piece§.parse::<i64>() {
            out§.push(Token§::Number(n));
        } else if piece§.chars().all(char::is_alphanumeric) {
            out§.push(Token§::Word(piece§));
        } else {
            out§.extend(piece§.chars().map(Token§::Symbol));
        }
    }
    out§
}

fn main() -> io::Result<()> {
    let stdin = io::stdin();
    for line§ in stdin.lock().lines() {
        let tokens§: Vec<_> = lex§(&line§?).into_iter().filter(|t| *t != Token§::Symbol(';')).collect();
        println!("{} tokens, first {:?}", tokens§.len(), tokens§.first());
    }
    Ok(())
}
)X"},
};

// At least units UTF-16 units (whole pieces) of varied code in the language of
// kCodeSamples[language]. The same arguments give the same text.
inline std::u16string variedCode(std::size_t language, std::size_t units) {
  // The language index is not checked, so it must be below the number of rows in kMoreCode.
  const std::u16string_view pieces[] = {kMoreCode[language][0], kMoreCode[language][1],
                                        kMoreCode[language][2]};
  // The seed depends on the language but not on the wanted length. Two calls for one language
  // therefore make the same draws, and the shorter text is a prefix of the longer one.
  std::uint32_t seed = 0x9E3779B9U ^ static_cast<std::uint32_t>(language * 7919);
  // One step of a linear congruential generator, where unsigned overflow does the modulus. With an
  // odd factor and an odd addend the lowest bit merely alternates, so the low eight bits are
  // dropped and a draw lies between 0 and 16,777,215. The seed is shared by reference: adding,
  // removing or reordering a draw changes all the text after it.
  const auto next = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    return seed >> 8;
  };
  // Appends n in base 36. The remainders come lowest digit first, so they are gathered in the
  // buffer and copied out backwards: 1000 is 27 times 36 plus 28, stored as s, r and written as
  // rs.
  const auto base36 = [](std::uint32_t n, std::u16string& out) {
    const char16_t* digits = u"0123456789abcdefghijklmnopqrstuvwxyz";
    char16_t buffer[8];
    int k = 0;
    // The test comes after the first digit, so that 0 is written as "0" and not as nothing.
    do {
      buffer[k++] = digits[n % 36];
      n /= 36;
    } while (n != 0 && k < 8);
    while (k > 0) {
      out.push_back(buffer[--k]);
    }
  };
  // Digits count as part of a name, which matters for the second digit of i64: its neighbour 6 is
  // such a character, so the 4 is left alone as well.
  const auto partOfName = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           c == u'_';
  };
  std::u16string out;
  // Runs on across pieces and is not reset, so a piece drawn again gets other suffixes than
  // before.
  std::uint32_t uses = 0;
  // The length is tested between pieces, so the text ends with a complete piece and may exceed
  // units by nearly the length of one varied piece; zero units give an empty text. Each piece ends
  // with a line break, so the next starts on a line of its own.
  while (out.size() < units) {
    // Draws with replacement: the same piece can come twice in a row.
    const std::u16string_view piece = pieces[next() % std::size(pieces)];
    // Gives 0, 2, 4 or 6 spaces, drawn once for the whole piece. All its lines move by the same
    // amount, which keeps their relative indentation, on which Python blocks depend.
    const std::size_t indent = 2 * (next() % 4);
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char16_t c = piece[i];
      // Indents at the start of a line, before the character itself is handled, so a placeholder
      // or number standing first is still replaced. Empty lines get no spaces.
      if ((i == 0 || piece[i - 1] == u'\n') && c != u'\n') {
        out.append(indent, u' ');
      }
      if (c == u'§') {
        out.push_back(u'_');
        // The increment comes first, then the product, which wraps at 32 bits, then the shift,
        // which leaves 20 bits and so at most four base-36 digits. The first use gives 648055,
        // written dw1j, and the second 247535, written 5azz: neighbouring counts give unlike
        // suffixes. As each use counts, a name gets another suffix where it is declared than where
        // it is used.
        base36(++uses * 2654435761U >> 12, out);
      } else if (c >= u'0' && c <= u'9' && (i == 0 || !partOfName(piece[i - 1]))) {
        // A number of the same length; a leading zero stays (0x.., 0.5), and digits inside
        // names (i64, uint32_t) are left alone.
        std::size_t j = i;
        // Finds the end of the run in the piece, not in the output. In 1.5 the point ends the run
        // and is no part of a name, so 1 and 5 are replaced as two separate runs. In 1_000 the
        // underscore belongs to a name, so only the 1 changes.
        while (j < piece.size() && piece[j] >= u'0' && piece[j] <= u'9') {
          ++j;
        }
        for (std::size_t k = i; k < j; ++k) {
          // The first digit is drawn from 1 to 9, so no leading zero appears where there was none,
          // and later ones from 0 to 9: 128 becomes some number from 100 to 999. A first digit of
          // 0 is copied without a draw, so a lone 0 stays 0. In 0x10 the run ends at the x, and
          // the digits after it follow a letter, so the whole literal stays as written.
          out.push_back(k == i && c == u'0' ? u'0'
                                            : static_cast<char16_t>(
                                                  u'0' + (k == i ? 1 + next() % 9 : next() % 10)));
        }
        // The loop's own increment then moves to j, the first character after the run. The run has
        // at least one digit, so j - 1 is not below i and the loop cannot step back.
        i = j - 1;
      } else {
        // Everything else is copied unchanged, including line breaks and the digits inside names.
        out.push_back(c);
      }
    }
  }
  return out;
}

}  // namespace velmark::highlight

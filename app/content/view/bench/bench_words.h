// Generated text for the benchmarks: a fixed word list and a small repeatable generator.
#pragma once

#include <QString>

#include <cstdint>
#include <iterator>

namespace velmark::bench {

class WordSource {
 public:
  std::uint32_t next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }
  QString word() {
    static const char* const kWords[] = {
        "the",   "equation", "of",       "motion",   "describes", "a",      "body",
        "under", "constant", "force",    "and",      "its",       "energy", "is",
        "kept",  "while",    "friction", "vanishes", "students",  "often",  "forget",
        "units", "when",     "they",     "compare",  "results",   "with",   "tables"};
    return QString::fromLatin1(kWords[next() % std::size(kWords)]);
  }

 private:
  std::uint32_t seed_ = 12345;
};

}  // namespace velmark::bench

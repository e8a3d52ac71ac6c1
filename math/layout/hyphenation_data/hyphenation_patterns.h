// The American English hyphenation patterns and exceptions (hyph-utf8, en-us), generated.
#pragma once

namespace karvex {

// The patterns separated by single spaces.
extern const char* const kHyphenationPatternText;
// The exception words with "-" at their break points, separated by single spaces.
extern const char* const kHyphenationExceptionText;

}  // namespace karvex

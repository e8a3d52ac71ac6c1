// Reads TeX source text into tokens. Offsets are UTF-16 code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/tex_token.h"

namespace karvex {

class TexTokenizer {
 public:
  // paragraphBreaks: a white-space run with two or more line feeds reads as
  // "\par" (main source only). doubledBackslashes: each pair of backslashes
  // reads as one.
  explicit TexTokenizer(std::u16string text, bool paragraphBreaks = false,
                        bool doubledBackslashes = false);

  // The next token; at the end an eof token spanning (length, length), on
  // every further call as well.
  TexToken nextToken();

  // A group read as its source text where that is what its tokens spell: at the position the
  // open character, then, up to the close at brace depth 0, only printable ASCII other than a
  // backslash or a percent sign, and spaces standing alone. Moves past the close; otherwise
  // nothing, and the position stays.
  std::optional<std::u16string_view> readPlainGroup(char16_t open, char16_t close);

  const std::u16string& text() const { return text_; }
  int position() const { return position_; }
  bool paragraphBreaks() const { return paragraphBreaks_; }
  bool doubledBackslashes() const { return doubledBackslashes_; }

 private:
  void skipComments();
  void skipBlanks();
  void skipSpacesAndComments();
  TexToken readVerb(int start);
  int graphemeClusterEnd(int start) const;
  int length() const { return static_cast<int>(text_.size()); }

  std::u16string text_;
  int position_ = 0;
  bool paragraphBreaks_;
  bool doubledBackslashes_;
};

bool isTexSpecial(char16_t c);

// Every token up to, not including, the eof token.
std::vector<TexToken> readAllTokens(TexTokenizer& tokenizer);
// A fresh tokenizer (paragraph breaks and doubled backslashes off) drained.
std::vector<TexToken> tokenizeText(std::u16string_view text);
// The tokens without their leading and trailing space tokens.
std::vector<TexToken> trimSpaceTokens(const std::vector<TexToken>& tokens);

}  // namespace karvex

// TeX tokens: what the tokenizer reads and the expander passes on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "math/front/source_span.h"

namespace karvex {

enum class TokenKind { character, controlWord, controlSymbol, space, verb, eof };

// "controlWord", ...
std::u16string_view tokenKindName(TokenKind kind);
// "TokenKind.controlWord", ...
std::u16string toString(TokenKind kind);

struct TexToken {
  TokenKind kind = TokenKind::eof;
  // Control sequences keep their backslash ("\frac"); a character token holds
  // one grapheme cluster; a space is " "; eof is empty.
  std::u16string text;
  SourceSpan span;
  // Never expanded again; a flagged character is taken literally.
  bool noExpand = false;
  // Only for a \verb token without its closing delimiter.
  bool unterminated = false;

  bool isEof() const { return kind == TokenKind::eof; }
  bool isControlSequence() const {
    return kind == TokenKind::controlWord || kind == TokenKind::controlSymbol;
  }
  bool isChar(std::u16string_view s) const { return kind == TokenKind::character && text == s; }

  // Kind and text only: spans and flags do not take part.
  friend bool operator==(const TexToken& a, const TexToken& b) {
    return a.kind == b.kind && a.text == b.text;
  }
};

// The token is a character token with this text (a control sequence never matches).
inline bool isCharToken(const TexToken& token, std::u16string_view text) {
  return token.isChar(text);
}

TexToken makeToken(TokenKind kind, std::u16string text, SourceSpan span = {});

// "<EOF>" for the end-of-input token, else the token's text.
std::u16string toString(const TexToken& token);

}  // namespace karvex

template <>
struct std::hash<karvex::TexToken> {
  std::size_t operator()(const karvex::TexToken& t) const noexcept {
    return karvex::hashCombine(std::hash<int>()(static_cast<int>(t.kind)),
                               std::hash<std::u16string>()(t.text));
  }
};

/*
 * Names token kinds, builds tokens and gives their text for display, with the end of input shown
 * as "<EOF>".
 */
#include "math/front/tex_token.h"

namespace karvex {

std::u16string_view tokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::character:
      return u"character";
    case TokenKind::controlWord:
      return u"controlWord";
    case TokenKind::controlSymbol:
      return u"controlSymbol";
    case TokenKind::space:
      return u"space";
    case TokenKind::verb:
      return u"verb";
    // Leaves the switch for the final return, which also covers a value outside the enumeration.
    case TokenKind::eof:
      break;
  }
  return u"eof";
}

std::u16string toString(TokenKind kind) {
  return u"TokenKind." + std::u16string(tokenKindName(kind));
}

// The noExpand and unterminated flags keep their false defaults; callers set them afterwards.
TexToken makeToken(TokenKind kind, std::u16string text, SourceSpan span) {
  TexToken token;
  token.kind = kind;
  token.text = std::move(text);
  token.span = span;
  return token;
}

std::u16string toString(const TexToken& token) {
  return token.isEof() ? std::u16string(u"<EOF>") : token.text;
}

}  // namespace karvex

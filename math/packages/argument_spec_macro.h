// Argument-spec macros: package commands whose arguments an xparse-like spec ("s o m g d()")
// describes and whose replacement a routine builds from pieces, plus the small routines the
// package commands share.
//
// Names used elsewhere for the same things: argumentSpecMacro is makeSpecMacro,
// ParsedArguments is MacroArguments, emitReplacementTokens is piecesToTokens,
// joinTokenTexts is argumentText, tokenizeCached is tokensOfText, splitTopLevelItems is
// splitTopLevelCommas; the spec's delimited-argument reader (readDelimitedArgument) is
// readTokensUntil, and its spec reader (parseArgumentSpec) is splitArgumentSpec, since the
// expander and the \NewDocumentCommand reader already have routines of those names.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/macro_expander.h"

namespace karvex {

// One matched spec item: a flag for "s" and "t", else a group (absent when not given).
struct ArgumentValue {
  bool flag = false;
  std::optional<TokenGroup> group;
};

// The values of one use of a spec macro, one per item, in item order.
using MacroArguments = std::vector<ArgumentValue>;

// A piece of a replacement: generated TeX text, an argument group (inserted as its tokens)
// or a token list.
using Piece = std::variant<std::u16string, TokenGroup, TokenList>;
using Pieces = std::vector<Piece>;

using SpecRoutine = std::function<Pieces(MacroExpander& expander, const MacroArguments& args)>;

// The item texts of a spec ("s", "t\big", "m", "g", "o", "O{0}", "d()"). Spaces between items
// are skipped. A spec outside the item rules is a programming error.
std::vector<std::u16string> splitArgumentSpec(std::u16string_view spec);

// One item as the matcher uses it.
struct SpecItem {
  enum class Kind { star, tokenTest, mandatory, braced, optional, optionalDefault, delimited };
  Kind kind = Kind::mandatory;
  std::u16string control;  // tokenTest: the control word
  char16_t open = 0;       // delimited
  char16_t close = 0;
  TokenList defaultTokens;  // optionalDefault
};

std::vector<SpecItem> compileArgumentSpec(std::u16string_view spec);

// A primitive macro that matches the spec (read once, here) and runs the routine.
MacroPtr makeSpecMacro(std::u16string_view spec, SpecRoutine routine);

// Matches the items against the raw input after the command token and returns the
// replacement tokens of the routine's pieces.
TokenList runSpecMacro(MacroExpander& expander, const TexToken& command,
                       const std::vector<SpecItem>& items, const SpecRoutine& routine);

// Replacement tokens of pieces: text tokens get the invocation span (from the command's
// start to the larger of end and the command's end), group and list tokens keep theirs;
// nothing follows an unterminated group.
TokenList piecesToTokens(const TexToken& command, int end, const Pieces& pieces);

// The tokens of a generated text (spans within the text), from a per-thread cache that is
// emptied whole when full. The reference is valid until the next call on this thread.
const TokenList& tokensOfText(std::u16string_view text);

struct TextTokenCacheStats {
  std::size_t texts = 0;
  std::size_t tokens = 0;
};
// The calling thread's cache.
TextTokenCacheStats textTokenCacheStats();
void clearTextTokenCache();

// Takes raw tokens up to the closer at brace depth 0 outside nested opener-closer pairs (the
// opener was already taken); the closer is taken and not kept.
TokenGroup readTokensUntil(MacroExpander& expander, char16_t opener, char16_t closer);

// The TeX text of tokens: their texts in order, with a blank after a control word that a
// letter follows.
std::u16string argumentText(const TokenList& tokens);

// The trimmed comma-separated pieces of a text, split at brace depth 0; the text after the
// last comma is always a piece.
std::vector<std::u16string> splitTopLevelCommas(std::u16string_view text);

// Gives back an argument with its delimiters: nothing when absent.
Pieces wrapIfPresent(const std::optional<TokenGroup>& group, std::u16string_view open,
                     std::u16string_view close);
void appendWrapped(Pieces& out, const std::optional<TokenGroup>& group, std::u16string_view open,
                   std::u16string_view close);

// True only when the value at index is the flag true.
bool argumentFlag(const MacroArguments& args, std::size_t index);
// The group at index, or null when absent.
const std::optional<TokenGroup>& argumentGroup(const MacroArguments& args, std::size_t index);

inline bool isAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
inline bool isAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
// Space, tab, line feed, carriage return, form feed and vertical tab.
inline bool isWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The text without white space at either end, as a copy or as a view into it.
std::u16string trimWhite(std::u16string_view text);
std::u16string_view trimmedWhite(std::u16string_view text);

// Drops a half-typed command name at the end of an unterminated argument (a backslash and the
// letters after it, or a lone backslash).
void dropTrailingCommand(std::u16string& text);

}  // namespace karvex

// \newextarrow and \Newextarrow: a formula's own extensible arrow, the built-in arrow of the
// same character when there is one, else the labels stacked over and under the arrow body.

#include "math/front/tex_definitions.h"
#include "math/packages/extra_commands.h"
#include "math/parser/accent_tables.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

// Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
std::u16string characterText(char32_t code) {
  std::u16string out;
  if (code >= 0x10000) {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(code));
  }
  return out;
}

// A code point written in hexadecimal after "0x" or in decimal; none below 32, past U+10FFFF
// or in the surrogate range.
std::optional<std::u16string> codePointCharacter(std::u16string_view text) {
  int radix = 10;
  std::size_t i = 0;
  // More than two units are required, so a bare "0x" is read as decimal and fails at the "x".
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    radix = 16;
    i = 2;
  }
  if (i == text.size())
    return std::nullopt;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    std::uint32_t digit = 0;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (radix == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (radix == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    // Capping at 0x110000 in each step keeps the product far below the 32-bit limit however many
    // digits follow, and a capped value still fails the range test below.
    value = std::min<std::uint32_t>(value * static_cast<std::uint32_t>(radix) + digit, 0x110000);
  }
  if (value < 32 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return characterText(value);
}

// The arrow character that the control sequences of a body name.
std::optional<std::u16string> bodyCharacter(const TokenList& body) {
  // Distinct arrow characters are collected, so a body that names the same one twice still has a
  // single answer, while two different ones give none.
  std::vector<std::u16string> characters;
  bool mapsto = false;
  bool onlyRelbar = true;
  int controls = 0;
  for (const TexToken& t : body) {
    if (!t.isControlSequence())
      continue;
    ++controls;
    mapsto = mapsto || t.text == u"\\mapstochar";
    onlyRelbar = onlyRelbar && t.text == u"\\Relbar";
    const SymbolInfo* symbol = lookupSymbol(t.text);
    if (!symbol || !extensibleArrowForCharacter(symbol->text))
      continue;
    if (std::find(characters.begin(), characters.end(), symbol->text) == characters.end())
      characters.push_back(symbol->text);
  }
  // A right arrow together with \mapstochar stands for the one character U+21A6.
  if (characters.size() == 1 && characters[0] == u"\u2192" && mapsto)
    return std::u16string(u"\u21A6");
  if (characters.size() == 1)
    return characters[0];
  // A body whose control sequences are all \Relbar is taken as an extensible equals sign.
  if (characters.empty() && controls > 0 && onlyRelbar)
    return std::u16string(u"=");
  return std::nullopt;
}

// Defines the name in the expander's store and returns no tokens. The second argument is read and
// dropped, as it must be consumed to reach the arrow.
TokenList expandNewExtArrow(MacroExpander& expander, const TexToken& command) {
  const std::optional<TexToken> name = readMacroNameArgument(expander);
  expander.readMacroArgument();
  const TokenGroup arrow = expander.readMacroArgument();
  if (!name || arrow.unterminated)
    return {};
  std::optional<std::u16string> character;
  if (command.text == u"\\Newextarrow") {
    character = codePointCharacter(trimWhite(argumentText(arrow.tokens)));
    // \Newextarrow takes a code point, and one that cannot be used leaves the name undefined by
    // this command.
    if (!character)
      return {};
  } else {
    character = bodyCharacter(arrow.tokens);
  }
  if (character) {
    if (const char16_t* builtin = extensibleArrowForCharacter(*character)) {
      // The name becomes an alias of the built-in arrow command, which then reads its own
      // arguments.
      expander.store().defineMacro(name->text, std::make_shared<LetMacro>(makeToken(
                                                   TokenKind::controlWord, builtin, command.span)));
      return {};
    }
  }
  // Without a built-in arrow, argument 1 goes under and argument 2 over the character or the
  // body's own text; \mathrel gives the result the spacing of a relation.
  const std::u16string shown = character ? *character : argumentText(arrow.tokens);
  expander.store().defineMacro(
      name->text,
      initTextMacro(u"\\mathrel{\\overset{#2}{\\underset{#1}{" + shown + u"}}}", 2, TokenList{}));
  return {};
}

}  // namespace

void addArrowDefinitionEntries(OrderedMacroTable& t) {
  // Both names share one primitive, which tells them apart by the text of the invoking token.
  t.alias({u"\\newextarrow", u"\\Newextarrow"},
          std::make_shared<PrimitiveMacro>(expandNewExtArrow));
}

}  // namespace karvex

/*
 * Translates numeric TeX math codes into tokens that name a character or command. Each of the four
 * primitives reads an integer from the expander, and its result takes the place of the command.
 * For \mathchar and \delimiter the number is split into bit fields, with family and position
 * looked up in the slot tables; \mathaccent has its own list of codes, and \radical ignores the
 * value. A code without an entry draws a warning where the value matters. The tables are built on
 * first use and then shared.
 */
#include "math/parser/math_character_primitives.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/front/macro_expander.h"
#include "math/front/tex_number_scanner.h"
#include "math/parser/delimiter_commands.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

using SlotTable = std::array<std::u16string, 128>;

// Rows of sixteen slots separated by blanks; "none" is an empty slot.
SlotTable slotTable(std::initializer_list<std::u16string_view> rows) {
  // The slot number runs on from row to row, so a row with one entry too few or too many shifts
  // all the slots after it. Two blanks in a row would count as an empty slot.
  SlotTable table;
  std::size_t slot = 0;
  for (std::u16string_view row : rows) {
    std::size_t i = 0;
    while (i <= row.size() && slot < table.size()) {
      std::size_t j = row.find(u' ', i);
      if (j == std::u16string_view::npos)
        j = row.size();
      const std::u16string_view entry = row.substr(i, j - i);
      table[slot++] = entry == u"none" ? std::u16string() : std::u16string(entry);
      i = j + 1;
    }
  }
  return table;
}

// Indexed by family, then by position, which is the row times 16 plus the column: family 1,
// position 0x0B is the twelfth entry of its first row, the alpha.
const std::array<SlotTable, 3>& familyTables() {
  static const std::array<SlotTable, 3> tables = {
      slotTable({u"Γ Δ Θ Λ Ξ Π Σ Υ Φ Ψ Ω ﬀ ﬁ ﬂ ﬃ ﬄ", u"ı ȷ ` ´ ˇ ˘ ¯ ˚ ¸ ß æ œ ø Æ Œ Ø",
                 u"none ! ” # $ % & ’ ( ) * + , - . /", u"0 1 2 3 4 5 6 7 8 9 : ; ¡ = ¿ ?",
                 u"@ A B C D E F G H I J K L M N O", u"P Q R S T U V W X Y Z [ “ ] ˆ ˙",
                 u"‘ a b c d e f g h i j k l m n o", u"p q r s t u v w x y z – — ˝ ˜ ¨"}),
      slotTable({u"Γ Δ Θ Λ Ξ Π Σ Υ Φ Ψ Ω α β γ δ ϵ", u"ζ η θ ι κ λ μ ν ξ π ρ σ τ υ ϕ χ",
                 u"ψ ω ε ϑ ϖ ϱ ς φ ↼ ↽ ⇀ ⇁ none none ▹ ◃", u"0 1 2 3 4 5 6 7 8 9 . , < / > ⋆",
                 u"∂ A B C D E F G H I J K L M N O", u"P Q R S T U V W X Y Z ♭ ♮ ♯ ⌣ ⌢",
                 u"ℓ a b c d e f g h i j k l m n o", u"p q r s t u v w x y z ı ȷ ℘ none ⁀"}),
      slotTable({u"− ⋅ × ∗ ÷ ⋄ ± ∓ ⊕ ⊖ ⊗ ⊘ ⊙ ◯ ∘ ∙", u"≍ ≡ ⊆ ⊇ ≤ ≥ ⪯ ⪰ ∼ ≈ ⊂ ⊃ ≪ ≫ ≺ ≻",
                 u"← → ↑ ↓ ↔ ↗ ↘ ≃ ⇐ ⇒ ⇑ ⇓ ⇔ ↖ ↙ ∝", u"′ ∞ ∈ ∋ △ ▽ none none ∀ ∃ ¬ ∅ ℜ ℑ ⊤ ⊥",
                 u"ℵ A B C D E F G H I J K L M N O", u"P Q R S T U V W X Y Z ∪ ∩ ⊎ ∧ ∨",
                 u"⊢ ⊣ ⌊ ⌋ ⌈ ⌉ { } ⟨ ⟩ | ‖ ↕ ⇕ \\ ≀", u"√ ⨿ ∇ ∫ ⊔ ⊓ ⊑ ⊒ § † ‡ ¶ ♣ ♢ ♡ ♠"}),
  };
  return tables;
}

// Family 3 is sparse, so it is a map and not a slot table. An operator occupies two positions, one
// for each of its sizes, and both lead to the same command: 72 and 73 are \oint, 80 and 88 are
// \sum.
const std::unordered_map<int, std::u16string>& extensionTable() {
  static const std::unordered_map<int, std::u16string> table = [] {
    std::unordered_map<int, std::u16string> t;
    const char16_t* small[] = {u"(", u")", u"[", u"]", u"⌊", u"⌋", u"⌈", u"⌉",
                               u"{", u"}", u"⟨", u"⟩", u"|", u"‖", u"/", u"\\"};
    for (int i = 0; i < 16; ++i)
      t[i] = small[i];
    const char16_t* pairs[] = {u"\\bigsqcup", u"\\oint", u"\\bigodot", u"\\bigoplus",
                               u"\\bigotimes"};
    for (int i = 0; i < 5; ++i) {
      t[70 + 2 * i] = pairs[i];
      t[71 + 2 * i] = pairs[i];
    }
    const char16_t* operators[] = {u"\\sum",    u"\\prod",     u"\\int",      u"\\bigcup",
                                   u"\\bigcap", u"\\biguplus", u"\\bigwedge", u"\\bigvee"};
    for (int i = 0; i < 8; ++i) {
      t[80 + i] = operators[i];
      t[88 + i] = operators[i];
    }
    t[96] = u"\\coprod";
    t[97] = u"\\coprod";
    return t;
  }();
  return table;
}

// Characters with a syntactic role in TeX source. mathCharTokens marks them noExpand so that they
// are read as plain characters.
bool isSpecialCharacter(std::u16string_view t) {
  static constexpr std::u16string_view kSpecials = u"{}$&#^_~%\\";
  return t.size() == 1 && kSpecials.find(t[0]) != std::u16string_view::npos;
}

bool isAsciiLetter(std::u16string_view t) {
  return t.size() == 1 && ((t[0] >= u'a' && t[0] <= u'z') || (t[0] >= u'A' && t[0] <= u'Z'));
}

// Class 7 counts as an ordinary atom. The entries must stay in the same order as those of
// classWrapper, since mathCharTokens uses one to test the class and the other to set it.
AtomType classAtom(int mathClass) {
  static constexpr AtomType kAtoms[] = {AtomType::ord,   AtomType::op,   AtomType::bin,
                                        AtomType::rel,   AtomType::open, AtomType::close,
                                        AtomType::punct, AtomType::ord};
  return kAtoms[mathClass & 7];
}

const char16_t* classWrapper(int mathClass) {
  static constexpr const char16_t* kWrappers[] = {u"\\mathord",   u"\\mathop",   u"\\mathbin",
                                                  u"\\mathrel",   u"\\mathopen", u"\\mathclose",
                                                  u"\\mathpunct", u"\\mathord"};
  return kWrappers[mathClass & 7];
}

// Builds command{inner}. The added tokens carry the span of the original command, so diagnostics
// point at what the user wrote.
TokenList wrap(const char16_t* command, TokenList inner, SourceSpan span) {
  TokenList out{makeToken(TokenKind::controlWord, command, span),
                makeToken(TokenKind::character, u"{", span)};
  out.insert(out.end(), inner.begin(), inner.end());
  out.push_back(makeToken(TokenKind::character, u"}", span));
  return out;
}

std::u16string upperHex(std::int64_t code) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  if (code == 0)
    return u"0";
  const bool negative = code < 0;
  // Negated as unsigned, because the smallest 64-bit value has no positive counterpart and
  // negating it as signed would overflow.
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(code) : code;
  std::u16string out;
  while (v) {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  }
  return negative ? u"-" + out : out;
}

void reportUnsupportedMathChar(MacroExpander& expander, const TexToken& command,
                               std::int64_t code) {
  expander.reportDiagnostic(MathDiagnostic{
      u"unsupportedMathChar",
      command.text + u"\"" + upperHex(code) + u" is not a character this renderer knows",
      command.span, Severity::warning});
}

std::optional<std::int64_t> readMathCode(MacroExpander& expander) {
  TexNumberScanner scanner(expander);
  return scanner.scanInteger();
}

// An unreadable number gives no tokens and no warning from here; a number that names no character
// gives no tokens and a warning.
TokenList runMathchar(MacroExpander& expander, const TexToken& command) {
  const std::optional<std::int64_t> code = readMathCode(expander);
  if (!code)
    return {};
  TokenList result = mathCharTokens(*code, command.span);
  if (result.empty())
    reportUnsupportedMathChar(expander, command, *code);
  return result;
}

TokenList runDelimiter(MacroExpander& expander, const TexToken& command) {
  const std::optional<std::int64_t> code = readMathCode(expander);
  if (!code)
    return {};
  // The twelve bits above the lowest twelve hold the small form, which alone is used. For "4268300
  // they are 0x268: family 2, position 0x68, the left angle bracket.
  const std::int64_t small = (*code >> 12) & 0xFFF;
  if (small != 0) {
    const auto c = mathCharForCode(static_cast<int>(small >> 8), static_cast<int>(small & 0xFF));
    if (c && normalizeDelimiter(*c)) {
      TexToken t = makeToken(TokenKind::character, *c, command.span);
      // Without this mark a "{" would be read as the start of a group.
      t.noExpand = true;
      return {t};
    }
    reportUnsupportedMathChar(expander, command, *code);
  }
  // A small form of zero, or one that is no delimiter, becomes ".", the empty delimiter, so a
  // command waiting for a delimiter still gets one.
  return {makeToken(TokenKind::character, u".", command.span)};
}

TokenList runMathaccent(MacroExpander& expander, const TexToken& command) {
  const std::optional<std::int64_t> code = readMathCode(expander);
  if (!code)
    return {};
  // The mask drops the class bits: "705E becomes 0x05E, which is \hat.
  if (const char16_t* accent = mathAccentByCode(*code & 0xFFF))
    return {makeToken(TokenKind::controlWord, accent, command.span)};
  reportUnsupportedMathChar(expander, command, *code);
  return {};
}

// The code is read so that its digits do not end up in the formula; its value has no effect on the
// result.
TokenList runRadical(MacroExpander& expander, const TexToken& command) {
  if (!readMathCode(expander))
    return {};
  return {makeToken(TokenKind::controlWord, u"\\sqrt", command.span)};
}

}  // namespace

std::optional<std::u16string> mathCharForCode(int family, int position) {
  // The range test must come before the lookup, because the family tables are indexed without any
  // further check.
  if (position < 0 || position > 127 || family < 0 || family > 3)
    return std::nullopt;
  if (family == 3) {
    const auto& t = extensionTable();
    const auto it = t.find(position);
    if (it == t.end())
      return std::nullopt;
    return it->second;
  }
  const std::u16string& slot = familyTables()[family][position];
  if (slot.empty())
    return std::nullopt;
  return slot;
}

// Splits the code into class, family and position: "1350 is class 1, family 3, position 0x50 and
// gives \sum. A position above 127 passes the mask here and is refused by mathCharForCode.
TokenList mathCharTokens(std::int64_t code, SourceSpan span) {
  const int position = static_cast<int>(code & 0xFF);
  const int family = static_cast<int>((code >> 8) & 0xF);
  const int mathClass = static_cast<int>((code >> 12) & 0x7);
  const std::optional<std::u16string> t = mathCharForCode(family, position);
  if (!t)
    return {};
  // The length test tells a command name from the lone backslash at family 2, position 0x6E. A
  // command brings its own atom type, so the class bits are not applied to it.
  if (t->size() > 1 && (*t)[0] == u'\\')
    return {makeToken(TokenKind::controlWord, *t, span)};
  TexToken character = makeToken(TokenKind::character, *t, span);
  character.noExpand = isSpecialCharacter(*t);
  TokenList tokens{character};
  // The font the family implies: upright letters in family 0, italic Greek capitals in the first
  // eleven slots of family 1, calligraphic letters in family 2. Other characters get no font
  // wrapper.
  const char16_t* font = nullptr;
  if (family == 0 && isAsciiLetter(*t))
    font = u"\\mathrm";
  else if (family == 1 && position < 11)
    font = u"\\mathit";
  else if (family == 2 && isAsciiLetter(*t))
    font = u"\\mathcal";
  if (font)
    tokens = wrap(font, std::move(tokens), span);
  const AtomType wanted = classAtom(mathClass);
  // The class wrapper is left out when the character already has the wanted type, or when a font
  // group stands for an ordinary atom. "0041 gives \mathrm{A}, while "2041 gives
  // \mathbin{\mathrm{A}}.
  if (atomTypeOfCharacter(*t) == wanted || (font && wanted == AtomType::ord))
    return tokens;
  return wrap(classWrapper(mathClass), std::move(tokens), span);
}

// The family is part of the code, so 0x7E is \tilde in family 0 while 0x17E is \vec in family 1.
const char16_t* mathAccentByCode(std::int64_t code) {
  switch (code) {
    case 0x12:
      return u"\\grave";
    case 0x13:
      return u"\\acute";
    case 0x14:
      return u"\\check";
    case 0x15:
      return u"\\breve";
    case 0x16:
      return u"\\bar";
    case 0x17:
      return u"\\mathring";
    case 0x5E:
      return u"\\hat";
    case 0x5F:
      return u"\\dot";
    case 0x7D:
      return u"\\H";
    case 0x7E:
      return u"\\tilde";
    case 0x7F:
      return u"\\ddot";
    case 0x17E:
      return u"\\vec";
    default:
      return nullptr;
  }
}

const MacroMap& mathCharPrimitives() {
  static const MacroMap table = {{u"\\mathchar", makeCommandPrimitive(runMathchar)},
                                 {u"\\delimiter", makeCommandPrimitive(runDelimiter)},
                                 {u"\\mathaccent", makeCommandPrimitive(runMathaccent)},
                                 {u"\\radical", makeCommandPrimitive(runRadical)}};
  return table;
}

}  // namespace karvex

// What a control sequence can mean to the expander, and the tables of
// built-in meanings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "math/front/tex_dimension.h"
#include "math/front/tex_token.h"

namespace karvex {

class MacroExpander;

// Base of the three kinds of definition; code tells them apart by type.
struct MacroDefinition {
  virtual ~MacroDefinition() = default;
};

using MacroPtr = std::shared_ptr<const MacroDefinition>;

// Replacement text with parameters.
struct TextMacro final : MacroDefinition {
  std::optional<std::u16string> body;  // absent for macros built from tokens
  int parameterCount = 0;              // 0 to 9
  // When present the first parameter is optional: a bracketed argument, or
  // this list when no "[" follows.
  std::optional<TokenList> optionalDefault;
  // Parameter text: element 0 must follow the name, element n ends argument
  // n (empty: undelimited); missing trailing elements count as empty.
  std::optional<std::vector<TokenList>> delimiters;
  // For a macro made by makeTokenMacro: the one character token it stands for
  // (what "\let" to a character and "\bgroup" mean to the meaning tests).
  std::optional<TexToken> letCharacter;

  // Body as tokens: given at creation, or tokenized from body on first use.
  const TokenList& bodyTokens() const;
  void setBodyTokens(TokenList tokens);
  bool hasBodyTokens() const { return tokensReady_; }

 private:
  mutable std::once_flag tokenized_;
  mutable TokenList tokens_;
  mutable bool tokensReady_ = false;
};

// A macro run by a routine: it reads its own arguments through the expander
// and returns the tokens that replace the call.
struct PrimitiveMacro final : MacroDefinition {
  using Handler = std::function<TokenList(MacroExpander&, const TexToken&)>;
  // An expanding primitive (a conditional, \the, \csname ...) runs wherever a
  // macro would. A command (an assignment, a definition, \char, \message ...)
  // runs only where the parse loop reads it: the look-ahead of a number scan
  // stops in front of it and leaves it in the input.
  enum class Kind { expanding, command };
  explicit PrimitiveMacro(Handler h, Kind k = Kind::expanding) : handler(std::move(h)), kind(k) {}
  Handler handler;
  Kind kind;
};

// A primitive that acts instead of expanding.
inline std::shared_ptr<PrimitiveMacro> makeCommandPrimitive(PrimitiveMacro::Handler handler) {
  return std::make_shared<PrimitiveMacro>(std::move(handler), PrimitiveMacro::Kind::command);
}

// The meaning "\let" or "\futurelet" gave a name by copying a non-macro token.
struct LetMacro final : MacroDefinition {
  explicit LetMacro(TexToken t) : token(std::move(t)) {}
  TexToken token;
};

// Fills a text macro; the parameter count defaults to the highest "#n" of the body.
std::shared_ptr<TextMacro> initTextMacro(
    std::u16string body, std::optional<int> parameterCount = std::nullopt,
    std::optional<TokenList> optionalDefault = std::nullopt,
    std::optional<std::vector<TokenList>> delimiters = std::nullopt);
// A text macro built directly from tokens.
std::shared_ptr<TextMacro> textMacroFromTokens(
    TokenList bodyTokens, int parameterCount,
    std::optional<std::vector<TokenList>> delimiters = std::nullopt);
// Highest n of "#n" (1-9) in the body; 0 without parameters.
int countMacroParameters(std::u16string_view body);
const TokenList& macroBodyTokens(const TextMacro& macro);
// A macro without parameters standing for one token.
std::shared_ptr<TextMacro> makeTokenMacro(const TexToken& token);

using MacroMap = std::unordered_map<std::u16string, MacroPtr>;

// A table of built-in meanings. Every table gets a serial number that is
// never reused, so caches keyed by it cannot mistake a new table for a
// dropped one. A frozen table is never changed after it was built, which
// lets stores merge it with the others once and share the result.
class MacroTable {
 public:
  explicit MacroTable(MacroMap entries, bool frozen = false);
  const MacroMap& entries() const { return entries_; }
  bool frozen() const { return frozen_; }
  std::uint64_t serial() const { return serial_; }
  bool empty() const { return entries_.empty(); }
  MacroPtr find(const std::u16string& name) const;

 private:
  MacroMap entries_;
  bool frozen_;
  std::uint64_t serial_;
};

using MacroTablePtr = std::shared_ptr<const MacroTable>;

// Marks a built-in map as never modified after it was built.
MacroTablePtr registerPackageMacros(MacroMap entries);
// The one empty constant table.
const MacroTablePtr& emptyMacroTable();

}  // namespace karvex

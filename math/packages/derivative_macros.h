// The derivative commands: \odv, \pdv, \mdv, \fdv, \adv, \jdv, the differentials \odif,
// \pdif, \mdif, \fdif, \adif, and \slashfrac. Each reads its arguments from the raw input
// and gives back TeX; \pdv and \fdv fall back to the physics definitions for the shapes only
// the physics package gives a meaning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "math/front/macro_expander.h"
#include "math/packages/argument_spec_macro.h"
#include "math/packages/derivative_styles.h"
#include "math/packages/macro_table_builder.h"

namespace karvex {

// The twelve commands, built on first use.
const OrderedMacroTable& derivativeMacroTable();

// A derivative command by its name without backslash ("odv" ... "jdv").
MacroPtr derivativeMacro(std::u16string name, MacroPtr fallback,
                         bool threeArgumentFallback = false);
// A differential command by its name without backslash ("odif" ... "adif").
MacroPtr differentialMacro(std::u16string name);

// Reads the arguments of one command use and remembers every token it took, so that a
// fallback can give them all back.
class DerivativeArgumentReader {
 public:
  explicit DerivativeArgumentReader(MacroExpander& expander) : expander_(expander) {}

  void skipReaderSpaces();
  TexToken takeReaderToken();
  bool readFlagChar(char16_t c);
  bool peekReaderChar(char16_t c);
  std::optional<TokenGroup> readOptionalBracket();
  TokenGroup readMandatoryArgument();
  TokenGroup readUntilCloser(char16_t closer);
  // Gives back every token taken so far, the first one read next.
  void unreadArguments();
  // Gives back the tokens taken after the first count.
  void unreadSince(std::size_t count);
  std::size_t consumedCount() const { return consumed_.size(); }

 private:
  MacroExpander& expander_;
  TokenList consumed_;
};

// Items of a variable list split at top-level commas, trimmed; never empty.
std::vector<TokenGroup> splitVariableGroup(const TokenGroup& group);
// The pieces between a delimiter pair at a scale ("none", "big" ... "Bigg", else automatic).
Pieces delimitPieces(const DelimiterPair& pair, const std::u16string& scale, const Pieces& pieces);
// The group, in braces when it ends in a superscript that an order would meet.
Pieces braceIfSuperscripted(const TokenGroup& group);

}  // namespace karvex

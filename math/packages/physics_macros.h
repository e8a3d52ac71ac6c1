// The physics package: sized brackets, bra-ket notation, vectors and operators, derivatives,
// quick text and matrices, all as macros that expand to ordinary TeX.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/math_parser_options.h"
#include "math/packages/argument_spec_macro.h"
#include "math/packages/macro_table_builder.h"

namespace karvex {

// The physics table. The options' flags change nothing: every value gets the one table,
// built on first use.
const MacroTablePtr& physicsMacros(const PhysicsOptions& options = PhysicsOptions());
// The same table with its 202 names in build order.
const OrderedMacroTable& physicsMacroTable();

// Piece builders shared by the physics commands. A size is "\big", "\Big", "\bigg" or
// "\Bigg", or none for automatic sizing.
using SizeCommand = std::optional<std::u16string>;

// The size of the four token-test items "t\big t\Big t\bigg t\Bigg" starting at index.
SizeCommand selectedSizeCommand(const MacroArguments& args, std::size_t index);
Pieces sizedDelimiters(bool star, const SizeCommand& size, std::u16string_view open,
                       std::u16string_view close, const Pieces& content);
Pieces operatorWithDelimiters(bool star, const SizeCommand& size, std::u16string_view open,
                              std::u16string_view close, std::u16string_view op,
                              const Pieces& content);
Pieces autoSizedParens(const Pieces& content);
// Delimiters around the parts with a "\middle" separator between neighbours; with the
// no-growth flag they keep their normal size.
Pieces sizedBracketSequence(bool noGrowth, std::u16string_view open,
                            const std::vector<Pieces>& parts,
                            const std::vector<std::u16string>& separators,
                            std::u16string_view close);

// Matrix bodies: cells joined by "&", rows by "\\"; rows and columns counted from 1.
std::u16string matrixBody(int rows, int columns,
                          const std::function<std::u16string(int, int)>& cell);
// A matrix size argument: an integer literal (decimal, or hexadecimal after "0x"), read
// with saturation, 1 when it is none, clamped to 1 to 256.
int matrixDimension(const TokenGroup& group);

}  // namespace karvex

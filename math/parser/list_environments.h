// The list environments itemize, enumerate and description, read into two-column arrays of
// labels and item bodies, and their automatic labels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"
#include "math/parser/environment_table.h"

namespace karvex {

class MathParser;

// Called after "\begin" and the name were read.
std::shared_ptr<ArrayNode> parseListEnvironment(MathParser& parser, const TexToken& begin,
                                                const std::u16string& name,
                                                const EnvironmentSpec& spec);

// The automatic label of item n (from 1) of a list at the given depth (from 0).
std::u16string listItemLabel(ListKind kind, std::int64_t n, int depth);
// Lower-case Roman numerals, without an upper bound ("mmmm" for 4000); empty for 0.
std::u16string formatRomanLower(std::int64_t n);
// Bijective base 26 over a to z (27 is "aa"); empty for 0.
std::u16string formatAlphaLower(std::int64_t n);

}  // namespace karvex

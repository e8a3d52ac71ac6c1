// Readers around array bodies: column specifications, the horizontal rules before a row, the
// vertical position option, the handlers of rules and \noalign where no row starts, and two
// readers of unexpanded token groups.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/front/tex_dimension.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// The rules written before the next row (expanded tokens), consumed.
std::vector<ArrayRuleSpec> parseRowRules(MathParser& parser);
// The column list of the next argument (unexpanded tokens; macros and column types expand).
std::vector<ColumnSpecBase> parseColumnSpec(MathParser& parser);
// Every "X" column as a "p" column of an equal share of the table width (10 em without one).
std::vector<ColumnSpecBase> resolveXColumns(const std::vector<ColumnSpecBase>& columns,
                                            const std::optional<MathLength>& tableWidth);
// "[t]" or "[b]"; "[c]" and anything else give nothing.
std::optional<std::u16string> parseVerticalPosition(MathParser& parser);

NodePtr rejectMisplacedRule(MathParser& parser, const TexToken& token);     // \hline \cline ...
NodePtr rejectMisplacedNoalign(MathParser& parser, const TexToken& token);  // \noalign

// A group in braces (or in brackets with the flag) as unexpanded tokens without the outer
// delimiters; the next token alone when no group opens. Sets argumentHitEnd when cut off.
TokenList readGroupTokens(MathParser& parser, bool bracketed = false);
// The tokens up to the "}" matching the next "{" (every brace counts), else the next token.
TokenList readBracedTokens(MathParser& parser);

}  // namespace karvex

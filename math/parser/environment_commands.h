// "\begin" and the plain TeX alignment commands: the environment dispatcher, the wrappers,
// numcases, math, minipage, empheq, and \matrix \pmatrix \bordermatrix \cases \displaylines
// \eqalignno \leqalignno \oalign \ooalign.
#pragma once

#include <string_view>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

NodePtr parseBeginEnvironment(MathParser& parser, const TexToken& token);  // \begin
NodePtr parsePlainAlignment(MathParser& parser, const TexToken& token);    // \matrix ...
NodePtr parseOverlayAlignment(MathParser& parser, const TexToken& token);  // \ooalign

// One column between two empty separators (no space before or after it).
std::vector<ColumnSpecBase> separatedColumn(const TexToken& token, ColumnSpec column);

// "\end" taken: reads the name, reports a name other than the environment's, and tells where
// the environment ends (the source's end when the input ended inside the name).
struct EnvironmentEnd {
  int end = 0;
  bool incomplete = false;
};
EnvironmentEnd readEnvironmentEnd(MathParser& parser, const TexToken& endToken,
                                  std::u16string_view name);

// A title or label in brackets after raw spaces, up to "]", trimmed; null when no "[" follows.
RowPtr parseBracketedRow(MathParser& parser);

// From the token's start to the offset, never ending before the token's end.
SourceSpan spanFromTokenTo(const TexToken& token, int offset);

}  // namespace karvex

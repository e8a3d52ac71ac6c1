// The tikzcd environment: a grid of math cells with arrows between them, in the option
// language of tikz-cd, read into a TikzCdNode.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/front/math_length.h"
#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"
#include "math/front/tex_tokenizer.h"

namespace karvex {

class MathParser;

// An arrow command as met while the cells were read.
struct PendingTikzCdArrow {
  TexToken command;
  int row = 0;
  int column = 0;
  std::vector<TexToken> options;
  int end = 0;  // where the command and the arguments it read end
  std::optional<std::vector<TexToken>> direction;
  std::vector<std::pair<std::vector<TexToken>, std::vector<TexToken>>> labels;  // options, body
};

// Called after "\begin{tikzcd}" was read.
NodePtr parseTikzCd(MathParser& parser, const TexToken& begin);

TikzCdArrow parseTikzCdArrow(MathParser& parser, const PendingTikzCdArrow& pending,
                             const std::vector<std::u16string>& environmentArrowOptions,
                             const std::vector<std::u16string>& environmentLabelOptions);

// Pieces at commas outside braces and quotes, trimmed, empty ones dropped.
std::vector<std::u16string> splitTikzCdOptions(std::u16string_view text);
// Key (blanks collapsed) and value (absent without "=").
std::pair<std::u16string, std::optional<std::u16string>> parseTikzCdOption(
    std::u16string_view text);
// A separation value: a size name of the table or a length, and whether "between origins"
// was given.
std::pair<std::optional<MathLength>, bool> parseTikzCdSeparation(
    std::u16string_view value, const std::map<std::u16string, double, std::less<>>& sizesInEm);
std::u16string tikzCdOptionText(const std::vector<TexToken>& tokens);
// A cell "row-column" counted from 1, or one moved from the arrow's own cell by r, l, d, u.
std::optional<std::pair<int, int>> resolveTikzCdCell(std::u16string_view value,
                                                     const PendingTikzCdArrow& pending);
NodePtr parseTikzCdLabel(MathParser& parser, const TexToken& command,
                         const std::vector<TexToken>& body, SourceSpan open, SourceSpan close);

}  // namespace karvex

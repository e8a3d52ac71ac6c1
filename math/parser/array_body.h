// The one reader of array bodies: rows, cells, rules, gaps, tags and numbering of every
// environment, plain TeX alignment, \substack and the implicit "aligned" of a stray "&";
// with \multicolumn, the cell helpers and the amscd arrows of kind cd.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"
#include "math/parser/environment_table.h"

namespace karvex {

class MathParser;

struct ArrayBodyOptions {
  // The body ends at a "}" instead of at "\end" with the environment's name.
  bool bracedBody = false;
  // The end of input ends the body without a report or the incomplete flag.
  bool silentEnd = false;
  // Default columns; else the entry's. The arguments of the entry may replace them.
  std::optional<std::vector<ColumnSpecBase>> columns;
  std::optional<std::u16string> verticalPosition;
  std::optional<MathStyle> style;
  // Absent: no arguments, math cells, no numbering.
  const EnvironmentSpec* spec = nullptr;
};

// Reads the entry's arguments, then the body up to its end.
std::shared_ptr<ArrayNode> parseArrayBody(MathParser& parser, const TexToken& begin,
                                          const std::u16string& name, ArrayKind kind,
                                          const ArrayBodyOptions& options = {});

// Leading spaces and trailing non-fill spaces dropped, blanks trimmed off the edge texts.
RowPtr trimRowSpaces(const RowPtr& row);
// Puts the tokens of a column's after-content before the end of the current cell.
void insertCellSuffix(MathParser& parser, const std::u16string& text);
// One text-mode argument; in math mode wrapped in a TextGroupNode with the command.
NodePtr parseTextGroupArgument(MathParser& parser, const TexToken& token,
                               const std::u16string& command);

NodePtr parseMultiColumn(MathParser& parser, const TexToken& token);  // \multicolumn
// The amscd arrow after an at sign that was taken.
NodePtr parseCdArrow(MathParser& parser, const TexToken& at);

}  // namespace karvex

// Arrays: the cell stage (column tables from the column specification, every cell laid out
// with its span, multirow, colours and fills), the rule overrides of \multicolumn, and the
// array layout over them (margins, spans, rows, rules, separators, colours, numbers and
// delimiters).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

using RuleStyles = std::vector<LineStyle>;

struct ArrayCell {
  struct Multirow {
    const MultiRowNode* node = nullptr;
    MathBox box;
  };
  MathBox box;
  NodePtr fillContent;  // null unless the content holds fill commands
  std::optional<Multirow> multirow;
  int span = 1;
  std::u16string alignment;
  std::optional<MathColor> cellColor;
  std::optional<MathColor> rowColor;
  std::optional<std::pair<RuleStyles, RuleStyles>> multicolumnRules;
  bool intertext = false;
  int column = 0;  // the first column the cell covers
};

// Boundary to value, in the order the boundaries were first set.
template <typename T>
class BoundaryMap {
 public:
  const T* find(int boundary) const {
    for (const auto& [b, value] : entries_) {
      if (b == boundary)
        return &value;
    }
    return nullptr;
  }
  T& operator[](int boundary) {
    for (auto& [b, value] : entries_) {
      if (b == boundary)
        return value;
    }
    return entries_.emplace_back(boundary, T{}).second;
  }
  const std::vector<std::pair<int, T>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<int, T>> entries_;
};

struct ArrayCellTable {
  std::vector<std::u16string> letters;
  std::map<int, double> paragraphWidths;
  std::map<int, char16_t> paragraphAlignments;
  BoundaryMap<RuleStyles> columnRules;
  BoundaryMap<RowPtr> separators;
  std::vector<std::vector<ArrayCell>> rows;
  int columns = 0;
};

std::u16string defaultColumnAlignment(const ArrayNode& node, int column,
                                      const std::vector<std::u16string>& letters);
bool isIntertextRow(const MathNode& cell);
bool isShortIntertextRow(const MathNode& cell);
// 'c', 'r', 'l' from \centering, \raggedleft, \raggedright in the >{...} part, else 'j'.
char16_t paragraphAlignmentOf(const ColumnSpec& spec);
// The rules before the first column and after the last of a \multicolumn's specification.
std::pair<RuleStyles, RuleStyles> splitMulticolumnRules(const std::vector<ColumnSpecBase>& entries);
bool isListEnvironment(const std::u16string& environment);
// The first ColumnSpec of the entries, or null.
const ColumnSpec* firstColumnSpec(const std::vector<ColumnSpecBase>& entries);
// The environment name starts with "eqnarray".
bool isEqnarray(const ArrayNode& node);

// Every cell of every row laid out in the array style.
ArrayCellTable buildArrayCells(MathTypesetter& typesetter, const ArrayNode& node,
                               const LayoutStyle& arrayStyle);

// The rules of one row that \multicolumn cells put in place of the specification's.
BoundaryMap<RuleStyles> rowRuleOverrides(const std::vector<ArrayCell>& cells);

MathStyle arrayStyleOf(const ArrayNode& node);
MathBox layoutCdEnvironment(MathTypesetter& typesetter, const ArrayNode& node,
                            const LayoutStyle& style);
bool isVerticalCdArrow(const MathNode& node);
bool isNonHorizontalCdArrow(const MathNode& node);

}  // namespace karvex

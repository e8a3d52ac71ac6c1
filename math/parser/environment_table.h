// The environment table: every name "\begin" knows, with what the array-body reader needs to
// know about it. Built once on first use, then only read.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/front/math_node.h"
#include "math/front/math_node_classes.h"

namespace karvex {

// The mandatory argument after the name. The text form keeps the name "_EnvArgument".
enum class EnvArgument { none, count, columnSpec };
enum class ListKind { bullet, number, description };

struct EnvironmentSpec {
  ArrayKind kind = ArrayKind::array;
  std::optional<std::vector<ColumnSpecBase>> columns;  // default columns (letters only)
  std::optional<std::u16string> leftDelimiter;
  std::optional<std::u16string> rightDelimiter;
  std::optional<MathStyle> style;
  bool numbered = false;
  bool numberLastRow = false;
  EnvArgument argument = EnvArgument::none;
  bool alignmentOption = false;
  bool textCells = false;
  bool widthArgument = false;
  bool ignoredOption = false;
  bool dropBlankRows = false;
  std::optional<std::u16string> nodeName;
  std::set<int> textColumns;
  std::optional<ListKind> listKind;
  bool positionOption = false;
};

// Environment name (without backslash or braces) to its entry.
const std::unordered_map<std::u16string, EnvironmentSpec>& environmentTable();
// The environment names in table order.
const std::vector<std::u16string>& environmentNames();
const EnvironmentSpec* lookupEnvironment(const std::u16string& name);

}  // namespace karvex

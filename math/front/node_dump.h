// Pieces of the one-line syntax-tree dump shared by the node classes, and the output of the
// karvex-dump tool.
#pragma once

#include <string>
#include <vector>

#include "math/front/math_diagnostic.h"
#include "math/front/math_node.h"

namespace karvex {

// A double-quoted string: backslashes doubled, then double quotes escaped.
std::u16string quoteDumpString(const std::u16string& text);

// A real as the dump writes it: the shortest text that reads back, ".0" added when it has no
// fractional part.
std::u16string dumpRealText(double value);

// Appends " key" or " key=value" for each attribute whose value is neither absent nor false.
void appendDumpAttributes(std::u16string& buffer, const DebugAttributes& attributes);

// What karvex-dump prints for a parsed tree: the dump on the first line, then each
// diagnostic's text form on a line of its own, then "tag: " and the equation tag's dump when
// there is one.
std::u16string formatDumpOutput(const MathNode& root,
                                const std::vector<MathDiagnostic>& diagnostics,
                                const MathNode* equationTag = nullptr);

}  // namespace karvex

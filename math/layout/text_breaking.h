// Text in breakable layout: \text groups cut into word atoms at the line-break
// opportunities of Unicode text, with breakable spaces, hyphen breaks and right-to-left run
// numbers, every piece keeping the part of the source it came from.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

// The line-break classes, numbered as in the generated class table.
enum class LineBreakClass : std::uint8_t {
  CM,
  BA,
  LF,
  BK,
  CR,
  SP,
  EX,
  QU,
  AL,
  PR,
  PO,
  OP,
  CP,
  IS,
  HY,
  SY,
  NU,
  CL,
  NL,
  GL,
  AI,
  BB,
  XX,
  HL,
  SA,
  JL,
  JV,
  JT,
  NS,
  ZW,
  ZWJ,
  B2,
  IN,
  WJ,
  ID,
  EB,
  CJ,
  H2,
  H3,
  SG,
  CB,
  RI,
  EM
};

LineBreakClass lineBreakClassOf(char32_t codePoint);

struct LineBreakOpportunity {
  int position = 0;  // UTF-16 offset of the code point after the break
  bool mandatory = false;
  friend bool operator==(const LineBreakOpportunity&, const LineBreakOpportunity&) = default;
};

enum class BreakAction { mandatory, allowed, noBreak };

// Never at 0 nor at the end of the text.
std::vector<LineBreakOpportunity> lineBreakOpportunities(std::u16string_view text);
std::optional<LineBreakClass> previousNonSpaceClass(const std::vector<LineBreakClass>& resolved,
                                                    std::size_t index);
BreakAction breakPairRule(const std::vector<LineBreakClass>& resolved,
                          const std::vector<LineBreakClass>& raw, std::size_t index,
                          LineBreakClass before, LineBreakClass after, int regionalCount);
bool firstStrongIsRtl(std::u16string_view text);
// For each offset of the typeset text (and its end), the offset in the TeX source it came
// from; none when the two cannot be aligned.
std::optional<std::vector<int>> sourceOffsetMap(std::u16string_view text,
                                                std::u16string_view source);
// The node's source narrowed to text[a, b) through the map; the node's source without one.
ItemSource pieceSource(const ItemSource& nodeSource, const std::optional<std::vector<int>>& map,
                       int a, int b);

}  // namespace karvex

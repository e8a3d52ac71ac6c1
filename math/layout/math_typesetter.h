// One layout run of one parse result under one set of options: the counters and switches
// the layout steps share, the entry points through which every layout lays out a
// sub-formula (each restores what it changed, also on a throw), and the run itself.
//
// Names: the group counter is also called the operator group counter; the breakable switch
// the line-breaking switch; the subequation number and letter the current row number and
// subequation counter.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_types.h"
#include "math/layout/text_measurer.h"
#include "math/parser/math_parser.h"

namespace karvex {

class MathTypesetter {
 public:
  MathTypesetter(std::shared_ptr<const MathParseResult> parseResult, MathLayoutOptions options,
                 MathFontFace& face, TextMeasurer& measurer);
  MathTypesetter(const MathTypesetter&) = delete;
  MathTypesetter& operator=(const MathTypesetter&) = delete;

  const std::vector<MathFontFace*>& fallbackFaces() const { return fallbackFaces_; }
  const MathParseResult& parseResult() const { return *parseResult_; }
  const std::shared_ptr<const MathParseResult>& parseResultPtr() const { return parseResult_; }
  const MathLayoutOptions& options() const { return options_; }
  MathFontFace& face() const { return *face_; }
  TextMeasurer& measurer() const { return *measurer_; }
  const GlyphAssembler& stretcher() const { return stretcher_; }

  // Made on first use: the default face, display or text style by the options, roman text.
  const LayoutStyle& baseStyle();
  const std::vector<std::vector<NodePtr>>& lines() const { return lines_; }
  // Set once by the run; a second call throws std::logic_error.
  void setLines(std::vector<std::vector<NodePtr>> lines);
  std::optional<double> width() const { return width_; }
  void setWidth(double width);
  const std::optional<TypesetResult>& result() const { return result_; }
  void setResult(TypesetResult result) { result_ = std::move(result); }

  int equationNumber = 0;
  std::vector<PlacedTag> tags;
  std::optional<double> lineWidth;
  bool justify = false;
  int listDepth = 0;
  bool breakable = false;
  int rowDepth = 0;
  int runCounter = 0;
  std::set<const MathNode*> lineArrays;
  int groupCounter = 0;
  std::optional<int> subequationNumber;
  int subequationLetter = 0;
  // Nesting of node layouts; past kMaxNodeDepth the layout throws LayoutDepthError.
  int nodeDepth = 0;
  static constexpr int kMaxNodeDepth = 400;

 private:
  std::vector<MathFontFace*> fallbackFaces_;
  std::shared_ptr<const MathParseResult> parseResult_;
  MathLayoutOptions options_;
  MathFontFace* face_;
  TextMeasurer* measurer_;
  GlyphAssembler stretcher_;
  std::optional<LayoutStyle> baseStyle_;
  std::vector<std::vector<NodePtr>> lines_;
  bool linesSet_ = false;
  std::optional<double> width_;
  std::optional<TypesetResult> result_;
};

class LayoutDepthError : public std::runtime_error {
 public:
  LayoutDepthError() : std::runtime_error("formula nested too deeply to lay out") {}
};

// Sets a value for a scope and puts the old one back when the scope ends, also on a throw.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), saved_(std::move(slot)) { slot_ = std::move(value); }
  ~ScopedValue() { slot_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& slot_;
  T saved_;
};

// One level of node nesting for the scope; throws LayoutDepthError past the cap.
class NodeDepthGuard {
 public:
  explicit NodeDepthGuard(MathTypesetter& typesetter);
  ~NodeDepthGuard() { --typesetter_.nodeDepth; }
  NodeDepthGuard(const NodeDepthGuard&) = delete;
  NodeDepthGuard& operator=(const NodeDepthGuard&) = delete;

 private:
  MathTypesetter& typesetter_;
};

// ---- Entry points ----

// A row node through layoutRow of its children (an unfinished empty group gives the empty
// box); any other node as a row of one node.
MathBox layoutNodeAsRow(MathTypesetter& typesetter, const MathNode& node, const LayoutStyle& style);
MathBox layoutRow(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                  const LayoutStyle& style);
// A top-level line, with its top-level arrays recorded for the duration; flattened: its
// items flattened (flattenBox) as they are placed.
MathBox layoutLine(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                   const LayoutStyle& style, bool flattened = false);
MathBox layoutArrayNode(MathTypesetter& typesetter, const ArrayNode& node,
                        const LayoutStyle& style);
MathBox withLineWidth(MathTypesetter& typesetter, bool enabled, double width,
                      const std::function<MathBox()>& step);
// A paragraph column's content broken into lines of the width; vertical "t", "m" or "b",
// horizontal "l", "c", "r" or "j".
MathBox layoutParagraphCell(MathTypesetter& typesetter, const MathNode& node,
                            const LayoutStyle& style, char16_t vertical, char16_t horizontal,
                            double width);
MathBox layoutBreakableGroup(MathTypesetter& typesetter, const MathNode& node,
                             const LayoutStyle& style, double width);
// The baseline of each line below the first one's, as stackLines places them.
std::vector<double> lineBaselines(const std::vector<MathBox>& boxes,
                                  const std::vector<std::optional<MathLength>>& gaps,
                                  const LayoutStyle& style);
// The lines 1.2 em apart (more when they would touch), plus each gap after a line.
MathBox stackLines(MathTypesetter& typesetter, const std::vector<MathBox>& boxes,
                   const std::vector<std::optional<MathLength>>& gaps, const LayoutStyle& style);
// The total of the \vspace amounts in the nodes, in ems of the base size.
double sumVerticalSpace(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes);

// ---- The run ----

const TypesetResult& layoutFormula(MathTypesetter& typesetter);
// The tags of a result, their items flattened.
std::shared_ptr<const std::vector<PlacedTag>> flattenedTags(std::vector<PlacedTag> tags);
MathBox layoutTag(MathTypesetter& typesetter, const TagNode& tag, const LayoutStyle& style);
MathBox layoutTagWithForm(MathTypesetter& typesetter, const RowNode& body, const LayoutStyle& style,
                          const MathNode& tagNode);

}  // namespace karvex

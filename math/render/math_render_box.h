// The render object of one laid-out formula: sizing from the typeset result and the font
// size, painting (math_painter.h), selection and copying as TeX (math_selection.h). A plain
// class: a host (the standalone widget, or the content view's adapter box) lays it out,
// paints it at an offset and hears its requests.
#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "math/layout/layout_types.h"
#include "math/parser/math_parser.h"
#include "math/render/math_semantics.h"
#include "math/render/math_text_font_set.h"
#include "math/render/math_view.h"

class QPainter;

namespace karvex {

class MathRenderBox;
class RecordedPicture;

struct MathConstraints {
  double minWidth = 0;
  double maxWidth = std::numeric_limits<double>::infinity();
  double minHeight = 0;
  double maxHeight = std::numeric_limits<double>::infinity();

  static MathConstraints loose(double width, double height) { return {0, width, 0, height}; }
  // The size within the constraints nearest to the given one.
  QSizeF constrain(QSizeF size) const;
};

// Receives a box's requests.
class MathRenderHost {
 public:
  virtual ~MathRenderHost() = default;
  virtual void mathBoxNeedsLayout() = 0;
  virtual void mathBoxNeedsPaint() = 0;
  virtual void mathBoxSemanticsChanged() {}
};

// The selectable-content side a selection container offers.
class MathSelectionRegistrar {
 public:
  virtual ~MathSelectionRegistrar() = default;
  virtual void addSelectable(MathRenderBox& box) = 0;
  virtual void removeSelectable(MathRenderBox& box) = 0;
};

// A rectangle in ems of the layout, relative to the formula's origin.
struct MathRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  MathRect united(const MathRect& other) const;
  friend bool operator==(const MathRect&, const MathRect&) = default;
};

struct MathNodeBox {
  NodePtr node;
  MathRect rect;
  std::vector<NodePtr> ancestors;  // outermost first, ending with the node; empty at top level
};

enum class MathHandleKind { left, right };
enum class MathSelectionStatus { none, collapsed, uncollapsed };

struct MathSelectionPoint {
  QPointF position;  // box pixels
  double lineHeight = 0;
  MathHandleKind handle = MathHandleKind::left;
  friend bool operator==(const MathSelectionPoint&, const MathSelectionPoint&) = default;
};

struct MathSelectionGeometry {
  std::optional<MathSelectionPoint> startPoint;
  std::optional<MathSelectionPoint> endPoint;
  MathSelectionStatus status = MathSelectionStatus::none;
  std::vector<QRectF> rects;  // box pixels
  bool hasContent = true;
  friend bool operator==(const MathSelectionGeometry&, const MathSelectionGeometry&) = default;
};

enum class MathSelectionEventType {
  startEdgeUpdate,
  endEdgeUpdate,
  selectWord,
  selectParagraph,
  selectAll,
  clear,
  granularlyExtend,
  directionallyExtend,
  other,
};
enum class MathSelectionDirection { forward, backward, nextLine, previousLine };

struct MathSelectionEvent {
  MathSelectionEventType type = MathSelectionEventType::other;
  QPointF globalPosition;  // edge updates and word or paragraph selection
  bool isEnd = false;      // extensions: the end edge moves, else the start edge
  MathSelectionDirection direction = MathSelectionDirection::forward;
};

enum class MathSelectionResult { next, previous, end, none };

class MathRenderBox {
 public:
  MathRenderBox(std::map<std::u16string, MathColor> classColors, bool boldText, QColor color,
                TypesetResult typesetResult, std::shared_ptr<TextFontSet> textFontSet,
                double devicePixelRatio, double fontSize, MathSelectionRegistrar* registrar,
                std::shared_ptr<const MathParseResult> parseResult, QColor selectionColor);
  ~MathRenderBox();
  MathRenderBox(const MathRenderBox&) = delete;
  MathRenderBox& operator=(const MathRenderBox&) = delete;

  // ---- Properties (setters compare before invalidating) ----
  const TypesetResult& typesetResult() const { return typesetResult_; }
  void setTypesetResult(const TypesetResult& result);
  double fontSize() const { return fontSize_; }
  void setFontSize(double size);
  const QColor& color() const { return color_; }
  void setColor(const QColor& color);
  const std::shared_ptr<TextFontSet>& textFontSet() const { return textFontSet_; }
  void setTextFontSet(std::shared_ptr<TextFontSet> set);
  const std::shared_ptr<const MathParseResult>& parseResult() const { return parseResult_; }
  void setParseResult(std::shared_ptr<const MathParseResult> result);
  const std::map<std::u16string, MathColor>& classColors() const { return classColors_; }
  void setClassColors(const std::map<std::u16string, MathColor>& colors);
  bool boldText() const { return boldText_; }
  void setBoldText(bool bold);
  double devicePixelRatio() const { return devicePixelRatio_; }
  void setDevicePixelRatio(double ratio);
  const QColor& selectionColor() const { return selectionColor_; }
  void setSelectionColor(const QColor& color);
  const std::optional<SourceSpan>& focusedSpan() const { return focusedSpan_; }
  void setFocusedSpan(const std::optional<SourceSpan>& span);
  MathSelectionRegistrar* selectionRegistrar() const { return registrar_; }
  void setSelectionRegistrar(MathSelectionRegistrar* registrar);
  const MathCopyFormat& copyFormat() const { return copyFormat_; }
  void setCopyFormat(const MathCopyFormat& format) { copyFormat_ = format; }
  SpeechLanguage speechLanguage() const { return speechLanguage_; }
  void setSpeechLanguage(SpeechLanguage language) { speechLanguage_ = language; }
  SpeechVerbosity speechVerbosity() const { return speechVerbosity_; }
  void setSpeechVerbosity(SpeechVerbosity verbosity) { speechVerbosity_ = verbosity; }

  // ---- Sizing (pixels) ----
  double formulaAscent() const;
  double formulaDescent() const;
  double tagColumnWidth() const;
  double formulaContentWidth() const;
  bool tagsOnLeft() const;
  QPointF formulaOrigin() const;
  double baseline() const { return formulaAscent(); }
  double intrinsicWidth() const { return formulaContentWidth(); }
  double intrinsicHeight() const { return formulaAscent() + formulaDescent(); }
  QSizeF dryLayout(const MathConstraints& constraints) const;
  // Takes the size for the constraints, then updates the selection geometry.
  void layout(const MathConstraints& constraints);
  QSizeF size() const { return size_; }
  bool hasSize() const { return laidOut_; }

  // ---- Lifecycle ----
  // Listens to the font load counter until detached.
  void attach(MathRenderHost& host);
  void detach();
  bool attached() const { return host_ != nullptr; }
  void dispose();
  bool disposed() const { return disposed_; }

  // ---- Painting (math_painter.cpp) ----
  void paint(QPainter& painter, QPointF offset);
  // How often the formula's own items were recorded (for tests and the benchmark).
  int pictureRecordCount() const { return pictureRecords_; }

  // ---- Selection (math_selection.cpp) ----
  const std::vector<MathNodeBox>& selectableAtoms();
  MathSelectionResult handleSelectionEvent(const MathSelectionEvent& event);
  void clearSelection();
  // Sets both edges (each clamped to [0, n]) as a drag to them would.
  void setSelectionIndexes(int start, int end);
  // The edge between atoms nearest to a point in box pixels, found on the point's line first.
  std::pair<int, MathSelectionResult> selectionEdgeAt(QPointF local);
  std::optional<std::u16string> selectedContent();
  const MathSelectionGeometry& selectionGeometry() const { return geometry_; }
  std::optional<int> selectionStart() const { return start_; }
  std::optional<int> selectionEnd() const { return end_; }
  // Geometry listeners: functions without arguments, called in order on every change.
  int addGeometryListener(std::function<void()> listener);
  void removeGeometryListener(int id);
  // Maps global positions of selection events into the box; identity by default.
  void setGlobalToLocal(std::function<QPointF(QPointF)> map) { globalToLocal_ = std::move(map); }
  // The handle layer links the toolkit's handles follow; a change repaints.
  void setHandleLinks(const void* start, const void* end);
  bool subscribedToRegistrar() const { return subscribed_; }

  // Plain text for assistive technology: the spoken text of the formula.
  QString accessibleText() const;

  // ---- Semantics (math_semantics.cpp) ----
  // The pixel rectangle the items of a source range cover; none when no item counts.
  std::optional<QRectF> sourceSpanRect(const SourceSpan& span) const;
  // The entries that cover a non-empty rectangle, with their visible children.
  std::vector<MathSemanticsEntry> visibleSemanticsEntries(
      const std::vector<MathSemanticsEntry>& entries) const;
  const std::vector<MathSemanticsEntry>& formulaSemanticsEntries();
  const std::u16string& spokenFormulaLabel() const;
  // A slice of the source spoken as if it stood alone (parsed with default options).
  std::u16string spanSpokenLabel(const SourceSpan& span);
  // Fills the configuration of the box's own node; false when the box has none.
  bool describeMathSemantics(MathSemanticsConfiguration& configuration);
  void assembleMathSemantics(MathSemanticsNode& own,
                             const MathSemanticsConfiguration& configuration,
                             std::vector<MathSemanticsNodePtr> defaultChildren);
  std::vector<MathSemanticsNodePtr> buildSemanticsChildren(
      const std::vector<MathSemanticsEntry>& entries, int depth);
  MathSemanticsNodePtr semanticsNodeFor(const MathSemanticsEntry& entry, int depth);
  // Forgets the nodes: the next assembly makes fresh ones.
  void clearMathSemantics();

 private:
  friend struct MathSelectionAccess;
  friend struct MathPaintAccess;

  void requestLayout();
  void requestPaint();
  void requestSemanticsUpdate();
  void forgetSemantics(bool parseChanged);
  void forgetAtoms();
  // Whether there are atoms, known without collecting them.
  bool hasSelectableContent();
  void updateSelectionGeometry();
  void setGeometry(MathSelectionGeometry geometry);
  void checkSubscription();

  std::map<std::u16string, MathColor> classColors_;
  bool boldText_;
  QColor color_;
  TypesetResult typesetResult_;
  std::shared_ptr<TextFontSet> textFontSet_;
  double devicePixelRatio_;
  double fontSize_;
  MathSelectionRegistrar* registrar_ = nullptr;
  std::shared_ptr<const MathParseResult> parseResult_;
  QColor selectionColor_;
  std::optional<SourceSpan> focusedSpan_;
  MathCopyFormat copyFormat_ = latexCopyFormat();
  SpeechLanguage speechLanguage_ = SpeechLanguage::english;
  SpeechVerbosity speechVerbosity_ = SpeechVerbosity::normal;

  MathRenderHost* host_ = nullptr;
  QMetaObject::Connection loadConnection_;
  QSizeF size_;
  bool laidOut_ = false;
  bool disposed_ = false;

  std::optional<int> start_, end_;
  MathSelectionGeometry geometry_;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextListenerId_ = 0;
  std::optional<int> subscriptionListener_;
  bool subscribed_ = false;
  const void* startHandle_ = nullptr;
  const void* endHandle_ = nullptr;
  std::function<QPointF(QPointF)> globalToLocal_;
  std::optional<std::vector<MathNodeBox>> atoms_;
  std::optional<bool> hasAtoms_;

  std::unique_ptr<MathSemanticsCache> semantics_ = std::make_unique<MathSemanticsCache>();

  std::unique_ptr<RecordedPicture> picture_;
  struct PictureKey {
    const void* items = nullptr;
    double fontSize = 0;
    QRgb color = 0;
    double outlineWidth = 0;
    double ratio = 0;
    const void* fontSet = nullptr;
    int loadCount = -1;
    friend bool operator==(const PictureKey&, const PictureKey&) = default;
  };
  PictureKey pictureKey_;
  int pictureRecords_ = 0;
};

// Whether two typeset results are the same laid-out formula (they share their lists).
bool sameTypesetResult(const TypesetResult& a, const TypesetResult& b);

// The bounds of a display item in ems, in the item's box coordinates; none for an item
// without extent.
std::optional<MathRect> displayItemBounds(const DisplayItem& item);

}  // namespace karvex

// The records of the math layout, defined once: boxes and their display items with the
// items' provenance, the laid-out formula with its tags, the items of a math row before and
// after spacing, the text font choice, the layout style and the layout options.
//
// All records are immutable values; operations return new ones and item lists are shared.
// Lengths are in ems of the formula's base size, y grows downward, a box's origin is the
// left end of its baseline.
//
// Names: a display item's `width` (text run) is also called its advance; `commands` (path)
// its segments; `joinable` (glyph) its stretched flag. A RowAtom's `symbol` flag is also
// called the italic-correction flag, `sourceText` its text, `relayout` its re-layout and
// `runIndex` its right-to-left run; a RowKern's `breakPenalty` its penalty; a RowBreak's
// `breakMaterial` its break box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "math/front/math_color.h"
#include "math/front/math_node.h"
#include "math/front/source_span.h"
#include "math/render/font/glyph_outline.h"

namespace karvex {

class MathFontFace;
struct MathParseResult;

// ---- Provenance ----

// The stable id of the node that made an item, computed on request (null when the node is
// not part of the parse result's tree, whose id table keeps the ids).
class LazyNodeId {
 public:
  LazyNodeId() = default;
  explicit LazyNodeId(std::u16string ready);
  LazyNodeId(std::shared_ptr<const MathParseResult> result, const MathNode* node);

  std::optional<std::u16string> value() const;
  // Shared by the copies of one id, different for ids made apart; 0 for the default id.
  std::uint64_t identity() const { return identity_; }

 private:
  // The parse result whose tree holds node_, or (node_ null) the ready id's text.
  std::shared_ptr<const void> owner_;
  const MathNode* node_ = nullptr;
  std::uint64_t identity_ = 0;
};

using ClassList = std::shared_ptr<const std::vector<std::u16string>>;

// An item's link target, its text shared by the copies of the item; compared by text.
class ItemLink {
 public:
  ItemLink() = default;
  ItemLink(const std::optional<std::u16string>& link);  // converts: none gives no link

  explicit operator bool() const { return text_ != nullptr; }
  const std::u16string& operator*() const { return *text_; }
  friend bool operator==(const ItemLink& a, const ItemLink& b) {
    return a.text_ == b.text_ || (a.text_ && b.text_ && *a.text_ == *b.text_);
  }
  friend bool operator==(const ItemLink& a, std::u16string_view b) {
    return a.text_ && *a.text_ == b;
  }

 private:
  std::shared_ptr<const std::u16string> text_;
};

struct ItemSource {
  SourceSpan span;
  LazyNodeId nodeId;
  ClassList classes;  // null stands for the shared empty list
  ItemLink link;
  std::optional<int> group;

  const std::vector<std::u16string>& classNames() const;
  // A copy with the class name appended (a new list) and the link replaced when given.
  ItemSource annotate(const std::optional<std::u16string>& className,
                      const std::optional<std::u16string>& newLink) const;
  ItemSource withSpan(SourceSpan newSpan) const;
};

// ---- Display items ----

// a point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct ItemTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const ItemTransform&, const ItemTransform&) = default;
};

// The transform that applies `first` and then `second`.
ItemTransform composeTransforms(const ItemTransform& first, const ItemTransform& second);

struct GlyphOutlineRef {
  MathFontFace* face = nullptr;
  std::uint32_t glyph = 0;
  ItemTransform transform;
};

// `moved`: the items of a part moved whole, only while a layout composes boxes (MovedItems).
enum class ItemKind { glyph, rect, line, path, textRun, image, moved };

class DisplayItem;
using ItemPtr = std::shared_ptr<const DisplayItem>;

class DisplayItem {
 public:
  std::optional<MathColor> color;
  ItemSource source;

  virtual ~DisplayItem() = default;
  virtual ItemKind kind() const = 0;
  ItemPtr translate(double dx, double dy) const;
  // Mirrored within a box of width w (\reflectbox).
  virtual ItemPtr mirror(double w) const = 0;
  // A copy with this colour (an image stays without one).
  ItemPtr withColor(std::optional<MathColor> newColor) const;
  ItemPtr withSource(ItemSource newSource) const;
  // One copy moved by (dx, dy), unmoved when both are 0, with this source.
  ItemPtr movedWithSource(double dx, double dy, ItemSource newSource) const;
  // The colour only where the item has none; the source annotated.
  ItemPtr annotate(const std::optional<std::u16string>& className,
                   const std::optional<MathColor>& defaultColor,
                   const std::optional<std::u16string>& link) const;
  // The item moved by (dx, dy): in place when `item` is its only reference, else a copy.
  static ItemPtr moveBy(ItemPtr item, double dx, double dy);
  // The same, the item's source given this group.
  static ItemPtr moveIntoGroup(ItemPtr item, double dx, double dy, int group);

 protected:
  virtual std::shared_ptr<DisplayItem> clone() const = 0;
  // Moves this item, a fresh copy, by (dx, dy).
  virtual void shift(double dx, double dy) = 0;
};

// Storage of one item block: blocks of the items that went are kept, up to a bound, for the
// next items of their size, so the many short-lived copies a layout makes skip the general
// allocator's bins. Thread-safe.
void* allocateItemBlock(std::size_t size);
void releaseItemBlock(void* block, std::size_t size);

template <typename T>
struct ItemAllocator {
  using value_type = T;
  ItemAllocator() = default;
  template <typename U>
  ItemAllocator(const ItemAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return static_cast<T*>(allocateItemBlock(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) { releaseItemBlock(p, n * sizeof(T)); }
  friend bool operator==(const ItemAllocator&, const ItemAllocator&) { return true; }
};

// A new item of type T in reused storage.
template <typename T, typename... Args>
std::shared_ptr<T> makeItem(Args&&... args) {
  return std::allocate_shared<T>(ItemAllocator<T>(), std::forward<Args>(args)...);
}

template <typename Derived>
class DisplayItemOf : public DisplayItem {
 protected:
  std::shared_ptr<DisplayItem> clone() const override {
    return makeItem<Derived>(static_cast<const Derived&>(*this));
  }
  std::shared_ptr<Derived> copy() const {
    return makeItem<Derived>(static_cast<const Derived&>(*this));
  }
};

class GlyphItem final : public DisplayItemOf<GlyphItem> {
 public:
  MathFontFace* face = nullptr;
  std::uint32_t glyph = 0;
  double x = 0, y = 0;
  double size = 1;  // ems per font em
  bool joinable = false;
  bool mirrored = false;

  ItemKind kind() const override { return ItemKind::glyph; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

// The glyph's advance times the item's size.
double glyphItemAdvance(const GlyphItem& item);

class RectItem final : public DisplayItemOf<RectItem> {
 public:
  double x = 0, y = 0, width = 0, height = 0;  // (x, y) the top-left corner

  ItemKind kind() const override { return ItemKind::rect; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

class LineItem final : public DisplayItemOf<LineItem> {
 public:
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double thickness = 0;
  bool dashed = false;

  ItemKind kind() const override { return ItemKind::line; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

using PathCommands = std::shared_ptr<const std::vector<PathSegment>>;

class PathItem final : public DisplayItemOf<PathItem> {
 public:
  std::optional<GlyphOutlineRef> outline;
  PathCommands commands;  // in ems, y down
  std::optional<double> strokeWidth;
  bool fill = false;

  ItemKind kind() const override { return ItemKind::path; }
  ItemPtr mirror(double w) const override;
  const std::vector<PathSegment>& segments() const;

 protected:
  void shift(double dx, double dy) override;
};

enum class TextFamily { roman, sans, mono };

struct TextFontSpec {
  TextFamily family = TextFamily::roman;
  bool bold = false;
  bool italic = false;
  bool smallCaps = false;
  bool slanted = false;

  friend bool operator==(const TextFontSpec&, const TextFontSpec&) = default;
  // "roman+bold+sc"
  std::string text() const;
};

class TextRunItem final : public DisplayItemOf<TextRunItem> {
 public:
  bool mirrored = false;
  std::optional<bool> direction;  // unset: from the text; true: right to left
  std::u16string text;
  TextFontSpec font;
  double x = 0, y = 0;  // left end of the baseline
  double size = 1;
  double width = 0;  // the measured advance in ems

  ItemKind kind() const override { return ItemKind::textRun; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

class ImageItem final : public DisplayItemOf<ImageItem> {
 public:
  bool mirrored = false;
  std::u16string sourceText;
  double x = 0, y = 0, width = 0, height = 0;  // (x, y) the top-left corner
  std::optional<std::u16string> alt;

  ItemKind kind() const override { return ItemKind::image; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

// ---- Boxes ----

using ItemList = std::shared_ptr<const std::vector<ItemPtr>>;

// A part's items moved by (dx, dy) as one entry: moving a box moves its entries, so a part
// nested deep is not copied again at every level above it. Only boxes inside the layout hold
// these; its results have them flattened (flattenItems).
class MovedItems final : public DisplayItemOf<MovedItems> {
 public:
  ItemList items;
  double dx = 0, dy = 0;

  ItemKind kind() const override { return ItemKind::moved; }
  ItemPtr mirror(double w) const override;

 protected:
  void shift(double dx, double dy) override;
};

// The items with every moved entry replaced by the items it stands for, moved; the list
// itself when it holds none.
ItemList flattenItems(const ItemList& items);

struct MathBox {
  double width = 0;
  double height = 0;
  double depth = 0;
  double italicCorrection = 0;
  double skew = 0;
  ItemList items;  // null stands for no items

  const std::vector<ItemPtr>& itemList() const;
  // The items a flattened list has.
  std::size_t itemCount() const;
  // "Box(w: 1.000, h: 0.500, d: 0.000, 2 items)"
  std::string text() const;
};

// The shared empty box: all numbers 0, no items.
const MathBox& emptyBox();
MathBox spaceBox(double width);
ItemList makeItemList(std::vector<ItemPtr> items);

// The box's items moved by (dx, dy); the box's own list when both are 0. Many items are moved
// as one MovedItems entry.
ItemList translateItems(const MathBox& box, double dx, double dy);
// The entries of translateItems appended to out, and how many they are.
std::size_t translatedEntryCount(const MathBox& box, double dx, double dy);
void appendTranslatedItems(std::vector<ItemPtr>& out, const MathBox& box, double dx, double dy);
// The same entries taken from a box the caller gives up: the items only it holds are moved
// in place. The box is left without items.
void appendTranslatedItems(std::vector<ItemPtr>& out, MathBox&& box, double dx, double dy);
// The box with its items flattened.
MathBox flattenBox(const MathBox& box);
// The items of a box given up, flattened and moved by (dx, dy), appended to out: the items
// only it holds are moved in place. The box is left without items.
void appendFlattenedItems(std::vector<ItemPtr>& out, MathBox&& box, double dx, double dy);

// The size of boxes set side by side (the italic correction of the last), without items.
MathBox horizontalExtent(const std::vector<MathBox>& boxes);

struct BoxPlacement {
  MathBox box;
  double dy = 0;
  double dx = 0;
};
MathBox overlayBoxes(const std::vector<BoxPlacement>& placements,
                     std::optional<double> width = std::nullopt);
// The same from placements given up: the items only their boxes hold are moved in place.
MathBox overlayBoxes(std::vector<BoxPlacement>&& placements,
                     std::optional<double> width = std::nullopt);

// 0 for a negative length; NaN passes.
double clampNonNegative(double length);
MathBox withHeightDepth(const MathBox& box, double depth,
                        std::optional<double> height = std::nullopt);
// Annotated copies of the items: the colour where an item has none, the class appended,
// the link set.
MathBox annotateBox(const MathBox& box, const std::optional<MathColor>& color,
                    const std::optional<std::u16string>& className = std::nullopt,
                    const std::optional<std::u16string>& link = std::nullopt);
// Every item carries this group in its source.
MathBox withGroup(const MathBox& box, int group);
// withGroup of packHorizontal of the boxes, each item copied once; from boxes given up, the
// items only they hold are changed in place.
MathBox packHorizontalWithGroup(const std::vector<MathBox>& boxes, int group);
MathBox packHorizontalWithGroup(std::vector<MathBox>&& boxes, int group);
// flattenBox of packHorizontal of the boxes, without the moved entries between. From boxes
// given up, the items and lists only they hold are moved into the result, not copied (the
// boxes are left without items).
MathBox packHorizontalFlattened(const std::vector<MathBox>& boxes);
MathBox packHorizontalFlattened(std::vector<MathBox>&& boxes);
// A copy of the box whose items are f of its (flattened) items, in order.
MathBox mapBoxItems(const MathBox& box, const std::function<ItemPtr(const DisplayItem&)>& f);

// ---- The laid-out formula ----

struct PlacedTag {
  bool left = false;
  MathBox box;
  double offset = 0;  // the tag's baseline below the formula's baseline
};

struct TypesetResult {
  MathBox box;
  std::shared_ptr<const std::vector<PlacedTag>> tags;
  bool rightToLeft = false;
};

// A rectangle in ems for the renderer's geometry.
struct EmRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  // "EmRect(0.000, -0.500, 1.000, 0.250)"
  std::string text() const;
};

// ---- Layout style and options ----

struct LayoutStyle {
  MathFontFace* face = nullptr;
  MathStyle style = MathStyle::display;
  bool cramped = false;
  double size = 1.0;
  std::optional<MathColor> color;
  std::optional<std::u16string> alphabet;
  TextFontSpec font;
  bool textMode = false;
};

// The fields a copy replaces; a field not given keeps its value (so a copy never clears the
// colour or the alphabet).
struct StyleChanges {
  std::optional<MathStyle> style = {};
  std::optional<bool> cramped = {};
  std::optional<double> size = {};
  std::optional<MathColor> color = {};
  std::optional<std::u16string> alphabet = {};
  std::optional<TextFontSpec> font = {};
  std::optional<bool> textMode = {};
};
LayoutStyle copyLayoutStyle(const LayoutStyle& style, const StyleChanges& changes);

enum class IncompleteStyle { hide, placeholder };
enum class MathDirection { ltr, rtl };
enum class DigitStyle { western, arabicIndic };
enum class LineBreaking { auto_, display, none, tex };
enum class TextRunDirection { auto_, ltr, rtl };
enum class MissingGlyphs { shape, box };

// The options of one layout. Only displayMode, textRunDirection and classScales vary; the
// others keep these values.
struct MathLayoutOptions {
  bool displayMode = false;
  MathColor errorColor{0xFFCC0000u};
  IncompleteStyle incompleteStyle = IncompleteStyle::hide;
  MathColor placeholderColor{0x66888888u};
  MathDirection direction = MathDirection::ltr;
  DigitStyle digitStyle = DigitStyle::western;
  LineBreaking lineBreaking = LineBreaking::auto_;
  TextRunDirection textRunDirection = TextRunDirection::auto_;
  std::map<std::u16string, double> classScales;
  MissingGlyphs missingGlyphs = MissingGlyphs::shape;

  // Equal on displayMode, textRunDirection and classScales.
  friend bool operator==(const MathLayoutOptions& a, const MathLayoutOptions& b) {
    return a.displayMode == b.displayMode && a.textRunDirection == b.textRunDirection &&
           a.classScales == b.classScales;
  }
};
std::size_t hashValue(const MathLayoutOptions& options);

// ---- Row items ----

struct RowAtom {
  MathBox box;
  AtomType atomType = AtomType::ord;
  LayoutStyle style;
  bool symbol = false;  // made from a single symbol: its italic correction becomes a kern
  std::optional<std::u16string> sourceText;
  int nestingDelta = 0;  // +1 opening delimiter, -1 closing
  std::function<MathBox(double)> relayout;
  std::optional<int> runIndex;
};

struct RowKern {
  MathBox box;
  std::optional<int> breakPenalty;
  std::optional<int> runIndex;
};

struct RowBreak {
  int penalty = 0;
  MathBox box;  // always the empty box
  std::optional<MathBox> breakMaterial;
};

using RowItem = std::variant<RowAtom, RowKern, RowBreak>;
using RowItems = std::vector<RowItem>;

const MathBox& rowItemBox(const RowItem& item);

struct SpacedAtom {
  MathBox box;
  std::optional<AtomType> atomType;  // absent for kerns and inserted spaces
  bool discardable = false;
  std::optional<int> breakPenalty;
  bool noBreak = false;
  bool stretchable = false;
  std::optional<MathBox> breakMaterial;
  std::function<MathBox(double)> relayout;
  std::optional<int> runIndex;
  std::optional<std::u16string> sourceText;
  int nestingDelta = 0;
};

}  // namespace karvex

/*
 * Implements the values that layouts pass around: the sources of items, display items, boxes and
 * styles. Items are shared and changed by copying, except that an item or list with a single
 * reference may be changed in place. A list can nest through moved entries, which hold another
 * list and one offset for the whole of it. Two walkers add up these offsets, one leaving the lists
 * intact and one taking them apart, and flattening, mapping and packing go through them. Small
 * blocks of memory are recycled through a pool kept per thread.
 */
#include "math/layout/layout_types.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "math/front/plain_numbers.h"
#include "math/layout/node_ids.h"
#include "math/render/font/math_font_face.h"

namespace karvex {

// ---- Provenance ----

namespace {

// Ids made apart differ: the pieces of one glyph assembly share theirs.
std::uint64_t newIdentity() {
  // Relaxed order is enough, since the numbers need to be distinct but order no other memory.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

LazyNodeId::LazyNodeId(std::u16string ready)
    : owner_(std::make_shared<const std::u16string>(std::move(ready))), identity_(newIdentity()) {}

// The owner shares the whole parse result, which keeps the tree alive for as long as the id may
// have to search it for the node.
LazyNodeId::LazyNodeId(std::shared_ptr<const MathParseResult> result, const MathNode* node)
    : owner_(std::move(result)), node_(node), identity_(newIdentity()) {
  if (!node_)  // no node has an id
    owner_.reset();
}

std::optional<std::u16string> LazyNodeId::value() const {
  if (!owner_)
    return std::nullopt;
  // An owner without a node means that the id was given ready, so the owner is the string itself;
  // with a node it is the parse result. The casts depend on this pairing, which the two
  // constructors set up.
  if (!node_)
    return *static_cast<const std::u16string*>(owner_.get());
  try {
    // Searched anew at each call, since nothing is stored. A node that the search rejects with
    // invalid_argument counts as one without an id.
    return nodeIdInTree(*static_cast<const MathParseResult*>(owner_.get()), node_);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

ItemLink::ItemLink(const std::optional<std::u16string>& link)
    : text_(link ? std::make_shared<const std::u16string>(*link) : nullptr) {}

// Gives a reference in either case, so a source without classes needs no list of its own.
const std::vector<std::u16string>& ItemSource::classNames() const {
  static const std::vector<std::u16string> empty;
  return classes ? *classes : empty;
}

ItemSource ItemSource::annotate(const std::optional<std::u16string>& className,
                                const std::optional<std::u16string>& newLink) const {
  ItemSource copy = *this;
  if (className) {
    // The list may be shared with other sources, so the name is added to a fresh copy and the
    // others keep theirs.
    auto list = std::make_shared<std::vector<std::u16string>>(classNames());
    list->push_back(*className);
    copy.classes = std::move(list);
  }
  if (newLink) {
    copy.link = newLink;
  }
  return copy;
}

ItemSource ItemSource::withSpan(SourceSpan newSpan) const {
  ItemSource copy = *this;
  copy.span = newSpan;
  return copy;
}

// ---- Display items ----

namespace {

// Freed blocks by size in steps of 16 bytes up to 256, kept per thread (a block freed on
// another thread than its own joins that thread's blocks), at most kKeptBlocks a size, and
// freed with the thread. Larger blocks go to the heap. The address sanitizer is told that a
// kept block is not to be touched.
constexpr std::size_t kBlockStep = 16;
constexpr std::size_t kLargestBlock = 256;
constexpr std::size_t kKeptBlocks = std::size_t{1} << 16;

// Zero is left out because blockClass subtracts 1 from the size and would wrap around.
bool pooledBlock(std::size_t size) {
  return size > 0 && size <= kLargestBlock;
}

void markKept(void* block, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

void markTaken(void* block, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
  (void)block;
  (void)size;
#endif
}

// Sizes 1 to 16 give 0, 17 to 32 give 1 and 256 gives 15, the last index of the pool's array. Call
// it just for sizes that pooledBlock accepts.
std::size_t blockClass(std::size_t size) {
  return (size - 1) / kBlockStep;
}

struct ThreadBlocks {
  // Entry k holds blocks of (k + 1) × 16 bytes.
  std::array<std::vector<void*>, kLargestBlock / kBlockStep> free;
  ~ThreadBlocks();
};

// Set once the thread's blocks are gone: items freed later (by destructors that run after
// them) go straight to the heap.
thread_local constinit bool threadBlocksGone = false;

ThreadBlocks::~ThreadBlocks() {
  // Set first, so that a release from here on finds no pool and does not add to lists that are
  // being destroyed.
  threadBlocksGone = true;
  for (std::size_t k = 0; k < free.size(); ++k) {
    for (void* block : free[k]) {
      // Kept blocks are marked as untouchable, so the mark has to go before the heap gets them
      // back.
      markTaken(block, (k + 1) * kBlockStep);
      ::operator delete(block);
    }
  }
}

ThreadBlocks* threadBlocks() {
  // Tested before the thread's pool is named, because the pool may already be destroyed. The flag
  // has constant initialization and no destructor, so it can still be read then.
  if (threadBlocksGone)
    return nullptr;
  thread_local ThreadBlocks blocks;
  return &blocks;
}

}  // namespace

void* allocateItemBlock(std::size_t size) {
  if (pooledBlock(size)) {
    if (ThreadBlocks* pool = threadBlocks()) {
      std::vector<void*>& blocks = pool->free[blockClass(size)];
      if (!blocks.empty()) {
        void* block = blocks.back();
        blocks.pop_back();
        // The whole class size is opened, not just the size asked for: a request of 20 bytes takes
        // a block of 32.
        markTaken(block, (blockClass(size) + 1) * kBlockStep);
        return block;
      }
    }
    // Rounded up to the class size, so that the block can later serve any size of its class.
    return ::operator new((blockClass(size) + 1) * kBlockStep);
  }
  return ::operator new(size);
}

// The size must fall in the same class as the one the block was allocated with. Otherwise the
// block joins the wrong list and is later handed out for objects that may not fit in it.
void releaseItemBlock(void* block, std::size_t size) {
  if (pooledBlock(size)) {
    if (ThreadBlocks* pool = threadBlocks()) {
      std::vector<void*>& blocks = pool->free[blockClass(size)];
      // A full list sends the block to the heap, as does a thread whose pool is gone.
      if (blocks.size() < kKeptBlocks) {
        blocks.push_back(block);
        markKept(block, (blockClass(size) + 1) * kBlockStep);
        return;
      }
    }
  }
  ::operator delete(block);
}

// Applies f first and then s. A transform takes x to a·x + c·y + tx and y to b·x + d·y + ty, so
// moving by (1, 0) and then doubling gives tx = 2.
ItemTransform composeTransforms(const ItemTransform& f, const ItemTransform& s) {
  // s(f(p)): the linear parts multiply, the translation of f goes through s.
  return ItemTransform{s.a * f.a + s.c * f.b,          s.b * f.a + s.d * f.b,
                       s.a * f.c + s.c * f.d,          s.b * f.c + s.d * f.d,
                       s.a * f.tx + s.c * f.ty + s.tx, s.b * f.tx + s.d * f.ty + s.ty};
}

ItemPtr DisplayItem::withColor(std::optional<MathColor> newColor) const {
  auto copy = clone();
  // An image keeps the colour it has.
  if (kind() != ItemKind::image) {
    copy->color = newColor;
  }
  return copy;
}

ItemPtr DisplayItem::withSource(ItemSource newSource) const {
  auto copy = clone();
  copy->source = std::move(newSource);
  return copy;
}

ItemPtr DisplayItem::translate(double dx, double dy) const {
  auto copy = clone();
  copy->shift(dx, dy);
  return copy;
}

namespace {

// Whether p is the only reference to its object: then no one else can reach the object, and
// what its former holders did with it happened before.
template <typename T>
bool onlyReference(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1)
    return false;
  // Reading the count orders nothing by itself. The fence pairs with the release of the references
  // dropped on other threads, so their last reads are over before the object is changed here.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace

// Takes the reference by value: a caller that keeps its own raises the count to two and gets a
// moved copy, while one that moves it in lets the item be shifted in place.
ItemPtr DisplayItem::moveBy(ItemPtr item, double dx, double dy) {
  if (dx == 0 && dy == 0)
    return item;
  if (onlyReference(item)) {
    // Items are made as mutable objects (makeItem); this reference is the only one.
    const_cast<DisplayItem&>(*item).shift(dx, dy);
    return item;
  }
  return item->translate(dx, dy);
}

// Like moveBy, but the group is written even when there is no offset, so a shared item is copied
// in that case too.
ItemPtr DisplayItem::moveIntoGroup(ItemPtr item, double dx, double dy, int group) {
  if (onlyReference(item)) {
    auto& own = const_cast<DisplayItem&>(*item);
    if (dx != 0 || dy != 0)
      own.shift(dx, dy);
    own.source.group = group;
    return item;
  }
  // The item is shared, so the group goes into a copy of its source and other holders see no
  // change.
  ItemSource source = item->source;
  source.group = group;
  return item->movedWithSource(dx, dy, std::move(source));
}

// Moves and replaces the source on a single clone, where translate followed by withSource would
// make two.
ItemPtr DisplayItem::movedWithSource(double dx, double dy, ItemSource newSource) const {
  auto copy = clone();
  if (dx != 0 || dy != 0)
    copy->shift(dx, dy);
  copy->source = std::move(newSource);
  return copy;
}

ItemPtr DisplayItem::annotate(const std::optional<std::u16string>& className,
                              const std::optional<MathColor>& defaultColor,
                              const std::optional<std::u16string>& link) const {
  auto copy = clone();
  copy->source = source.annotate(className, link);
  // The default fills in a missing colour and does not replace one. By contrast, the link given to
  // annotate replaces the old link, and the class name is added to those present.
  if (!copy->color && defaultColor && kind() != ItemKind::image) {
    copy->color = defaultColor;
  }
  return copy;
}

void GlyphItem::shift(double dx, double dy) {
  x += dx;
  y += dy;
}

// An item without a face counts as having no advance, so its mirror image depends on x alone.
double glyphItemAdvance(const GlyphItem& item) {
  return item.face ? item.face->cachedGlyphMetrics(item.glyph).advance * item.size : 0;
}

ItemPtr GlyphItem::mirror(double w) const {
  auto c = copy();
  c->mirrored = !mirrored;
  // The right edge becomes the left one: with w = 10, x = 1 and an advance of 2, the glyph ran
  // from 1 to 3 and now starts at 7.
  c->x = w - x - glyphItemAdvance(*this);
  return c;
}

void RectItem::shift(double dx, double dy) {
  x += dx;
  y += dy;
}

ItemPtr RectItem::mirror(double w) const {
  auto c = copy();
  c->x = w - x - width;
  return c;
}

void LineItem::shift(double dx, double dy) {
  x1 += dx;
  x2 += dx;
  y1 += dy;
  y2 += dy;
}

// The ends keep their roles, so a line that ran from left to right now runs from right to left.
ItemPtr LineItem::mirror(double w) const {
  auto c = copy();
  c->x1 = w - x1;
  c->x2 = w - x2;
  return c;
}

namespace {

// Every point of a segment through f; a close stays the same.
template <typename F>
PathSegment mapSegment(const PathSegment& segment, F f) {
  return std::visit(
      [&](const auto& s) -> PathSegment {
        using S = std::decay_t<decltype(s)>;
        // A new kind of segment that carries points needs a branch here; otherwise it falls to the
        // last one and stays in place when the path moves.
        if constexpr (std::is_same_v<S, PathMoveTo> || std::is_same_v<S, PathLineTo>) {
          S out = s;
          f(out.x, out.y);
          return out;
        } else if constexpr (std::is_same_v<S, PathQuadTo>) {
          PathQuadTo out = s;
          f(out.cx, out.cy);
          f(out.x, out.y);
          return out;
        } else if constexpr (std::is_same_v<S, PathCubicTo>) {
          PathCubicTo out = s;
          f(out.c1x, out.c1y);
          f(out.c2x, out.c2y);
          f(out.x, out.y);
          return out;
        } else {
          return s;
        }
      },
      segment);
}

// Builds a new list and leaves the old one alone, since copies of a path item share their
// commands.
template <typename F>
PathCommands mapCommands(const PathCommands& commands, F f) {
  if (!commands) {
    return commands;
  }
  std::vector<PathSegment> out;
  out.reserve(commands->size());
  for (const PathSegment& s : *commands) {
    out.push_back(mapSegment(s, f));
  }
  return std::make_shared<const std::vector<PathSegment>>(std::move(out));
}

}  // namespace

const std::vector<PathSegment>& PathItem::segments() const {
  static const std::vector<PathSegment> none;
  return commands ? *commands : none;
}

void PathItem::shift(double dx, double dy) {
  commands = mapCommands(commands, [&](double& x, double& y) {
    x += dx;
    y += dy;
  });
  // The outline reference describes the same shape as the commands, so its transform has to move
  // with them.
  if (outline) {
    outline->transform.tx += dx;
    outline->transform.ty += dy;
  }
}

ItemPtr PathItem::mirror(double w) const {
  auto c = copy();
  c->commands = mapCommands(commands, [&](double& x, double&) { x = w - x; });
  if (c->outline) {
    // The reflection x to w − x is composed after the existing transform: with w = 10, a tx of 3
    // becomes 7.
    c->outline->transform =
        composeTransforms(c->outline->transform, ItemTransform{-1, 0, 0, 1, w, 0});
  }
  return c;
}

// Builds a key such as "sans+bold+italic", with the suffixes in a fixed order so that equal specs
// give equal text.
std::string TextFontSpec::text() const {
  std::string out = family == TextFamily::roman  ? "roman"
                    : family == TextFamily::sans ? "sans"
                                                 : "mono";
  if (bold)
    out += "+bold";
  if (italic)
    out += "+italic";
  if (smallCaps)
    out += "+sc";
  if (slanted)
    out += "+slanted";
  return out;
}

void TextRunItem::shift(double dx, double dy) {
  x += dx;
  y += dy;
}

ItemPtr TextRunItem::mirror(double w) const {
  auto c = copy();
  c->mirrored = !mirrored;
  c->x = w - x - width;
  return c;
}

void ImageItem::shift(double dx, double dy) {
  x += dx;
  y += dy;
}

ItemPtr ImageItem::mirror(double w) const {
  auto c = copy();
  c->mirrored = !mirrored;
  c->x = w - x - width;
  return c;
}

// Just the offset changes. The items below may be shared with other boxes and stay as they are, so
// the cost does not grow with their number.
void MovedItems::shift(double x, double y) {
  dx += x;
  dy += y;
}

ItemPtr MovedItems::mirror(double w) const {
  std::vector<ItemPtr> mirrored;
  // Wrapping a copy of this entry in a list makes flattening apply its own offset as well as the
  // nested ones. The items must be in their final places before they are reflected about w.
  const ItemList flat = flattenItems(makeItemList({copy()}));
  if (flat)
    for (const ItemPtr& item : *flat)
      mirrored.push_back(item->mirror(w));
  auto c = std::make_shared<MovedItems>();
  c->items = makeItemList(std::move(mirrored));
  return c;
}

namespace {

// f(item, dx, dy) for each item that is not a moved entry, in order, with the offset of the
// moved entries around it added to (dx, dy). Without recursion: parts nest as deep as the
// formula.
template <typename F>
void forEachPlacedItem(const std::vector<ItemPtr>& items, double dx, double dy, F&& f) {
  struct Level {
    const std::vector<ItemPtr>* items;
    std::size_t next;
    double dx, dy;
  };
  Level level{&items, 0, dx, dy};
  std::vector<Level> outer;  // the levels around this one, kept only when parts nest
  for (;;) {
    if (level.next == level.items->size()) {
      if (outer.empty())
        return;
      level = outer.back();
      outer.pop_back();
      continue;
    }
    const ItemPtr& item = (*level.items)[level.next++];
    // An entry whose list is null is passed over and adds nothing.
    if (item->kind() == ItemKind::moved) {
      const auto& moved = static_cast<const MovedItems&>(*item);
      if (moved.items) {
        // The saved level already points past this entry, so the walk resumes with the entry after
        // it and the order is kept.
        outer.push_back(level);
        level = {moved.items.get(), 0, level.dx + moved.dx, level.dy + moved.dy};
      }
    } else {
      f(item, level.dx, level.dy);
    }
  }
}

// f(item, dx, dy) as forEachPlacedItem gives it, taking the list apart where it is the only
// reference: there f gets the items' own references (moved out) and each list is released once
// its items are placed. Elsewhere f gets copies of the references.
template <typename F>
void takeEachPlacedItem(ItemList list, double dx, double dy, F&& f) {
  struct Level {
    ItemList list;
    std::size_t next;
    double dx, dy;
    bool owned;
  };
  // The list must not be null. Ownership is read before the list moves into the level, while the
  // parameter is the reference being counted.
  const bool owned = onlyReference(list);
  Level level{std::move(list), 0, dx, dy, owned};
  std::vector<Level> outer;  // the levels around this one, kept only when parts nest
  for (;;) {
    if (level.next == level.list->size()) {
      if (outer.empty())
        return;
      level = std::move(outer.back());  // this level's list released
      outer.pop_back();
      continue;
    }
    // Lists are made as mutable vectors (makeItemList).
    ItemPtr& slot = const_cast<std::vector<ItemPtr>&>(*level.list)[level.next++];
    // An owned list is left with a null slot here, which no one else can see. A shared list has to
    // keep its entry.
    ItemPtr item = level.owned ? std::move(slot) : slot;
    if (item->kind() == ItemKind::moved) {
      const auto& moved = static_cast<const MovedItems&>(*item);
      if (!moved.items)
        continue;
      // An inner list may be emptied when the list around it, the moved entry and the inner list
      // itself each have a single holder. If one of them is shared, someone could still reach the
      // emptied slots.
      const bool inner = level.owned && onlyReference(item) && onlyReference(moved.items);
      ItemList items = inner ? std::move(const_cast<MovedItems&>(moved).items) : moved.items;
      // Read before the reset below, which can destroy the entry that moved refers to.
      const double x = level.dx + moved.dx, y = level.dy + moved.dy;
      item.reset();
      outer.push_back(std::move(level));
      level = Level{std::move(items), 0, x, y, inner};
    } else {
      f(std::move(item), level.dx, level.dy);
    }
  }
}

}  // namespace

ItemList flattenItems(const ItemList& items) {
  // A list without moved entries comes back as the same object, so flattening it again costs one
  // scan and no copies.
  if (!items || std::none_of(items->begin(), items->end(),
                             [](const ItemPtr& item) { return item->kind() == ItemKind::moved; })) {
    return items;
  }
  std::vector<ItemPtr> out;
  out.reserve(items->size());
  forEachPlacedItem(*items, 0, 0, [&](const ItemPtr& item, double dx, double dy) {
    // Items without an offset are shared with the old list; the others are copied.
    out.push_back(dx == 0 && dy == 0 ? item : item->translate(dx, dy));
  });
  return makeItemList(std::move(out));
}

// ---- Boxes ----

std::size_t MathBox::itemCount() const {
  // Counts the items inside moved entries, so a box with one moved entry of ten plain items gives
  // 10, while itemList has size 1.
  const ItemList flat = flattenItems(items);
  return flat ? flat->size() : 0;
}

const std::vector<ItemPtr>& MathBox::itemList() const {
  static const std::vector<ItemPtr> none;
  return items ? *items : none;
}

namespace {
std::string fixed3(double v) {
  return fixedDecimals(v, 3);
}
}  // namespace

std::string MathBox::text() const {
  return "Box(w: " + fixed3(width) + ", h: " + fixed3(height) + ", d: " + fixed3(depth) + ", " +
         std::to_string(itemCount()) + " items)";
}

std::string EmRect::text() const {
  return "EmRect(" + fixed3(left) + ", " + fixed3(top) + ", " + fixed3(right) + ", " +
         fixed3(bottom) + ")";
}

const MathBox& emptyBox() {
  static const MathBox box;
  return box;
}

MathBox spaceBox(double width) {
  MathBox box;
  box.width = width;
  return box;
}

// An empty list is represented by null, so callers test the pointer before walking a list.
ItemList makeItemList(std::vector<ItemPtr> items) {
  if (items.empty()) {
    return nullptr;
  }
  return makeItem<std::vector<ItemPtr>>(std::move(items));
}

MathBox flattenBox(const MathBox& box) {
  MathBox out = box;
  out.items = flattenItems(box.items);
  return out;
}

// Leaves the box without items. Those that no one else holds are shifted in place, the others are
// copied.
void appendFlattenedItems(std::vector<ItemPtr>& out, MathBox&& box, double dx, double dy) {
  if (box.items) {
    takeEachPlacedItem(std::move(box.items), dx, dy, [&](ItemPtr item, double x, double y) {
      out.push_back(DisplayItem::moveBy(std::move(item), x, y));
    });
  }
}

namespace {

// Past a few items, one entry moves them all.
constexpr std::size_t kMovedWhole = 4;

}  // namespace

// Must follow the same cases as appendTranslatedItems, since callers reserve space by it: with an
// offset, 10 entries become 1 and 4 stay 4.
std::size_t translatedEntryCount(const MathBox& box, double dx, double dy) {
  if (!box.items)
    return 0;
  if (dx == 0 && dy == 0)
    return box.items->size();
  return box.items->size() > kMovedWhole ? 1 : box.items->size();
}

// Without an offset the entries are shared. A long list is wrapped whole in one moved entry and a
// short one is copied item by item, which avoids a level of nesting for a few items.
void appendTranslatedItems(std::vector<ItemPtr>& out, const MathBox& box, double dx, double dy) {
  if (!box.items)
    return;
  if (dx == 0 && dy == 0) {
    out.insert(out.end(), box.items->begin(), box.items->end());
    return;
  }
  if (box.items->size() > kMovedWhole) {
    auto moved = makeItem<MovedItems>();
    moved->items = box.items;
    moved->dx = dx;
    moved->dy = dy;
    out.push_back(std::move(moved));
    return;
  }
  for (const ItemPtr& item : *box.items)
    out.push_back(item->translate(dx, dy));
}

void appendTranslatedItems(std::vector<ItemPtr>& out, MathBox&& box, double dx, double dy) {
  ItemList list = std::move(box.items);
  if (!list)
    return;
  // In these cases the list is shared or wrapped as a whole, or its items may not be changed in
  // place, so the copying overload does the work.
  if (!onlyReference(list) || list->size() > kMovedWhole || (dx == 0 && dy == 0)) {
    MathBox kept;
    kept.items = std::move(list);
    appendTranslatedItems(out, kept, dx, dy);
    return;
  }
  for (ItemPtr& item : const_cast<std::vector<ItemPtr>&>(*list))
    out.push_back(DisplayItem::moveBy(std::move(item), dx, dy));
}

ItemList translateItems(const MathBox& box, double dx, double dy) {
  // Without an offset the result is the box's own list, not a copy.
  if ((dx == 0 && dy == 0) || !box.items) {
    return box.items;
  }
  std::vector<ItemPtr> out;
  out.reserve(translatedEntryCount(box, dx, dy));
  appendTranslatedItems(out, box, dx, dy);
  return makeItemList(std::move(out));
}

MathBox horizontalExtent(const std::vector<MathBox>& boxes) {
  MathBox out;
  for (const MathBox& box : boxes) {
    out.height = std::max(out.height, box.height);
    out.depth = std::max(out.depth, box.depth);
    out.width += box.width;
  }
  // The correction belongs to the right end of the row, so it comes from the last box.
  out.italicCorrection = boxes.empty() ? 0 : boxes.back().italicCorrection;
  return out;
}

namespace {

template <typename Placements>
MathBox overlayPlaced(Placements& placements, std::optional<double> width) {
  // Counted in a pass of its own, because the second pass may move the lists out of the boxes.
  std::size_t entries = 0;
  for (const BoxPlacement& p : placements)
    entries += translatedEntryCount(p.box, p.dx, p.dy);
  MathBox out;
  double w = 0;
  std::vector<ItemPtr> items;
  items.reserve(entries);
  for (auto& p : placements) {
    w = std::max(w, p.dx + p.box.width);
    // A positive dy moves a box down: one with height 1 and depth 0, placed at dy = 0.5, reaches
    // 0.5 above the baseline and 0.5 below it.
    out.height = std::max(out.height, p.box.height - p.dy);
    out.depth = std::max(out.depth, p.box.depth + p.dy);
    // Placements passed as const are copied from; those given up by the caller have their lists
    // moved out.
    if constexpr (std::is_const_v<std::remove_reference_t<decltype(p)>>)
      appendTranslatedItems(items, p.box, p.dx, p.dy);
    else
      appendTranslatedItems(items, std::move(p.box), p.dx, p.dy);
  }
  // A given width replaces the measured one even when it is smaller, and the items stay where they
  // are.
  out.width = width ? *width : w;
  out.items = makeItemList(std::move(items));
  return out;
}

}  // namespace

MathBox overlayBoxes(const std::vector<BoxPlacement>& placements, std::optional<double> width) {
  return overlayPlaced(placements, width);
}

MathBox overlayBoxes(std::vector<BoxPlacement>&& placements, std::optional<double> width) {
  // The named parameter is a non-const lvalue here, which selects the branch that moves the boxes
  // out.
  return overlayPlaced(placements, width);
}

double clampNonNegative(double length) {
  return length < 0 ? 0 : length;
}

MathBox withHeightDepth(const MathBox& box, double depth, std::optional<double> height) {
  MathBox out = box;
  out.depth = depth;
  if (height) {
    out.height = *height;
  }
  return out;
}

// The function sees items with their offsets applied, and the result has no moved entries. It must
// return an item and not null, since later walks dereference the entries. The box keeps its size,
// whatever happens to the items.
MathBox mapBoxItems(const MathBox& box, const std::function<ItemPtr(const DisplayItem&)>& f) {
  if (!box.items) {
    return box;
  }
  const ItemList flat = flattenItems(box.items);
  std::vector<ItemPtr> items;
  items.reserve(flat->size());
  for (const ItemPtr& item : *flat) {
    items.push_back(f(*item));
  }
  MathBox out = box;
  out.items = makeItemList(std::move(items));
  return out;
}

MathBox annotateBox(const MathBox& box, const std::optional<MathColor>& color,
                    const std::optional<std::u16string>& className,
                    const std::optional<std::u16string>& link) {
  // With nothing to add, the box keeps its shared list, moved entries included, and no item is
  // copied.
  if (!color && !className && !link) {
    return box;
  }
  return mapBoxItems(
      box, [&](const DisplayItem& item) { return item.annotate(className, color, link); });
}

MathBox withGroup(const MathBox& box, int group) {
  return mapBoxItems(box, [&](const DisplayItem& item) {
    ItemSource source = item.source;
    source.group = group;
    return item.withSource(std::move(source));
  });
}

namespace {

// The boxes side by side with every item given by f(item, dx, dy) from the box's place and
// its moved parts: what mapping the flattened packHorizontal gives, each item copied once.
// From boxes given up (not const), f gets the items' own references where only the boxes hold
// them (takeEachPlacedItem). `out` gives the size.
template <typename Boxes, typename F>
MathBox packHorizontalMapped(Boxes& boxes, MathBox out, F&& f) {
  // Moved entries count as one here, so this is a first estimate and the vector may still grow.
  std::size_t entries = 0;
  for (const MathBox& box : boxes)
    entries += box.items ? box.items->size() : 0;
  std::vector<ItemPtr> items;
  items.reserve(entries);
  // Takes both forms of reference and forwards them, so an item that was moved out reaches f with
  // its count unchanged and can be altered in place.
  const auto place = [&](auto&& item, double dx, double dy) {
    items.push_back(f(std::forward<decltype(item)>(item), dx, dy));
  };
  double x = 0;
  for (auto& box : boxes) {
    if (box.items) {
      if constexpr (std::is_const_v<Boxes>)
        forEachPlacedItem(*box.items, x, 0, place);
      else
        takeEachPlacedItem(std::move(box.items), x, 0, place);
    }
    // The width can still be read after the items were moved out. Boxes of widths 1 and 2 put a
    // third one at x = 3.
    x += box.width;
  }
  out.items = makeItemList(std::move(items));
  return out;
}

}  // namespace

MathBox packHorizontalWithGroup(const std::vector<MathBox>& boxes, int group) {
  // A single box goes through withGroup, which copies the box and so keeps its own fields, where
  // horizontalExtent would build a new one.
  if (boxes.size() == 1) {
    return withGroup(boxes.front(), group);
  }
  return packHorizontalMapped(boxes, horizontalExtent(boxes),
                              [group](const ItemPtr& item, double dx, double dy) {
                                // The offset and the group go into one copy of the item.
                                ItemSource source = item->source;
                                source.group = group;
                                return item->movedWithSource(dx, dy, std::move(source));
                              });
}

MathBox packHorizontalWithGroup(std::vector<MathBox>&& boxes, int group) {
  // The items of a shared list would be copied in any case, so the copying version serves here.
  if (boxes.size() == 1 && boxes.front().items && boxes.front().items.use_count() > 1)
    return withGroup(boxes.front(), group);
  MathBox out = boxes.size() == 1 ? boxes.front() : horizontalExtent(boxes);
  out.items = nullptr;  // a single box's list stays its only reference: moved in place
  return packHorizontalMapped(boxes, std::move(out), [group](ItemPtr item, double dx, double dy) {
    return DisplayItem::moveIntoGroup(std::move(item), dx, dy, group);
  });
}

MathBox packHorizontalFlattened(const std::vector<MathBox>& boxes) {
  if (boxes.size() == 1) {
    return flattenBox(boxes.front());
  }
  return packHorizontalMapped(boxes, horizontalExtent(boxes),
                              [](const ItemPtr& item, double dx, double dy) {
                                return dx == 0 && dy == 0 ? item : item->translate(dx, dy);
                              });
}

MathBox packHorizontalFlattened(std::vector<MathBox>&& boxes) {
  if (boxes.size() == 1) {
    return flattenBox(boxes.front());
  }
  // moveBy shifts items that no one else holds and returns those without an offset as they are.
  return packHorizontalMapped(boxes, horizontalExtent(boxes), &DisplayItem::moveBy);
}

// ---- Style and options ----

LayoutStyle copyLayoutStyle(const LayoutStyle& style, const StyleChanges& changes) {
  // Fields without a change keep the value of the given style. An unset colour or alphabet means
  // no change, so a change can replace one but cannot clear it.
  LayoutStyle out = style;
  if (changes.style)
    out.style = *changes.style;
  if (changes.cramped)
    out.cramped = *changes.cramped;
  if (changes.size)
    out.size = *changes.size;
  if (changes.color)
    out.color = changes.color;
  if (changes.alphabet)
    out.alphabet = changes.alphabet;
  if (changes.font)
    out.font = *changes.font;
  if (changes.textMode)
    out.textMode = *changes.textMode;
  return out;
}

std::size_t hashValue(const MathLayoutOptions& options) {
  std::size_t h = std::hash<bool>()(options.displayMode);
  h = hashCombine(h, static_cast<std::size_t>(options.textRunDirection));
  for (const auto& [name, factor] : options.classScales) {
    h = hashCombine(h, std::hash<std::u16string>()(name));
    h = hashCombine(h, std::hash<double>()(factor));
  }
  return h;
}

// ---- Row items ----

const MathBox& rowItemBox(const RowItem& item) {
  // The written return type matters: a deduced one would copy the box and leave the caller with a
  // reference to a temporary.
  return std::visit([](const auto& i) -> const MathBox& { return i.box; }, item);
}

}  // namespace karvex

// Document node model of the markdown renderer: the tree of one parsed block.
// Nodes are immutable once built and shared read-only (std::shared_ptr<const ...>).
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/content/html_attributes.h"
#include "app/content/markdown_text.h"

namespace velmark {

// Node kinds in declaration order; consumers needing a stable kind number use this order.
enum class MdNodeKind : std::uint8_t {
  html,
  lineBreak,
  footnotes,
  footnoteRef,
  citation,
  image,
  link,
  inlineMath,
  codeSpan,
  highlight,
  subscript,
  superscript,
  underline,
  strike,
  italic,
  bold,
  text,
  rule,
  displayMath,
  table,
  radioItem,
  checkboxItem,
  orderedList,
  bulletList,
  codeBlock,
  blockQuote,
  paragraph,
  heading,
};

// The type name of a kind ("MdTextNode" for MdNodeKind::text).
std::string_view nodeKindName(MdNodeKind kind);

enum class MdAlign : std::uint8_t { none, left, center, right };
enum class MarkdownAlertType : std::uint8_t { note, tip, important, warning, caution };

std::string_view alignName(MdAlign align);
std::string_view alertTypeName(MarkdownAlertType type);

// Common base of every node kind. It carries only the kind tag used for dispatch, and no
// virtual table: nodes are made and destroyed through shared pointers, which destroy the
// node as the type it was made.
struct MarkdownNode {
  const MdNodeKind kind;

  MarkdownNode(const MarkdownNode&) = delete;
  MarkdownNode& operator=(const MarkdownNode&) = delete;

 protected:
  explicit MarkdownNode(MdNodeKind k) : kind(k) {}
  ~MarkdownNode() = default;
};

using MdNodePtr = std::shared_ptr<const MarkdownNode>;

// Buffers of node lists: in the arena of the scope open on this thread (each buffer keeping
// the arena alive), else on the heap; a word in front of each buffer says which.
void* allocateListBuffer(std::size_t bytes);
void freeListBuffer(void* buffer, std::size_t bytes) noexcept;

// A list of nodes with the operations of a vector. One node is held in place (most lists
// hold one: a paragraph's text, a cell's); more go to a buffer from allocateListBuffer.
class MdNodeList {
 public:
  using value_type = MdNodePtr;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = MdNodePtr&;
  using const_reference = const MdNodePtr&;
  using pointer = MdNodePtr*;
  using const_pointer = const MdNodePtr*;
  using iterator = MdNodePtr*;
  using const_iterator = const MdNodePtr*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  MdNodeList() noexcept : one_() {}
  MdNodeList(std::initializer_list<MdNodePtr> nodes) : MdNodeList() {
    append(nodes.begin(), nodes.end());
  }
  template <std::input_iterator It>
  MdNodeList(It first, It last) : MdNodeList() {
    append(first, last);
  }
  MdNodeList(const MdNodeList& other) : MdNodeList() { append(other.begin(), other.end()); }
  MdNodeList(MdNodeList&& other) noexcept { take(other); }
  MdNodeList& operator=(const MdNodeList& other) {
    if (this != &other) {
      MdNodeList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  MdNodeList& operator=(MdNodeList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~MdNodeList() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return inPlace() ? 1 : capacity_; }
  MdNodePtr* data() noexcept { return inPlace() ? &one_ : buffer_; }
  const MdNodePtr* data() const noexcept { return inPlace() ? &one_ : buffer_; }
  MdNodePtr& operator[](std::size_t i) noexcept { return data()[i]; }
  const MdNodePtr& operator[](std::size_t i) const noexcept { return data()[i]; }
  MdNodePtr& front() noexcept { return data()[0]; }
  const MdNodePtr& front() const noexcept { return data()[0]; }
  MdNodePtr& back() noexcept { return data()[size_ - 1]; }
  const MdNodePtr& back() const noexcept { return data()[size_ - 1]; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  void reserve(std::size_t n) {
    if (n > capacity())
      regrow(n);
  }
  // The node is taken by value: it may be one of this list's own.
  void push_back(MdNodePtr node) {
    if (size_ == capacity())
      regrow(size_ == 0 ? 1 : 2 * std::size_t{size_});
    if (inPlace())
      one_ = std::move(node);
    else
      new (buffer_ + size_) MdNodePtr(std::move(node));
    ++size_;
  }
  template <class... Args>
  MdNodePtr& emplace_back(Args&&... args) {
    push_back(MdNodePtr(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() noexcept {
    --size_;
    if (inPlace())
      one_.reset();
    else
      buffer_[size_].~MdNodePtr();
  }
  void clear() noexcept {
    while (size_ > 0)
      pop_back();
  }
  void shrink_to_fit();
  // Inserts [first, last), which must not come from this list.
  template <std::input_iterator It>
  iterator insert(const_iterator at, It first, It last) {
    const std::size_t index = static_cast<std::size_t>(at - begin());
    const std::size_t before = size_;
    append(first, last);
    std::rotate(begin() + index, begin() + before, end());
    return begin() + index;
  }
  bool operator==(const MdNodeList& other) const noexcept {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  bool inPlace() const noexcept { return capacity_ == 0; }
  template <class It>
  void append(It first, It last) {
    if constexpr (std::sized_sentinel_for<It, It>)  // move iterators too
      reserve(size_ + static_cast<std::size_t>(last - first));
    for (; first != last; ++first)
      push_back(*first);
  }
  // Moves the nodes to a buffer of `n` (at least two).
  void regrow(std::size_t n);
  void take(MdNodeList& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.inPlace()) {
      new (&one_) MdNodePtr(std::move(other.one_));
    } else {
      buffer_ = other.buffer_;
      new (&other.one_) MdNodePtr();
      other.capacity_ = 0;
    }
    other.size_ = 0;
  }
  // Leaves the list unusable until take() makes it anew.
  void release() noexcept {
    if (inPlace())
      one_.~MdNodePtr();
    else
      releaseBuffer();
  }
  void releaseBuffer() noexcept;

  // In place (capacity_ 0): one_, alive, null while the list is empty. Else buffer_, its first
  // size_ nodes alive.
  union {
    MdNodePtr one_;
    MdNodePtr* buffer_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};
static_assert(sizeof(MdNodeList) == 24);

// Lists of the parts of list and table nodes: in the arena as node lists are, taken at their
// size from the lists they were built in.
template <class T>
using MdPartList = std::vector<T, MdFunctionAllocator<T, allocateListBuffer, freeListBuffer>>;

template <class T>
MdPartList<T> toPartList(std::vector<T>&& parts) {
  return MdPartList<T>(std::make_move_iterator(parts.begin()),
                       std::make_move_iterator(parts.end()));
}

// Releases child nodes without recursion: nested inline nodes (emphasis inside emphasis)
// can be arbitrarily deep, so their destructors hand the children to one loop.
void releaseChildNodes(MdNodeList& children) noexcept;

// Checked down-cast: the node's kind must be T::kKind.
template <class T>
const T& nodeAs(const MarkdownNode& node) {
  assert(node.kind == T::kKind);
  return static_cast<const T&>(node);
}

struct MdListItem {
  MdNodeList children;  // inline nodes of an unwrapped leading paragraph, then blocks
  std::optional<std::int64_t> number;
};

struct MdTableCell {
  MdNodeList children;
};

struct MdTableRow {
  MdPartList<MdTableCell> cells;
};

struct MdAlert {
  MarkdownAlertType type = MarkdownAlertType::note;
  MdNodeList children;
};

struct MdFootnoteItem {
  std::int64_t number = 0;
  MdNodeList children;
};

// An element's attributes, in the arena as node lists are.
using MdHtmlAttributes =
    MdBasicHtmlAttributes<MdFunctionAllocator<std::pair<std::u16string, std::u16string>,
                                              allocateListBuffer, freeListBuffer>>;

struct MdHtmlElement {
  std::u16string name;
  MdHtmlAttributes attributes;  // lower-case names, entities decoded, in the order written
  MdNodeList children;
  std::u16string source;
  bool isBlock = false;
};

struct MdLinkDefinition {
  std::u16string destination;
  std::optional<std::u16string> title;

  bool operator==(const MdLinkDefinition&) const = default;
};

struct ParsedMarkdownBlock {
  MdNodeList nodes;
};

struct MdHtmlNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::html;
  ~MdHtmlNode() { releaseChildNodes(element.children); }
  static constexpr std::u16string_view kTag = u"velmark.html";
  static constexpr std::u16string_view tag = kTag;
  bool closed;            // next to the base's kind
  MdHtmlElement element;  // its source is the node's
  MdHtmlNode(MdHtmlElement element_, bool closed_)
      : MarkdownNode(kKind), closed(closed_), element(std::move(element_)) {}
};

struct MdLineBreakNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::lineBreak;
  MdLineBreakNode() : MarkdownNode(kKind) {}
  static const MdNodePtr& shared();
};

struct MdFootnotesNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::footnotes;
  std::vector<MdFootnoteItem> items;
  explicit MdFootnotesNode(std::vector<MdFootnoteItem> items_)
      : MarkdownNode(kKind), items(std::move(items_)) {}
};

struct MdFootnoteRefNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::footnoteRef;
  std::int64_t number;
  explicit MdFootnoteRefNode(std::int64_t number_) : MarkdownNode(kKind), number(number_) {}
};

struct MdCitationNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::citation;
  std::u16string label;
  std::optional<std::u16string> target;
  MdCitationNode(std::u16string label_, std::optional<std::u16string> target_)
      : MarkdownNode(kKind), label(std::move(label_)), target(std::move(target_)) {}
};

struct MdImageNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::image;
  std::u16string source;
  std::u16string alt;
  std::optional<double> width;
  std::optional<double> height;
  MdImageNode(std::u16string source_, std::u16string alt_, std::optional<double> width_,
              std::optional<double> height_)
      : MarkdownNode(kKind),
        source(std::move(source_)),
        alt(std::move(alt_)),
        width(width_),
        height(height_) {}
};

struct MdLinkNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::link;
  ~MdLinkNode() { releaseChildNodes(children); }
  bool autolink;  // next to the base's kind
  MdNodeList children;
  std::u16string destination;
  MdLinkNode(MdNodeList children_, std::u16string destination_, bool autolink_)
      : MarkdownNode(kKind),
        autolink(autolink_),
        children(std::move(children_)),
        destination(std::move(destination_)) {}
};

struct MdInlineMathNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::inlineMath;
  std::u16string tex;
  explicit MdInlineMathNode(std::u16string tex_) : MarkdownNode(kKind), tex(std::move(tex_)) {}
};

struct MdCodeSpanNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::codeSpan;
  std::u16string code;
  explicit MdCodeSpanNode(std::u16string code_) : MarkdownNode(kKind), code(std::move(code_)) {}
};

// Base of the style nodes (highlight, subscript, ..., bold): inline children only.
struct MdStyleNode : MarkdownNode {
  MdNodeList children;

 protected:
  ~MdStyleNode() { releaseChildNodes(children); }
  MdStyleNode(MdNodeKind k, MdNodeList children_)
      : MarkdownNode(k), children(std::move(children_)) {}
};

#define VELMARK_STYLE_NODE(Name, Kind)                                                \
  struct Name final : MdStyleNode {                                                   \
    static constexpr MdNodeKind kKind = MdNodeKind::Kind;                             \
    explicit Name(MdNodeList children_) : MdStyleNode(kKind, std::move(children_)) {} \
  };
VELMARK_STYLE_NODE(MdHighlightNode, highlight)
VELMARK_STYLE_NODE(MdSubscriptNode, subscript)
VELMARK_STYLE_NODE(MdSuperscriptNode, superscript)
VELMARK_STYLE_NODE(MdUnderlineNode, underline)
VELMARK_STYLE_NODE(MdStrikeNode, strike)
VELMARK_STYLE_NODE(MdItalicNode, italic)
VELMARK_STYLE_NODE(MdBoldNode, bold)
#undef VELMARK_STYLE_NODE

struct MdTextNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::text;
  // Only makeNode makes text nodes: the characters sit right after the node, in its own
  // allocation (in an arena, owned through the scope's text owner).
  class Key {
    Key() = default;
    friend MdNodePtr makeTextNode(std::u16string_view text);
  };
  MdTextNode(std::u16string_view text_, Key);
  std::u16string_view text() const { return {reinterpret_cast<const char16_t*>(this + 1), size_}; }

 private:
  std::uint32_t size_;  // next to the base's kind: the node is one word
};

struct MdRuleNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::rule;
  MdRuleNode() : MarkdownNode(kKind) {}
  static const MdNodePtr& shared();
};

struct MdDisplayMathNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::displayMath;
  std::u16string tex;
  explicit MdDisplayMathNode(std::u16string tex_) : MarkdownNode(kKind), tex(std::move(tex_)) {}
};

struct MdTableNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::table;
  MdPartList<MdAlign> alignments;
  MdTableRow header;
  MdPartList<MdTableRow> rows;
  MdTableNode(std::vector<MdAlign> alignments_, MdTableRow header_, std::vector<MdTableRow> rows_)
      : MarkdownNode(kKind),
        alignments(toPartList(std::move(alignments_))),
        header(std::move(header_)),
        rows(toPartList(std::move(rows_))) {}
};

struct MdRadioItemNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::radioItem;
  bool selected;
  MdNodeList children;
  MdRadioItemNode(bool selected_, MdNodeList children_)
      : MarkdownNode(kKind), selected(selected_), children(std::move(children_)) {}
};

struct MdCheckboxItemNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::checkboxItem;
  bool checked;
  MdNodeList children;
  MdCheckboxItemNode(bool checked_, MdNodeList children_)
      : MarkdownNode(kKind), checked(checked_), children(std::move(children_)) {}
};

struct MdOrderedListNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::orderedList;
  std::int64_t start;
  MdPartList<MdListItem> items;
  MdOrderedListNode(std::int64_t start_, std::vector<MdListItem> items_)
      : MarkdownNode(kKind), start(start_), items(toPartList(std::move(items_))) {}
};

struct MdBulletListNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::bulletList;
  MdPartList<MdListItem> items;
  explicit MdBulletListNode(std::vector<MdListItem> items_)
      : MarkdownNode(kKind), items(toPartList(std::move(items_))) {}
};

struct MdCodeBlockNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::codeBlock;
  bool closed;  // next to the base's kind
  std::u16string language;
  std::u16string code;
  MdCodeBlockNode(std::u16string language_, std::u16string code_, bool closed_)
      : MarkdownNode(kKind),
        closed(closed_),
        language(std::move(language_)),
        code(std::move(code_)) {}
};

struct MdBlockQuoteNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::blockQuote;
  MdNodeList children;
  std::optional<MdAlert> alert;
  MdBlockQuoteNode(MdNodeList children_, std::optional<MdAlert> alert_)
      : MarkdownNode(kKind), children(std::move(children_)), alert(std::move(alert_)) {}
};

struct MdParagraphNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::paragraph;
  MdNodeList children;
  explicit MdParagraphNode(MdNodeList children_)
      : MarkdownNode(kKind), children(std::move(children_)) {}
};

struct MdHeadingNode final : MarkdownNode {
  static constexpr MdNodeKind kKind = MdNodeKind::heading;
  std::int64_t level;
  MdNodeList children;
  MdHeadingNode(std::int64_t level_, MdNodeList children_)
      : MarkdownNode(kKind), level(level_), children(std::move(children_)) {}
};

// Bump storage for the nodes of one parse. While a Scope is open on a thread, the nodes made
// there are packed into the arena's blocks instead of one allocation each; every node holds a
// reference, and the arena is freed with its last node, on whichever thread that happens.
class MdNodeArena {
 public:
  class Scope {
   public:
    // `expectedBytes`: about what the nodes will take, to size the first block.
    explicit Scope(std::size_t expectedBytes);
    // The arena this thread shares between small parses: their few nodes are packed with
    // those of the parses before them, a new arena started once a block is full.
    struct Shared {};
    explicit Scope(Shared);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // The owner the arena's text nodes share (made with the first of them): text nodes have
    // nothing to destroy, so one control block, which holds the arena, serves them all.
    const std::shared_ptr<const void>& textOwner();

   private:
    MdNodeArena* arena_;
    MdNodeArena* previous_;
    Scope* previousScope_;
    // A shared scope's text nodes take the owner its thread keeps with the shared arena.
    bool shared_;
    std::shared_ptr<const void> ownTextOwner_;
  };

  // The innermost open scope on this thread, if any.
  static Scope* currentScope();

  // The arena of the innermost open scope on this thread, if any.
  static MdNodeArena* current();

  // `align` is a power of two.
  void* allocate(std::size_t bytes, std::size_t align) {
    const std::size_t pad = padding(next_, align);
    if (pad + bytes > left_) [[unlikely]]
      return allocateInNewBlock(bytes, align);
    std::byte* out = next_ + pad;
    next_ = out + bytes;
    left_ -= pad + bytes;
    return out;
  }
  // A reference taken on the thread of a scope open on this arena: counted there alone, and
  // added to the shared count when the scope closes.
  void addRef() noexcept { ++unsettled_; }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }

  // Room a node's control block may take beyond the node (and its alignment).
  static constexpr std::size_t kControlRoom = 64;
  // Whether the next `bytes` (any alignment up to a word) will come from a block whose start
  // is on a kAlignedBlock boundary, so that owner() finds the arena from the address alone.
  bool fitsAlignedBlock(std::size_t bytes) const noexcept;
  static constexpr std::size_t kAlignedBlock = std::size_t{2} << 20;
  // The arena of an allocation made while fitsAlignedBlock held.
  static MdNodeArena* owner(const void* allocation) noexcept;

  MdNodeArena(const MdNodeArena&) = delete;
  MdNodeArena& operator=(const MdNodeArena&) = delete;

 private:
  explicit MdNodeArena(std::size_t firstBlock) : blockSize_(firstBlock) {}
  ~MdNodeArena();
  static std::size_t padding(const std::byte* at, std::size_t align) noexcept {
    return (std::uintptr_t{0} - reinterpret_cast<std::uintptr_t>(at)) & (align - 1);
  }
  void* allocateInNewBlock(std::size_t bytes, std::size_t align);
  // While a scope is open on the arena, the count holds kOpenBias for it: references given
  // back meanwhile (on any thread) cannot bring it to zero before those taken are added.
  static constexpr std::size_t kOpenBias = std::size_t{1} << 48;
  void open() noexcept { refs_.fetch_add(kOpenBias, std::memory_order_relaxed); }
  void close() noexcept {
    const std::size_t settle = kOpenBias - std::exchange(unsettled_, 0);
    if (refs_.fetch_sub(settle, std::memory_order_acq_rel) == settle)
      delete this;
  }
  // Whether a shared arena has used up its first block.
  bool filled() const noexcept;

  struct Block {
    Block* previous;
    std::size_t size;
    MdNodeArena* arena;
  };
  std::atomic<std::size_t> refs_{1};
  std::size_t unsettled_ = 0;
  Block* last_ = nullptr;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t blockSize_;
};

// Allocates from an arena, each allocation keeping the arena alive until it is given back
// (the memory itself is freed with the arena); from the heap when there is no arena.
// `Extra`, if given, tells the bytes to add to each allocation.
template <class T, std::size_t (*Extra)() = nullptr>
class MdArenaAllocator {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = MdArenaAllocator<U, Extra>;
  };

  explicit MdArenaAllocator(MdNodeArena* arena) noexcept : arena_(arena) {}
  template <class U>
  MdArenaAllocator(const MdArenaAllocator<U, Extra>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if constexpr (Extra != nullptr)
      bytes += Extra();
    if (!arena_)
      return static_cast<T*>(::operator new(bytes));
    T* out = static_cast<T*>(arena_->allocate(bytes, alignof(T)));
    arena_->addRef();
    return out;
  }
  void deallocate(T* block, std::size_t) noexcept {
    if (arena_)
      arena_->release();
    else
      ::operator delete(block);
  }
  MdNodeArena* arena() const noexcept { return arena_; }

  template <class U>
  bool operator==(const MdArenaAllocator<U, Extra>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  MdNodeArena* arena_;
};

// Allocates from the arena of the scope open on this thread, in a block fitsAlignedBlock
// vouched for; holds no state: the control blocks of shared nodes need no room for it.
// `Extra`, if given, tells the bytes to add to each allocation.
template <class T, std::size_t (*Extra)() = nullptr>
class MdAlignedArenaAllocator {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = MdAlignedArenaAllocator<U, Extra>;
  };

  MdAlignedArenaAllocator() noexcept = default;
  template <class U>
  MdAlignedArenaAllocator(const MdAlignedArenaAllocator<U, Extra>&) noexcept {}

  T* allocate(std::size_t n) {
    MdNodeArena* arena = MdNodeArena::current();
    std::size_t bytes = n * sizeof(T);
    if constexpr (Extra != nullptr)
      bytes += Extra();
    T* out = static_cast<T*>(arena->allocate(bytes, alignof(T)));
    assert(MdNodeArena::owner(out) == arena);
    arena->addRef();
    return out;
  }
  void deallocate(T* block, std::size_t) noexcept { MdNodeArena::owner(block)->release(); }

  template <class U>
  bool operator==(const MdAlignedArenaAllocator<U, Extra>&) const noexcept {
    return true;
  }
};

// A text node and its characters in one allocation: in the arena of the scope open on this
// thread, sharing the scope's text owner, else its own.
MdNodePtr makeTextNode(std::u16string_view text);

// Builds a node of type T from its fields, in the order the fields are declared.
template <class T, class... Args>
MdNodePtr makeNode(Args&&... args) {
  if constexpr (std::is_same_v<T, MdTextNode>) {
    return makeTextNode(std::forward<Args>(args)...);
  } else {
    if (MdNodeArena* arena = MdNodeArena::current()) {
      static_assert(alignof(T) <= alignof(void*));
      if (arena->fitsAlignedBlock(sizeof(T) + MdNodeArena::kControlRoom)) {
        return std::allocate_shared<const T>(MdAlignedArenaAllocator<T>(),
                                             std::forward<Args>(args)...);
      }
      return std::allocate_shared<const T>(MdArenaAllocator<T>(arena), std::forward<Args>(args)...);
    }
    return std::make_shared<const T>(std::forward<Args>(args)...);
  }
}

}  // namespace velmark

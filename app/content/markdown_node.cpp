#include "app/content/markdown_node.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmark {

std::string_view nodeKindName(MdNodeKind kind) {
  switch (kind) {
    case MdNodeKind::html:
      return "MdHtmlNode";
    case MdNodeKind::lineBreak:
      return "MdLineBreakNode";
    case MdNodeKind::footnotes:
      return "MdFootnotesNode";
    case MdNodeKind::footnoteRef:
      return "MdFootnoteRefNode";
    case MdNodeKind::citation:
      return "MdCitationNode";
    case MdNodeKind::image:
      return "MdImageNode";
    case MdNodeKind::link:
      return "MdLinkNode";
    case MdNodeKind::inlineMath:
      return "MdInlineMathNode";
    case MdNodeKind::codeSpan:
      return "MdCodeSpanNode";
    case MdNodeKind::highlight:
      return "MdHighlightNode";
    case MdNodeKind::subscript:
      return "MdSubscriptNode";
    case MdNodeKind::superscript:
      return "MdSuperscriptNode";
    case MdNodeKind::underline:
      return "MdUnderlineNode";
    case MdNodeKind::strike:
      return "MdStrikeNode";
    case MdNodeKind::italic:
      return "MdItalicNode";
    case MdNodeKind::bold:
      return "MdBoldNode";
    case MdNodeKind::text:
      return "MdTextNode";
    case MdNodeKind::rule:
      return "MdRuleNode";
    case MdNodeKind::displayMath:
      return "MdDisplayMathNode";
    case MdNodeKind::table:
      return "MdTableNode";
    case MdNodeKind::radioItem:
      return "MdRadioItemNode";
    case MdNodeKind::checkboxItem:
      return "MdCheckboxItemNode";
    case MdNodeKind::orderedList:
      return "MdOrderedListNode";
    case MdNodeKind::bulletList:
      return "MdBulletListNode";
    case MdNodeKind::codeBlock:
      return "MdCodeBlockNode";
    case MdNodeKind::blockQuote:
      return "MdBlockQuoteNode";
    case MdNodeKind::paragraph:
      return "MdParagraphNode";
    case MdNodeKind::heading:
      return "MdHeadingNode";
  }
  return "MarkdownNode";
}

std::string_view alignName(MdAlign align) {
  switch (align) {
    case MdAlign::none:
      return "none";
    case MdAlign::left:
      return "left";
    case MdAlign::center:
      return "center";
    case MdAlign::right:
      return "right";
  }
  return "none";
}

std::string_view alertTypeName(MarkdownAlertType type) {
  switch (type) {
    case MarkdownAlertType::note:
      return "note";
    case MarkdownAlertType::tip:
      return "tip";
    case MarkdownAlertType::important:
      return "important";
    case MarkdownAlertType::warning:
      return "warning";
    case MarkdownAlertType::caution:
      return "caution";
  }
  return "note";
}

namespace {
thread_local std::vector<MdNodePtr>* releasing = nullptr;
}  // namespace

void releaseChildNodes(MdNodeList& children) noexcept {
  if (releasing) {
    for (MdNodePtr& child : children) {
      if (child)
        releasing->push_back(std::move(child));
    }
    children.clear();
    return;
  }
  std::vector<MdNodePtr> pending;
  releasing = &pending;
  for (MdNodePtr& child : children)
    pending.push_back(std::move(child));
  children.clear();
  while (!pending.empty()) {
    MdNodePtr node = std::move(pending.back());
    pending.pop_back();
    node.reset();  // may append the node's own children
  }
  releasing = nullptr;
}

namespace {

thread_local MdNodeArena* currentArena = nullptr;

// The largest arena block: one huge page, which large parses ask for (one page fault for
// many nodes instead of one for a few).
constexpr std::size_t kMaxArenaBlock = std::size_t{2} << 20;

// Huge blocks are mapped from the system directly: handed back to malloc, each would make it
// sweep every small chunk freed so far (the nodes' strings) on its way to the top.
bool isMappedBlock(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  return size == kMaxArenaBlock;
#else
  (void)size;
  return false;
#endif
}

void* allocateArenaBlock(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (isMappedBlock(size)) {
    // Twice the size, then the ends cut off: a block aligned to its size fits a huge page.
    void* mapped =
        mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
      throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(mapped);
    const std::size_t head = (size - reinterpret_cast<std::uintptr_t>(start) % size) % size;
    if (head > 0)
      munmap(start, head);
    if (size - head > 0)
      munmap(start + head + size, size - head);
    madvise(start + head, size, MADV_HUGEPAGE);
    return start + head;
  }
#endif
  void* block = std::malloc(size);
  if (!block)
    throw std::bad_alloc();
  return block;
}

void freeArenaBlock(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (isMappedBlock(size)) {
    munmap(block, size);
    return;
  }
#endif
  (void)size;
  std::free(block);
}

}  // namespace

namespace {

constexpr std::size_t kListHeader = 16;
// Larger lists (a huge block's top-level nodes) go to the heap: the arena would keep every
// size they grew through.
constexpr std::size_t kMaxArenaList = std::size_t{16} << 10;

}  // namespace

void* allocateListBuffer(std::size_t bytes) {
  MdNodeArena* arena = MdNodeArena::current();
  void* raw;
  if (arena && bytes <= kMaxArenaList) {
    raw = arena->allocate(kListHeader + bytes, kListHeader);
    arena->addRef();
  } else {
    arena = nullptr;
    raw = ::operator new(kListHeader + bytes);
  }
  *static_cast<MdNodeArena**>(raw) = arena;
  return static_cast<std::byte*>(raw) + kListHeader;
}

void freeListBuffer(void* buffer) noexcept {
  void* raw = static_cast<std::byte*>(buffer) - kListHeader;
  if (MdNodeArena* arena = *static_cast<MdNodeArena**>(raw))
    arena->release();
  else
    ::operator delete(raw);
}

MdNodeArena::Scope::Scope(std::size_t expectedBytes)
    : arena_(new MdNodeArena(std::clamp<std::size_t>(expectedBytes, 256, kMaxArenaBlock))),
      previous_(currentArena) {
  currentArena = arena_;
}

MdNodeArena::Scope::~Scope() {
  currentArena = previous_;
  arena_->release();
}

MdNodeArena* MdNodeArena::current() {
  return currentArena;
}

void* MdNodeArena::allocate(std::size_t bytes, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (pad + bytes > left_) {
    // A new block, growing up to a limit; one larger than that for a large request alone.
    if (last_)
      blockSize_ = std::min(blockSize_ * 2, kMaxArenaBlock);
    const std::size_t header =
        (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const std::size_t size = std::max(blockSize_, header + bytes + align);
    auto* raw = static_cast<std::byte*>(allocateArenaBlock(size));
    last_ = new (raw) Block{last_, size};
    next_ = raw + header;
    left_ = size - header;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  std::byte* out = next_ + pad;
  next_ = out + bytes;
  left_ -= pad + bytes;
  return out;
}

void MdNodeArena::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

MdNodeArena::~MdNodeArena() {
  while (last_) {
    Block* previous = last_->previous;
    const std::size_t size = last_->size;
    last_->~Block();
    freeArenaBlock(last_, size);
    last_ = previous;
  }
}

namespace {

// Allocates a node's block with `extra` bytes after it, from the current arena if there is one,
// and tells where they start.
template <class T>
class MdTailAllocator {
 public:
  using value_type = T;

  MdTailAllocator(MdNodeArena* arena, std::size_t extra, std::byte** tail) noexcept
      : arena_(arena), extra_(extra), tail_(tail) {}
  template <class U>
  MdTailAllocator(const MdTailAllocator<U>& other) noexcept
      : arena_(other.arena_), extra_(other.extra_), tail_(other.tail_) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    void* block;
    if (arena_) {
      block = arena_->allocate(bytes + extra_, alignof(T));
      arena_->addRef();
    } else {
      block = ::operator new(bytes + extra_);
    }
    *tail_ = static_cast<std::byte*>(block) + bytes;
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept {
    if (arena_)
      arena_->release();
    else
      ::operator delete(block);
  }

  template <class U>
  bool operator==(const MdTailAllocator<U>& other) const noexcept {
    return arena_ == other.arena_;
  }

 private:
  template <class U>
  friend class MdTailAllocator;
  MdNodeArena* arena_;
  std::size_t extra_;
  std::byte** tail_;  // only read while the node is made
};

}  // namespace

MdTextNode::MdTextNode(std::u16string_view text_, std::byte* const* tail) : MarkdownNode(kKind) {
  auto* chars = reinterpret_cast<char16_t*>(*tail);
  std::copy(text_.begin(), text_.end(), chars);
  text = std::u16string_view(chars, text_.size());
}

MdNodePtr makeTextNode(std::u16string_view text) {
  static_assert(alignof(std::max_align_t) % alignof(char16_t) == 0);
  std::byte* tail = nullptr;
  MdTailAllocator<MdTextNode> allocator(MdNodeArena::current(), text.size() * sizeof(char16_t),
                                        &tail);
  return std::allocate_shared<const MdTextNode>(allocator, text, &tail);
}

const MdNodePtr& MdLineBreakNode::shared() {
  static const MdNodePtr instance = std::make_shared<const MdLineBreakNode>();
  return instance;
}

const MdNodePtr& MdRuleNode::shared() {
  static const MdNodePtr instance = std::make_shared<const MdRuleNode>();
  return instance;
}

}  // namespace velmark

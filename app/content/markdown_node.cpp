#include "app/content/markdown_node.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "app/content/markdown_text.h"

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
  // One list per thread, kept between calls: each container node's release would allocate
  // its own otherwise.
  thread_local std::vector<MdNodePtr> pending;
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
  constexpr std::size_t kMaxKept = 4096;
  if (pending.capacity() > kMaxKept)
    std::vector<MdNodePtr>().swap(pending);
}

namespace {

thread_local MdNodeArena* currentArena = nullptr;
thread_local MdNodeArena::Scope* innermostScope = nullptr;

// The largest arena block, which large parses ask for.
constexpr std::size_t kMaxArenaBlock = std::size_t{2} << 20;

// The largest blocks are mapped from the system (see allocateBuffer): handed back to malloc,
// each would make it sweep every small chunk freed so far (the nodes' strings).
static_assert(kMaxArenaBlock == kLargeBufferBytes);
static_assert(kMaxArenaBlock == MdNodeArena::kAlignedBlock);

constexpr std::size_t kListHeader = sizeof(MdNodeArena*);
// Larger lists (a huge block's top-level nodes) go to the heap: the arena would keep every
// size they grew through.
constexpr std::size_t kMaxArenaList = std::size_t{16} << 10;

}  // namespace

void* allocateListBuffer(std::size_t bytes) {
  MdNodeArena* arena = MdNodeArena::current();
  void* raw;
  if (arena && bytes <= kMaxArenaList) {
    raw = arena->allocate(kListHeader + bytes, alignof(MdNodeArena*));
    arena->addRef();
  } else {
    arena = nullptr;
    raw = allocateBuffer(kListHeader + bytes);
  }
  *static_cast<MdNodeArena**>(raw) = arena;
  return static_cast<std::byte*>(raw) + kListHeader;
}

void freeListBuffer(void* buffer, std::size_t bytes) noexcept {
  void* raw = static_cast<std::byte*>(buffer) - kListHeader;
  if (MdNodeArena* arena = *static_cast<MdNodeArena**>(raw))
    arena->release();
  else
    freeBuffer(raw, kListHeader + bytes);
}

void MdNodeList::regrow(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("velmark: a node list of 4G nodes or more");
  n = std::max<std::size_t>(n, 2);
  auto* buffer = static_cast<MdNodePtr*>(allocateListBuffer(n * sizeof(MdNodePtr)));
  MdNodePtr* from = data();
  for (std::size_t i = 0; i < size_; ++i) {
    new (buffer + i) MdNodePtr(std::move(from[i]));
    from[i].~MdNodePtr();
  }
  if (inPlace()) {
    if (size_ == 0)
      one_.~MdNodePtr();
  } else {
    freeListBuffer(buffer_, capacity_ * sizeof(MdNodePtr));
  }
  buffer_ = buffer;
  capacity_ = static_cast<std::uint32_t>(n);
}

void MdNodeList::shrink_to_fit() {
  if (inPlace() || size_ == capacity_)
    return;
  MdNodeList fitted(std::make_move_iterator(begin()), std::make_move_iterator(end()));
  *this = std::move(fitted);
}

void MdNodeList::releaseBuffer() noexcept {
  for (std::size_t i = 0; i < size_; ++i)
    buffer_[i].~MdNodePtr();
  freeListBuffer(buffer_, capacity_ * sizeof(MdNodePtr));
}

MdNodeArena::Scope::Scope(std::size_t expectedBytes)
    : arena_(new MdNodeArena(std::clamp<std::size_t>(expectedBytes, 256, kMaxArenaBlock))),
      previous_(currentArena),
      previousScope_(innermostScope),
      shared_(false) {
  arena_->open();
  currentArena = arena_;
  innermostScope = this;
}

namespace {

// Blocks of the arenas shared between small parses: most such parses fit a few hundred
// bytes, so a block holds the nodes of a few hundred of them.
constexpr std::size_t kSharedArenaBlock = std::size_t{64} << 10;

// The shared arena of this thread and its text owner; their references go with the thread.
struct SharedArena {
  MdNodeArena* arena = nullptr;
  std::shared_ptr<const void> textOwner;
  ~SharedArena() {
    textOwner.reset();
    if (arena)
      arena->release();
  }
};
thread_local SharedArena sharedArena;

}  // namespace

MdNodeArena::Scope::Scope(Shared)
    : previous_(currentArena), previousScope_(innermostScope), shared_(true) {
  MdNodeArena*& shared = sharedArena.arena;
  if (shared && shared->filled()) {
    sharedArena.textOwner.reset();
    shared->release();
    shared = nullptr;
  }
  if (!shared)
    shared = new MdNodeArena(kSharedArenaBlock);
  shared->open();
  shared->addRef();
  arena_ = shared;
  currentArena = arena_;
  innermostScope = this;
}

bool MdNodeArena::filled() const noexcept {
  // A parse that ran past the first block has left it nearly full.
  return last_ && (last_->previous || left_ < kSharedArenaBlock / 16);
}

MdNodeArena::Scope::~Scope() {
  currentArena = previous_;
  innermostScope = previousScope_;
  ownTextOwner_.reset();
  arena_->close();
  arena_->release();
}

namespace {
struct TextOwner {};
}  // namespace

const std::shared_ptr<const void>& MdNodeArena::Scope::textOwner() {
  // A shared scope whose arena a nested one has replaced makes an owner of its own.
  std::shared_ptr<const void>& owner =
      shared_ && sharedArena.arena == arena_ ? sharedArena.textOwner : ownTextOwner_;
  if (!owner)
    owner = std::allocate_shared<const TextOwner>(MdArenaAllocator<TextOwner>(arena_));
  return owner;
}

MdNodeArena* MdNodeArena::current() {
  return currentArena;
}

MdNodeArena::Scope* MdNodeArena::currentScope() {
  return innermostScope;
}

void* MdNodeArena::allocateInNewBlock(std::size_t bytes, std::size_t align) {
  // A new block, growing up to a limit; one larger than that for a large request alone.
  if (last_)
    blockSize_ = std::min(blockSize_ * 2, kMaxArenaBlock);
  const std::size_t header =
      (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  const std::size_t size = std::max(blockSize_, header + bytes + align);
  auto* raw = static_cast<std::byte*>(allocateBuffer(size));
  last_ = new (raw) Block{last_, size, this};
  std::byte* out = raw + header;
  out += padding(out, align);
  next_ = out + bytes;
  left_ = static_cast<std::size_t>(raw + size - next_);
  return out;
}

bool MdNodeArena::fitsAlignedBlock(std::size_t bytes) const noexcept {
  return last_ && last_->size == kAlignedBlock &&
         reinterpret_cast<std::uintptr_t>(last_) % kAlignedBlock == 0 &&
         left_ >= bytes + alignof(void*);
}

MdNodeArena* MdNodeArena::owner(const void* allocation) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(allocation);
  return reinterpret_cast<const Block*>(address - address % kAlignedBlock)->arena;
}

MdNodeArena::~MdNodeArena() {
  while (last_) {
    Block* previous = last_->previous;
    const std::size_t size = last_->size;
    last_->~Block();
    freeBuffer(last_, size);
    last_ = previous;
  }
}

namespace {

// Room asked for after the next text node.
struct TextTail {
  std::size_t bytes = 0;
};
thread_local TextTail textTail;

std::size_t textTailBytes() {
  return textTail.bytes;
}

}  // namespace

MdTextNode::MdTextNode(std::u16string_view text_, Key)
    : MarkdownNode(kKind), size_(static_cast<std::uint32_t>(text_.size())) {
  // The room asked for the characters is right after the node: in the arena, or at the end
  // of its control block, whose last member the node is.
  auto* chars = reinterpret_cast<char16_t*>(this + 1);
  std::copy(text_.begin(), text_.end(), chars);
}

MdNodePtr makeTextNode(std::u16string_view text) {
  static_assert(alignof(MdTextNode) % alignof(char16_t) == 0);
  static_assert(sizeof(MdTextNode) == 8);
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("velmark: a text node of 4G characters or more");
  const std::size_t bytes = text.size() * sizeof(char16_t);
  if (MdNodeArena::Scope* scope = MdNodeArena::currentScope()) {
    const std::shared_ptr<const void>& owner = scope->textOwner();
    void* raw = MdNodeArena::current()->allocate(sizeof(MdTextNode) + bytes, alignof(MdTextNode));
    static_assert(std::is_trivially_destructible_v<MdTextNode>);
    return MdNodePtr(owner, new (raw) MdTextNode(text, MdTextNode::Key()));
  }
  textTail.bytes = bytes;
  return std::allocate_shared<const MdTextNode>(
      MdArenaAllocator<MdTextNode, textTailBytes>(nullptr), text, MdTextNode::Key());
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

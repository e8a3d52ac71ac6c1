// Shared text routines of the markdown parser: white space, trimming, indentation,
// backslash unescaping, entity decoding and label folding. Text is UTF-16.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmark {

// Buffers of at least kLargeBufferBytes are mapped from the system, each starting on a
// kLargeBufferBytes boundary; smaller ones come from the heap. `bytes` must be the same when
// the buffer is freed.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{2} << 20;
void* allocateBuffer(std::size_t bytes);
void freeBuffer(void* buffer, std::size_t bytes) noexcept;

// A stateless allocator over a pair of buffer functions (allocateBuffer, freeBuffer and the
// like).
template <class T, void* (*Allocate)(std::size_t), void (*Free)(void*, std::size_t) noexcept>
class MdFunctionAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= alignof(void*));
  template <class U>
  struct rebind {
    using other = MdFunctionAllocator<U, Allocate, Free>;
  };

  MdFunctionAllocator() noexcept = default;
  template <class U>
  MdFunctionAllocator(const MdFunctionAllocator<U, Allocate, Free>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* buffer, std::size_t n) noexcept { Free(buffer, n * sizeof(T)); }

  template <class U>
  bool operator==(const MdFunctionAllocator<U, Allocate, Free>&) const noexcept {
    return true;
  }
};

template <class T>
using MdBufferAllocator = MdFunctionAllocator<T, allocateBuffer, freeBuffer>;

// The lines of a block as views: into the text they were split from, or into text the list
// owns (lines made while parsing, copies). Copies of a list share what it owns; a view taken
// from one list stays valid while that list (or a copy) lives. A line at most 4G units past
// the first line's start takes 8 bytes (its offset and length); any other line also keeps
// its view aside.
class MdLines {
 public:
  using value_type = std::u16string_view;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::u16string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::u16string_view;

    const_iterator() = default;
    const_iterator(const MdLines* lines, std::size_t i) : lines_(lines), i_(i) {}
    std::u16string_view operator*() const { return (*lines_)[i_]; }
    std::u16string_view operator[](difference_type n) const {
      return (*lines_)[i_ + static_cast<std::size_t>(n)];
    }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --i_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      i_ += static_cast<std::size_t>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      i_ -= static_cast<std::size_t>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const_iterator a, const_iterator b) { return a.i_ == b.i_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.i_ <=> b.i_; }

   private:
    const MdLines* lines_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  MdLines() = default;
  // Copies the lines.
  MdLines(std::initializer_list<std::u16string_view> lines);

  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::u16string_view operator[](std::size_t i) const {
    const Span span = spans_[i];
    if (span.size < kAside) [[likely]]
      return {base_ + span.offset, span.size};
    return span.size == kNull ? std::u16string_view() : aside_[span.offset];
  }
  std::u16string_view front() const { return (*this)[0]; }
  std::u16string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  void reserve(std::size_t n) { spans_.reserve(n); }

  // A view that outlives this list only as long as what it points into.
  void push_back(std::u16string_view line) {
    // A line before base_ wraps around to an offset far past 4G.
    const std::uintptr_t offset =
        (reinterpret_cast<std::uintptr_t>(line.data()) - reinterpret_cast<std::uintptr_t>(base_)) /
        sizeof(char16_t);
    if (base_ != nullptr && line.data() != nullptr && offset <= kMaxOffset && line.size() < kAside)
        [[likely]]
      spans_.push_back(
          {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(line.size())});
    else
      pushOther(line);
  }
  void push_back(std::u16string&& line) = delete;
  void emplace_back() { spans_.push_back({0, kNull}); }
  void pop_back() { spans_.pop_back(); }
  void pushOwned(std::u16string line);
  void replaceOwned(std::size_t i, std::u16string line);
  // Keeps the lines [from, to).
  void keep(std::size_t from, std::size_t to);
  // The lines from `from` on, sharing what this list owns.
  MdLines tail(std::size_t from) const;
  // Text the lines may point into, kept as long as the list.
  std::u16string_view own(std::u16string text);
  // Appends the lines of `text`, which holds no U+0000, as views (see splitBlockLines).
  void splitViews(std::u16string_view text);

  bool operator==(const MdLines& other) const;

 private:
  // A line at `offset` units from base_, or (with a size of kAside or more) the view at
  // aside_[offset], or the null view.
  struct Span {
    std::uint32_t offset;
    std::uint32_t size;
  };
  static constexpr std::uint32_t kAside = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kNull = ~std::uint32_t{0};
  static constexpr std::uintptr_t kMaxOffset = ~std::uint32_t{0};
  Span spanAside(std::u16string_view line);
  void pushOther(std::u16string_view line);

  const char16_t* base_ = nullptr;
  std::vector<Span, MdBufferAllocator<Span>> spans_;
  std::vector<std::u16string_view> aside_;
  std::shared_ptr<std::deque<std::u16string>> owned_;
};

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000, U+FEFF.
bool isMdWhitespace(char16_t c);
inline bool isSpaceOrTab(char16_t c) {
  return c == u' ' || c == u'\t';
}
inline bool isAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
inline bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isAsciiAlnum(char16_t c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}
// U+0021..U+002F, U+003A..U+0040, U+005B..U+0060, U+007B..U+007E.
bool isAsciiPunctuation(char16_t c);
// Anything but tab, line feed and ASCII space/punctuation: letters, digits, non-ASCII.
bool isMathCharacter(char16_t c);
bool containsMathCharacter(std::u16string_view text);

std::u16string_view trimView(std::u16string_view text);
std::u16string_view trimStartView(std::u16string_view text);
std::u16string_view trimEndView(std::u16string_view text);
inline std::u16string trim(std::u16string_view text) {
  return std::u16string(trimView(text));
}
bool isBlank(std::u16string_view text);
// Only spaces and tabs (or nothing).
bool isSpacesAndTabs(std::u16string_view text);

// Position of the first character other than a space or tab.
std::size_t indentEnd(std::u16string_view line);
// Indentation in columns: a space counts 1, a tab 4.
int indentationOf(std::u16string_view line);
// Removes leading spaces and tabs worth at most `columns` columns; a tab that crosses the
// limit leaves the columns it reaches beyond it as spaces.
std::u16string removeIndentation(std::u16string_view line, int columns);

bool startsWith(std::u16string_view text, std::u16string_view prefix);
bool contains(std::u16string_view text, std::u16string_view part);
bool contains(std::u16string_view text, char16_t c);
std::u16string join(const MdLines& lines, std::size_t from, std::size_t to, char16_t sep = u'\n');
inline std::u16string join(const MdLines& lines) {
  return join(lines, 0, lines.size());
}

// Removes indentation as removeIndentation does and appends the line, as a view when no tab
// is split.
void appendDedented(MdLines& lines, std::u16string_view line, int columns);
void appendDedented(std::u16string& text, std::u16string_view line, int columns);

// Splits a block's text into lines: CR LF and CR become LF, U+0000 becomes U+FFFD; one final
// line feed does not make an empty last line. The lines hold a copy of the text.
MdLines splitBlockLines(std::u16string_view text);
// The same as views into `text` (a copy only when it holds U+0000): `text` must outlive them.
MdLines viewBlockLines(std::u16string_view text);

// A backslash before ASCII punctuation is replaced by that character.
std::u16string unescapeBackslashes(std::u16string_view text);
// Named, decimal and hexadecimal character references are replaced by their text.
std::u16string decodeEntities(std::u16string_view text);
// decodeEntities(unescapeBackslashes(text)).
std::u16string cleanLinkPart(std::u16string_view text);
// Folds a link or footnote label: trimmed, white-space runs collapsed, case folded.
std::u16string normalizeLabel(std::u16string_view label);

std::u16string_view asciiLower(std::u16string& text);
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);
// The code point starting at index i and the units it takes (2 for a surrogate pair); a lone
// surrogate reads as U+FFFD.
char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t& units);
// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace velmark

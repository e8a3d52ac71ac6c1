/*
 * Supplies the low-level text work for Markdown parsing: large buffers, white space and
 * indentation, line splitting, unescaping, label matching and UTF-8 conversion. Splitting finds
 * line ends eight units at a time where SSE2 is available and stores lines in MdLines as spans
 * over one base text, with lines from elsewhere kept aside. Text that had to be built or altered
 * is held by the MdLines itself, while other lines are views whose text must outlive them. The
 * indentation functions share one measure of a tab, so that measuring and removing agree.
 */
#include "app/content/markdown_text.h"

#include <unicode/ustring.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "app/content/character_reference.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmark {

namespace {

// Rounds up to whole blocks: one byte more than a block gives two blocks, and an exact block stays
// one.
std::size_t mappedSize(std::size_t bytes) {
  return (bytes + kLargeBufferBytes - 1) / kLargeBufferBytes * kLargeBufferBytes;
}

}  // namespace

// A buffer must go back through freeBuffer with the same `bytes`, because that number alone
// decides how it was obtained. Both ways of allocating throw std::bad_alloc on failure.
void* allocateBuffer(std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kLargeBufferBytes) {
    // One block more than asked, then the ends cut off: a start on a block boundary. Not
    // marked for huge pages: a fresh huge page costs more to fault in than its small pages
    // (a first parse of a large document took 1.7x as long).
    const std::size_t size = mappedSize(bytes);
    void* mapped = mmap(nullptr, size + kLargeBufferBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
      throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(mapped);
    // The distance to the next block boundary, with the outer remainder turning a full block into
    // 0 when the start is already aligned. The extra block is split between the two cuts: `head`
    // units of it before the buffer and the rest after. munmap needs page-aligned addresses, so
    // the block size has to be a multiple of the page size.
    const std::size_t head =
        (kLargeBufferBytes - reinterpret_cast<std::uintptr_t>(start) % kLargeBufferBytes) %
        kLargeBufferBytes;
    if (head > 0)
      munmap(start, head);
    if (kLargeBufferBytes - head > 0)
      munmap(start + head + size, kLargeBufferBytes - head);
    return start + head;
  }
#endif
  return ::operator new(bytes);
}

// The size is rounded as in allocateBuffer, so the whole trimmed mapping is released.
void freeBuffer(void* buffer, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kLargeBufferBytes) {
    munmap(buffer, mappedSize(bytes));
    return;
  }
#endif
  ::operator delete(buffer);
}

// ASCII is settled by the first two tests, so common text does not reach the switch.
bool isMdWhitespace(char16_t c) {
  if (c <= 0x20)
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85)
    return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The range stops at U+200A, so the zero width space U+200B is not white space here.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isAsciiPunctuation(char16_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Letters, digits and everything above ASCII count, so "x+" holds a math character and "+ -" holds
// none.
bool isMathCharacter(char16_t c) {
  if (c == u'\t' || c == u'\n' || c == u' ')
    return false;
  return !isAsciiPunctuation(c);
}

bool containsMathCharacter(std::u16string_view text) {
  for (char16_t c : text) {
    if (isMathCharacter(c))
      return true;
  }
  return false;
}

std::u16string_view trimStartView(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isMdWhitespace(text[i]))
    ++i;
  return text.substr(i);
}

std::u16string_view trimEndView(std::u16string_view text) {
  std::size_t n = text.size();
  while (n > 0 && isMdWhitespace(text[n - 1]))
    --n;
  return text.substr(0, n);
}

// The result views the same memory as `text` and is empty if all of it is white space.
std::u16string_view trimView(std::u16string_view text) {
  return trimEndView(trimStartView(text));
}

// An empty text counts as blank; isSpacesAndTabs also accepts one.
bool isBlank(std::u16string_view text) {
  for (char16_t c : text) {
    if (!isMdWhitespace(c))
      return false;
  }
  return true;
}

bool isSpacesAndTabs(std::u16string_view text) {
  for (char16_t c : text) {
    if (!isSpaceOrTab(c))
      return false;
  }
  return true;
}

std::size_t indentEnd(std::u16string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isSpaceOrTab(line[i]))
    ++i;
  return i;
}

// A tab adds four columns wherever it stands, so a space and a tab make 5. dedentedStart must use
// the same measure, or the columns found here could not be removed there.
int indentationOf(std::u16string_view line) {
  int columns = 0;
  for (char16_t c : line) {
    if (c == u' ') {
      columns += 1;
    } else if (c == u'\t') {
      columns += 4;
    } else {
      break;
    }
  }
  return columns;
}

namespace {

// Where the line's text starts once `columns` columns of indentation are removed, and the
// spaces left over from a tab that crosses the limit.
std::size_t dedentedStart(std::u16string_view line, int columns, int& spacesLeft) {
  int removed = 0;
  std::size_t i = 0;
  spacesLeft = 0;
  while (i < line.size() && removed < columns) {
    char16_t c = line[i];
    if (c == u' ') {
      removed += 1;
    } else if (c == u'\t') {
      // The tab is consumed whole and its surplus handed back as spaces. Removing 2 columns from a
      // space and a tab gives 1 + 4 - 2 = 3 spaces left.
      if (removed + 4 > columns) {
        spacesLeft = removed + 4 - columns;
        return i + 1;
      }
      removed += 4;
    } else {
      // Text that starts before the limit ends the removal, so a line with less indentation loses
      // only what it has.
      break;
    }
    ++i;
  }
  return i;
}

}  // namespace

std::u16string removeIndentation(std::u16string_view line, int columns) {
  int spaces = 0;
  const std::size_t start = dedentedStart(line, columns, spaces);
  std::u16string result(static_cast<std::size_t>(spaces), u' ');
  result.append(line.substr(start));
  return result;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An empty `part` is found in any text.
bool contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

namespace {

#if defined(__SSE2__)
// Two bits for each of the eight units at `p` that equals one of `a` and `b`.
unsigned matchBits(const char16_t* p, __m128i a, __m128i b) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, a), _mm_cmpeq_epi16(units, b))));
}
#endif

// The first position from `from` holding `a` or `b`, else the text's size.
std::size_t findEither(std::u16string_view text, std::size_t from, char16_t a, char16_t b) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  // Eight units are read at once, so the loop stops when fewer remain; the plain loop below
  // handles the rest without reading past the end.
  for (; i + 8 <= text.size(); i += 8) {
    // The lowest set bit belongs to the first match, and halving turns bits into units: a first
    // match in the third unit sets bits 4 and 5, and 4 / 2 gives offset 2.
    if (const unsigned bits = matchBits(text.data() + i, va, vb))
      return i + static_cast<std::size_t>(std::countr_zero(bits)) / 2;
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b)
      return i;
  }
  return text.size();
}

// How many units are `a` or `b`.
std::size_t countEither(std::u16string_view text, char16_t a, char16_t b) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  const __m128i ones = _mm_set1_epi16(1);
  while (i + 8 <= text.size()) {
    // Eight counters of 16 bits, added up before they can overflow.
    __m128i counts = _mm_setzero_si128();
    // The limit is the largest signed 16-bit value, because _mm_madd_epi16 below reads the
    // counters as signed.
    for (int round = 0; round < 0x7FFF && i + 8 <= text.size(); ++round, i += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, va), _mm_cmpeq_epi16(units, vb));
      // A match compares as all ones, which is -1, so subtracting it adds one to that unit's
      // counter.
      counts = _mm_sub_epi16(counts, hits);
    }
    alignas(16) std::int32_t sums[4];
    // Multiplying by one and adding neighbours widens the eight counters into four 32-bit sums,
    // each at most 2 * 32767.
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(counts, ones));
    count += static_cast<std::size_t>(sums[0]) + static_cast<std::size_t>(sums[1]) +
             static_cast<std::size_t>(sums[2]) + static_cast<std::size_t>(sums[3]);
  }
#endif
  for (; i < text.size(); ++i)
    count += text[i] == a || text[i] == b;
  return count;
}

}  // namespace

bool contains(std::u16string_view text, char16_t c) {
  return findEither(text, 0, c, c) < text.size();
}

// Joins the lines of [from, to) with `sep` between them but not after the last. An empty range
// gives an empty string.
std::u16string join(const MdLines& lines, std::size_t from, std::size_t to, char16_t sep) {
  std::size_t total = 0;
  for (std::size_t i = from; i < to; ++i)
    total += lines[i].size() + 1;
  std::u16string out;
  out.reserve(total);
  for (std::size_t i = from; i < to; ++i) {
    if (i > from)
      out.push_back(sep);
    out.append(lines[i]);
  }
  return out;
}

MdLines::MdLines(std::initializer_list<std::u16string_view> lines) {
  spans_.reserve(lines.size());
  for (std::u16string_view line : lines)
    pushOwned(std::u16string(line));
}

// Stores the view in aside_ and returns a span whose first field is its index there, marked by
// kAside in the size field. The caller must put the span into spans_.
MdLines::Span MdLines::spanAside(std::u16string_view line) {
  if (aside_.size() >= kAside)
    throw std::length_error("velmark: too many lines");
  aside_.push_back(line);
  return {static_cast<std::uint32_t>(aside_.size() - 1), kAside};
}

void MdLines::pushOther(std::u16string_view line) {
  if (line.data() == nullptr) {
    spans_.push_back({0, kNull});
  } else if (base_ == nullptr) {
    // The base is set before the line is pushed again. Since it is now non-null, the repeated call
    // cannot take this branch a second time.
    base_ = line.data();
    push_back(line);
  } else {
    spans_.push_back(spanAside(line));
  }
}

// A deque is needed here: adding at its end leaves the existing strings where they are, so earlier
// views stay valid. A vector would move short strings, and the characters stored inside them, when
// it grows.
std::u16string_view MdLines::own(std::u16string text) {
  if (!owned_)
    owned_ = std::make_shared<std::deque<std::u16string>>();
  return owned_->emplace_back(std::move(text));
}

void MdLines::pushOwned(std::u16string line) {
  const std::u16string_view view = own(std::move(line));
  spans_.push_back(spanAside(view));
}

// Only the span changes. The previous text stays in storage, so views of it taken earlier remain
// usable.
void MdLines::replaceOwned(std::size_t i, std::u16string line) {
  const std::u16string_view view = own(std::move(line));
  spans_[i] = spanAside(view);
}

// Keeps lines [from, to), with from <= to <= size(). The end is cut first because erasing the
// front would shift `to`. aside_ is left alone, as the remaining spans refer to it by index.
void MdLines::keep(std::size_t from, std::size_t to) {
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(to), spans_.end());
  spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(from));
}

// aside_ is copied whole so that the indices in the copied spans still hold, and the owned strings
// are shared, which keeps them alive as long as either object needs them.
MdLines MdLines::tail(std::size_t from) const {
  MdLines out;
  out.base_ = base_;
  out.spans_.assign(spans_.begin() + static_cast<std::ptrdiff_t>(from), spans_.end());
  out.aside_ = aside_;
  out.owned_ = owned_;
  return out;
}

void MdLines::splitViews(std::u16string_view text) {
  // An upper limit for the lines to come, since "\r\n" is counted twice but ends one line.
  spans_.reserve(spans_.size() + countEither(text, u'\n', u'\r') + 1);
  // A first text under 2G units: its lines' offsets and sizes are stored as they are found.
  const bool direct = empty() && text.data() != nullptr && text.size() < kAside;
  if (direct)
    base_ = text.data();
  std::size_t start = 0;
  while (true) {
    std::size_t i = findEither(text, start, u'\n', u'\r');
    if (direct)
      spans_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start)});
    else
      push_back(text.substr(start, i - start));
    if (i == text.size())
      break;
    // "\r\n" is stepped over as one line end; otherwise an empty line would appear between the two
    // units.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  // A final line end leaves an empty last line, which is dropped: "a\nb\n" gives two lines. The
  // size test lets an empty text keep its one empty line.
  if (size() >= 2 && back().empty())
    pop_back();
}

// Compares the text of the lines, so equal lines match even if one side holds them aside and the
// other as offsets.
bool MdLines::operator==(const MdLines& other) const {
  if (size() != other.size())
    return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i])
      return false;
  }
  return true;
}

// Stays a view unless a tab is cut in two. The leftover spaces then exist nowhere in the source,
// so a new string is built and owned by `lines`.
void appendDedented(MdLines& lines, std::u16string_view line, int columns) {
  int spaces = 0;
  const std::size_t start = dedentedStart(line, columns, spaces);
  if (spaces > 0)
    lines.pushOwned(removeIndentation(line, columns));
  else
    lines.push_back(line.substr(start));
}

void appendDedented(std::u16string& text, std::u16string_view line, int columns) {
  int spaces = 0;
  const std::size_t start = dedentedStart(line, columns, spaces);
  text.append(static_cast<std::size_t>(spaces), u' ');
  text.append(line.substr(start));
}

namespace {

// U+0000 is replaced by U+FFFD, which needs a changed copy of the text.
MdLines splitCopy(std::u16string_view text) {
  MdLines lines;
  std::u16string copy(text);
  for (char16_t& c : copy) {
    if (c == 0)
      c = u'\uFFFD';
  }
  // The copy moves into storage first and the views are taken from there, so they live as long as
  // the returned lines.
  lines.splitViews(lines.own(std::move(copy)));
  return lines;
}

}  // namespace

MdLines splitBlockLines(std::u16string_view text) {
  return splitCopy(text);
}

// Without a U+0000 the lines point into `text`, which the caller must keep alive and unchanged;
// with one, the result owns its copy.
MdLines viewBlockLines(std::u16string_view text) {
  if (contains(text, char16_t(0)))
    return splitCopy(text);
  MdLines lines;
  lines.splitViews(text);
  return lines;
}

// Only a backslash before ASCII punctuation is dropped: "\*" becomes "*", while "\a" and a
// backslash at the end stay. Each pair is consumed together, so "\\*" yields "\*".
std::u16string unescapeBackslashes(std::u16string_view text) {
  if (!contains(text, u'\\'))
    return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
      out.push_back(text[i + 1]);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::u16string decodeEntities(std::u16string_view text) {
  if (!contains(text, u'&'))
    return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'&') {
      // Scanning resumes after the reference, so decoded text is not decoded again: "&amp;lt;"
      // ends as "&lt;". An ampersand that starts no reference is copied as it is.
      if (auto ref = decodeCharacterReference(text, i)) {
        out.append(ref->text);
        i = ref->end;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::u16string cleanLinkPart(std::u16string_view text) {
  return decodeEntities(unescapeBackslashes(text));
}

namespace {

// The empty locale is ICU's root locale, so results do not depend on the system's language. If ICU
// reports an error, the text comes back unchanged.
std::u16string icuCaseMap(const std::u16string& text, bool upper) {
  std::u16string out(text.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    auto* dest = reinterpret_cast<UChar*>(out.data());
    auto* src = reinterpret_cast<const UChar*>(text.data());
    int32_t n = upper ? u_strToUpper(dest, static_cast<int32_t>(out.size()), src,
                                     static_cast<int32_t>(text.size()), "", &status)
                      : u_strToLower(dest, static_cast<int32_t>(out.size()), src,
                                     static_cast<int32_t>(text.size()), "", &status);
    // On overflow ICU returns the length it needs, so the second attempt has a buffer of just that
    // size. Mapping can lengthen text, as when one sharp s becomes "SS".
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status))
      return text;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return text;
}

}  // namespace

// Changes `text` in place; the returned view is valid only while that string lives unmodified.
std::u16string_view asciiLower(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
  }
  return text;
}

// Makes labels comparable: outer white space goes, inner runs become one space and case is evened
// out, so " Foo\n BAR " and "foo bar" give the same key.
std::u16string normalizeLabel(std::u16string_view label) {
  std::u16string_view trimmed = trimView(label);
  bool collapse = false;
  bool nonAscii = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    char16_t c = trimmed[i];
    if (c > 0x7F)
      nonAscii = true;
    // Single spaces are already in final form; any other white space, or a space followed by more,
    // calls for the rebuild below.
    if (isMdWhitespace(c) &&
        (c != u' ' || (i + 1 < trimmed.size() && isMdWhitespace(trimmed[i + 1])))) {
      collapse = true;
    }
  }
  std::u16string out;
  if (collapse) {
    out.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      if (isMdWhitespace(trimmed[i])) {
        while (i + 1 < trimmed.size() && isMdWhitespace(trimmed[i + 1]))
          ++i;
        out.push_back(u' ');
      } else {
        out.push_back(trimmed[i]);
      }
    }
  } else {
    out.assign(trimmed);
  }
  if (!nonAscii) {
    asciiLower(out);
    return out;
  }
  // Lower, upper, then lower again brings together letters that one mapping leaves apart. Capital
  // sharp s U+1E9E goes to U+00DF, then "SS", then "ss", the same as a label written with "ss".
  out = icuCaseMap(icuCaseMap(icuCaseMap(out, false), true), false);
  std::u16string folded;
  folded.reserve(out.size());
  for (char16_t c : out) {
    if (c == u'\u00DF') {
      folded.append(u"ss");
    } else {
      folded.push_back(c);
    }
  }
  return folded;
}

// `i` must be inside the text. `units` tells the caller how far to advance: 2 for a surrogate
// pair, otherwise 1. A lone surrogate is read as U+FFFD.
char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t& units) {
  const char32_t c = text[i];
  units = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF) {
    units = 2;
    // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

// The ranges pick one to four bytes, with six bits in each byte after the first: U+00E9 becomes C3
// A9. `cp` is not checked here; toUtf8 passes only values from codePointAt, which are neither
// surrogates nor above U+10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t units = 1;
  for (std::size_t i = 0; i < text.size(); i += units) {
    appendUtf8(out, codePointAt(text, i, units));
  }
  return out;
}

// Malformed bytes become U+FFFD rather than stopping the conversion. No sequence yields more units
// than it has bytes, so the reserved size is enough.
std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Also false past the end, so a sequence cut off by the end of the text is treated as malformed
  // and not read beyond it.
  auto cont = [&](std::size_t k) {
    return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
  };
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      cp = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = U+20AC. The masks also remove the sign bits
      // where char is signed.
      cp = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
      // Overlong forms and encoded surrogates have the right shape but are not valid, so all three
      // bytes together become one U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
           (text[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF)
        cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // Splits the value above 0x10000 into two halves of ten bits: U+1F600 leaves 0xF600, giving
      // 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    // `len` is still 1 when no branch matched, so decoding picks up again at the very next byte.
    i += len;
  }
  return out;
}

}  // namespace velmark

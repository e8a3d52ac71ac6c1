/*
 * Writes a new font file that copies the tables of an existing one but replaces its cmap.
 * buildFontRebuildRequest gathers the font bytes, code point pairs and table list into a plain
 * request, and rebuildMathFontFile works from that request alone. The new cmap keeps the gathered
 * mappings and adds a range that reaches glyphs directly by index. Checksums are computed last,
 * over the bytes as written.
 */
#include "math/render/font/font_rebuild.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "math/render/font/font_byte_reader.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

namespace {

// Overwrites in place, so out must already reach at + 2 bytes. The casts keep the low bits, which
// lets putUint32 pass its value unmasked for the lower half.
void putUint16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

void putUint32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  putUint16(out, at, v >> 16);
  putUint16(out, at + 2, v);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::int64_t padded(std::int64_t length) {
  return (length + 3) & ~std::int64_t{3};
}

constexpr std::uint32_t kCmap = 0x636D6170;  // 'cmap'
constexpr std::uint32_t kHead = 0x68656164;  // 'head'
constexpr std::uint32_t kCff = 0x43464620;   // 'CFF '
constexpr std::uint32_t kCff2 = 0x43464632;  // 'CFF2'

}  // namespace

// Short tags are filled with spaces, so "CFF" and "CFF " give the same value; characters after the
// fourth are ignored.
std::uint32_t fontTagValue(const std::string& tag) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<std::uint8_t>(i < tag.size() ? tag[i] : ' ');
    value = (value << 8) | c;
  }
  return value;
}

std::optional<FontRebuildRequest> buildFontRebuildRequest(OpenTypeFont& font) {
  const FontTableRecord* maxp = font.tableMap().find("maxp");
  if (!maxp) {
    return std::nullopt;
  }
  const FontByteReader& reader = font.reader();
  FontRebuildRequest request;
  request.glyphCount = static_cast<int>(reader.readFontUint16(maxp->offset + 4));
  const auto bytes = reader.data();
  request.fontBytes.assign(bytes.begin(), bytes.end());

  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& [codePoint, glyph] : font.fontCmap()) {
    // Leaves out planes 15 and 16, which start at 0xF0000.
    if (codePoint <= 0xEFFFF)
      pairs.emplace_back(codePoint, glyph);
  }
  // buildRebuiltCmap merges neighbouring pairs only, and cmap groups must ascend, so the pairs
  // have to be in code point order.
  std::sort(pairs.begin(), pairs.end());
  request.codePointPairs.reserve(2 * pairs.size());
  for (const auto& [codePoint, glyph] : pairs) {
    request.codePointPairs.push_back(static_cast<std::int32_t>(codePoint));
    request.codePointPairs.push_back(static_cast<std::int32_t>(glyph));
  }

  std::vector<std::string> tags = font.fontTableTags();
  // The table directory must be sorted by tag, and rebuildMathFontFile keeps the order given here.
  std::sort(tags.begin(), tags.end());
  for (const std::string& tag : tags) {
    const FontTableRecord* record = font.tableMap().find(tag);
    // Each table becomes three numbers: tag, offset, length. The tag's bits survive the signed
    // cast and are cast back when the file is rebuilt.
    request.tables.push_back(static_cast<std::int32_t>(fontTagValue(tag)));
    request.tables.push_back(static_cast<std::int32_t>(record->offset));
    request.tables.push_back(static_cast<std::int32_t>(record->length));
  }
  return request;
}

std::vector<std::uint8_t> buildRebuiltCmap(const std::vector<std::int32_t>& codePointPairs,
                                           int glyphCount) {
  struct Group {
    std::uint32_t start, end, glyph;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i + 1 < codePointPairs.size(); i += 2) {
    const auto c = static_cast<std::uint32_t>(codePointPairs[i]);
    const auto g = static_cast<std::uint32_t>(codePointPairs[i + 1]);
    if (!groups.empty()) {
      Group& last = groups.back();
      // Extends the group only if code point and glyph both go up by one. Pairs (65, 10), (66,
      // 11), (67, 12), (68, 40) give 65 to 67 from glyph 10, and a new group for 68.
      if (c == last.end + 1 && g == last.glyph + (c - last.start)) {
        last.end = c;
        continue;
      }
    }
    groups.push_back({c, c, g});
  }
  if (glyphCount > 0) {
    // Maps kGlyphAccessBase + g to glyph g, cut off at kGlyphAccessLast. The group is appended
    // last, so all pairs must lie below kGlyphAccessBase for the groups to stay in order.
    const std::uint32_t end = std::min<std::uint32_t>(
        kGlyphAccessBase + static_cast<std::uint32_t>(glyphCount) - 1, kGlyphAccessLast);
    groups.push_back({kGlyphAccessBase, end, 0});
  }
  const std::size_t count = groups.size();
  // The layout is a 4-byte header, two 8-byte encoding records, a 16-byte subtable header at 20
  // and 12 bytes per group. Both records, platform 0 encoding 4 and platform 3 encoding 10, point
  // to the same format 12 subtable.
  std::vector<std::uint8_t> out(36 + 12 * count, 0);
  putUint16(out, 0, 0);
  putUint16(out, 2, 2);
  putUint16(out, 4, 0);
  putUint16(out, 6, 4);
  putUint32(out, 8, 20);
  putUint16(out, 12, 3);
  putUint16(out, 14, 10);
  putUint32(out, 16, 20);
  putUint16(out, 20, 12);
  putUint16(out, 22, 0);
  putUint32(out, 24, static_cast<std::uint32_t>(16 + 12 * count));
  putUint32(out, 28, 0);
  putUint32(out, 32, static_cast<std::uint32_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    putUint32(out, 36 + 12 * k, groups[k].start);
    putUint32(out, 40 + 12 * k, groups[k].end);
    putUint32(out, 44 + 12 * k, groups[k].glyph);
  }
  return out;
}

// Adds big-endian 32-bit words modulo 2^32. Bytes past the end of the data count as zero, but
// those between length and the next multiple of 4 are read as they are, so padding must already be
// zero.
std::uint32_t sfntChecksum(std::span<const std::uint8_t> bytes, std::int64_t start,
                           std::int64_t length) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (start < 0 || length < 0 || start > size) {
    throw FontFormatException("checksum range outside the data");
  }
  std::uint32_t sum = 0;
  const std::int64_t end = start + padded(length);
  for (std::int64_t at = start; at < end; at += 4) {
    std::uint32_t word = 0;
    for (std::int64_t i = 0; i < 4; ++i) {
      word = (word << 8) | (at + i < size ? bytes[static_cast<std::size_t>(at + i)] : 0u);
    }
    sum += word;
  }
  return sum;
}

std::vector<std::uint8_t> rebuildMathFontFile(const FontRebuildRequest& request) {
  if (request.tables.size() % 3 != 0) {
    throw FontFormatException("table list is not made of triples");
  }
  const std::size_t n = request.tables.size() / 3;
  if (n > 0xFFFF) {
    throw FontFormatException("too many tables");
  }
  // The table list below points into this vector, so it must live until the copying is done.
  const std::vector<std::uint8_t> cmap =
      buildRebuiltCmap(request.codePointPairs, request.glyphCount);
  const auto fontSize = static_cast<std::int64_t>(request.fontBytes.size());

  struct Table {
    std::uint32_t tag;
    const std::uint8_t* data;
    std::int64_t length;
  };
  std::vector<Table> tables;
  tables.reserve(n);
  std::int64_t size = 12 + 16 * static_cast<std::int64_t>(n);
  bool cff = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto tag = static_cast<std::uint32_t>(request.tables[3 * i]);
    const std::int64_t offset = request.tables[3 * i + 1];
    const std::int64_t length = request.tables[3 * i + 2];
    cff = cff || tag == kCff || tag == kCff2;
    // The new cmap takes the place of a listed one; a request without a cmap entry gets none.
    if (tag == kCmap) {
      tables.push_back({tag, cmap.data(), static_cast<std::int64_t>(cmap.size())});
    } else {
      if (offset < 0 || length < 0 || offset > fontSize || length > fontSize - offset) {
        throw FontFormatException("table " + std::to_string(i) + " lies outside the font data");
      }
      tables.push_back({tag, request.fontBytes.data() + offset, length});
    }
    size += padded(tables.back().length);
  }
  if (size > std::numeric_limits<std::int32_t>::max()) {
    throw FontFormatException("rebuilt font too large");
  }

  std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
  // Largest power of two not above n, for the directory's binary search fields: 12 tables give e =
  // 8, then 128, 3 and 16 * (12 - 8) = 64.
  const std::uint32_t e = n == 0 ? 0 : std::bit_floor(static_cast<std::uint32_t>(n));
  putUint32(out, 0, cff ? 0x4F54544F : 0x00010000);
  putUint16(out, 4, static_cast<std::uint32_t>(n));
  putUint16(out, 6, 16 * e);
  putUint16(out, 8, e == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(e)));
  putUint16(out, 10, static_cast<std::uint32_t>(16 * (n - e)));

  std::int64_t offset = 12 + 16 * static_cast<std::int64_t>(n);
  std::optional<std::int64_t> adjustment;
  for (std::size_t i = 0; i < n; ++i) {
    const Table& table = tables[i];
    std::copy_n(table.data, table.length, out.begin() + offset);
    // The adjustment field at byte 8 of head must be zero while the table and file checksums are
    // taken. Tables under 12 bytes do not hold the whole field.
    if (table.tag == kHead && table.length >= 12) {
      putUint32(out, static_cast<std::size_t>(offset + 8), 0);
      adjustment = offset + 8;
    }
    const std::size_t record = 12 + 16 * i;
    putUint32(out, record, table.tag);
    // Taken from out after the copy, so it covers the zeroed head field and the zero padding.
    putUint32(out, record + 4, sfntChecksum(out, offset, table.length));
    putUint32(out, record + 8, static_cast<std::uint32_t>(offset));
    putUint32(out, record + 12, static_cast<std::uint32_t>(table.length));
    offset += padded(table.length);
  }
  // Comes last because the sum covers the finished directory too. Once the difference is stored,
  // the whole file sums to the constant that OpenType prescribes.
  if (adjustment) {
    putUint32(out, static_cast<std::size_t>(*adjustment),
              0xB1B0AFBAu - sfntChecksum(out, 0, static_cast<std::int64_t>(out.size())));
  }
  return out;
}

}  // namespace karvex

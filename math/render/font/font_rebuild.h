// A math font rewritten as a standalone OpenType file whose cmap also maps every glyph id g
// to the glyph-access code point 0xF0000 + g, so that a text engine that reaches glyphs only
// through code points can draw variants, assembly parts and script alternates.
//
// The request is plain data (bytes and integer lists), so the rebuild can run on a worker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace karvex {

class OpenTypeFont;

inline constexpr std::uint32_t kGlyphAccessBase = 0xF0000;
inline constexpr std::uint32_t kGlyphAccessLast = 0x10FFFD;

struct FontRebuildRequest {
  // The whole font file (a collection's whole file for a member; offsets are absolute).
  std::vector<std::uint8_t> fontBytes;
  // Three per table, sorted by tag: tag value, offset, length.
  std::vector<std::int32_t> tables;
  // Two per mapped code point up to 0xEFFFF, ascending: code point, glyph id.
  std::vector<std::int32_t> codePointPairs;
  int glyphCount = 0;  // numGlyphs of 'maxp'
};

// The four characters of a tag, the first in the most significant byte.
std::uint32_t fontTagValue(const std::string& tag);

// None when the font has no 'maxp' table.
std::optional<FontRebuildRequest> buildFontRebuildRequest(OpenTypeFont& font);

// A cmap of one format 12 subtable shared by the Unicode and Windows UCS-4 records: the
// pairs as groups, then the glyph-access range when glyphCount > 0.
std::vector<std::uint8_t> buildRebuiltCmap(const std::vector<std::int32_t>& codePointPairs,
                                           int glyphCount);

// Every table copied byte for byte in tag order, the cmap replaced and the head's
// checkSumAdjustment rewritten. Throws FontFormatException for a table that does not lie
// inside the font bytes or a malformed request.
std::vector<std::uint8_t> rebuildMathFontFile(const FontRebuildRequest& request);

// The sum modulo 2^32 of the big-endian 32-bit words from start over length rounded up to
// a multiple of 4; bytes past the end of the data count as 0.
std::uint32_t sfntChecksum(std::span<const std::uint8_t> bytes, std::int64_t start,
                           std::int64_t length);

}  // namespace karvex

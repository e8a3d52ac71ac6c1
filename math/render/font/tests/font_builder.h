// Small helpers for tests: big-endian byte writing and an sfnt assembler.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace karvex::test {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  // Keeps only the low 8 bits, which lets the wider writers pass shifted values without masking
  // them.
  ByteWriter& u8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  ByteWriter& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  // The cast gives the 16-bit two's complement form, so -1 is written as FF FF.
  ByteWriter& i16(std::int32_t v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteWriter& u24(std::uint32_t v) { return u8(v >> 16).u16(v); }
  ByteWriter& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  // Writes the characters as given, without padding to four, so a short tag needs its blanks, as
  // in "CFF ".
  ByteWriter& tag(const std::string& t) {
    for (char c : t) {
      u8(static_cast<std::uint8_t>(c));
    }
    return *this;
  }
  ByteWriter& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  std::size_t size() const { return bytes.size(); }
  Bytes bytes;
};

// Tables in the order given; offsets are absolute from `base` (for collections).
inline Bytes buildSfnt(const std::vector<std::pair<std::string, Bytes>>& tables,
                       std::uint32_t version = 0x4F54544F, std::size_t base = 0) {
  ByteWriter w;
  // The three search fields, and the checksums below, are written as 0, so the result suits only
  // readers that do not verify them.
  w.u32(version).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  std::size_t offset = base + 12 + 16 * tables.size();
  for (const auto& [tag, data] : tables) {
    w.tag(tag)
        .u32(0)
        .u32(static_cast<std::uint32_t>(offset))
        .u32(static_cast<std::uint32_t>(data.size()));
    // Must round as the padding loop below does. The recorded length stays unpadded: a 6-byte
    // table moves the next offset by 8.
    offset += (data.size() + 3) & ~std::size_t{3};
  }
  for (const auto& [tag, data] : tables) {
    w.raw(data);
    while (w.size() % 4 != 0) {
      w.u8(0);
    }
  }
  return w.bytes;
}

// head with unitsPerEm; hhea with numberOfHMetrics; maxp with numGlyphs.
inline Bytes headTable(std::uint32_t unitsPerEm) {
  // unitsPerEm sits at byte 18 of the 54-byte table.
  ByteWriter w;
  for (int i = 0; i < 18; ++i) {
    w.u8(0);
  }
  w.u16(unitsPerEm);
  while (w.size() < 54) {
    w.u8(0);
  }
  return w.bytes;
}

inline Bytes hheaTable(std::uint32_t numberOfHMetrics) {
  // The count is the last field, at byte 34 of 36.
  ByteWriter w;
  for (int i = 0; i < 34; ++i) {
    w.u8(0);
  }
  w.u16(numberOfHMetrics);
  return w.bytes;
}

inline Bytes maxpTable(std::uint32_t numGlyphs) {
  ByteWriter w;
  // Version 0.5, the short form used with CFF outlines, ends after numGlyphs.
  w.u32(0x00005000).u16(numGlyphs);
  return w.bytes;
}

}  // namespace karvex::test

/*
 * Decodes big-endian integers, fixed-point numbers and tags from font bytes. The wider and signed
 * reads build on the unsigned ones, and each read passes through checkFontRange before touching
 * data_, so a bad offset ends in FontFormatException.
 */
#include "math/render/font/font_byte_reader.h"

namespace karvex {

FontFormatException::FontFormatException(const std::string& message)
    : std::runtime_error("FontFormatException: " + message), message_(message) {}

FontByteReader::FontByteReader(std::span<const std::uint8_t> data,
                               std::shared_ptr<const void> owner)
    : data_(data), owner_(std::move(owner)) {}

// Compares size with len - offset instead of adding, so huge values cannot overflow. In a 100-byte
// font, 4 bytes at 98 fail because 4 > 2, while an empty range at 100 passes.
void FontByteReader::checkFontRange(std::int64_t offset, std::int64_t size) const {
  const std::int64_t len = length();
  if (offset >= 0 && size >= 0 && offset <= len && size <= len - offset) {
    return;
  }
  throw FontFormatException("Read of " + std::to_string(size) + " bytes at " +
                            std::to_string(offset) + " is outside the font (" +
                            std::to_string(len) + " bytes)");
}

std::uint32_t FontByteReader::readFontUint8(std::int64_t offset) const {
  checkFontRange(offset, 1);
  return data_[static_cast<std::size_t>(offset)];
}

std::uint32_t FontByteReader::readFontUint16(std::int64_t offset) const {
  checkFontRange(offset, 2);
  const auto* p = data_.data() + offset;
  return (std::uint32_t{p[0]} << 8) | p[1];
}

// The narrowing cast restores the sign: 0xFFFE reads as 65534 and becomes -2.
std::int32_t FontByteReader::readFontInt16(std::int64_t offset) const {
  return static_cast<std::int16_t>(readFontUint16(offset));
}

std::uint32_t FontByteReader::readFontUint24(std::int64_t offset) const {
  return (readFontUint8(offset) << 16) + readFontUint16(offset + 1);
}

std::uint32_t FontByteReader::readFontUint32(std::int64_t offset) const {
  checkFontRange(offset, 4);
  const auto* p = data_.data() + offset;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::int32_t FontByteReader::readFontInt32(std::int64_t offset) const {
  return static_cast<std::int32_t>(readFontUint32(offset));
}

// Signed 16.16 fixed point: 0x00018000 gives 98304 / 65536 = 1.5.
double FontByteReader::readFontFixed(std::int64_t offset) const {
  return readFontInt32(offset) / 65536.0;
}

// For fields whose width is itself stored in the font; a width outside 1 to 4 throws.
std::uint32_t FontByteReader::readFontUintOfSize(std::int64_t offset, std::int64_t size) const {
  switch (size) {
    case 1:
      return readFontUint8(offset);
    case 2:
      return readFontUint16(offset);
    case 3:
      return readFontUint24(offset);
    case 4:
      return readFontUint32(offset);
    default:
      throw FontFormatException("Invalid offset size " + std::to_string(size));
  }
}

// Keeps padding spaces, so a lookup must use 'CFF ' with its blank.
std::string FontByteReader::readFontTag(std::int64_t offset) const {
  std::string tag(4, '\0');
  for (int i = 0; i < 4; ++i) {
    tag[i] = static_cast<char>(readFontUint8(offset + i));
  }
  return tag;
}

}  // namespace karvex

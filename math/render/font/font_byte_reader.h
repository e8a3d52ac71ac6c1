// Bounds-checked big-endian reads over the bytes of an OpenType font file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvex {

// The one error of font reading. what() gives the text form "FontFormatException: <message>".
class FontFormatException : public std::runtime_error {
 public:
  explicit FontFormatException(const std::string& message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A read-only view of one font file, shared by every OpenTypeFont made from it. Offsets and
// sizes are 64-bit; every read checks its range first and never touches bytes outside the data.
class FontByteReader {
 public:
  // `owner` keeps the viewed bytes alive (may be null for static data).
  FontByteReader(std::span<const std::uint8_t> data, std::shared_ptr<const void> owner = nullptr);
  // A view of a temporary would dangle.
  FontByteReader(std::vector<std::uint8_t>&&, std::shared_ptr<const void> = nullptr) = delete;

  std::span<const std::uint8_t> data() const { return data_; }
  std::int64_t length() const { return static_cast<std::int64_t>(data_.size()); }

  void checkFontRange(std::int64_t offset, std::int64_t size) const;
  std::uint32_t readFontUint8(std::int64_t offset) const;
  std::uint32_t readFontUint16(std::int64_t offset) const;
  std::int32_t readFontInt16(std::int64_t offset) const;
  std::uint32_t readFontUint24(std::int64_t offset) const;
  std::uint32_t readFontUint32(std::int64_t offset) const;
  std::int32_t readFontInt32(std::int64_t offset) const;
  double readFontFixed(std::int64_t offset) const;
  std::uint32_t readFontUintOfSize(std::int64_t offset, std::int64_t size) const;
  std::string readFontTag(std::int64_t offset) const;

 private:
  std::span<const std::uint8_t> data_;
  std::shared_ptr<const void> owner_;
};

}  // namespace karvex

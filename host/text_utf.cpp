/*
 * Converts text between UTF-16 and UTF-8, recognises the app's links by their prefix and turns
 * bytes into a fixed-width hex hash. Both converters decode one code point at a time and give up
 * with an empty result at the first malformed sequence, so an error never yields half-converted
 * text. Nothing is kept between calls.
 */
#include "host/text_utf.h"

#include <algorithm>
#include <cstdint>

namespace lumora::host {
namespace {

bool isHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The caller passes a code point that is already checked; surrogates are not rejected here. For
// example U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

char asciiLower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
}

// Only the text is lowered, so kLinkPrefix itself must stay lower-case ASCII. A negative char
// widens to a huge char32_t, so non-ASCII bytes fail the 0x80 test just as wide units do.
template <typename Text>
bool startsWithLinkPrefix(Text text) {
  if (text.size() < kLinkPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kLinkPrefix.size(); ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (unit >= 0x80 || asciiLower(unit) != kLinkPrefix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string toUtf8(const char16_t* text) {
  if (!text) {
    return {};
  }
  std::size_t length = 0;
  // Look one unit past the limit so a pair split by the cut can be recognised.
  while (length <= kMaxTextUnits && text[length] != 0) {
    ++length;
  }
  return toUtf8(std::u16string_view(text, length));
}

std::string toUtf8(std::u16string_view text) {
  std::size_t length = std::min(text.size(), kMaxTextUnits);
  // With 32768 or more units, a high surrogate at index 32766 whose low half is at 32767 is
  // dropped, leaving 32766 units. Without this the loop would see a lone surrogate and discard the
  // whole text.
  if (length < text.size() && length > 0 && isHigh(text[length - 1]) && isLow(text[length])) {
    --length;
  }
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t u = text[i];
    if (isHigh(u)) {
      if (i + 1 >= length || !isLow(text[i + 1])) {
        return {};
      }
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra increment below skips
      // the low half just consumed.
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (isLow(u)) {
      return {};
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      // C0, C1 and F5 to FF fall through to the error branch, as do stray continuation bytes: no
      // valid sequence starts with them.
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      c = lead & 0x07;
    } else {
      return {};
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) {
        return {};
      }
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return {};
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return {};
    }
    if (c >= 0x10000) {
      // The inverse of the pair decoding in toUtf8: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    i += std::size_t(extra) + 1;
  }
  return out;
}

bool isAppLink(std::string_view text) {
  return startsWithLinkPrefix(text);
}

bool isAppLink(std::u16string_view text) {
  return startsWithLinkPrefix(text);
}

}  // namespace lumora::host

namespace lumora::host {

std::string hashHex(const void* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // The lowest four bits come off first, so the digits are filled from the end; leading zeros
  // stay, and the result is always 16 characters.
  for (int i = 15; i >= 0; --i) {
    out[std::size_t(i)] = kDigits[hash & 0xF];
    hash >>= 4;
  }
  return out;
}

}  // namespace lumora::host

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora::host {

// The most UTF-16 units an entry argument or a forwarded link keeps.
inline constexpr std::size_t kMaxTextUnits = 32767;

// The prefix of every link of the app's URL scheme.
inline constexpr std::string_view kLinkPrefix = "tavisko-lumora:";

// Strict UTF-16 to UTF-8 of at most the first kMaxTextUnits units (up to a terminator). The cut
// never splits a surrogate pair: a high surrogate whose low half lies past the cut goes too.
// A missing, empty or invalid text (a lone surrogate) gives the empty text.
std::string toUtf8(const char16_t* text);
std::string toUtf8(std::u16string_view text);

// Strict UTF-8 to UTF-16; invalid UTF-8 gives the empty text.
std::u16string toUtf16(std::string_view text);

// Whether the text starts with the app's link prefix, ASCII letters compared without case.
bool isAppLink(std::string_view text);
bool isAppLink(std::u16string_view text);

}  // namespace lumora::host

namespace lumora::host {

// FNV-1a (64 bits) of the bytes as 16 lower-case hex digits: names the per-executable
// single-instance objects.
std::string hashHex(const void* data, std::size_t size);

}  // namespace lumora::host

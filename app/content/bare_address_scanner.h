// Finding addresses in plain text that were not written as markdown links: scheme and
// "www." addresses, "mailto:" and "xmpp:" addresses, e-mail addresses, and addresses in
// angle brackets. The autolink normaliser decides what each candidate links to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark {

// A stretch of plain text, or a link (with its target) whose label is shown as plain text.
struct TextSegment {
  std::u16string text;
  std::optional<std::u16string> href;

  bool operator==(const TextSegment&) const = default;
};

// ":", "<" or "@", or "www." in any case.
bool hasAutolinkTrigger(std::u16string_view text);

// Ends (just after the address) of candidates starting at `pos`, or -1.
std::ptrdiff_t angleAutolinkEnd(std::u16string_view text, std::size_t pos);
std::ptrdiff_t angleEmailEnd(std::u16string_view text, std::size_t pos);
std::ptrdiff_t bareAddressEnd(std::u16string_view text, std::size_t pos);
std::ptrdiff_t bareEmailEnd(std::u16string_view text, std::size_t pos);
// The first index at or after `pos` holding white space or "<", or the text's end.
std::size_t addressTailEnd(std::u16string_view text, std::size_t pos);

// The text cut into plain stretches and links; one plain segment when it holds no address
// (none for an empty text).
std::vector<TextSegment> scanTextForAutolinks(std::u16string_view text);

}  // namespace velmark

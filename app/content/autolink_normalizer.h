// Deciding whether an address found in plain text is a link, what it links to and which
// trailing characters belong to the sentence rather than to the address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmark {

struct AutolinkMatch {
  std::u16string href;
  std::u16string label;
  std::u16string trailing;  // cut off the end; shown as plain text after the link

  bool operator==(const AutolinkMatch&) const = default;
};

// A candidate written in angle brackets ("<https://a.org>", "<me@a.org>").
std::optional<AutolinkMatch> normalizeAngleAutolink(std::u16string_view candidate);
// A bare candidate ("www.a.org.", "https://a.org/x)", "me@a.org,").
std::optional<AutolinkMatch> normalizeAutolink(std::u16string_view candidate);
// At least two dot-separated ASCII labels before any "/", "?" or "#"; no "_" in the last two.
bool isValidAutolinkDomain(std::u16string_view text);

}  // namespace velmark

// The two highlight themes and how a token's scopes pick an entry: of a token's scopes the
// innermost with a theme key decides, each scope tried by its longest dotted prefix first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/content/highlight/grammar.h"

namespace velmark::highlight {

enum class ThemeKey : std::uint8_t {
  comment,
  commentDoc,
  string,
  stringEscape,
  interpolation,
  number,
  keyword,
  literal,
  type,
  typeBuiltin,
  function,
  variable,
  variableLanguage,
  meta,
  property,
  punctuation,
  operator_,
  tag,
  attribute,
  regexp,
  heading,
  emphasis,
  strong,
  link,
  code,
  quote,
  addition,
  deletion,
  invalid,
  count,
};

// ARGB colours; unset parts leave the default.
struct TokenStyle {
  std::optional<std::uint32_t> color;
  std::optional<std::uint32_t> background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const TokenStyle&, const TokenStyle&) = default;
};

struct HighlightTheme {
  bool dark = false;
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  TokenStyle styles[static_cast<int>(ThemeKey::count)];

  const TokenStyle& style(ThemeKey key) const { return styles[static_cast<int>(key)]; }
  // The style of a token: its theme key's entry, else nothing (the default foreground).
  const TokenStyle* styleOf(const ScopeNode* scopes) const;
};

const HighlightTheme& lightHighlightTheme();
const HighlightTheme& darkHighlightTheme();

// The key of one scope name, by its longest dotted prefix with an entry.
std::optional<ThemeKey> themeKeyOfScope(std::string_view scope);
// The key of a token: the innermost of its scopes with one.
std::optional<ThemeKey> themeKeyOf(const ScopeNode* scopes);

}  // namespace velmark::highlight

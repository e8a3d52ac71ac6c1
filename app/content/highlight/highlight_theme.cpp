/*
 * Maps a token's scopes to a style in two steps: a table turns dotted scope names into a ThemeKey,
 * and the key indexes the style array of a theme. The key found for a scope chain is stored in its
 * nodes, so later tokens on the same chain skip the table. Only keys are stored there, never
 * colours, so the light and the dark theme share the stored answers. Both themes come from one
 * builder and are made on first use.
 */
#include "app/content/highlight/highlight_theme.h"

#include <array>
#include <utility>

namespace velmark::highlight {

namespace {

// Scopes are shortened at dots before they are compared, so a prefix here must consist of whole
// segments with no trailing dot: "key" would not catch "keyword".
struct Prefix {
  std::string_view prefix;
  ThemeKey key;
};

// Scope prefixes and the key each selects.
constexpr Prefix kPrefixes[] = {
    {"constant.numeric", ThemeKey::number},
    {"constant.language", ThemeKey::literal},
    {"entity.name.function", ThemeKey::function},
    {"support.function", ThemeKey::function},
    {"entity.name.type", ThemeKey::type},
    {"support.type", ThemeKey::type},
    {"support.class", ThemeKey::type},
    {"support.type.primitive", ThemeKey::typeBuiltin},
    {"support.type.builtin", ThemeKey::typeBuiltin},
    {"keyword.operator", ThemeKey::operator_},
    {"keyword", ThemeKey::keyword},
    {"storage", ThemeKey::keyword},
    {"string.regexp", ThemeKey::regexp},
    {"constant.character.escape", ThemeKey::stringEscape},
    {"comment.block.documentation", ThemeKey::commentDoc},
    {"comment", ThemeKey::comment},
    {"string", ThemeKey::string},
    {"entity.name.tag", ThemeKey::tag},
    {"entity.other.attribute-name", ThemeKey::attribute},
    {"markup.heading", ThemeKey::heading},
    {"markup.italic", ThemeKey::emphasis},
    {"markup.bold", ThemeKey::strong},
    {"markup.underline.link", ThemeKey::link},
    {"markup.inline.raw", ThemeKey::code},
    {"markup.quote", ThemeKey::quote},
    {"markup.inserted", ThemeKey::addition},
    {"markup.deleted", ThemeKey::deletion},
    {"invalid", ThemeKey::invalid},
    {"punctuation", ThemeKey::punctuation},
    {"support.type.property-name", ThemeKey::property},
    {"meta.embedded", ThemeKey::interpolation},
    {"variable.language", ThemeKey::variableLanguage},
    {"variable", ThemeKey::variable},
};

// Compares for equality, so the order of the rows does not matter: support.type and
// support.type.primitive may stand either way round. Of two rows with the same prefix the first
// would win.
std::optional<ThemeKey> keyOfPrefix(std::string_view prefix) {
  for (const Prefix& p : kPrefixes) {
    if (p.prefix == prefix) {
      return p.key;
    }
  }
  return std::nullopt;
}

// These helpers fill TokenStyle by position (colour, background, bold, italic, underline), so a
// change to the order of its fields must be followed here.
TokenStyle fg(std::uint32_t color) {
  return {color, std::nullopt, false, false, false};
}
TokenStyle italic(std::uint32_t color) {
  return {color, std::nullopt, false, true, false};
}
TokenStyle bold(std::uint32_t color) {
  return {color, std::nullopt, true, false, false};
}
TokenStyle underline(std::uint32_t color) {
  return {color, std::nullopt, false, false, true};
}
TokenStyle on(std::uint32_t color, std::uint32_t background) {
  return {color, background, false, false, false};
}

// Sets an entry for each key before count. A key added to the enum without a line here would keep
// an empty TokenStyle, and styleOf would return that entry rather than null. Emphasis and strong
// leave the colour unset on purpose, changing only the slant or the weight.
HighlightTheme makeTheme(bool dark) {
  HighlightTheme t;
  t.dark = dark;
  t.foreground = dark ? 0xFFD6DAE0 : 0xFF2B2F36;
  t.background = dark ? 0xFF16181D : 0xFFFAFAFB;
  // Takes both variants side by side and stores the one for this theme, which keeps the two
  // palettes complete for the same keys.
  const auto set = [&t](ThemeKey key, TokenStyle light, TokenStyle darkStyle, bool isDark) {
    t.styles[static_cast<int>(key)] = isDark ? darkStyle : light;
  };
  set(ThemeKey::comment, italic(0xFF687080), italic(0xFF7F8792), dark);
  set(ThemeKey::commentDoc, italic(0xFF55705F), italic(0xFF7E9A88), dark);
  set(ThemeKey::string, fg(0xFF1E7A3A), fg(0xFF8BD49C), dark);
  set(ThemeKey::stringEscape, fg(0xFF0E7C86), fg(0xFF6BD9E3), dark);
  set(ThemeKey::interpolation, fg(0xFF2B2F36), fg(0xFFD6DAE0), dark);
  set(ThemeKey::number, fg(0xFF9A5B00), fg(0xFFF0B46A), dark);
  set(ThemeKey::keyword, fg(0xFFB0226E), fg(0xFFFF7AB6), dark);
  set(ThemeKey::literal, fg(0xFF0B61B8), fg(0xFF79B8FF), dark);
  set(ThemeKey::type, fg(0xFF6A3FB5), fg(0xFFC4A5FF), dark);
  set(ThemeKey::typeBuiltin, fg(0xFF0B61B8), fg(0xFF79B8FF), dark);
  set(ThemeKey::function, fg(0xFF8A4B08), fg(0xFFFFD580), dark);
  set(ThemeKey::variable, fg(0xFF8A3FB5), fg(0xFFE0A5FF), dark);
  set(ThemeKey::variableLanguage, italic(0xFFB0226E), italic(0xFFFF7AB6), dark);
  set(ThemeKey::meta, fg(0xFF7A5CC0), fg(0xFFB392F0), dark);
  set(ThemeKey::property, fg(0xFF0B61B8), fg(0xFF79B8FF), dark);
  set(ThemeKey::punctuation, fg(0xFF5B616B), fg(0xFF9BA3AE), dark);
  set(ThemeKey::operator_, fg(0xFF5B616B), fg(0xFF9BA3AE), dark);
  set(ThemeKey::tag, fg(0xFFB0226E), fg(0xFFFF7AB6), dark);
  set(ThemeKey::attribute, fg(0xFF6A3FB5), fg(0xFFC4A5FF), dark);
  set(ThemeKey::regexp, fg(0xFF0E7C86), fg(0xFF6BD9E3), dark);
  set(ThemeKey::heading, bold(0xFF0B61B8), bold(0xFF79B8FF), dark);
  set(ThemeKey::emphasis, {std::nullopt, std::nullopt, false, true, false},
      {std::nullopt, std::nullopt, false, true, false}, dark);
  set(ThemeKey::strong, {std::nullopt, std::nullopt, true, false, false},
      {std::nullopt, std::nullopt, true, false, false}, dark);
  set(ThemeKey::link, underline(0xFF0B61B8), underline(0xFF79B8FF), dark);
  set(ThemeKey::code, fg(0xFF1E7A3A), fg(0xFF8BD49C), dark);
  set(ThemeKey::quote, italic(0xFF687080), italic(0xFF7F8792), dark);
  set(ThemeKey::addition, on(0xFF1E7A3A, 0xFFE8F7EC), on(0xFF8BD49C, 0xFF1B3325), dark);
  set(ThemeKey::deletion, on(0xFFB42318, 0xFFFDECEA), on(0xFFFF9492, 0xFF3D1F20), dark);
  set(ThemeKey::invalid, underline(0xFFB42318), underline(0xFFFF9492), dark);
  return t;
}

}  // namespace

// Drops the last segment until an entry fits, so the most specific one wins:
// support.type.property-name.json misses, then support.type.property-name gives property before
// support.type could give type. An empty scope has no key.
std::optional<ThemeKey> themeKeyOfScope(std::string_view scope) {
  std::string_view prefix = scope;
  while (!prefix.empty()) {
    if (const auto key = keyOfPrefix(prefix)) {
      return key;
    }
    const std::size_t dot = prefix.rfind('.');
    // The last segment has been tried by now. Going on would cut at npos, which leaves the prefix
    // as it is and never ends the loop.
    if (dot == std::string_view::npos) {
      break;
    }
    prefix = prefix.substr(0, dot);
  }
  return std::nullopt;
}

// In a node's themeKey, -2 means not yet computed, -1 that neither it nor a parent has a key, and
// 0 or more is the ThemeKey itself.
std::optional<ThemeKey> themeKeyOf(const ScopeNode* scopes) {
  // Computed once per scope stack: the node's own scope, else its parent's answer.
  std::vector<const ScopeNode*> pending;
  const ScopeNode* n = scopes;
  // Stops at the nearest ancestor with an answer, so a new node on a known chain costs one table
  // search.
  while (n != nullptr && n->themeKey == -2) {
    pending.push_back(n);
    n = n->parent;
  }
  // Running past the outermost node leaves nothing to inherit.
  int inherited = n != nullptr ? n->themeKey : -1;
  // Outermost first, since each node needs its parent's final answer. For source.js,
  // string.quoted.js, meta.x.js the stored values become -1, 2 (string) and 2 again, as meta.x.js
  // has no entry of its own.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const auto own = themeKeyOfScope((*it)->scope);
    (*it)->themeKey = own ? static_cast<int>(*own) : inherited;
    inherited = (*it)->themeKey;
  }
  // Zero is a valid key (comment), so only negative values count as none.
  if (scopes == nullptr || scopes->themeKey < 0) {
    return std::nullopt;
  }
  return static_cast<ThemeKey>(scopes->themeKey);
}

// The pointer leads into this theme's own array and is valid only as long as the theme is.
const TokenStyle* HighlightTheme::styleOf(const ScopeNode* scopes) const {
  const auto key = themeKeyOf(scopes);
  return key ? &styles[static_cast<int>(*key)] : nullptr;
}

const HighlightTheme& lightHighlightTheme() {
  static const HighlightTheme theme = makeTheme(false);
  return theme;
}

const HighlightTheme& darkHighlightTheme() {
  static const HighlightTheme theme = makeTheme(true);
  return theme;
}

}  // namespace velmark::highlight

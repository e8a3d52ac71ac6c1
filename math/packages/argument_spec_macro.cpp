/*
 * Turns an xparse-like argument spec into a macro that reads its arguments from the raw input and
 * lets a routine build the replacement. A spec is split into item texts, compiled once into
 * SpecItems and captured by a primitive macro. On each use runSpecMacro matches the items in
 * order, hands the values to the routine, and piecesToTokens flattens the returned pieces.
 * Generated text is tokenized through a thread-local cache, so a reference obtained from it is
 * short-lived. The remaining helpers trim, split and join text for package routines.
 */
#include "math/packages/argument_spec_macro.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "math/front/tex_tokenizer.h"

namespace karvex {

namespace {

// Cache bounds: texts, total tokens, and the largest text that is kept at all.
constexpr std::size_t kCacheTexts = 2048;
// One kept text has at most 16384 tokens, well under this total, so a cache that was just emptied
// has room for it.
constexpr std::size_t kCacheTokens = 262144;
// The limit is applied in two units: appendTextTokens compares it with UTF-16 units, tokensOfText
// with tokens.
constexpr std::size_t kLargestCachedText = 16384;

// is_transparent, together with equal_to<>, lets find() take a string view without first building
// a std::u16string key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view text) const noexcept {
    return std::hash<std::u16string_view>()(text);
  }
};

// tokens must equal the summed sizes of the lists in texts, so the two change together; scratch is
// not counted.
struct TextTokenCache {
  std::unordered_map<std::u16string, TokenList, TextHash, std::equal_to<>> texts;
  std::size_t tokens = 0;
  TokenList scratch;  // a text too large to keep
};

TextTokenCache& textTokenCache() {
  thread_local TextTokenCache cache;
  return cache;
}

// The kind test keeps a control sequence from matching, and the size test comes before the index
// so that an empty text is not read.
bool isCharacter(const TexToken& token, char16_t c) {
  return token.kind == TokenKind::character && token.text.size() == 1 && token.text[0] == c;
}

// Appends a text's tokens with the given span; a text too long to be cached is read
// straight into the output.
void appendTextTokens(TokenList& out, std::u16string_view text, SourceSpan span) {
  // Reading straight into the output spares a very long text the intermediate list.
  if (text.size() > kLargestCachedText) {
    TexTokenizer tokenizer{std::u16string(text)};
    for (TexToken t = tokenizer.nextToken(); !t.isEof(); t = tokenizer.nextToken()) {
      t.span = span;
      out.push_back(std::move(t));
    }
    return;
  }
  // The list belongs to the cache. The loop copies each token and sets the span on the copy, so
  // the cached spans stay as they were, and nothing in the loop calls tokensOfText again, which
  // could invalidate the reference.
  const TokenList& tokens = tokensOfText(text);
  out.reserve(out.size() + tokens.size());
  for (const TexToken& t : tokens) {
    out.push_back(t);
    out.back().span = span;
  }
}

}  // namespace

// The result points into the caller's buffer. For all-white text b reaches e in the first loop and
// the view is empty.
std::u16string_view trimmedWhite(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isWhiteSpace(text[b]))
    ++b;
  while (e > b && isWhiteSpace(text[e - 1]))
    --e;
  return text.substr(b, e - b);
}

std::u16string trimWhite(std::u16string_view text) {
  return std::u16string(trimmedWhite(text));
}

// The first unit of an item decides how far it reaches: "s t\big d()" gives "s", "t\big" and
// "d()". The asserts vanish in builds with NDEBUG, so specs must be well formed.
std::vector<std::u16string> splitArgumentSpec(std::u16string_view spec) {
  std::vector<std::u16string> items;
  std::size_t i = 0;
  while (i < spec.size()) {
    const char16_t c = spec[i];
    if (c == u' ') {
      ++i;
      continue;
    }
    // All letters after the backslash belong to the name, so an item that follows needs a space:
    // "t\big m" is two items, "t\bigm" is one.
    if (c == u't') {
      std::size_t j = i + 1;
      assert(j < spec.size() && spec[j] == u'\\');
      ++j;
      while (j < spec.size() && isAsciiLetter(spec[j]))
        ++j;
      items.emplace_back(spec.substr(i, j - i));
      i = j;
    } else if (c == u'd') {
      // The two units after "d" are taken by position as opener and closer, so no space may stand
      // between them.
      assert(i + 2 < spec.size());
      items.emplace_back(spec.substr(i, 3));
      i += 3;
    } else if (c == u'O') {
      // The first "}" ends the item, so a default text must not contain braces.
      const std::size_t close = spec.find(u'}', i);
      assert(close != std::u16string_view::npos);
      items.emplace_back(spec.substr(i, close + 1 - i));
      i = close + 1;
    } else {
      items.emplace_back(1, c);
      ++i;
    }
  }
  return items;
}

std::vector<SpecItem> compileArgumentSpec(std::u16string_view spec) {
  std::vector<SpecItem> items;
  for (const std::u16string& text : splitArgumentSpec(spec)) {
    SpecItem item;
    switch (text[0]) {
      case u's':
        item.kind = SpecItem::Kind::star;
        break;
      case u't':
        item.kind = SpecItem::Kind::tokenTest;
        // Only the "t" is dropped. The backslash stays because runSpecMacro compares this with a
        // token text that includes it.
        item.control = text.substr(1);
        break;
      case u'm':
        item.kind = SpecItem::Kind::mandatory;
        break;
      case u'g':
        item.kind = SpecItem::Kind::braced;
        break;
      case u'o':
        item.kind = SpecItem::Kind::optional;
        break;
      case u'O': {
        item.kind = SpecItem::Kind::optionalDefault;
        // "O{...}": the text between the braces, tokenized by itself.
        const std::u16string inner = text.substr(2, text.size() - 3);
        // For "O{0}", four units long, the inner text is one unit from index 2, "0"; "O{}" gives
        // an empty default, which still counts as a given group later.
        item.defaultTokens = tokenizeText(inner);
        break;
      }
      case u'd':
        item.kind = SpecItem::Kind::delimited;
        item.open = text[1];
        item.close = text[2];
        break;
      default:
        assert(false && "unknown argument spec item");
        break;
    }
    items.push_back(std::move(item));
  }
  return items;
}

MacroPtr makeSpecMacro(std::u16string_view spec, SpecRoutine routine) {
  // Items and routine sit behind shared pointers, so copies of the closure share them and the spec
  // is not compiled again per use.
  auto items = std::make_shared<const std::vector<SpecItem>>(compileArgumentSpec(spec));
  auto shared = std::make_shared<const SpecRoutine>(std::move(routine));
  return std::make_shared<PrimitiveMacro>(
      [items, shared](MacroExpander& expander, const TexToken& command) {
        return runSpecMacro(expander, command, *items, *shared);
      });
}

// Exactly one value is pushed per item, which lets a routine address arguments by their position
// in the spec. end follows the source end of what was matched and later closes the span of
// generated tokens.
TokenList runSpecMacro(MacroExpander& expander, const TexToken& command,
                       const std::vector<SpecItem>& items, const SpecRoutine& routine) {
  int end = command.span.end;
  bool ended = false;
  MacroArguments args;
  args.reserve(items.size());
  // end and the unterminated flag are read before the group is moved into the value.
  const auto takeGroup = [&](TokenGroup group) {
    end = group.end;
    if (group.unterminated)
      ended = true;
    ArgumentValue value;
    value.group = std::move(group);
    return value;
  };
  for (const SpecItem& item : items) {
    // After an unterminated group nothing more is read. Mandatory items get an empty unterminated
    // group, the others an absent one with a false flag.
    if (ended) {
      ArgumentValue value;
      if (item.kind == SpecItem::Kind::mandatory)
        value.group = TokenGroup{{}, end, true};
      args.push_back(std::move(value));
      continue;
    }
    switch (item.kind) {
      case SpecItem::Kind::star: {
        expander.skipRawSpaces();
        ArgumentValue value;
        if (isCharacter(expander.peekRawToken(), u'*')) {
          expander.takeRawToken();
          value.flag = true;
        }
        args.push_back(std::move(value));
        break;
      }
      case SpecItem::Kind::tokenTest: {
        expander.skipRawSpaces();
        ArgumentValue value;
        const TexToken& next = expander.peekRawToken();
        if (next.isControlSequence() && next.text == item.control) {
          // The end is copied before the token is taken, since next may refer to storage that
          // taking it changes.
          end = next.span.end;
          expander.takeRawToken();
          value.flag = true;
        }
        args.push_back(std::move(value));
        break;
      }
      case SpecItem::Kind::mandatory:
        args.push_back(takeGroup(expander.readMacroArgument()));
        break;
      case SpecItem::Kind::braced:
        expander.skipRawSpaces();
        // The look ahead leaves the argument absent unless a brace follows; readMacroArgument is
        // not called in that case.
        if (isCharacter(expander.peekRawToken(), u'{'))
          args.push_back(takeGroup(expander.readMacroArgument()));
        else
          args.emplace_back();
        break;
      case SpecItem::Kind::optional:
      case SpecItem::Kind::optionalDefault:
        if (auto group = expander.readOptionalTokenArgument()) {
          args.push_back(takeGroup(std::move(*group)));
        } else {
          ArgumentValue value;
          if (item.kind == SpecItem::Kind::optionalDefault) {
            TokenGroup fallback;
            // A copy, because the item is shared by every use of the macro and the spans are
            // rewritten for this one.
            fallback.tokens = item.defaultTokens;
            // The default's tokens stand where the argument would have begun.
            for (TexToken& t : fallback.tokens)
              t.span = {end, end};
            fallback.end = end;
            value.group = std::move(fallback);
          }
          args.push_back(std::move(value));
        }
        break;
      case SpecItem::Kind::delimited:
        expander.skipRawSpaces();
        if (isCharacter(expander.peekRawToken(), item.open)) {
          // readTokensUntil starts after the opener, so it has to be taken here.
          expander.takeRawToken();
          args.push_back(takeGroup(readTokensUntil(expander, item.open, item.close)));
        } else {
          args.emplace_back();
        }
        break;
    }
  }
  // The routine also runs when the input ended early, so it must cope with empty and absent
  // groups.
  const Pieces pieces = routine(expander, args);
  return piecesToTokens(command, end, pieces);
}

TokenList piecesToTokens(const TexToken& command, int end, const Pieces& pieces) {
  // For a command at 4 to 9 whose last argument ends at 15 the span is 4 to 15; the maximum keeps
  // it from ending before the command does.
  const SourceSpan span{command.span.start, std::max(end, command.span.end)};
  TokenList out;
  for (const Piece& piece : pieces) {
    if (const auto* text = std::get_if<std::u16string>(&piece)) {
      appendTextTokens(out, *text, span);
    } else if (const auto* group = std::get_if<TokenGroup>(&piece)) {
      out.insert(out.end(), group->tokens.begin(), group->tokens.end());
      // Stopping here also drops a closing delimiter that appendWrapped placed after the group, so
      // a half-typed argument gets no closer.
      if (group->unterminated)
        break;
    } else {
      const auto& list = std::get<TokenList>(piece);
      out.insert(out.end(), list.begin(), list.end());
    }
  }
  return out;
}

const TokenList& tokensOfText(std::u16string_view text) {
  TextTokenCache& cache = textTokenCache();
  if (const auto it = cache.texts.find(text); it != cache.texts.end())
    return it->second;
  TokenList tokens = tokenizeText(text);
  // A short enough text can still give too many tokens. Its list goes to scratch, which the next
  // such text overwrites.
  if (tokens.size() > kLargestCachedText) {
    cache.scratch = std::move(tokens);
    return cache.scratch;
  }
  // Emptying comes before the insertion: with 2048 texts held, a new one leaves a cache of one
  // text. It also invalidates references handed out earlier.
  if (cache.texts.size() >= kCacheTexts || cache.tokens + tokens.size() > kCacheTokens) {
    cache.texts.clear();
    cache.tokens = 0;
  }
  // The size is added before the list is moved into the map on the next line.
  cache.tokens += tokens.size();
  return cache.texts.emplace(std::u16string(text), std::move(tokens)).first->second;
}

TextTokenCacheStats textTokenCacheStats() {
  const TextTokenCache& cache = textTokenCache();
  return {cache.texts.size(), cache.tokens};
}

void clearTextTokenCache() {
  TextTokenCache& cache = textTokenCache();
  cache.texts.clear();
  cache.tokens = 0;
  cache.scratch.clear();
}

// With the opener "(" taken, the input "a(b)c)" raises nesting at the inner "(", lowers it at the
// first ")", and ends at the second, keeping "a(b)c".
TokenGroup readTokensUntil(MacroExpander& expander, char16_t opener, char16_t closer) {
  TokenGroup group;
  int depth = 0;
  int nesting = 0;
  while (true) {
    TexToken t = expander.takeRawToken();
    // At the end of the input the tokens read so far are kept and the group is marked
    // unterminated, which runSpecMacro and piecesToTokens act on.
    if (t.isEof()) {
      group.end = t.span.end;
      group.unterminated = true;
      return group;
    }
    // Braces are counted before the closer test, so the ")" in "{)}" is seen at depth 1 and kept
    // as content.
    if (isCharacter(t, u'{'))
      ++depth;
    else if (isCharacter(t, u'}'))
      --depth;
    if (depth == 0 && t.kind == TokenKind::character && t.text.size() == 1) {
      const char16_t c = t.text[0];
      if (c == closer && nesting == 0) {
        group.end = t.span.end;
        return group;
      }
      // With equal delimiters, as in "|a|", an opener cannot be told from a closer, so the first
      // one at depth 0 ends the argument.
      if (opener != closer) {
        if (c == opener)
          ++nesting;
        else if (c == closer)
          --nesting;
      }
    }
    group.tokens.push_back(std::move(t));
  }
}

std::u16string argumentText(const TokenList& tokens) {
  // One extra unit per token covers the largest number of blanks that can be added, so the text
  // grows without reallocating.
  std::size_t size = 0;
  for (const TexToken& t : tokens)
    size += t.text.size() + 1;
  std::u16string out;
  out.reserve(size);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    out += t.text;
    // Without the blank, "\alpha" followed by "x" would read back as "\alphax"; before a digit
    // none is needed.
    if (t.kind == TokenKind::controlWord && i + 1 < tokens.size()) {
      const TexToken& next = tokens[i + 1];
      if (next.kind == TokenKind::character && !next.text.empty() && isAsciiLetter(next.text[0]))
        out += u' ';
    }
  }
  return out;
}

// "a,{b,c}, d" gives "a", "{b,c}" and "d". An empty text gives one empty piece, so the result has
// at least one element.
std::vector<std::u16string> splitTopLevelCommas(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      --depth;
    } else if (c == u',' && depth == 0) {
      pieces.push_back(trimWhite(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  pieces.push_back(trimWhite(text.substr(start)));
  return pieces;
}

Pieces wrapIfPresent(const std::optional<TokenGroup>& group, std::u16string_view open,
                     std::u16string_view close) {
  Pieces out;
  appendWrapped(out, group, open, close);
  return out;
}

// The group stays a piece of its own between the two texts, so its tokens keep their source spans.
void appendWrapped(Pieces& out, const std::optional<TokenGroup>& group, std::u16string_view open,
                   std::u16string_view close) {
  if (!group)
    return;
  out.emplace_back(std::u16string(open));
  out.emplace_back(*group);
  out.emplace_back(std::u16string(close));
}

// An index past the end counts as a flag not given.
bool argumentFlag(const MacroArguments& args, std::size_t index) {
  return index < args.size() && args[index].flag;
}

const std::optional<TokenGroup>& argumentGroup(const MacroArguments& args, std::size_t index) {
  // A static object gives the returned reference something lasting to bind to when the index is
  // out of range.
  static const std::optional<TokenGroup> absent;
  return index < args.size() ? args[index].group : absent;
}

// "x\fra" becomes "x", and so does "x\"; "ab" stays whole because no backslash precedes its
// letters.
void dropTrailingCommand(std::u16string& text) {
  std::size_t i = text.size();
  while (i > 0 && isAsciiLetter(text[i - 1]))
    --i;
  if (i > 0 && text[i - 1] == u'\\')
    text.erase(i - 1);
}

}  // namespace karvex

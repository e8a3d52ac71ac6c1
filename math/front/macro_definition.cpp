/*
 * Builds text macros and the tables that map names to definitions. A text macro starts either from
 * a string, tokenized on first request and then cached, or from ready tokens that bypass this
 * step; readers get both through bodyTokens. Tables take over a finished map and draw their serial
 * number from one shared counter.
 */
#include "math/front/macro_definition.h"

#include <atomic>

#include "math/front/tex_tokenizer.h"

namespace karvex {

const TokenList& TextMacro::bodyTokens() const {
  // Macros are shared through pointers to const, so concurrent first readers must tokenize only
  // once; the others wait here until the list is complete.
  std::call_once(tokenized_, [this] {
    if (!tokensReady_) {
      if (body)
        tokens_ = tokenizeText(*body);
      tokensReady_ = true;
    }
  });
  return tokens_;
}

// Runs outside the once flag, so call it before the macro is shared with other readers.
void TextMacro::setBodyTokens(TokenList tokens) {
  tokens_ = std::move(tokens);
  tokensReady_ = true;
}

std::shared_ptr<TextMacro> initTextMacro(std::u16string body, std::optional<int> parameterCount,
                                         std::optional<TokenList> optionalDefault,
                                         std::optional<std::vector<TokenList>> delimiters) {
  auto macro = std::make_shared<TextMacro>();
  // Counted before the next line moves the body away.
  macro->parameterCount = parameterCount ? *parameterCount : countMacroParameters(body);
  macro->body = std::move(body);
  macro->optionalDefault = std::move(optionalDefault);
  macro->delimiters = std::move(delimiters);
  return macro;
}

std::shared_ptr<TextMacro> textMacroFromTokens(TokenList bodyTokens, int parameterCount,
                                               std::optional<std::vector<TokenList>> delimiters) {
  auto macro = std::make_shared<TextMacro>();
  macro->parameterCount = parameterCount;
  macro->delimiters = std::move(delimiters);
  macro->setBodyTokens(std::move(bodyTokens));
  return macro;
}

int countMacroParameters(std::u16string_view body) {
  int highest = 0;
  // Comparing i + 1 avoids the wrap-around that size() - 1 would give for an empty body. The body
  // "#1+#3" yields 3, even though "#2" does not occur.
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    if (body[i] == u'#' && body[i + 1] >= u'1' && body[i + 1] <= u'9') {
      highest = std::max(highest, body[i + 1] - u'0');
    }
  }
  return highest;
}

const TokenList& macroBodyTokens(const TextMacro& macro) {
  return macro.bodyTokens();
}

std::shared_ptr<TextMacro> makeTokenMacro(const TexToken& token) {
  auto macro = textMacroFromTokens({token}, 0);
  // A control sequence leaves letCharacter unset, so only real characters are seen as such.
  if (token.kind == TokenKind::character)
    macro->letCharacter = token;
  return macro;
}

namespace {
// Atomic, so tables built on different threads still get distinct serials.
std::atomic<std::uint64_t> nextTableSerial{1};
}  // namespace

MacroTable::MacroTable(MacroMap entries, bool frozen)
    : entries_(std::move(entries)), frozen_(frozen), serial_(nextTableSerial++) {}

MacroPtr MacroTable::find(const std::u16string& name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

MacroTablePtr registerPackageMacros(MacroMap entries) {
  return std::make_shared<const MacroTable>(std::move(entries), true);
}

const MacroTablePtr& emptyMacroTable() {
  // Built on the first call and then shared, so this table keeps a single serial.
  static const MacroTablePtr table = registerPackageMacros({});
  return table;
}

}  // namespace karvex

// \newcases and \newgathered: a formula's own cases-like and gathered-like environments. Each
// registration redefines \begin in its group; that \begin reads a registered environment's
// body up to its \end, splits it into rows and gives back TeX built on the parser's array and
// gathered environments. Names it does not know go on to the \begin in force before it.
#include <regex>

#include "math/front/formula_expansion.h"
#include "math/front/user_environments.h"
#include "math/packages/extra_commands.h"
#include "math/packages/sized_delimiters.h"

namespace karvex {

namespace {

// The store value naming the group's alignment \begin and what it knows.
constexpr char16_t kAlignmentBeginKey[] = u"alignmentbegin";

using EnvironmentHandler = std::function<Pieces(
    const TexToken& begin, const std::vector<TokenList>& rows,
    const std::vector<TokenList>& separators, const std::optional<TokenGroup>& position)>;

// What a registered name does: the handler turns the split body into pieces, and readsPosition
// makes the \begin read an optional bracket argument between the name and the body.
struct EnvironmentRegistration {
  EnvironmentHandler handler;
  bool readsPosition = false;
};

using HandlerMap = std::unordered_map<std::u16string, EnvironmentRegistration>;

// The state behind one redefined \begin. The macro pointer is used just for an identity test and
// does not own: the macro's closure already holds this state, so an owning pointer would form a
// cycle that is never freed.
struct AlignmentBegin final : StoreObject {
  const MacroDefinition* macro = nullptr;
  HandlerMap handlers;
  MacroPtr previous;
};

bool isChar(const TexToken& t, char16_t c) {
  return t.kind == TokenKind::character && t.text.size() == 1 && t.text[0] == c;
}

// Tokens marked as not expandable do not match, so a \begin or \end made by
// controlWordWithBraceArg counts as ordinary content.
bool isControlWord(const TexToken& t, std::u16string_view name) {
  return t.isControlSequence() && !t.noExpand && t.text == name;
}

// The tokens keep the braces and spaces as read, so that the name can be put back into the input
// or the body; the name is trimmed for lookup.
struct EnvironmentName {
  TokenList tokens;
  std::u16string name;
};

// Reads a braced name up to the first closing brace, without counting nested ones. Without an
// opening brace both parts stay empty; at the end of input the tokens lack their closing brace,
// which the caller tests for. For "{ foo }" the name is "foo".
EnvironmentName readEnvironmentName(MacroExpander& expander) {
  EnvironmentName out;
  if (!nextCharIs(expander, u'{'))
    return out;
  out.tokens.push_back(expander.takeRawToken());
  TokenList inner;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof())
      break;
    const bool closing = isChar(t, u'}');
    out.tokens.push_back(t);
    if (closing)
      break;
    inner.push_back(std::move(t));
  }
  out.name = trimWhite(argumentText(inner));
  return out;
}

// Gives null when the store has no value under the key or holds another kind of object.
std::shared_ptr<const AlignmentBegin> installedBegin(MacroStore& store) {
  const StoreValue* value = store.lookupRawRegister(kAlignmentBeginKey);
  const auto* object = value ? std::get_if<std::shared_ptr<const StoreObject>>(value) : nullptr;
  if (!object)
    return nullptr;
  return std::dynamic_pointer_cast<const AlignmentBegin>(*object);
}

// Runs in three steps: collect the raw body up to the matching \end, split it into rows, and let
// the handler build the replacement, which then carries the source range from the \begin to the
// end found.
TokenList expandRegisteredBegin(MacroExpander& expander, const TexToken& begin,
                                const AlignmentBegin& state) {
  const EnvironmentName name = readEnvironmentName(expander);
  const auto found = state.handlers.find(name.name);
  // An unknown, missing or unclosed name is handed to the earlier \begin together with the tokens
  // already taken, so nothing read here is lost.
  if (found == state.handlers.end() || name.tokens.empty() || !isChar(name.tokens.back(), u'}'))
    return passBeginOn(expander, begin, name.tokens, state.previous);
  const EnvironmentRegistration& registration = found->second;
  std::optional<TokenGroup> position;
  if (registration.readsPosition)
    position = expander.readOptionalTokenArgument();

  // The body, up to the \end of this environment.
  TokenList body;
  int end = name.tokens.back().span.end;
  bool ended = false;
  int depth = 0;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof()) {
      ended = true;
      end = t.span.end;
      break;
    }
    const bool opens = isControlWord(t, u"\\begin");
    // Ordinary tokens are copied unexpanded; just \begin and \end need their names read to find
    // where the body stops.
    if (!opens && !isControlWord(t, u"\\end")) {
      body.push_back(std::move(t));
      continue;
    }
    const int commandEnd = t.span.end;
    const EnvironmentName inner = readEnvironmentName(expander);
    // Depth counts nested environments of the same name, the outer \begin being already consumed.
    // In "a \begin{foo} b \end{foo} c \end{foo}" it goes to 1, back to 0, and the last \end closes
    // the body.
    if (inner.name == name.name && !opens && depth == 0) {
      end = inner.tokens.empty() ? commandEnd : inner.tokens.back().span.end;
      break;
    }
    if (inner.name == name.name)
      depth += opens ? 1 : -1;
    // A nested \begin or \end goes back into the body with its name, so that the row splitter
    // below can count it.
    body.push_back(std::move(t));
    body.insert(body.end(), inner.tokens.begin(), inner.tokens.end());
  }

  // Rows and their separators at brace and environment depth zero.
  std::vector<TokenList> rows(1);
  std::vector<TokenList> separators;
  int braces = 0;
  int environments = 0;
  // Breaks inside braces or a nested environment belong to that inner content and stay in the row.
  // Otherwise each break closes a row, which keeps rows one longer than separators; the handlers
  // rely on this when they use separators[r - 1].
  for (std::size_t i = 0; i < body.size(); ++i) {
    const TexToken& t = body[i];
    if (isChar(t, u'{'))
      ++braces;
    else if (isChar(t, u'}'))
      --braces;
    else if (isControlWord(t, u"\\begin"))
      ++environments;
    else if (isControlWord(t, u"\\end"))
      --environments;
    const bool breaks = t.isControlSequence() && (t.text == u"\\\\" || t.text == u"\\cr");
    if (!breaks || braces != 0 || environments != 0) {
      rows.back().push_back(t);
      continue;
    }
    // The separator keeps its own tokens so that it can be written out again as typed: "\\*[2pt]"
    // becomes one separator with the star and the bracketed length.
    TokenList separator{t};
    if (i + 1 < body.size() && body[i + 1].text == u"*")
      separator.push_back(body[++i]);
    if (i + 1 < body.size() && body[i + 1].text == u"[") {
      while (i + 1 < body.size()) {
        separator.push_back(body[++i]);
        if (body[i].text == u"]")
          break;
      }
    }
    separators.push_back(std::move(separator));
    rows.emplace_back();
  }
  if (rows.size() >= 2 && isAllSpaceTokens(rows.back())) {
    rows.pop_back();
    separators.pop_back();
  }
  Pieces pieces = registration.handler(begin, rows, separators, position);
  if (ended) {
    // The environment stays open for the parser: no closing pieces.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The cut relies on handlers giving the closing \end as a token list rather than as text.
      // Everything from it on goes too, such as the \right of a cases environment or the trailing
      // material of a gathered one.
      const auto* list = std::get_if<TokenList>(&pieces[i]);
      if (list && !list->empty() && list->front().text == u"\\end") {
        pieces.resize(i);
        break;
      }
    }
  }
  return piecesToTokens(begin, end, pieces);
}

// Adds a name to the \begin of the current group, or installs one that knows the outer names.
void registerAlignmentEnvironment(MacroExpander& expander, const std::u16string& name,
                                  EnvironmentRegistration registration) {
  // A new state is built instead of changing the installed one, because the \begin now in force
  // holds that one and must keep its own set of names when it comes back after a group.
  MacroStore& store = expander.store();
  const MacroPtr current = store.lookupMacro(u"\\begin");
  auto state = std::make_shared<AlignmentBegin>();
  const std::shared_ptr<const AlignmentBegin> installed = installedBegin(store);
  // The identity test tells whether \begin is still the one installed here. If so, its names are
  // copied and its previous \begin is taken over, so the chain does not grow with each
  // registration. If \begin has been redefined since, that definition becomes the previous one.
  if (installed && installed->macro == current.get()) {
    state->handlers = installed->handlers;
    state->previous = installed->previous;
  } else {
    state->previous = current;
  }
  // A name already present is replaced, which lets the new and renew commands share one
  // implementation.
  state->handlers[name] = std::move(registration);
  const std::shared_ptr<const AlignmentBegin> held = state;
  MacroPtr begin = std::make_shared<PrimitiveMacro>(
      [held](MacroExpander& e, const TexToken& b) { return expandRegisteredBegin(e, b, *held); });
  // Set after the macro is made, since the closure needs the state first. It is written through
  // state, the same object that held gives the closure as const.
  state->macro = begin.get();
  store.setStoreValue(kAlignmentBeginKey, std::static_pointer_cast<const StoreObject>(held));
  store.defineMacro(u"\\begin", std::move(begin));
}

// Every generated token gets the given span, so positions refer to the source that caused it.
TokenList textTokens(std::u16string_view text, SourceSpan span) {
  TokenList out = tokensOfText(text);
  for (TexToken& t : out)
    t.span = span;
  return out;
}

// In math mode the dollar signs are cut off and braces take their place: with "$\displaystyle{"
// before and "}$" after, a cell x becomes "{\displaystyle{ x }}". This relies on parseCasesColumn
// choosing math just when both signs are present. Text mode puts the whole template inside \text,
// and a column without a placeholder passes the cell through as it is.
void appendWrappedCell(Pieces& out, const CasesColumn& column, const TokenList& cell) {
  if (column.wrap == CasesColumn::Wrap::none) {
    out.emplace_back(cell);
  } else if (column.wrap == CasesColumn::Wrap::math) {
    out.emplace_back(u"{" + column.before.substr(1) + u" ");
    out.emplace_back(trimSpaceTokens(cell));
    out.emplace_back(u" " + column.after.substr(0, column.after.size() - 1) + u"}");
  } else {
    out.emplace_back(u"\\text{" + column.before);
    out.emplace_back(trimSpaceTokens(cell));
    out.emplace_back(column.after + u"}");
  }
}

bool isFill(const TexToken& t) {
  return t.isControlSequence() &&
         (t.text == u"\\hfil" || t.text == u"\\hfill" || t.text == u"\\hss");
}

// Takes six arguments: name, column separation, left and right column templates, and opening and
// closing delimiters. The command itself leaves no tokens in the formula; an unterminated last
// argument or a blank name registers nothing.
TokenList expandNewCases(MacroExpander& expander, const TexToken&) {
  TokenGroup args[6];
  for (TokenGroup& a : args)
    a = expander.readMacroArgument();
  if (args[5].unterminated)
    return {};
  const std::u16string name = trimWhite(argumentText(args[0].tokens));
  if (name.empty())
    return {};
  const std::u16string separation = argumentText(args[1].tokens);
  const CasesColumn left = parseCasesColumn(argumentText(args[2].tokens));
  const CasesColumn right = parseCasesColumn(argumentText(args[3].tokens));
  const std::u16string open = trimWhite(argumentText(args[4].tokens));
  const std::u16string close = trimWhite(argumentText(args[5].tokens));
  EnvironmentRegistration registration;
  // Captures by copy, because the handler runs long after this call has returned.
  registration.handler = [=](const TexToken& begin, const std::vector<TokenList>& rows,
                             const std::vector<TokenList>& separators,
                             const std::optional<TokenGroup>&) {
    // An empty delimiter becomes ".", TeX's null delimiter, since \left and \right need one each.
    Pieces out{Piece(u"\\left" + (open.empty() ? std::u16string(u".") : open))};
    out.emplace_back(controlWordWithBraceArg(u"\\begin", begin.span, u"array"));
    // For two left-aligned columns separated by \quad this gives "{@{}l@{\text{\quad}}l@{}}"; the
    // empty @{} at both ends removes the outer column padding.
    out.emplace_back(u"{@{}" + std::u16string(1, left.alignment) + u"@{\\text{" + separation +
                     u"}}" + std::u16string(1, right.alignment) + u"@{}}");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0)
        out.emplace_back(separators[r - 1]);
      const TokenList& row = rows[r];
      int depth = 0;
      // Starting at the row's size means that no ampersand was found; the row then has a left cell
      // alone. Only the first ampersand outside braces splits, and what follows it goes to the
      // right cell.
      std::size_t amp = row.size();
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (isChar(row[i], u'{'))
          ++depth;
        else if (isChar(row[i], u'}'))
          --depth;
        else if (depth == 0 && isChar(row[i], u'&')) {
          amp = i;
          break;
        }
      }
      appendWrappedCell(out, left, TokenList(row.begin(), row.begin() + static_cast<long>(amp)));
      if (amp < row.size()) {
        out.emplace_back(TokenList{row[amp]});
        appendWrappedCell(out, right,
                          TokenList(row.begin() + static_cast<long>(amp) + 1, row.end()));
      }
    }
    out.emplace_back(controlWordWithBraceArg(u"\\end", begin.span, u"array"));
    out.emplace_back(u"\\right" + (close.empty() ? std::u16string(u".") : close));
    return out;
  };
  registerAlignmentEnvironment(expander, name, std::move(registration));
  return {};
}

// Takes four arguments: name, material before each row, material after each row, and material
// after the whole environment.
TokenList expandNewGathered(MacroExpander& expander, const TexToken&) {
  TokenGroup args[4];
  for (TokenGroup& a : args)
    a = expander.readMacroArgument();
  if (args[3].unterminated)
    return {};
  const std::u16string name = trimWhite(argumentText(args[0].tokens));
  if (name.empty())
    return {};
  // Plain names, not bindings: the handler below captures them.
  auto [prefixTokens, prefixFill] = stripFillTokens(args[1].tokens);
  auto [suffixTokens, suffixFill] = stripFillTokens(args[2].tokens);
  const TokenList prefix = std::move(prefixTokens);
  const TokenList suffix = std::move(suffixTokens);
  const TokenList after = args[3].tokens;
  // Fill glue pushes content away from its side, so it decides the alignment: none before the row
  // gives lgathered, fill before but not after gives rgathered, and fill on both sides gives
  // gathered.
  const std::u16string kind = !prefixFill ? u"lgathered" : !suffixFill ? u"rgathered" : u"gathered";
  EnvironmentRegistration registration;
  registration.readsPosition = true;
  registration.handler = [=](const TexToken& begin, const std::vector<TokenList>& rows,
                             const std::vector<TokenList>& separators,
                             const std::optional<TokenGroup>& position) {
    Pieces out;
    out.emplace_back(controlWordWithBraceArg(u"\\begin", begin.span, kind));
    // The position was read ahead of the body in any case, so that it does not end up in the first
    // row; it is written out for lgathered and rgathered.
    if (position && kind != u"gathered") {
      out.emplace_back(std::u16string(u"["));
      out.emplace_back(*position);
      out.emplace_back(std::u16string(u"]"));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0)
        out.emplace_back(separators[r - 1]);
      // Blank material is skipped, so rows do not get an empty \text group.
      if (!isAllSpaceTokens(prefix)) {
        out.emplace_back(std::u16string(u"\\text{"));
        out.emplace_back(prefix);
        out.emplace_back(std::u16string(u"}"));
      }
      out.emplace_back(rows[r]);
      if (!isAllSpaceTokens(suffix)) {
        out.emplace_back(std::u16string(u"\\text{"));
        out.emplace_back(suffix);
        out.emplace_back(std::u16string(u"}"));
      }
    }
    out.emplace_back(controlWordWithBraceArg(u"\\end", begin.span, kind));
    out.emplace_back(after);
    return out;
  };
  registerAlignmentEnvironment(expander, name, std::move(registration));
  return {};
}

}  // namespace

// The control word is marked as not expandable so that the generated \begin or \end is not taken
// for the redefined one and expanded again.
TokenList controlWordWithBraceArg(std::u16string_view word, SourceSpan span,
                                  std::u16string_view argument) {
  TokenList out{markTokenNoExpand(makeToken(TokenKind::controlWord, std::u16string(word), span))};
  const TokenList rest = textTokens(u"{" + std::u16string(argument) + u"}", span);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// An empty list counts as blank, which the trailing-row and prefix tests rely on.
bool isAllSpaceTokens(const TokenList& tokens) {
  for (const TexToken& t : tokens) {
    if (t.kind != TokenKind::space)
      return false;
  }
  return true;
}

// Fill is removed wherever it stands in the list, and the flag tells whether there was any; the
// other tokens keep their order.
std::pair<TokenList, bool> stripFillTokens(const TokenList& tokens) {
  TokenList out;
  bool removed = false;
  for (const TexToken& t : tokens) {
    if (isFill(t))
      removed = true;
    else
      out.push_back(t);
  }
  return {out, removed};
}

// Splits a column template at its placeholder and reads the alignment from the fill on either
// side. "$\m@th\displaystyle{##}$\hfil" loses \m@th, splits into "$\displaystyle{" and "}$\hfil",
// and has fill after it alone, so the result is a left-aligned math column with "}$" behind the
// cell.
CasesColumn parseCasesColumn(std::u16string_view templateText) {
  std::u16string text(templateText);
  for (std::size_t at = text.find(u"\\m@th"); at != std::u16string::npos;
       at = text.find(u"\\m@th", at))
    text.erase(at, 5);
  // The doubled form is tried first; splitting at a single "#" would leave the second one at the
  // start of the text after the cell.
  const std::u16string placeholder = text.find(u"##") != std::u16string::npos ? u"##" : u"#";
  const std::size_t at = text.find(placeholder);
  CasesColumn column;
  std::u16string before = at == std::u16string::npos ? text : text.substr(0, at);
  std::u16string after =
      at == std::u16string::npos ? std::u16string() : text.substr(at + placeholder.size());
  // Matches \hfil, \hfill, \hfilll and \hss; the lookahead keeps longer names such as \hfilneg
  // from matching in part.
  static const std::regex fill(R"(\\h(?:fil+|ss)(?![A-Za-z]))");
  std::string b = toUtf8(before);
  std::string a = toUtf8(after);
  const bool fillBefore = std::regex_search(b, fill);
  const bool fillAfter = std::regex_search(a, fill);
  // Fill before the cell pushes it right and fill on both sides centres it; fill after it, or
  // none, leaves it at the left.
  column.alignment = fillBefore && fillAfter ? u'c' : fillBefore ? u'r' : u'l';
  before = trimWhite(fromUtf8(std::regex_replace(b, fill, "")));
  after = trimWhite(fromUtf8(std::regex_replace(a, fill, "")));
  if (at == std::u16string::npos) {
    // Tested after fill and outer spaces are gone, since either could hide the dollar signs at the
    // ends.
    column.wrap = CasesColumn::Wrap::none;
  } else if (!before.empty() && before.front() == u'$' && !after.empty() && after.back() == u'$') {
    column.wrap = CasesColumn::Wrap::math;
  } else {
    column.wrap = CasesColumn::Wrap::text;
  }
  column.before = before;
  column.after = after;
  return column;
}

void addEnvironmentEntries(OrderedMacroTable& t) {
  t.alias({u"\\newcases", u"\\renewcases"}, std::make_shared<PrimitiveMacro>(expandNewCases));
  t.alias({u"\\newgathered", u"\\renewgathered"},
          std::make_shared<PrimitiveMacro>(expandNewGathered));
}

}  // namespace karvex

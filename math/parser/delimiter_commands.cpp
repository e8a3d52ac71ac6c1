/*
 * Reads the delimiter that follows a command and builds the nodes for sized delimiters, fenced
 * groups and negated symbols. parseDelimiter is the shared reader: it passes the token text to
 * normalizeDelimiter, which tries three static tables and then the symbol table, and it falls back
 * to "." so that its callers always have a text to store. The parser's delimiterEnd carries the
 * end of an accepted delimiter back to leftCommand, which needs it for the span of the whole
 * group. A command word cut off by the end of the input sets the expander's reached-end flag
 * instead of raising an error.
 */
#include "math/parser/delimiter_commands.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "math/front/macro_expander.h"
#include "math/parser/command_table.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"
#include "math/parser/symbol_table.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::spanFromTokenToNode;

namespace {

using TextMap = std::unordered_map<std::u16string, std::u16string>;

// Membership alone makes a text acceptable; normalizeDelimiter returns it unchanged except for
// "<", ">" and "|", which it rewrites. The set is built on the first call and then shared.
const std::unordered_set<std::u16string>& delimiterSet() {
  static const std::unordered_set<std::u16string> set = {
      u"(",      u")",      u"[",      u"]",      u"<",      u">",      u"/",      u"|",
      u".",      u"\u27E8", u"\u27E9", u"\u230A", u"\u230B", u"\u2308", u"\u2309", u"\u2016",
      u"\u2223", u"\u2225", u"\u27E6", u"\u27E7", u"\u27EE", u"\u27EF", u"\u23B0", u"\u23B1",
      u"\u2983", u"\u2984", u"\u231C", u"\u231D", u"\u231E", u"\u231F", u"\u2191", u"\u2193",
      u"\u2195", u"\u21D1", u"\u21D3", u"\u21D5", u"\u23AA", u"{",      u"}",
  };
  return set;
}

// Pairs that map a character to itself, such as U+27EA or U+3016, accept it as it stands; the
// others fold a wide or CJK form into the text used for drawing.
const TextMap& fullWidthMap() {
  static const TextMap map = {
      {u"\u27EA", u"\u27EA"}, {u"\u27EB", u"\u27EB"}, {u"\uFF08", u"("},
      {u"\uFF09", u")"},      {u"\uFF3B", u"["},      {u"\uFF3D", u"]"},
      {u"\uFF5B", u"{"},      {u"\uFF5D", u"}"},      {u"\uFF5C", u"\u2223"},
      {u"\uFF1C", u"\u27E8"}, {u"\uFF1E", u"\u27E9"}, {u"\u3008", u"\u27E8"},
      {u"\u3009", u"\u27E9"}, {u"\u300A", u"\u27EA"}, {u"\u300B", u"\u27EB"},
      {u"\u300C", u"\u231C"}, {u"\u300D", u"\u231F"}, {u"\u301A", u"\u27E6"},
      {u"\u301B", u"\u27E7"}, {u"\u3014", u"\u2997"}, {u"\u3015", u"\u2998"},
      {u"\u3010", u"\u3016"}, {u"\u3011", u"\u3017"}, {u"\u3016", u"\u3016"},
      {u"\u3017", u"\u3017"}, {u"\uFF5F", u"\u2985"}, {u"\uFF60", u"\u2986"},
  };
  return map;
}

// Several spellings meet in one text, so later code need not tell them apart: \vert ends as U+2223
// just like "|", and \lt as U+27E8 just like "<".
const TextMap& namedDelimiterMap() {
  static const TextMap map = {
      {u"\\backslash", u"\\"},       {u"\\arrowvert", u"\u2223"}, {u"\\Arrowvert", u"\u2225"},
      {u"\\bracevert", u"\u23AA"},   {u"\\vert", u"\u2223"},      {u"\\Vert", u"\u2225"},
      {u"\\|", u"\u2225"},           {u"\\uparrow", u"\u2191"},   {u"\\downarrow", u"\u2193"},
      {u"\\updownarrow", u"\u2195"}, {u"\\Uparrow", u"\u21D1"},   {u"\\Downarrow", u"\u21D3"},
      {u"\\Updownarrow", u"\u21D5"}, {u"\\lt", u"\u27E8"},        {u"\\gt", u"\u27E9"},
  };
  return map;
}

// Keyed by the symbol's text, not by its command name. The last two values are the base character
// plus the combining overlay, the same text notCommand builds for a symbol that has no entry.
const TextMap& negationMap() {
  static const TextMap map = {
      {u"=", u"\u2260"},
      {u"<", u"\u226E"},
      {u">", u"\u226F"},
      {u"\u2264", u"\u2270"},
      {u"\u2265", u"\u2271"},
      {u"\u2208", u"\u2209"},
      {u"\u220B", u"\u220C"},
      {u"\u2282", u"\u2284"},
      {u"\u2283", u"\u2285"},
      {u"\u2286", u"\u2288"},
      {u"\u2287", u"\u2289"},
      {u"\u223C", u"\u2241"},
      {u"\u2243", u"\u2244"},
      {u"\u2248", u"\u2249"},
      {u"\u2245", u"\u2247"},
      {u"\u2261", u"\u2262"},
      {u"\u2223", u"\u2224"},
      {u"\u2225", u"\u2226"},
      {u"\u227A", u"\u2280"},
      {u"\u227B", u"\u2281"},
      {u"\u22A2", u"\u22AC"},
      {u"\u22A8", u"\u22AD"},
      {u"\u22A9", u"\u22AE"},
      {u"\u22AB", u"\u22AF"},
      {u"\u2192", u"\u219B"},
      {u"\u2190", u"\u219A"},
      {u"\u2194", u"\u21AE"},
      {u"\u21D2", u"\u21CF"},
      {u"\u21D0", u"\u21CD"},
      {u"\u21D4", u"\u21CE"},
      {u"\u2203", u"\u2204"},
      {u"\u224D", u"\u226D"},
      {u"\u2291", u"\u22E2"},
      {u"\u2292", u"\u22E3"},
      {u"\u22B2", u"\u22EA"},
      {u"\u22B3", u"\u22EB"},
      {u"\u22B4", u"\u22EC"},
      {u"\u22B5", u"\u22ED"},
      {u"\u2272", u"\u2274"},
      {u"\u2273", u"\u2275"},
      {u"\u2276", u"\u2278"},
      {u"\u2277", u"\u2279"},
      {u"\u2AAF", u"\u2AAF\u0338"},
      {u"\u2AB0", u"\u2AB0\u0338"},
  };
  return map;
}

// A combining character, so it has to follow the character it strikes through.
constexpr char16_t kNegationOverlay = 0x0338;

// The overlay alone, for the cases where it cannot be merged into a single symbol's text.
std::shared_ptr<SymbolNode> bareNegation(const TexToken& token) {
  auto sym = makeNode<SymbolNode>(token.span);
  sym->text = std::u16string(1, kNegationOverlay);
  sym->atom = AtomType::rel;
  sym->command = token.text;
  return sym;
}

bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

std::optional<std::u16string> normalizeDelimiter(const std::u16string& text) {
  // This set comes first because its ASCII members need rewriting before they are returned.
  if (delimiterSet().count(text)) {
    if (text == u"<")
      return u"\u27E8";
    if (text == u">")
      return u"\u27E9";
    if (text == u"|")
      return u"\u2223";
    return text;
  }
  if (const auto it = fullWidthMap().find(text); it != fullWidthMap().end())
    return it->second;
  if (const auto it = namedDelimiterMap().find(text); it != namedDelimiterMap().end())
    return it->second;
  // A command found only in the symbol table counts as a delimiter just when it is an opening or
  // closing atom; a relation or an ordinary symbol is refused.
  if (!text.empty() && text[0] == u'\\') {
    if (const SymbolInfo* symbol = lookupSymbol(text)) {
      if (symbol->atom == AtomType::open || symbol->atom == AtomType::close)
        return symbol->text;
    }
  }
  return std::nullopt;
}

bool isIncompleteCommandAtEnd(MathParser& parser, const TexToken& token) {
  // Only the token that ends the input can still grow; with anything after it, the name is final.
  if (!parser.tokenEndsInput(token))
    return false;
  const std::u16string& name = token.text;
  // Strictly longer names only: "\lef" is a start of "\left", but "\left" is not a start of
  // itself.
  const auto isLonger = [&](const std::u16string& candidate) {
    return candidate.size() > name.size() && candidate.compare(0, name.size(), name) == 0;
  };
  const auto& known = knownControlSequenceNames();
  if (std::any_of(known.begin(), known.end(), isLonger))
    return true;
  // User macros count too, and their names are collected only when no built-in name has matched.
  const std::vector<std::u16string> user = userMacroNames(parser.macroStore());
  return std::any_of(user.begin(), user.end(), isLonger);
}

std::u16string parseDelimiter(MathParser& parser, const TexToken& command) {
  MacroExpander& expander = parser.expander();
  // Looks at the raw token before the ordinary read below, so that an unfinished command word at
  // the end of the input yields "." without a diagnostic from here. A word that is already a
  // delimiter is left for the normal path, even if a longer name exists.
  if (!parser.aborted()) {
    expander.skipRawSpaces();
    const TexToken raw = expander.peekRawToken();
    if (raw.kind == TokenKind::controlWord && !normalizeDelimiter(raw.text) &&
        isIncompleteCommandAtEnd(parser, raw)) {
      expander.takeRawToken();
      expander.setReachedEnd(true);
      return u".";
    }
  }
  parser.skipSpaceTokens();
  const TexToken token = parser.takeToken();
  if (token.isEof()) {
    parser.reportUnexpectedEnd(u"a delimiter after " + command.text, token.span);
    return u".";
  }
  std::optional<std::u16string> delimiter = normalizeDelimiter(token.text);
  // Dropping the backslash turns "\[" into "[". The delimiter is accepted, and the strict mode
  // decides how the spelling is reported.
  if (!delimiter && token.isControlSequence() && (token.text == u"\\[" || token.text == u"\\]")) {
    delimiter = token.text.substr(1);
    parser.reportByStrictMode(
        u"escapedBracket", token.text + u" is not a delimiter; read as " + *delimiter, token.span);
  }
  // The same test for the token the ordinary read delivered, which need not be the raw one seen
  // above.
  if (!delimiter && token.isControlSequence() && isIncompleteCommandAtEnd(parser, token)) {
    expander.setReachedEnd(true);
    return u".";
  }
  // delimiterEnd changes only on this path. After a fallback "." it keeps its former value, so a
  // caller that reads it has to set it beforehand.
  if (delimiter) {
    parser.delimiterEnd = token.span.end;
    return *delimiter;
  }
  parser.reportError(u"invalidDelimiter",
                     u"Invalid delimiter '" + token.text + u"' after " + command.text, token.span);
  // The refused token goes back to be parsed as content: "\left x" gives a "." fence and keeps x
  // in the body.
  expander.pushBackToken(token);
  return u".";
}

NodePtr sizedDelimiterCommand(MathParser& parser, const TexToken& token) {
  // Needs at least one character after the backslash, since back() reads the last one. "\Biggl"
  // becomes "Biggl", the final l makes it an opening atom and is dropped, and "Bigg" gives size 4.
  // "\big" ends in g, so it stays ordinary with size 1.
  std::u16string word = token.text.substr(1);
  AtomType atom = AtomType::ord;
  switch (word.back()) {
    case u'l':
      atom = AtomType::open;
      break;
    case u'r':
      atom = AtomType::close;
      break;
    case u'm':
      atom = AtomType::rel;
      break;
    default:
      break;
  }
  if (atom != AtomType::ord)
    word.pop_back();
  int size = 1;
  if (word == u"Big")
    size = 2;
  else if (word == u"bigg")
    size = 3;
  else if (word == u"Bigg")
    size = 4;
  auto node = makeNode<DelimSizeNode>(token.span);
  node->delimiter = parseDelimiter(parser, token);
  node->size = size;
  node->atom = atom;
  return node;
}

NodePtr leftCommand(MathParser& parser, const TexToken& token) {
  const std::u16string left = parseDelimiter(parser, token);
  // Opened after the left delimiter has been read and held until the return, so it covers the body
  // as well as the \middle and \right delimiters.
  const MacroScope scope(parser.macroStore());

  // Starts from the stops of the enclosing list, so a token that ends the outer construct also
  // ends this body when \right is missing.
  ParseListOptions options = parser.currentListOptions();
  options.stopAtRight = true;
  std::vector<NodePtr> body;
  std::u16string right = u".";
  bool incomplete = false;
  int end = token.span.end;
  // One pass for each stretch between \middle tokens; all stretches and the middle nodes gather in
  // the same body.
  while (true) {
    auto [row, stop] = parser.parseMathList(options);
    body.insert(body.end(), row->items.begin(), row->items.end());
    if (stop.isControlSequence() && stop.text == u"\\middle") {
      const TexToken middle = parser.takeToken();
      auto node = makeNode<MiddleNode>(middle.span);
      node->delimiter = parseDelimiter(parser, middle);
      body.push_back(node);
      continue;
    }
    if (stop.isControlSequence() && stop.text == u"\\right") {
      const TexToken rightToken = parser.takeToken();
      // Preset to the end of \right itself, because parseDelimiter leaves the field alone when it
      // finds no usable delimiter and an older position would otherwise leak into the span.
      parser.delimiterEnd = rightToken.span.end;
      right = parseDelimiter(parser, rightToken);
      end = std::max(rightToken.span.end, parser.delimiterEnd);
    } else if (stop.isEof()) {
      parser.reportUnexpectedEnd(u"\\right", stop.span);
      end = static_cast<int>(parser.source().normalizedText.size());
      incomplete = true;
    } else {
      // The stop token is not taken: it belongs to the enclosing list, and the group ends just
      // before it.
      parser.reportError(u"missingRight", u"Missing \\right", token.span);
      end = stop.span.start;
      incomplete = true;
    }
    break;
  }
  const SourceSpan span = spanBetween(token.span.start, end);
  auto node = makeNode<LeftRightNode>(span);
  node->left = left;
  node->right = right;
  node->body = makeRow(body, spanOfNodes(body, token.span.end));
  node->incomplete = incomplete;
  return node;
}

NodePtr notCommand(MathParser& parser, const TexToken& token) {
  parser.skipSpaceTokens();
  const TexToken next = parser.peekToken();
  if (next.isEof()) {
    parser.reportUnexpectedEnd(u"a relation after \\not", next.span);
    return bareNegation(token);
  }
  // The stop token stays unread for the enclosing list, and the overlay stands alone.
  if (isArgumentStopToken(next))
    return bareNegation(token);
  NodePtr argument = parser.parseArgument(token);
  const SourceSpan span = spanFromTokenToNode(token, argument);
  // A single symbol is merged with its negation: "=" becomes U+2260, while a symbol without an
  // entry gets the overlay appended. The atom type stays that of the symbol.
  if (const auto* symbol = dynamic_cast<const SymbolNode*>(argument.get())) {
    const std::u16string& s = symbol->text;
    auto node = makeNode<SymbolNode>(span);
    const auto it = negationMap().find(s);
    node->text = it != negationMap().end() ? it->second : s + kNegationOverlay;
    node->atom = symbol->atom;
    // Rebuilds the source form. A letter needs the space, since "\nota" would read as one control
    // word where "\not a" does not; "=" gives "\not=".
    if (symbol->command)
      node->command = token.text + *symbol->command;
    else
      node->command = token.text + (!s.empty() && isAsciiLetter(s[0]) ? u" " : u"") + s;
    return node;
  }
  // An argument of more than one symbol has no single text to change, so the overlay is placed in
  // front of it.
  return makeRow({bareNegation(token), argument}, span);
}

}  // namespace karvex

/*
 * Parses math source into a tree of nodes and collects diagnostics on the way. build prepares the
 * macro store, tokenizer and expander; runParser then drives parseMathList, which reads items
 * through parseScripts and parseMathAtom and is entered again for groups, switches and inline
 * math. Passing a limit throws MathParseAbort; once it is recorded, peekToken and takeToken
 * deliver the end token, so the open loops run out by themselves. Mode, nesting depth and list
 * options are shared state that scope guards restore. A stray top-level "&" makes runParser start
 * over with a second parser.
 */
#include "math/parser/math_parser.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

#include "math/front/nfc.h"
#include "math/front/plain_numbers.h"
#include "math/front/tex_number_scanner.h"
#include "math/parser/accent_commands.h"
#include "math/parser/array_body.h"
#include "math/parser/color_parsing.h"
#include "math/parser/command_handlers.h"
#include "math/parser/command_table.h"
#include "math/parser/delimiter_commands.h"
#include "math/parser/environment_table.h"
#include "math/parser/fraction_commands.h"
#include "math/parser/length_text.h"
#include "math/parser/package_macro_tables.h"
#include "math/parser/primitive_table.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

template <typename Node>
std::shared_ptr<Node> makeNode(SourceSpan span) {
  auto node = std::make_shared<Node>();
  node->span = span;
  return node;
}

// Code points of a UTF-16 text.
std::vector<char32_t> codePoints(std::u16string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Joins a surrogate pair into one code point: D835 DC00 becomes 0x10000 + (0x35 << 10) + 0,
    // which is 1D400. A lone half is passed on as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void appendCodePoint(std::u16string& s, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(cp));
  }
}

// Maps a superscript character to the base character set in the script. The raised minus becomes
// U+2212, the same sign parseCharacterAtom makes of "-".
const std::unordered_map<std::u16string, std::u16string>& superscriptCharacterMap() {
  static const std::unordered_map<std::u16string, std::u16string> map = {
      {u"\u2070", u"0"},      {u"\u00B9", u"1"},      {u"\u00B2", u"2"},
      {u"\u00B3", u"3"},      {u"\u2074", u"4"},      {u"\u2075", u"5"},
      {u"\u2076", u"6"},      {u"\u2077", u"7"},      {u"\u2078", u"8"},
      {u"\u2079", u"9"},      {u"\u207A", u"+"},      {u"\u207B", u"\u2212"},
      {u"\u207C", u"="},      {u"\u207D", u"("},      {u"\u207E", u")"},
      {u"\u207F", u"n"},      {u"\u2071", u"i"},      {u"\u1D2C", u"A"},
      {u"\u1D2E", u"B"},      {u"\u1D30", u"D"},      {u"\u1D31", u"E"},
      {u"\u1D33", u"G"},      {u"\u1D34", u"H"},      {u"\u1D35", u"I"},
      {u"\u1D36", u"J"},      {u"\u1D37", u"K"},      {u"\u1D38", u"L"},
      {u"\u1D39", u"M"},      {u"\u1D3A", u"N"},      {u"\u1D3C", u"O"},
      {u"\u1D3E", u"P"},      {u"\u1D3F", u"R"},      {u"\u1D40", u"T"},
      {u"\u1D41", u"U"},      {u"\u2C7D", u"V"},      {u"\u1D42", u"W"},
      {u"\u1D43", u"a"},      {u"\u1D47", u"b"},      {u"\u1D9C", u"c"},
      {u"\u1D48", u"d"},      {u"\u1D49", u"e"},      {u"\u1DA0", u"f"},
      {u"\u1D4D", u"g"},      {u"\u02B0", u"h"},      {u"\u02B2", u"j"},
      {u"\u1D4F", u"k"},      {u"\u02E1", u"l"},      {u"\u1D50", u"m"},
      {u"\u1D52", u"o"},      {u"\u1D56", u"p"},      {u"\u02B3", u"r"},
      {u"\u02E2", u"s"},      {u"\u1D57", u"t"},      {u"\u1D58", u"u"},
      {u"\u1D5B", u"v"},      {u"\u02B7", u"w"},      {u"\u02E3", u"x"},
      {u"\u02B8", u"y"},      {u"\u1DBB", u"z"},      {u"\u1D45", u"\u03B1"},
      {u"\u1D5D", u"\u03B2"}, {u"\u1D5E", u"\u03B3"}, {u"\u1D5F", u"\u03B4"},
      {u"\u1D4B", u"\u03B5"}, {u"\u1DBF", u"\u03B8"}, {u"\u1DA5", u"\u03B9"},
      {u"\u1D60", u"\u03C6"}, {u"\u1D61", u"\u03C7"},
  };
  return map;
}

// Shares no key with the superscript map, so the order in which parseScripts asks the two does not
// matter.
const std::unordered_map<std::u16string, std::u16string>& subscriptCharacterMap() {
  static const std::unordered_map<std::u16string, std::u16string> map = {
      {u"\u2080", u"0"},      {u"\u2081", u"1"},      {u"\u2082", u"2"},
      {u"\u2083", u"3"},      {u"\u2084", u"4"},      {u"\u2085", u"5"},
      {u"\u2086", u"6"},      {u"\u2087", u"7"},      {u"\u2088", u"8"},
      {u"\u2089", u"9"},      {u"\u208A", u"+"},      {u"\u208B", u"\u2212"},
      {u"\u208C", u"="},      {u"\u208D", u"("},      {u"\u208E", u")"},
      {u"\u2090", u"a"},      {u"\u2091", u"e"},      {u"\u2092", u"o"},
      {u"\u2093", u"x"},      {u"\u2095", u"h"},      {u"\u2096", u"k"},
      {u"\u2097", u"l"},      {u"\u2098", u"m"},      {u"\u2099", u"n"},
      {u"\u209A", u"p"},      {u"\u209B", u"s"},      {u"\u209C", u"t"},
      {u"\u1D62", u"i"},      {u"\u2C7C", u"j"},      {u"\u1D63", u"r"},
      {u"\u1D64", u"u"},      {u"\u1D65", u"v"},      {u"\u2094", u"\u0259"},
      {u"\u1D66", u"\u03B2"}, {u"\u1D67", u"\u03B3"}, {u"\u1D68", u"\u03C1"},
      {u"\u1D69", u"\u03C6"}, {u"\u1D6A", u"\u03C7"},
  };
  return map;
}

// The spacing form of a combining mark, or null for any other code point. combiningMarkNode uses
// the null to find where the base ends, so a mark missing here makes it part of the base.
const char16_t* combiningAccent(char32_t mark) {
  switch (mark) {
    case 0x0300:
      return u"`";
    case 0x0301:
      return u"\u00B4";
    case 0x0302:
      return u"^";
    case 0x0303:
      return u"~";
    case 0x0304:
      return u"\u02C9";
    case 0x0306:
      return u"\u02D8";
    case 0x0307:
      return u"\u02D9";
    case 0x0308:
      return u"\u00A8";
    case 0x030A:
      return u"\u02DA";
    case 0x030B:
      return u"\u02DD";
    case 0x030C:
      return u"\u02C7";
    case 0x20D7:
      return u"\u20D7";
    default:
      return nullptr;
  }
}

// The texts come from the symbol table, so an operator typed as a character behaves like its
// command. A name the table does not have is skipped.
const std::vector<std::u16string>& largeOperatorCharacters() {
  static const std::vector<std::u16string> chars = [] {
    std::vector<std::u16string> out;
    for (const char16_t* name : {u"\\sum", u"\\prod", u"\\coprod", u"\\bigcup", u"\\bigcap",
                                 u"\\bigvee", u"\\bigwedge", u"\\bigoplus", u"\\bigotimes",
                                 u"\\bigodot", u"\\biguplus", u"\\bigsqcup", u"\\bigsqcap"}) {
      if (const SymbolInfo* s = lookupSymbol(name))
        out.push_back(s->text);
    }
    return out;
  }();
  return chars;
}

// Unicode superscript and subscript characters are all outside ASCII.
bool isScriptCharacter(const std::u16string& text) {
  if (text.empty() || text[0] < 0x80)
    return false;
  return superscriptCharacterMap().count(text) || subscriptCharacterMap().count(text);
}

bool isLargeOperatorCharacter(const std::u16string& text) {
  const auto& chars = largeOperatorCharacters();
  return std::find(chars.begin(), chars.end(), text) != chars.end();
}

// Integral signs such as \int are absent on purpose of the default: their scripts stand at the
// side, while \intop takes limits.
bool opTakesLimits(const std::u16string& name) {
  static const char16_t* const names[] = {
      u"\\sum",      u"\\prod",     u"\\coprod",   u"\\bigcup",    u"\\bigcap",
      u"\\bigvee",   u"\\bigwedge", u"\\bigoplus", u"\\bigotimes", u"\\bigodot",
      u"\\biguplus", u"\\bigsqcup", u"\\bigsqcap", u"\\intop"};
  for (const char16_t* n : names) {
    if (name == n)
      return true;
  }
  return false;
}

NodePtr symbolNodeFromEntry(const TexToken& token, const SymbolInfo& info) {
  auto sym = makeNode<SymbolNode>(token.span);
  sym->text = info.text;
  sym->atom = info.atom;
  sym->command = token.text;
  sym->variant = info.variant;
  // An operator is wrapped in an OpNode, which is what \limits and its relatives look for in
  // parseScripts.
  if (info.atom != AtomType::op)
    return sym;
  auto op = makeNode<OpNode>(token.span);
  op->body = sym;
  op->isSymbol = true;
  op->defaultLimits = opTakesLimits(token.text);
  op->command = token.text;
  return op;
}

// Makes one symbol per code point. The letters have no place of their own in the source, so each
// of them gets the span of the whole command.
NodePtr namedOperatorNode(const TexToken& token, const std::u16string& name, bool limits) {
  std::vector<NodePtr> letters;
  for (char32_t cp : codePoints(name)) {
    auto sym = makeNode<SymbolNode>(token.span);
    appendCodePoint(sym->text, cp);
    letters.push_back(sym);
  }
  auto op = makeNode<OpNode>(token.span);
  op->body = makeRow(std::move(letters), token.span);
  op->defaultLimits = limits;
  op->command = token.text;
  return op;
}

std::shared_ptr<SymbolNode> plainSymbol(std::u16string text, AtomType atom, SourceSpan span) {
  auto sym = makeNode<SymbolNode>(span);
  sym->text = std::move(text);
  sym->atom = atom;
  return sym;
}

// A symbol for a base of code points wrapped in accents for trailing combining marks.
NodePtr combiningMarkNode(std::u16string_view text, SourceSpan span) {
  const std::vector<char32_t> cps = codePoints(text);
  std::size_t baseEnd = cps.size();
  while (baseEnd > 0 && combiningAccent(cps[baseEnd - 1]))
    --baseEnd;
  // Nothing to do without a trailing mark, and no base to put an accent on when the text is marks
  // alone; both cases return null and the caller goes on with the text as it is.
  if (baseEnd == cps.size() || baseEnd == 0)
    return nullptr;
  std::u16string base;
  for (std::size_t i = 0; i < baseEnd; ++i)
    appendCodePoint(base, cps[i]);
  NodePtr node = plainSymbol(base, atomTypeOfCharacter(base), span);
  // The mark nearest the base is applied first and ends up innermost: e, U+0301, U+0302 becomes a
  // circumflex over an e that already has its acute.
  for (std::size_t i = baseEnd; i < cps.size(); ++i) {
    auto accent = makeNode<AccentNode>(span);
    accent->base = node;
    accent->accent = combiningAccent(cps[i]);
    node = accent;
  }
  return node;
}

}  // namespace

// ---- shared helpers ----

std::u16string MathParser::limitText(std::int64_t value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

// Accepts the two offsets in either order, so the result never has its start after its end.
SourceSpan spanBetween(int a, int b) {
  return {std::min(a, b), std::max(a, b)};
}

// Takes the smallest start and largest end over the nodes instead of trusting their order. Without
// nodes the span is empty and lies at the fallback.
SourceSpan spanOfNodes(const std::vector<NodePtr>& nodes, int fallback) {
  if (nodes.empty())
    return {fallback, fallback};
  SourceSpan span = nodes.front()->span;
  for (const NodePtr& n : nodes) {
    span.start = std::min(span.start, n->span.start);
    span.end = std::max(span.end, n->span.end);
  }
  return span;
}

// Replaces the quote characters by two Unicode noncharacters so that applyTextLigatures leaves
// them straight. mergeTextRuns turns them back once the ligatures are done.
std::u16string protectQuotes(std::u16string text) {
  for (char16_t& c : text) {
    if (c == u'\'')
      c = 0xFDD0;
    else if (c == u'`')
      c = 0xFDD1;
  }
  return text;
}

// Runs the replacements one after the other over the whole text, so longer patterns must stand
// before their own parts: "---" gives an em dash, but with "--" first it would give an en dash and
// a hyphen.
std::u16string applyTextLigatures(const std::u16string& text) {
  static const std::pair<std::u16string_view, std::u16string_view> passes[] = {
      {u"?`", u"\u00BF"}, {u"!`", u"\u00A1"}, {u"---", u"\u2014"}, {u"--", u"\u2013"},
      {u"``", u"\u201C"}, {u"''", u"\u201D"}, {u"`", u"\u2018"},   {u"'", u"\u2019"},
  };
  if (text.find_first_of(u"?!-`'") == std::u16string::npos)
    return text;
  std::u16string s = text;
  for (const auto& [from, to] : passes) {
    std::u16string out;
    std::size_t pos = 0;
    while (true) {
      const std::size_t hit = s.find(from, pos);
      if (hit == std::u16string::npos)
        break;
      out.append(s, pos, hit - pos);
      out.append(to);
      pos = hit + from.size();
    }
    out.append(s, pos, std::u16string::npos);
    s = std::move(out);
  }
  return s;
}

std::u16string tokensToSourceText(const TokenList& tokens) {
  std::u16string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    text += t.kind == TokenKind::space ? std::u16string(u" ") : t.text;
    // A letter right after a control word would become part of its name when the text is read
    // again, so a blank goes between them: \alpha and x give "\alpha x".
    if (t.kind == TokenKind::controlWord && i + 1 < tokens.size() && !tokens[i + 1].text.empty()) {
      const char16_t c = tokens[i + 1].text[0];
      if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        text += u' ';
    }
  }
  return text;
}

// Tokens that belong to the construct around an argument. parseArgument and parseScriptArgument
// report them but leave them in place, so the enclosing group, cell or environment can still end.
// A character marked noExpand is literal and does not stop anything.
bool isArgumentStopToken(const TexToken& token) {
  if (token.kind == TokenKind::character) {
    if (token.noExpand)
      return false;
    return token.text == u"}" || token.text == u"&" || token.text == u"^" || token.text == u"_";
  }
  if (token.isControlSequence()) {
    const std::u16string& n = token.text;
    return n == u"\\\\" || n == u"\\cr" || n == u"\\end" || n == u"\\right" || n == u"\\middle" ||
           n == u"\\endgroup";
  }
  return false;
}

NodePtr makeErrorNode(const std::u16string& code, const std::u16string& raw, SourceSpan span) {
  auto node = makeNode<ErrorNode>(span);
  node->code = code;
  node->raw = raw;
  return node;
}

RowPtr makeRow(std::vector<NodePtr> items, SourceSpan span, bool braced, bool incomplete) {
  auto row = makeNode<RowNode>(span);
  row->items = std::move(items);
  row->braced = braced;
  row->incomplete = incomplete;
  return row;
}

// Returns a macro table shared by parsers with the same extensions and physics options. Whatever
// changes the macros has to be part of the key, or a parser would be handed a table built for
// other options.
MacroTablePtr packageMacrosFor(const MathParserOptions& options) {
  static std::mutex mutex;
  static std::unordered_map<std::u16string, MacroTablePtr> cache;
  std::u16string key;
  // The fixed order of this list makes the key independent of the order in which the extensions
  // are stored.
  for (LatexExtension e :
       {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
    if (!options.extensions.count(e))
      continue;
    if (!key.empty())
      key += u",";
    key += extensionName(e);
  }
  const PhysicsOptions& p = options.physicsOptions;
  const auto word = [](bool b) { return b ? std::u16string(u"true") : std::u16string(u"false"); };
  key += u";" + word(p.trig) + u"," + word(p.italicDiff) + u"," + word(p.arrowDel);
  // Held during the build as well, so two threads asking for the same new key do not both build
  // it.
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = cache[key];
  if (!slot) {
    MacroMap map;
    for (LatexExtension e :
         {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
      if (options.extensions.count(e))
        addPackageMacros(e, options.physicsOptions, map);
    }
    slot = registerPackageMacros(std::move(map));
  }
  return slot;
}

ExpansionTables parserExpansionTables(const MathParserOptions& options) {
  ExpansionTables tables;
  tables.primitives = primitiveMacroTable();
  tables.packageMacros = packageMacrosFor(options);
  tables.compatibilityTable = filteredAlwaysOnMacros();
  tables.isKnownCommand = [](MacroStore& store, const std::u16string& name) {
    return isKnownCommand(store, name);
  };
  return tables;
}

// Looks for input in which all backslashes are doubled, as after one escaping too many. One run of
// odd length disproves that and gives nothing, even after a match. Otherwise the span of the first
// doubled command that is known is returned.
std::optional<SourceSpan> findDoubledBackslashes(
    const std::u16string& text, const std::function<bool(const std::u16string&)>& isKnown) {
  if (text.find(u"\\\\") == std::u16string::npos)
    return std::nullopt;
  std::optional<SourceSpan> found;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] != u'\\') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && text[j] == u'\\')
      ++j;
    const std::size_t run = j - i;
    if (run % 2 == 1)
      return std::nullopt;
    // Runs of four or more are even and do not disprove the doubling, but they are no evidence for
    // it either.
    if (run == 2 && !found) {
      std::size_t k = j;
      while (k < n &&
             ((text[k] >= u'A' && text[k] <= u'Z') || (text[k] >= u'a' && text[k] <= u'z')))
        ++k;
      // At least two letters are required, so a line break followed by a single variable, as in
      // a\\x, is not taken for a command.
      if (k - j >= 2 && isKnown(u"\\" + text.substr(j, k - j)))
        found = SourceSpan{static_cast<int>(i), static_cast<int>(k)};
    }
    i = j;
  }
  return found;
}

// ---- construction ----

MathParser::MathParser(const std::u16string& text, const MathParserOptions& options)
    : options_(options) {
  build(text);
}

// The order matters: the macro store has to be filled before findDoubledBackslashes asks which
// commands are known, and its answer has to be there before the tokenizer is made. The callbacks
// given to the expander capture this, so the parser must stay where it is while they are in use.
void MathParser::build(const std::u16string& text) {
  source_ = normalizeMathSource(text);
  const ExpansionTables tables = parserExpansionTables(options_);
  macroStore_.setPrimitives(tables.primitives);
  macroStore_.setPackageMacros(tables.packageMacros);
  macroStore_.setCompatibilityTable(tables.compatibilityTable);
  for (const auto& [name, body] : options_.macros)
    macroStore_.defineMacro(name, initTextMacro(body));
  const auto known = [this](const std::u16string& name) {
    return isKnownCommand(macroStore_, name);
  };
  doubledBackslashSpan_ = findDoubledBackslashes(source_.normalizedText, known);
  tokenizer_ = std::make_unique<TexTokenizer>(source_.normalizedText, /*paragraphBreaks=*/true,
                                              doubledBackslashSpan_.has_value());
  expander_ = std::make_unique<MacroExpander>(
      *tokenizer_, macroStore_, options_, [this](const MathDiagnostic& d) { diagnosticSink(d); },
      known);
  // An empty span at the end of the text. This token is also what peekToken and takeToken return
  // after an abort.
  const int length = static_cast<int>(source_.normalizedText.size());
  endToken_ = makeToken(TokenKind::eof, {}, {length, length});
}

// The expander keeps a mode of its own, so both are changed together. Code that restores a mode
// has to come through here as well.
void MathParser::setMode(Mode mode) {
  mode_ = mode;
  expander_->setMode(mode);
}

// ---- the parse loop ----

MathParseResult MathParser::runParser() {
  RowPtr root;
  {
    const MacroScope scope(macroStore_);
    if (doubledBackslashSpan_) {
      reportWarning(u"doubledBackslashes",
                    u"Every backslash is doubled (\\\\frac); read as single backslashes",
                    *doubledBackslashSpan_);
    }
    if (implicitAlignmentPass) {
      root = parseAsImplicitAligned();
    } else {
      root = parseMathList(ParseListOptions{}).first;
    }
    // The error node goes after whatever was read before the abort, so the partial formula
    // survives. The row is rebuilt from a copy of its items.
    if (pendingAbort_) {
      std::vector<NodePtr> items = root->items;
      items.push_back(makeErrorNode(pendingAbort_->code, u"", pendingAbort_->span));
      root = makeRow(std::move(items), root->span);
    }
  }
  // The first result and its diagnostics are thrown away. The second parser gets the text as it
  // was given, because build normalizes it again, and the flag set on it keeps it from asking for
  // yet another pass.
  if (needsImplicitAlignment) {
    MathParser second(source_.givenText, options_);
    second.implicitAlignmentPass = true;
    return second.runParser();
  }
  MathParseResult result;
  result.source = source_;
  result.root = root;
  result.diagnostics = diagnostics_;
  result.equationTag = pendingTag;
  result.tagForm = activeTagForm;
  return result;
}

RowPtr MathParser::parseAsImplicitAligned() {
  const int length = static_cast<int>(source_.normalizedText.size());
  reportWarning(u"implicitAlignment",
                u"& outside an environment: the formula is laid out as "
                u"\\begin{aligned}\u2026\\end{aligned}",
                {0, length});
  // No such token stands in the source; it has an empty span at the start and serves the functions
  // that expect an opening command.
  const TexToken begin = makeToken(TokenKind::controlWord, u"\\begin", {0, 0});
  NodePtr node = parseGuarded(begin, [&]() -> NodePtr {
    // The "aligned" entry without its position option: nothing is read before the body.
    EnvironmentSpec spec = *lookupEnvironment(u"aligned");
    // Changed in a local copy, so the shared table entry stays as it is. The options hold a
    // pointer to that copy, which lives until the body has been read.
    spec.positionOption = false;
    ArrayBodyOptions options;
    options.silentEnd = true;
    options.spec = &spec;
    return parseArrayBody(*this, begin, u"aligned", ArrayKind::aligned, options);
  });
  std::vector<NodePtr> items{node};
  // What a stray "\end" left behind.
  if (!aborted_ && !peekToken().isEof()) {
    RowPtr rest = parseMathList(ParseListOptions{}).first;
    items.insert(items.end(), rest->items.begin(), rest->items.end());
  }
  return makeRow(std::move(items), {0, length});
}

// ---- diagnostics ----

void MathParser::reportError(const std::u16string& code, const std::u16string& message,
                             SourceSpan span) {
  diagnostics_.push_back(MathDiagnostic{code, message, span, Severity::error});
}

void MathParser::reportWarning(const std::u16string& code, const std::u16string& message,
                               SourceSpan span) {
  diagnostics_.push_back(MathDiagnostic{code, message, span, Severity::warning});
}

void MathParser::reportByStrictMode(const std::u16string& code, const std::u16string& message,
                                    SourceSpan span) {
  // The setting decides about the message alone; the callers here go on in the same way for all
  // three values.
  switch (options_.strict) {
    case Strict::ignore:
      return;
    case Strict::warn:
      reportWarning(code, message, span);
      return;
    case Strict::error:
      reportError(code, message, span);
      return;
  }
}

NodePtr MathParser::errorNodeWithDiagnostic(const std::u16string& code,
                                            const std::u16string& message, const TexToken& token) {
  reportError(code, message, token.span);
  return makeErrorNode(code, token.text, token.span);
}

// Silent when incomplete input is allowed. Callers show the gap in the tree instead, with an
// incomplete row or an IncompleteNode.
void MathParser::reportUnexpectedEnd(const std::u16string& what, SourceSpan span) {
  if (!options_.allowIncomplete)
    reportError(u"unexpectedEnd", u"Unexpected end of input: expected " + what, span);
}

// From here on no more tokens are delivered. The abort is reported at once and kept, because
// runParser adds its error node after the tree is complete.
void MathParser::recordAbort(const MathParseAbort& abort) {
  aborted_ = true;
  pendingAbort_ = abort;
  reportError(abort.code, abort.message, abort.span);
}

// ---- tokens ----

const TexToken& MathParser::peekToken() {
  // Returns a reference, so a caller that needs the token after taking it copies it first.
  if (aborted_)
    return endToken_;
  try {
    return expander_->peekExpandedToken();
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    return endToken_;
  }
}

TexToken MathParser::takeToken() {
  if (aborted_)
    return endToken_;
  try {
    return expander_->takeExpandedToken();
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    return endToken_;
  }
}

void MathParser::skipSpaceTokens() {
  while (peekToken().kind == TokenKind::space)
    takeToken();
}

// True when the token is the last thing in the source and is also written there letter for letter.
// The comparison rules out a token whose span reaches the end but whose name stands elsewhere, as
// one from a macro would.
bool MathParser::tokenEndsInput(const TexToken& token) const {
  if (!options_.allowIncomplete || token.kind != TokenKind::controlWord)
    return false;
  const std::u16string& text = source_.normalizedText;
  if (token.span.end != static_cast<int>(text.size()) || token.span.start < 0 ||
      token.span.start > token.span.end)
    return false;
  return text.compare(token.span.start, token.span.length(), token.text) == 0;
}

// Counts first and throws afterwards, so the depth stays raised when the limit is passed. With
// maxNesting 2, two levels are accepted and the third throws.
void MathParser::enterNesting(const TexToken& token) {
  ++nestingDepth_;
  if (nestingDepth_ > options_.maxNesting) {
    throw MathParseAbort(u"maxNesting",
                         u"Nesting deeper than " + limitText(options_.maxNesting) + u" levels",
                         token.span);
  }
}

// Called once for each atom that parseMathAtom starts, before it is known whether the atom yields
// a node.
void MathParser::countNode(const TexToken& token) {
  if (++nodeCount_ > options_.maxNodes) {
    throw MathParseAbort(u"maxNodes",
                         u"Formula has more than " + limitText(options_.maxNodes) + u" nodes",
                         token.span);
  }
}

// ---- math lists ----

bool MathParser::isListTerminator(const TexToken& token, const ParseListOptions& o) const {
  if (token.isEof())
    return true;
  if (token.kind == TokenKind::character) {
    // A character marked noExpand is content, so a literal "}" does not end a group.
    if (token.noExpand)
      return false;
    const std::u16string& c = token.text;
    if ((c == u"}" && o.stopAtBrace) || (c == u"&" && o.stopAtCellEnd) ||
        (c == u"]" && o.stopAtBracket) || (c == u"$" && o.closingText == u"$"))
      return true;
    return o.stopCharacter && c == *o.stopCharacter;
  }
  if (!token.isControlSequence())
    return false;
  const std::u16string& n = token.text;
  if (n == u"\\item")
    return o.stopAtItem;
  // Ends table cells and list items alike; in any other list it is left to handleSpecialToken,
  // which reports it.
  if (n == u"\\end")
    return o.stopAtCellEnd || o.stopAtItem;
  if (n == u"\\\\" || n == u"\\cr" || n == u"\\tabularnewline")
    return o.stopAtCellEnd;
  if (n == u"\\right" || n == u"\\middle")
    return o.stopAtRight;
  if (n == u"\\endgroup")
    return o.stopAtEndgroup;
  // Closes a list only when that very closer was asked for: "\)" does not end math opened by "$".
  if (n == u"\\)" || n == u"\\]")
    return o.closingText == n;
  return false;
}

NodePtr MathParser::readListItem() {
  // Scripts exist in math mode only; in text an atom is read by itself.
  return mode_ == Mode::math ? parseScripts() : parseMathAtom();
}

namespace {

// Gives nothing when nothing was collected. A run that has a span but no characters still makes a
// node. The builder is reset and can be used for the next run.
std::shared_ptr<TextNode> flushTextRun(TextRunBuilder& run) {
  if (run.text.empty() && !run.span)
    return nullptr;
  auto node = std::make_shared<TextNode>();
  node->text = std::move(run.text);
  node->span = run.span.value_or(SourceSpan{});
  run = TextRunBuilder{};
  return node;
}

void appendText(TextRunBuilder& run, std::u16string_view text, SourceSpan span) {
  run.text.append(text);
  run.span = run.span ? mergeSourceSpans(*run.span, span) : span;
}

NodePtr buildInfixNode(const PendingInfix& infix, RowPtr numerator, RowPtr denominator,
                       SourceSpan span) {
  return buildInfixFraction(infix, std::move(numerator), std::move(denominator), span);
}

// "." and the end of input both mean that there is no delimiter on this side.
std::optional<std::u16string> delimiterText(const TexToken& t) {
  if (t.isEof() || t.isChar(u"."))
    return std::nullopt;
  return normalizeDelimiter(t.text);
}

}  // namespace

// Joins neighbouring text nodes before applying ligatures, so that two hyphens from separate nodes
// still become an en dash. The nodes may be shared, so the joined text goes into a new node. A
// list without text is returned unchanged.
std::vector<NodePtr> MathParser::mergeTextRuns(std::vector<NodePtr> nodes) const {
  bool anyText = false;
  for (const NodePtr& n : nodes) {
    if (dynamic_cast<const TextNode*>(n.get())) {
      anyText = true;
      break;
    }
  }
  if (!anyText)
    return nodes;
  std::vector<NodePtr> out;
  std::shared_ptr<TextNode> open;
  const auto close = [&] {
    if (!open)
      return;
    std::u16string text = ligatures ? applyTextLigatures(open->text) : open->text;
    for (char16_t& c : text) {
      if (c == 0xFDD0)
        c = u'\'';
      else if (c == 0xFDD1)
        c = u'`';
    }
    open->text = std::move(text);
    out.push_back(open);
    open.reset();
  };
  for (NodePtr& n : nodes) {
    if (const auto* text = dynamic_cast<const TextNode*>(n.get())) {
      if (open) {
        open->text += text->text;
        open->span = mergeSourceSpans(open->span, text->span);
      } else {
        open = std::make_shared<TextNode>();
        open->text = text->text;
        open->span = text->span;
      }
      continue;
    }
    close();
    out.push_back(std::move(n));
  }
  close();
  return out;
}

std::pair<RowPtr, TexToken> MathParser::parseMathList(const ParseListOptions& options,
                                                      bool braced) {
  // Puts the options of the surrounding list back on every way out, exceptions included. The saved
  // copy is made before the new options are stored.
  struct RestoreOptions {
    ParseListOptions& slot;
    ParseListOptions saved;
    ~RestoreOptions() { slot = std::move(saved); }
  } restore{currentListOptions_, currentListOptions_};
  currentListOptions_ = options;

  const int start = peekToken().span.start;
  std::vector<NodePtr> nodes;
  TextRunBuilder run;
  std::optional<PendingInfix> infix;
  TexToken stop;
  const auto flush = [&] {
    if (auto text = flushTextRun(run))
      nodes.push_back(std::move(text));
  };

  while (true) {
    const TexToken& next = peekToken();
    // An ordinary command skips both the terminator test and handleSpecialToken. A command that is
    // to end a list or be handled there must therefore be known to isSpecialListCommand.
    const bool ordinary = next.isControlSequence() && !isSpecialListCommand(next.text);
    if (!ordinary && isListTerminator(next, options)) {
      // The stopping token is copied but not taken; the caller decides whether it is the closer it
      // wanted.
      stop = next;
      break;
    }
    if (mode_ == Mode::text) {
      const TexToken token = next;
      if (parseTextModeToken(token, run))
        continue;
    }
    if (ordinary) {
      // Text collected so far has to become a node first, or it would end up behind the item that
      // follows it.
      flush();
      if (NodePtr item = readListItem())
        nodes.push_back(std::move(item));
      continue;
    }
    const TexToken token = peekToken();
    bool consumed = false;
    // Three outcomes: a node to add, no node but the token used up, or no node and the token
    // untouched. In the last case the branches below deal with it.
    if (NodePtr special = handleSpecialToken(token, options, consumed)) {
      flush();
      nodes.push_back(std::move(special));
      continue;
    }
    if (consumed || aborted_)
      continue;
    if (token.kind == TokenKind::space) {
      takeToken();
      continue;
    }
    // A switch holds to the end of its list. The rest is read by a nested call with the same
    // options and becomes the body of one wrapper: in {a \bf b c} the row is a and a font node
    // with b c.
    const bool isSwitch =
        token.isControlSequence() && (styleSwitch(token.text) || sizeSwitch(token.text) ||
                                      fontSwitch(token.text) || token.text == u"\\color");
    if (isSwitch) {
      flush();
      const TexToken switchToken = takeToken();
      // The colour of "\color" is read before the rest of the list.
      std::optional<MathColor> switchColor;
      if (switchToken.text == u"\\color")
        switchColor = parseColorArgument(*this, switchToken);
      // Holds the end token in case the guarded call returns before the rest of the list was read.
      TexToken restStop = endToken_;
      NodePtr rest = parseGuarded(switchToken, [&]() -> NodePtr {
        // Counts levels opened by switches alone. handleSpecialToken compares the count with
        // nestingDepth_, so an "&" behind a top-level \bf still counts as top level.
        struct SwitchLevel {
          int& depth;
          explicit SwitchLevel(int& d) : depth(d) { ++depth; }
          ~SwitchLevel() { --depth; }
        } level{switchDepth_};
        auto [row, st] = parseMathList(options, false);
        restStop = st;
        return row;
      });
      // The guarded call can return another node, such as an error, in place of the row; the
      // wrapper needs a row, so that node gets one.
      RowPtr restRow = std::dynamic_pointer_cast<const RowNode>(rest);
      if (!restRow)
        restRow = makeRow({rest}, rest->span);
      if (switchColor) {
        auto colored = makeNode<ColorNode>(mergeSourceSpans(switchToken.span, restRow->span));
        colored->color = *switchColor;
        colored->body = restRow;
        nodes.push_back(std::move(colored));
      } else {
        nodes.push_back(makeSwitchWrapper(switchToken, restRow));
      }
      // The nested call stopped at the end of this list too, so its stopping token is handed on
      // and the loop ends.
      stop = aborted_ ? endToken_ : restStop;
      break;
    }
    if (!(token.isControlSequence() && isInfixCommand(token.text))) {
      flush();
      if (NodePtr item = readListItem())
        nodes.push_back(std::move(item));
      continue;
    }
    // An infix command.
    flush();
    const TexToken infixToken = takeToken();
    // The current number of nodes marks the split: those before it form the numerator, those added
    // later the denominator.
    PendingInfix pending{infixToken, nodes.size(), std::nullopt, std::nullopt, std::nullopt};
    const std::u16string& name = infixToken.text;
    // Names ending in "withdelims" are followed by two delimiters. They are read raw and in order,
    // left before right.
    if (name.size() > 10 && name.compare(name.size() - 10, 10, u"withdelims") == 0) {
      for (std::optional<std::u16string>* side : {&pending.left, &pending.right}) {
        expander_->skipRawSpaces();
        *side = delimiterText(expander_->takeRawToken());
      }
    }
    if (name == u"\\above" || name == u"\\abovewithdelims") {
      if (std::optional<TexGlue> size = parseGlueArgument(infixToken))
        pending.thickness = checkLength(*this, lengthFromDimension(size->natural), &infixToken);
    }
    // The first infix command wins. A second one is reported and dropped, but its operand stays: a
    // \over b \over c becomes a over the row b c.
    if (!infix) {
      infix = std::move(pending);
    } else {
      reportError(u"multipleInfix",
                  u"Only one infix operator (" + infix->token.text + u") per group",
                  infixToken.span);
    }
  }

  flush();
  const int length = static_cast<int>(source_.normalizedText.size());
  // The stopping token is not part of the list, so the span ends where that token begins.
  const int end = stop.isEof() ? length : stop.span.start;
  const SourceSpan span = spanBetween(start, end);
  if (!infix)
    return {makeRow(mergeTextRuns(std::move(nodes)), span, braced), stop};
  std::vector<NodePtr> before(nodes.begin(), nodes.begin() + infix->split);
  std::vector<NodePtr> after(nodes.begin() + infix->split, nodes.end());
  // An empty numerator gets an empty span at the start of the list, an empty denominator one right
  // behind the infix command.
  const SourceSpan numSpan =
      before.empty() ? SourceSpan{span.start, span.start} : spanOfNodes(before, span.start);
  const SourceSpan denSpan = spanOfNodes(after, infix->token.span.end);
  RowPtr numerator = makeRow(mergeTextRuns(std::move(before)), numSpan);
  RowPtr denominator = makeRow(mergeTextRuns(std::move(after)), denSpan);
  return {makeRow({buildInfixNode(*infix, numerator, denominator, span)}, span, braced), stop};
}

// The tests run from style to size to font. \color matches none of them; its row comes back
// unchanged when no colour was read.
NodePtr MathParser::makeSwitchWrapper(const TexToken& token, RowPtr row) {
  const SourceSpan span = mergeSourceSpans(token.span, row->span);
  if (std::optional<MathStyle> style = styleSwitch(token.text)) {
    auto node = makeNode<StyleNode>(span);
    node->style = *style;
    node->body = row;
    return node;
  }
  if (std::optional<int> size = sizeSwitch(token.text)) {
    auto node = makeNode<SizeNode>(span);
    node->size = *size;
    node->body = row;
    return node;
  }
  if (const std::u16string* font = fontSwitch(token.text)) {
    // In text these old commands replace the current font and do not add to it. textnormal on the
    // outside resets, and the new font goes inside, so \it after \bf is italic without bold; \rm
    // needs nothing but the reset.
    static const std::unordered_map<std::u16string, std::u16string> textFonts = {
        {u"\\rm", u"textrm"}, {u"\\sf", u"textsf"}, {u"\\tt", u"texttt"}, {u"\\bf", u"textbf"},
        {u"\\it", u"textit"}, {u"\\sl", u"textsl"}, {u"\\sc", u"textsc"}};
    const auto textFont = textFonts.find(token.text);
    if (mode_ == Mode::text && textFont != textFonts.end()) {
      auto outer = makeNode<FontNode>(span);
      outer->font = u"textnormal";
      if (textFont->second == u"textrm") {
        outer->body = row;
      } else {
        auto inner = makeNode<FontNode>(span);
        inner->font = textFont->second;
        inner->body = row;
        outer->body = inner;
      }
      return outer;
    }
    // The command is reported as strict mode asks, but its font is applied all the same.
    if (*font == u"boldsymbol" && mode_ == Mode::math) {
      reportByStrictMode(u"boldmathInMath",
                         token.text + u" is for text (it changes the math that follows)",
                         token.span);
    }
    auto node = makeNode<FontNode>(span);
    node->font = *font;
    node->body = row;
    return node;
  }
  // "\color": the colour argument reader joins here; without a colour the row stands alone.
  return row;
}

// Handles tokens that have no business in the current list. Errors become nodes and the token is
// taken, so reading goes on behind it. A null result with consumed set means that the token was
// dropped; with consumed unset it is still in the stream.
NodePtr MathParser::handleSpecialToken(const TexToken& token, const ParseListOptions& options,
                                       bool& consumed) {
  consumed = false;
  const auto take = [&] {
    consumed = true;
    takeToken();
  };
  if (token.kind == TokenKind::character && !token.noExpand) {
    if (token.text == u"}") {
      take();
      return errorNodeWithDiagnostic(u"extraBrace", u"Unmatched }", token);
    }
    if (token.text == u"&") {
      // Outside any group, environment or other list with a stop, "&" asks for the aligned layout.
      // aborted_ is set without recordAbort, so reading ends with no error and runParser can start
      // the second pass.
      if (mode_ == Mode::math && nestingDepth_ == switchDepth_ && !implicitAlignmentPass &&
          !options.hasStop()) {
        needsImplicitAlignment = true;
        aborted_ = true;
        return nullptr;
      }
      take();
      return errorNodeWithDiagnostic(u"misplacedAlignment",
                                     u"& is only allowed inside an array or aligned environment",
                                     token);
    }
    if (token.text == u"$" && mode_ == Mode::math) {
      // Set by hand, since parseDollarInMath takes the dollar itself.
      consumed = true;
      return parseDollarInMath();
    }
    return nullptr;
  }
  if (!token.isControlSequence())
    return nullptr;
  const std::u16string& n = token.text;
  // Must come before the error branches below: at the end of input that is still being typed, such
  // a name is kept as incomplete and not reported.
  if ((n == u"\\cr" || n == u"\\tabularnewline" || n == u"\\end" || n == u"\\right" ||
       n == u"\\middle" || n == u"\\endgroup" || n == u"\\)") &&
      isIncompleteCommandAtEnd(*this, token)) {
    take();
    auto node = makeNode<IncompleteNode>(token.span);
    node->partial = n;
    return node;
  }
  if (n == u"\\par") {
    take();
    if (mode_ == Mode::math) {
      reportByStrictMode(u"paragraphInMath",
                         u"An empty line (\\par) ends a paragraph, not allowed in math",
                         token.span);
      // An empty line breaks the formula at the top level only. In a group or any list with a stop
      // it is dropped.
      if (nestingDepth_ == 0 && !options.hasStop())
        return makeNode<NewlineNode>(token.span);
      return nullptr;
    }
    if (verticalBoxDepth > 0)
      return makeNode<NewlineNode>(token.span);
    return nullptr;
  }
  if (n == u"\\]") {
    take();
    return errorNodeWithDiagnostic(u"unmatchedBracket", u"\\] without \\[", token);
  }
  if (n == u"\\\\" || n == u"\\newline") {
    take();
    auto node = makeNode<NewlineNode>(token.span);
    // The star and the bracketed gap belong to "\\"; after \newline they are ordinary content.
    if (n == u"\\\\")
      node->gap = parseOptionalStarredLength(*this);
    // Blanks after the break would otherwise open the next line with a space.
    if (mode_ == Mode::text)
      expander_->skipRawSpaces();
    return node;
  }
  if (n == u"\\cr" || n == u"\\tabularnewline") {
    take();
    return errorNodeWithDiagnostic(u"misplacedCr", n + u" is only allowed inside an environment",
                                   token);
  }
  if (n == u"\\end") {
    take();
    // The name is read as well, or its braces would show up as a group behind the error.
    const std::u16string name = readRawArgument();
    return errorNodeWithDiagnostic(u"unexpectedEnd",
                                   u"\\end{" + name + u"} without a matching \\begin", token);
  }
  if (n == u"\\right" || n == u"\\middle") {
    take();
    parseDelimiter(*this, token);  // read and dropped
    return n == u"\\right"
               ? errorNodeWithDiagnostic(u"unmatchedRight", u"\\right without \\left", token)
               : errorNodeWithDiagnostic(u"unmatchedMiddle", u"\\middle without \\left", token);
  }
  if (n == u"\\endgroup") {
    take();
    return errorNodeWithDiagnostic(u"unmatchedEndgroup", u"\\endgroup without \\begingroup", token);
  }
  if (n == u"\\)") {
    take();
    return errorNodeWithDiagnostic(u"unmatchedParen", u"\\) without \\(", token);
  }
  return nullptr;
}

NodePtr MathParser::parseDollarInMath() {
  const TexToken first = takeToken();
  bool doubled = false;
  // Looks at the raw token, so that a macro behind the dollar is not expanded just to find out
  // whether a second dollar follows.
  if (!aborted_ && expander_->peekRawToken().isChar(u"$")) {
    expander_->takeRawToken();
    doubled = true;
  }
  SourceSpan closeSpan = first.span;
  bool closed = false;
  // Filled inside the guarded call and used after it, since the row is rebuilt with a different
  // span in each case below.
  std::vector<NodePtr> children;
  int innerEnd = first.span.end;
  NodePtr guarded = parseGuarded(first, [&]() -> NodePtr {
    ParseListOptions o;
    o.closingText = u"$";
    auto [row, stop] = parseMathList(o);
    children = row->items;
    innerEnd = row->span.end;
    // The inner list has "$" as its closing text and no other stop, so anything but the end of
    // input is the closing dollar.
    if (!stop.isEof()) {
      closed = true;
      closeSpan = takeToken().span;
      if (doubled && !aborted_ && expander_->peekRawToken().isChar(u"$"))
        closeSpan = expander_->takeRawToken().span;
    }
    return row;
  });
  // An error from the guard already stands for the whole construct, so no further message is
  // added.
  if (dynamic_cast<const ErrorNode*>(guarded.get()))
    return guarded;
  // Without a partner the dollar is an error, but what follows it is kept as an ordinary row.
  if (!closed) {
    reportError(u"misplacedDollar", u"$ cannot appear inside math; use \\$ for a dollar sign",
                first.span);
    return makeRow(std::move(children), spanBetween(first.span.start, innerEnd));
  }
  reportByStrictMode(u"mathShiftInMath",
                     std::u16string(doubled ? u"$$" : u"$") + u" inside math does nothing here",
                     first.span);
  const SourceSpan span{first.span.start, closeSpan.end};
  if (!doubled)
    return makeRow(std::move(children), span);
  // Double dollars mean display style, which is kept here by wrapping the content.
  auto style = makeNode<StyleNode>(span);
  style->style = MathStyle::display;
  style->body = makeRow(std::move(children), span);
  return style;
}

// ---- atoms ----

NodePtr MathParser::parseMathAtom() {
  // The limit can be passed outside any guarded call, so the abort is caught on the spot. The null
  // result is no error by itself; callers take it as no atom.
  try {
    countNode(peekToken());
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    return nullptr;
  }
  const TexToken& t = peekToken();
  // Tested first, so that a literal "{" or "$" reaches the character reader and does not open a
  // group or inline math.
  if (t.kind == TokenKind::character && t.noExpand)
    return parseCharacterAtom();
  if (t.kind == TokenKind::verb)
    return parseVerb(takeToken());
  if (t.isControlSequence())
    return parseControlSequence();
  // What is left here is a space or the end of input. It is taken, so a loop that calls again
  // makes progress.
  if (t.kind != TokenKind::character) {
    takeToken();
    return nullptr;
  }
  if (t.text == u"{")
    return parseBracedGroup();
  if (t.text == u"$" && mode_ == Mode::text) {
    const TexToken open = takeToken();
    return parseInlineMath(open);
  }
  return parseCharacterAtom();
}

namespace {

// Code units of the grapheme cluster that opens the text (the tokenizer's character token).
std::size_t firstClusterLength(std::u16string_view text) {
  if (text.empty())
    return 0;
  // Quick way for an ASCII character with no combining mark behind it, as those start at U+0300.
  // Everything else is left to the tokenizer, so both agree on where a character ends.
  if (text[0] < 128 && (text.size() == 1 || text[1] < 0x300))
    return 1;
  TexTokenizer tokenizer{std::u16string(text)};
  const TexToken first = tokenizer.nextToken();
  if (first.kind != TokenKind::character)
    return 1;
  return static_cast<std::size_t>(first.span.end - first.span.start);
}

}  // namespace

NodePtr MathParser::parseVerb(const TexToken& token) {
  auto node = makeNode<VerbNode>(token.span);
  std::u16string_view text = token.text;
  std::size_t at = 5;  // after "\verb"
  if (text.size() > at && text[at] == u'*') {
    node->starred = true;
    ++at;
  }
  if (token.unterminated)
    reportUnexpectedEnd(u"the closing delimiter of \\verb", token.span);
  // The delimiter is one grapheme cluster, as the tokenizer read it.
  const std::u16string_view rest = text.substr(std::min(at, text.size()));
  const std::size_t delimiter = firstClusterLength(rest);
  // Without a closing delimiter all that follows the opening one is the content.
  if (token.unterminated) {
    if (rest.size() > delimiter)
      node->text = std::u16string(rest.substr(delimiter));
  } else if (rest.size() >= 2 * delimiter) {
    node->text = std::u16string(rest.substr(delimiter, rest.size() - 2 * delimiter));
  }
  return node;
}

NodePtr MathParser::parseCharacterAtom() {
  TexToken token = takeToken();
  if (token.noExpand)
    return plainSymbol(token.text, atomTypeOfCharacter(token.text), token.span);
  if (token.text == u"#") {
    return errorNodeWithDiagnostic(
        u"parameterOutsideMacro",
        u"# is only allowed inside a macro definition; use \\# for the sign", token);
  }
  // A script without a base: the token goes back and null is returned, and parseScripts then reads
  // it as a script on nothing.
  if (token.text == u"^" || token.text == u"_") {
    expander_->pushBackToken(std::move(token));
    return nullptr;
  }
  // A surrogate pair is two units long as well, but combiningMarkNode finds no mark in it and
  // returns null.
  if (token.text.size() >= 2) {
    if (NodePtr node = combiningMarkNode(token.text, token.span))
      return node;
  }
  // Letters with built-in accents are taken apart to become a base with accent nodes: U+1EBD is e
  // plus U+0303, an e with a tilde. When the last mark has no accent form, as in U+1EA1, the
  // letter stays whole.
  if (token.text.size() == 1 && token.text[0] >= 0x1E00 && token.text[0] <= 0x1EFF) {
    const std::vector<char32_t> parts = decomposeCanonical(token.text[0]);
    if (parts.size() >= 2) {
      std::u16string decomposed;
      for (char32_t cp : parts)
        appendCodePoint(decomposed, cp);
      if (NodePtr node = combiningMarkNode(decomposed, token.span))
        return node;
    }
  }
  // Goes back for parseScripts, which collects a run of such characters into one script.
  if (isScriptCharacter(token.text)) {
    expander_->pushBackToken(std::move(token));
    return nullptr;
  }
  // The type is looked up for the character as typed, before the hyphen and asterisk are exchanged
  // for their math signs.
  const AtomType atom = atomTypeOfCharacter(token.text);
  std::u16string text = token.text;
  if (text == u"-")
    text = u"\u2212";
  else if (text == u"*")
    text = u"\u2217";
  if (atom != AtomType::op)
    return plainSymbol(std::move(text), atom, token.span);
  auto op = makeNode<OpNode>(token.span);
  // A typed summation sign gets limits just as \sum does.
  op->defaultLimits = isLargeOperatorCharacter(text);
  op->body = plainSymbol(std::move(text), AtomType::op, token.span);
  op->isSymbol = true;
  return op;
}

NodePtr MathParser::parseBracedGroup() {
  const TexToken open = takeToken();
  return parseGuarded(open, [&]() -> NodePtr {
    // The scope lasts until the closing brace is taken.
    const MacroScope scope(macroStore_);
    ParseListOptions o;
    o.stopAtBrace = true;
    auto [row, stop] = parseMathList(o, true);
    // At the end of input the row reaches to the end of the source and carries the incomplete
    // mark, so what was typed so far is still shown.
    if (stop.isEof()) {
      reportUnexpectedEnd(u"}", stop.span);
      return makeRow(row->items, {open.span.start, static_cast<int>(source_.normalizedText.size())},
                     true, true);
    }
    const TexToken close = takeToken();
    // The row is made again because its span has to include both braces.
    return makeRow(row->items, {open.span.start, close.span.end}, true);
  });
}

NodePtr MathParser::parseInlineMath(const TexToken& open) {
  const std::u16string closing = open.text == u"$" ? u"$" : u"\\)";
  return parseGuarded(open, [&]() -> NodePtr { return parseInlineMathBody(open, closing); });
}

RowPtr MathParser::parseInlineMathBody(const TexToken& open, const std::u16string& closing) {
  const Mode saved = mode_;
  // Restores through setMode, so that the expander changes back too. This happens after the
  // closing token has been taken, on every way out.
  struct RestoreMode {
    MathParser& parser;
    Mode mode;
    ~RestoreMode() { parser.setMode(mode); }
  } restore{*this, saved};
  setMode(Mode::math);
  ParseListOptions o;
  o.closingText = closing;
  auto [row, stop] = parseMathList(o);
  // Unclosed math keeps its content in an incomplete row that runs to the end of the source.
  if (stop.isEof()) {
    reportUnexpectedEnd(closing, stop.span);
    return makeRow(row->items, {open.span.start, static_cast<int>(source_.normalizedText.size())},
                   false, true);
  }
  const TexToken close = takeToken();
  return makeRow(row->items, {open.span.start, close.span.end});
}

// ---- text mode ----

bool MathParser::parseTextModeToken(const TexToken& token, TextRunBuilder& run) {
  // Returns true once the token is taken and its text, if it has any, added to the run. On false
  // the token is still in the stream and the caller has to read it as an item.
  switch (token.kind) {
    case TokenKind::space:
      takeToken();
      appendText(run, u" ", token.span);
      return true;
    case TokenKind::verb:
    case TokenKind::eof:
      return false;
    case TokenKind::character: {
      // These open a group or inline math or are errors, so they are left to the list and atom
      // readers.
      if (!token.noExpand && (token.text == u"{" || token.text == u"}" || token.text == u"&" ||
                              token.text == u"$" || token.text == u"#"))
        return false;
      // Reported as strict mode asks, then printed as the plain character.
      if (!token.noExpand && (token.text == u"^" || token.text == u"_")) {
        reportByStrictMode(u"scriptInText", token.text + u" is only meaningful in math mode",
                           token.span);
      }
      takeToken();
      appendText(run, token.text, token.span);
      return true;
    }
    default:
      break;
  }
  const std::u16string& n = token.text;
  if (const std::u16string* text = lookupTextSymbol(n)) {
    takeToken();
    // The symbol's own quotes are shielded, so that they do not turn into curly ones along with
    // those the user typed.
    appendText(run, protectQuotes(*text), token.span);
    return true;
  }
  if (n == u"\\th") {
    takeToken();
    appendText(run, u"\u00FE", token.span);
    return true;
  }
  if (n == u"\\ " || n == u"\\space" || n == u"\\\u00A0") {
    takeToken();
    appendText(run, u" ", token.span);
    return true;
  }
  if (n == u"\\nobreakspace") {
    takeToken();
    appendText(run, u"\u00A0", token.span);
    return true;
  }
  // These print nothing and do not end the run, so the text on both sides stays together.
  if (n == u"\\/" || n == u"\\@" || n == u"\\relax" || n == u"\\-") {
    takeToken();
    return true;
  }
  // A paragraph is just a space here. Inside a vertical box the token is refused, and
  // handleSpecialToken makes a line break of it.
  if (n == u"\\par" && verticalBoxDepth == 0) {
    takeToken();
    appendText(run, u" ", token.span);
    return true;
  }
  return false;
}

// ---- scripts ----

NodePtr MathParser::parseScriptArgument(const TexToken& scriptToken) {
  skipSpaceTokens();
  const TexToken& next = peekToken();
  const bool sup = scriptToken.text == u"^";
  // An empty place right behind the "^" or "_" marks the script that has not been typed yet.
  if (next.isEof()) {
    reportUnexpectedEnd(sup ? u"a superscript" : u"a subscript", next.span);
    auto node = makeNode<IncompleteNode>(SourceSpan{scriptToken.span.end, scriptToken.span.end});
    return node;
  }
  // The stop token stays in the stream: in {x^} the error takes the place of the script and the
  // brace still closes the group.
  if (isArgumentStopToken(next)) {
    const TexToken stop = next;
    reportError(u"missingScript",
                std::u16string(u"Expected a ") + (sup ? u"superscript" : u"subscript") +
                    u" after " + scriptToken.text,
                stop.span);
    return makeErrorNode(u"missingScript", stop.text, stop.span);
  }
  return parseArgument(scriptToken);
}

namespace {

// Adds to a script that is already there. An unbraced row is opened up and extended, while a
// braced one stays a single item, so that braces the user wrote keep their meaning.
RowPtr appendScriptRows(const NodePtr& existing, const RowPtr& row) {
  std::vector<NodePtr> items;
  const auto* existingRow = dynamic_cast<const RowNode*>(existing.get());
  if (existingRow && !existingRow->braced) {
    items = existingRow->items;
  } else {
    items.push_back(existing);
  }
  if (row->braced) {
    items.push_back(row);
  } else {
    items.insert(items.end(), row->items.begin(), row->items.end());
  }
  return makeRow(std::move(items), mergeSourceSpans(existing->span, row->span));
}

}  // namespace

NodePtr MathParser::parseScripts() {
  NodePtr base = parseMathAtom();
  // Without a base the scripts start at the next token, so "^2" still has a proper span.
  const int start = base ? base->span.start : peekToken().span.start;
  int end = base ? base->span.end : start;
  NodePtr sub;
  NodePtr sup;
  // Regrouped scripts deepen the tree: each regrouping counts one nesting level.
  int regroups = 0;
  // Gives the levels taken by regroup back when the function is left, by whatever way.
  struct LeaveRegroups {
    MathParser& parser;
    int& count;
    ~LeaveRegroups() {
      for (int i = 0; i < count; ++i)
        parser.leaveNesting();
    }
  } leave{*this, regroups};

  // Turns what was read so far into a braced base with free script slots: after x^a^b the tree is
  // {x^a}^b.
  const auto regroup = [&](const TexToken& token) -> bool {
    auto scripts = makeNode<ScriptsNode>(SourceSpan{start, end});
    scripts->base = base;
    scripts->sub = sub;
    scripts->sup = sup;
    base = makeRow({scripts}, {start, end}, true);
    sub.reset();
    sup.reset();
    // Counted before the depth is raised, so the guard above gives the level back even when the
    // limit has just been passed.
    ++regroups;
    try {
      ++nestingDepth_;
      if (nestingDepth_ > options_.maxNesting) {
        throw MathParseAbort(u"maxNesting",
                             u"Nesting deeper than " + limitText(options_.maxNesting) + u" levels",
                             token.span);
      }
    } catch (const MathParseAbort& abort) {
      recordAbort(abort);
      return false;
    }
    return true;
  };

  while (true) {
    const TexToken& next = peekToken();
    if (next.kind == TokenKind::space) {
      takeToken();
      continue;
    }
    if (next.isControlSequence() && (next.text == u"\\limits" || next.text == u"\\nolimits" ||
                                     next.text == u"\\displaylimits")) {
      const TexToken sw = takeToken();
      // Nodes may be shared, so the operator is copied with the new setting. Of several such
      // commands the last one counts, and scripts already read are kept.
      if (const auto* op = dynamic_cast<const OpNode*>(base.get())) {
        auto copy = makeNode<OpNode>(SourceSpan{op->span.start, sw.span.end});
        copy->body = op->body;
        copy->isSymbol = op->isSymbol;
        copy->defaultLimits = op->defaultLimits;
        copy->command = op->command;
        copy->smashSide = op->smashSide;
        copy->limitsMode = sw.text == u"\\limits"     ? LimitsMode::limits
                           : sw.text == u"\\nolimits" ? LimitsMode::noLimits
                                                      : LimitsMode::displayLimits;
        base = copy;
      } else {
        reportError(u"limitsWithoutOperator", sw.text + u" must follow a large operator", sw.span);
      }
      end = std::max(end, sw.span.end);
      continue;
    }
    if (next.kind != TokenKind::character)
      break;
    if (next.text == u"^" || next.text == u"_") {
      const TexToken script = takeToken();
      const bool isSup = script.text == u"^";
      // A second script of the same kind is reported, then read as a script on the regrouped base,
      // so nothing the user typed is lost.
      if ((isSup && sup) || (!isSup && sub)) {
        reportError(isSup ? u"doubleSuperscript" : u"doubleSubscript",
                    isSup ? u"Double superscript" : u"Double subscript", script.span);
        if (!regroup(script))
          break;
      }
      NodePtr argument = parseScriptArgument(script);
      (isSup ? sup : sub) = argument;
      end = std::max({end, script.span.end, argument ? argument->span.end : 0});
      continue;
    }
    // A run of primes and a "^" right behind it form one superscript: f'^2 has a prime and a 2 in
    // the same row and is not a double superscript.
    if (next.text == u"'") {
      const TexToken firstPrime = next;
      std::vector<NodePtr> primes;
      while (peekToken().isChar(u"'")) {
        const TexToken p = takeToken();
        auto prime = plainSymbol(u"\u2032", AtomType::ord, p.span);
        prime->command = u"'";
        primes.push_back(prime);
      }
      if (peekToken().isChar(u"^")) {
        const TexToken script = takeToken();
        primes.push_back(parseScriptArgument(script));
      }
      // Here the superscript came first: x^2' becomes {x^2}'.
      if (sup) {
        reportByStrictMode(u"primeAfterSuperscript",
                           u"A prime after a superscript: read as {\u2026}'", firstPrime.span);
        if (!regroup(firstPrime))
          break;
      }
      const SourceSpan rowSpan = spanOfNodes(primes, firstPrime.span.start);
      sup = makeRow(std::move(primes), rowSpan);
      end = std::max(end, rowSpan.end);
      continue;
    }
    if (!isScriptCharacter(next.text))
      break;
    const auto& supMap = superscriptCharacterMap();
    const auto& subMap = subscriptCharacterMap();
    const bool isSupChar = supMap.count(next.text) != 0;
    if (!isSupChar && !subMap.count(next.text))
      break;
    // A run holds characters of one direction. In a superscript followed by a subscript character
    // the inner loop ends at the change, and the outer loop starts a new run for the other slot.
    const auto& map = isSupChar ? supMap : subMap;
    std::vector<NodePtr> chars;
    while (true) {
      const TexToken& c = peekToken();
      if (c.kind != TokenKind::character)
        break;
      const auto it = map.find(c.text);
      if (it == map.end())
        break;
      const TexToken taken = takeToken();
      chars.push_back(plainSymbol(it->second, atomTypeOfCharacter(it->second), taken.span));
    }
    RowPtr run = makeRow(chars, spanOfNodes(chars, end));
    NodePtr& slot = isSupChar ? sup : sub;
    // Script characters extend a script that exists already and raise no error: x^2 followed by
    // U+00B3 has the superscript 2 3.
    slot = slot ? NodePtr(appendScriptRows(slot, run)) : NodePtr(run);
    end = std::max(end, run->span.end);
  }

  // An atom without scripts is returned bare, or null when there was no atom either.
  if (!sub && !sup)
    return base;
  auto scripts = makeNode<ScriptsNode>(SourceSpan{start, end});
  scripts->base = base;
  scripts->sub = sub;
  scripts->sup = sup;
  return scripts;
}

// ---- control sequences ----

NodePtr MathParser::parseControlSequence() {
  // Tries the meanings of a name in a fixed order and takes the first that fits: registers stored
  // under "b", commands, symbols and text symbols by mode, accents, braces, arrows, then the
  // remaining registers. A new name in an earlier table hides the same name in a later one.
  const TexToken token = peekToken();
  const std::u16string& name = token.text;
  if (macroStore_.hasValues()) {
    if (const StoreValue* v = macroStore_.lookupRawRegister(u"b" + name)) {
      if (const auto* reg = std::get_if<TexRegister>(v)) {
        // Copied before the token is taken, because the pointer leads into the macro store.
        const TexRegister r = *reg;
        takeToken();
        return executeRegisterCommand(*this, token, r);
      }
    }
  }
  if (const CommandSpec* spec = lookupCommand(name)) {
    // The command runs in text mode all the same; strict mode decides whether the user hears of
    // it.
    if (mode_ == Mode::text && !spec->allowedInText) {
      reportByStrictMode(u"mathCommandInText", name + u" is a math command used in text mode",
                         token.span);
    }
    takeToken();
    const CommandHandler handler = spec->handler;
    return parseGuarded(token, [&]() { return handler(*this, token); });
  }
  // Each mode asks for its own kind of symbol first and accepts the other kind with a report by
  // strict mode.
  if (mode_ == Mode::math) {
    if (const SymbolInfo* symbol = lookupSymbol(name)) {
      takeToken();
      return symbolNodeFromEntry(token, *symbol);
    }
    if (const bool* limits = lookupOperatorName(name)) {
      takeToken();
      // Drops the backslash: \sin is set with the letters s, i, n.
      return namedOperatorNode(token, name.substr(1), *limits);
    }
    if (const std::u16string* text = lookupTextSymbol(name)) {
      takeToken();
      reportByStrictMode(u"textSymbolInMath", name + u" is a text symbol used in math mode",
                         token.span);
      auto sym = plainSymbol(*text, AtomType::ord, token.span);
      sym->command = name;
      return sym;
    }
  } else {
    if (const std::u16string* text = lookupTextSymbol(name)) {
      takeToken();
      auto node = makeNode<TextNode>(token.span);
      node->text = protectQuotes(*text);
      return node;
    }
    if (const SymbolInfo* symbol = lookupSymbol(name)) {
      takeToken();
      reportByStrictMode(u"mathSymbolInText", name + u" is a math symbol used in text mode",
                         token.span);
      auto node = makeNode<TextNode>(token.span);
      node->text = symbol->text;
      return node;
    }
  }
  if (const AccentSpec* accent = lookupAccent(name)) {
    takeToken();
    return parseGuarded(token, [&]() { return parseAccentCommand(*this, token, *accent); });
  }
  if (const BraceSpec* brace = lookupBrace(name)) {
    takeToken();
    return parseGuarded(token, [&]() { return parseBraceCommand(*this, token, *brace); });
  }
  if (isExtensibleArrow(name)) {
    takeToken();
    return parseGuarded(token, [&]() { return parseXArrowCommand(*this, token); });
  }
  if (std::optional<TexRegister> reg = macroStore_.findRegister(name)) {
    takeToken();
    return executeRegisterCommand(*this, token, *reg);
  }
  takeToken();
  // An unfinished name at the end of the input is kept as partial text and draws no error.
  if (isIncompleteCommandAtEnd(*this, token)) {
    auto node = makeNode<IncompleteNode>(token.span);
    node->partial = name;
    return node;
  }
  std::u16string message = u"Undefined control sequence: " + name;
  auto cached = builtInHints_.find(name);
  // The search through the built-in names is done once per unknown name. When kHintedNames names
  // are stored, a new one gets no suggestion and so costs no search.
  if (cached == builtInHints_.end() && builtInHints_.size() < kHintedNames) {
    SimilarName builtIn = noSimilarName(name);
    findSimilarKnownName(name, builtIn);
    cached = builtInHints_.emplace(name, builtIn).first;
  }
  if (cached != builtInHints_.end()) {
    // The user's names change as macros are defined: they are read each time, after the
    // built-in ones.
    SimilarName best = cached->second;
    const std::vector<std::u16string> user = userMacroNames(macroStore_);
    findSimilarName(name, user, best);
    if (best.name)
      message += u" (did you mean " + *best.name + u"?)";
  }
  return errorNodeWithDiagnostic(u"undefinedControlSequence", message, token);
}

// ---- arguments ----

NodePtr MathParser::parseArgument(const TexToken& command) {
  // Reads one argument and returns a node in each case: the group, a single text token, an atom,
  // or a placeholder when there is none.
  skipSpaceTokens();
  const TexToken next = peekToken();
  if (next.isEof()) {
    reportUnexpectedEnd(u"an argument for " + command.text, next.span);
    return makeNode<IncompleteNode>(SourceSpan{next.span.start, next.span.start});
  }
  // The token stays where it is, as it closes something further out; the error node has an empty
  // span in front of it.
  if (isArgumentStopToken(next)) {
    reportError(u"missingArgument", u"Expected an argument for " + command.text, next.span);
    return makeErrorNode(u"missingArgument", u"", {next.span.start, next.span.start});
  }
  if (next.isChar(u"{") && !next.noExpand)
    return parseBracedGroup();
  // One token is the whole argument in text mode, as TeX does for an argument without braces.
  if (mode_ == Mode::text) {
    TextRunBuilder run;
    if (parseTextModeToken(next, run)) {
      std::shared_ptr<TextNode> text = flushTextRun(run);
      // Tokens such as \relax are taken but add no text, which makes the argument empty.
      if (!text || text->text.empty())
        return makeRow({}, next.span);
      // This node is returned directly and not through a list, so the ligatures are applied here.
      if (ligatures)
        text->text = applyTextLigatures(text->text);
      return text;
    }
  }
  // Reads an atom without its scripts: in \sqrt x^2 the argument is x, and "^2" is left for the
  // caller.
  NodePtr atom = parseMathAtom();
  if (!atom)
    return makeRow({}, {next.span.start, next.span.start});
  return atom;
}

NodePtr MathParser::parseArgumentInMode(Mode mode, const TexToken& command) {
  const Mode saved = mode_;
  struct RestoreMode {
    MathParser& parser;
    Mode mode;
    ~RestoreMode() { parser.setMode(mode); }
  } restore{*this, saved};
  // Set before parseArgument looks at its first token, because the expander's mode changes along
  // with it.
  setMode(mode);
  return parseArgument(command);
}

// Collects the argument as unexpanded text. argumentHitEnd tells an argument cut off by the end of
// input from one that is really empty. A missing optional argument gives an empty text and no
// error.
std::u16string MathParser::readRawArgument(bool optional) {
  argumentHitEnd = false;
  if (aborted_)
    return {};
  expander_->skipRawSpaces();
  const TexToken first = expander_->peekRawToken();
  if (optional && !first.isChar(u"["))
    return {};
  if (first.isChar(u"{") || (optional && first.isChar(u"["))) {
    expander_->takeRawToken();
    const std::u16string closer = first.isChar(u"{") ? u"}" : u"]";
    std::u16string text;
    // Counts inner braces, which stay in the text: {a{b}c} gives a{b}c. With a bracket argument, a
    // "]" inside braces does not close it.
    int depth = 0;
    while (true) {
      const TexToken t = expander_->takeRawToken();
      if (t.isEof()) {
        argumentHitEnd = true;
        reportUnexpectedEnd(closer, t.span);
        return text;
      }
      if (t.isChar(u"{")) {
        ++depth;
      } else if (t.isChar(u"}")) {
        if (depth == 0 && closer == u"}")
          return text;
        --depth;
      } else if (t.isChar(u"]") && depth == 0 && closer == u"]") {
        return text;
      }
      text += t.kind == TokenKind::space ? std::u16string(u" ") : t.text;
    }
  }
  if (first.isEof()) {
    argumentHitEnd = true;
    reportUnexpectedEnd(u"an argument", first.span);
    return {};
  }
  // These belong to the surrounding group, cell or environment, so they are reported and left in
  // place.
  if (first.isChar(u"}") || first.isChar(u"&") ||
      (first.isControlSequence() && (first.text == u"\\\\" || first.text == u"\\end" ||
                                     first.text == u"\\right" || first.text == u"\\cr"))) {
    reportError(u"missingArgument", u"Expected an argument", first.span);
    return {};
  }
  return expander_->takeRawToken().text;
}

// Gives nothing for text that is not a number and leaves the message to the caller. A number past
// the limit is reported and cut to it with its sign: -20000 becomes -16383.99999.
std::optional<double> MathParser::checkDimensionNumber(const std::u16string& text,
                                                       const TexToken& command) {
  const std::optional<double> read = readPlainDecimal(std::u16string_view(text));
  if (!read)
    return std::nullopt;
  const double value = *read;
  constexpr double kLargest = 16383.99999;
  if (std::abs(value) <= kLargest)
    return value;
  reportError(u"dimensionTooLarge",
              u"Number too large for " + command.text + u" (the largest is 16383.99999)",
              command.span);
  return value < 0 ? -kLargest : kLargest;
}

// ---- sizes and equation numbers ----

std::optional<TexGlue> MathParser::parseGlueArgument(const TexToken& command, bool glue,
                                                     bool boxDimensions, bool bracketed) {
  // Reads a size in one of two forms: written inline, where the number scanner works on the stream
  // itself, or as a group whose tokens are collected first. The scanner can throw, so the whole
  // body is guarded and an abort gives no size.
  if (aborted_)
    return std::nullopt;
  try {
    expander_->skipRawSpaces();
    const TexToken next = expander_->peekRawToken();
    // Without the bracket asked for there is no size and no error.
    if (bracketed && !next.isChar(u"["))
      return std::nullopt;
    if (!bracketed && !next.isChar(u"{")) {
      // One bad size can set off several scanner messages; the first is kept and reported once,
      // with the command's name.
      std::optional<std::u16string> firstMessage;
      TexNumberScanner scanner(
          *expander_,
          [&](const std::u16string&, const std::u16string& message, SourceSpan) {
            if (!firstMessage)
              firstMessage = message;
          },
          boxDimensions);
      std::optional<TexGlue> result;
      if (glue) {
        result = scanner.scanGlue();
      } else if (std::optional<TexDimension> d = scanner.scanDimension()) {
        // A plain dimension becomes glue by filling in the natural size alone, so callers handle
        // one type.
        result = TexGlue{*d};
      }
      // The input ended within the size, so whatever was read is returned without calling it
      // invalid.
      if (scanner.incomplete())
        return result;
      if (firstMessage)
        reportError(u"invalidSize", *firstMessage + u" for " + command.text, command.span);
      return result;
    }
    // A group: its raw tokens.
    expander_->takeRawToken();
    const std::u16string closer = next.isChar(u"[") ? u"]" : u"}";
    TokenList tokens;
    int depth = 0;
    // Left set when the group has no end; this function reports nothing in that case, and callers
    // can ask the flag.
    argumentHitEnd = false;
    while (true) {
      TexToken t = expander_->takeRawToken();
      if (t.isEof()) {
        argumentHitEnd = true;
        break;
      }
      if (t.isChar(u"{")) {
        ++depth;
      } else if (t.isChar(u"}")) {
        if (depth == 0 && closer == u"}")
          break;
        --depth;
      } else if (t.isChar(u"]") && depth == 0 && closer == u"]") {
        break;
      }
      tokens.push_back(std::move(t));
    }
    if (argumentHitEnd)
      return std::nullopt;
    // Text without commands takes the short way through parseLengthText, which also accepts a
    // decimal comma, as in 2,5cm.
    const bool anyCommand = std::any_of(tokens.begin(), tokens.end(),
                                        [](const TexToken& t) { return t.isControlSequence(); });
    if (!anyCommand) {
      const std::u16string text = tokensToSourceText(tokens);
      if (std::optional<MathLength> length = parseLengthText(text)) {
        TexGlue glue;
        glue.natural = dimensionFromLength(*length);
        return glue;
      }
      // Words that parseLengthText does not know but the scanner does. Text with none of them
      // cannot become a size by scanning, so it is reported right away.
      static const char16_t* const keywords[] = {u"plus", u"minus", u"fil", u"true"};
      const bool keyword =
          std::any_of(std::begin(keywords), std::end(keywords),
                      [&](const char16_t* k) { return text.find(k) != std::u16string::npos; });
      if (!keyword) {
        reportError(u"invalidSize", u"Invalid size '" + text + u"' for " + command.text,
                    command.span);
        return std::nullopt;
      }
    }
    return parseGlueFromTokens(command, tokens, boxDimensions);
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    return std::nullopt;
  }
}

std::optional<TexGlue> MathParser::parseGlueFromTokens(const TexToken& command,
                                                       const TokenList& tokens,
                                                       bool boxDimensions) {
  // Feeds the tokens back to the expander so that registers and macros in them are resolved by the
  // scanner. The marker goes in first because what is pushed back last is read first; it then
  // stands behind the tokens and shows where they end.
  try {
    TexToken marker =
        makeToken(TokenKind::controlWord, u"\\@endscan", {command.span.end, command.span.end});
    marker.noExpand = true;
    expander_->pushBackToken(marker);
    expander_->pushBackTokens(tokens);
    std::optional<std::u16string> firstMessage;
    TexNumberScanner scanner(
        *expander_,
        [&](const std::u16string&, const std::u16string& message, SourceSpan) {
          if (!firstMessage)
            firstMessage = message;
        },
        boxDimensions);
    std::optional<TexGlue> result = scanner.scanGlue();
    // Reads on to the marker in any case, so that neither it nor a rest of the size gets into the
    // formula. Anything but spaces found on the way makes the size invalid.
    bool leftover = false;
    while (true) {
      const TexToken t = expander_->takeRawToken();
      if (t.isEof() || (t.isControlSequence() && t.text == u"\\@endscan" && t.noExpand))
        break;
      if (t.kind != TokenKind::space)
        leftover = true;
    }
    // An error does not take the size away: 2pt x is reported, but 2pt is still returned if the
    // scanner read it.
    if (!result || firstMessage || leftover) {
      std::u16string text = tokensToSourceText(tokens);
      const auto first = text.find_first_not_of(u" ");
      const auto last = text.find_last_not_of(u" ");
      text =
          first == std::u16string::npos ? std::u16string() : text.substr(first, last - first + 1);
      reportError(u"invalidSize", u"Invalid size '" + text + u"' for " + command.text,
                  command.span);
    }
    return result;
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    return std::nullopt;
  }
}

TagPtr MathParser::makeEquationTag(int offset) {
  const SourceSpan span{offset, offset};
  TexRegister counter;
  if (std::optional<TexRegister> reg = macroStore_.findRegister(u"\\c@equation"))
    counter = *reg;
  const TexQuantity current = macroStore_.registerValue(counter);
  // The number is raised before \theequation is expanded, so a counter at 2 gives tag 3. A
  // register that holds no integer counts as 0.
  const std::int64_t value =
      (std::holds_alternative<std::int64_t>(current) ? std::get<std::int64_t>(current) : 0) + 1;
  macroStore_.setRegisterValue(counter, value, true);
  std::u16string text;
  try {
    const TexToken the = makeToken(TokenKind::controlWord, u"\\theequation", span);
    text = tokensToSourceText(expander_->expandTokenList({the}));
    const auto first = text.find_first_not_of(u" \t\n");
    const auto last = text.find_last_not_of(u" \t\n");
    text = first == std::u16string::npos ? std::u16string() : text.substr(first, last - first + 1);
  } catch (const MathParseAbort& abort) {
    recordAbort(abort);
    text = MathParser::limitText(value);
  }
  auto node = makeNode<TextNode>(span);
  node->text = text;
  auto tag = makeNode<TagNode>(span);
  tag->body = makeRow({node}, span);
  return tag;
}

// True when the stored flag "eqUser" is set or \theequation has a definition; a stored flag that
// is false does not decide the matter.
bool MathParser::equationNumberingIsUserSet() const {
  if (const StoreValue* v = macroStore_.lookupRawRegister(u"eqUser")) {
    if (const bool* flag = std::get_if<bool>(v); flag && *flag)
      return true;
  }
  return macroStore_.hasPresentDefinition(u"\\theequation");
}

// Makes a parser for this one text. The result holds its own copies, so it outlives the parser.
MathParseResult parseMath(const std::u16string& source, const MathParserOptions& options) {
  MathParser parser(source, options);
  return parser.runParser();
}

}  // namespace karvex

/*
 * Turns \begin ... \end environments and the plain TeX alignment commands into nodes.
 * parseBeginEnvironment reads the name, looks up its specification and hands over to a special
 * parser or to parseArrayBody, whose array may then be unwrapped or joined with a left-hand side.
 * The empheq path parses the inner environment first and afterwards rebuilds it with fences, boxes
 * and extra content. The plain forms use the same body reader with a braced body, and the overlay
 * command builds on them. All of them consume one shared token stream, so the order of reads
 * matters, and argumentHitEnd describes the latest argument read.
 */
#include "math/parser/environment_commands.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "math/parser/array_body.h"
#include "math/parser/color_parsing.h"
#include "math/parser/column_specs.h"
#include "math/parser/command_table.h"
#include "math/parser/environment_table.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/list_environments.h"
#include "math/parser/math_parser.h"
#include "math/parser/proof_environments.h"
#include "math/parser/tikzcd.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::trimmed;

namespace {

// Environments that parseBeginEnvironment replaces by their inner array when that array is their
// whole content.
bool isWrapper(const std::u16string& name) {
  return name == u"subequations" || name == u"medsize" || name == u"fleqn" || name == u"ceqn";
}

// A copy of an array's content under another name and fences, without the settings that
// belong to where it stood.
std::shared_ptr<ArrayNode> arrayContentCopy(const ArrayNode& inner) {
  // The rows are copied but their cell nodes stay shared with the original. A field not assigned
  // here keeps its default, so a new field that is part of the content needs its own line.
  auto copy = std::make_shared<ArrayNode>();
  copy->span = inner.span;
  copy->environment = inner.environment;
  copy->kind = inner.kind;
  copy->rows = inner.rows;
  copy->columns = inner.columns;
  copy->trailingRules = inner.trailingRules;
  copy->leftDelimiter = inner.leftDelimiter;
  copy->rightDelimiter = inner.rightDelimiter;
  copy->style = inner.style;
  copy->stretch = inner.stretch;
  copy->incomplete = inner.incomplete;
  return copy;
}

// The single array of a body that is one cell holding it (spaces aside).
const ArrayNode* soleInnerArray(const ArrayNode& outer) {
  // More than one row or cell means the wrapper has a layout of its own and must stay.
  if (outer.rows.size() != 1 || outer.rows[0].cells.size() != 1)
    return nullptr;
  const auto* row = dynamic_cast<const RowNode*>(outer.rows[0].cells[0].get());
  if (!row)
    return nullptr;
  const ArrayNode* found = nullptr;
  for (const NodePtr& item : row->items) {
    if (dynamic_cast<const SpaceNode*>(item.get()))
      continue;
    const auto* array = dynamic_cast<const ArrayNode*>(item.get());
    // A second array, or any item that is neither space nor array, rules out the replacement, so
    // no content is lost.
    if (!array || found)
      return nullptr;
    found = array;
  }
  return found;
}

// Every token gets the one given span, because positions inside an extracted string say nothing
// about the source.
TokenList tokensAt(std::u16string_view text, SourceSpan span) {
  TokenList tokens;
  for (const TexToken& t : tokenizeText(text))
    tokens.push_back(tokenWithSpan(t, span));
  return tokens;
}

// The braces make the text a single argument for whichever argument reader runs next.
void pushBackBraced(MathParser& parser, std::u16string_view text, SourceSpan span) {
  TokenList tokens{makeToken(TokenKind::character, u"{", span)};
  const TokenList inner = tokensAt(text, span);
  tokens.insert(tokens.end(), inner.begin(), inner.end());
  tokens.push_back(makeToken(TokenKind::character, u"}", span));
  parser.expander().pushBackTokens(tokens);
}

NodePtr parseMathEnvironment(MathParser& parser, const TexToken& begin) {
  ParseListOptions options;
  // Without this stop a stray \item would be taken as part of the content; here it ends the list
  // and is reported below.
  options.stopAtItem = true;
  RowPtr list;
  TexToken stop;
  {
    // The block closes the macro scope before the argument of \end is read.
    const MacroScope scope(parser.macroStore());
    std::tie(list, stop) = parser.parseMathList(options);
  }
  // Stays the end of the source when the input stops early, the \end name is cut off or the parser
  // has aborted.
  int end = static_cast<int>(parser.source().normalizedText.size());
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"\\end{math}", stop.span);
  } else if (stop.text == u"\\item") {
    // The \item is consumed but lies outside the span. No \end is looked for on this path, so what
    // follows goes to the caller.
    parser.takeToken();
    parser.reportError(u"misplacedItem", u"\\item outside a list", stop.span);
    end = stop.span.start;
  } else {
    parser.takeToken();
    const std::u16string name = trimmed(parser.readRawArgument());
    if (!parser.argumentHitEnd) {
      // A wrong name is reported but still closes the environment, so parsing continues after it.
      if (name != u"math") {
        parser.reportError(u"mismatchedEnvironment", u"\\begin{math} ended by \\end{" + name + u"}",
                           stop.span);
      }
      // The start of the next raw token serves as the position after the closing brace.
      if (!parser.aborted())
        end = parser.expander().peekRawToken().span.start;
    }
  }
  return makeRow(list->items, spanFromTokenTo(begin, end));
}

NodePtr parseMinipage(MathParser& parser, const TexToken& begin, const EnvironmentSpec& spec) {
  ArrayBodyOptions options;
  // The arguments have to be read in source order: the position, two more that are dropped, then
  // the width. An unreadable width becomes 10em.
  options.verticalPosition = parseVerticalPosition(parser);
  parser.readRawArgument(true);
  parser.readRawArgument(true);
  const MathLength width =
      parseLengthArgument(parser, begin).value_or(MathLength{10, LengthUnit::em});
  options.columns = separatedColumn(begin, ColumnSpec{u"p", width, std::nullopt, std::nullopt});
  options.spec = &spec;
  return parseArrayBody(parser, begin, u"minipage", ArrayKind::array, options);
}

// ---- empheq ----

struct EmpheqFence {
  // Unset means that no fence command was found, which lets parseEmpheq keep the delimiter of the
  // inner environment.
  std::optional<std::u16string> fence;
  std::u16string extra;
};

// Finds \empheq[big](l|r)(word) by hand; the first match gives the fence, every match is
// removed from the extra content.
EmpheqFence empheqFence(const std::u16string& value) {
  struct Word {
    std::u16string_view name;
    std::u16string_view left;
    std::u16string_view right;
  };
  // Scanned in order by prefix, with no check on what follows the name. No entry is a prefix of
  // another at present; one that is would have to come after the longer name.
  static constexpr Word kWords[] = {
      {u"brace", u"{", u"}"},           {u"brack", u"[", u"]"},
      {u"paren", u"(", u")"},           {u"vert", u"\u2223", u"\u2223"},
      {u"Vert", u"\u2225", u"\u2225"},  {u"angle", u"\u27E8", u"\u27E9"},
      {u"floor", u"\u230A", u"\u230B"}, {u"ceil", u"\u2308", u"\u2309"}};
  static constexpr std::u16string_view kPrefix = u"\\empheq";
  EmpheqFence result;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value.compare(i, kPrefix.size(), kPrefix) == 0) {
      std::size_t j = i + kPrefix.size();
      // "big" is skipped only if l or r follows, so "\empheqbiglbrace" and "\empheqlbrace" both
      // give "{".
      if (value.compare(j, 3, u"big") == 0 && j + 3 < value.size() &&
          (value[j + 3] == u'l' || value[j + 3] == u'r'))
        j += 3;
      if (j < value.size() && (value[j] == u'l' || value[j] == u'r')) {
        const bool left = value[j] == u'l';
        ++j;
        const Word* match = nullptr;
        for (const Word& w : kWords) {
          if (value.compare(j, w.name.size(), w.name) == 0) {
            match = &w;
            break;
          }
        }
        if (match) {
          if (!result.fence)
            result.fence = std::u16string(left ? match->left : match->right);
          i = j + match->name.size();
          continue;
        }
      }
    }
    // Anything that is not a full match is copied one unit at a time, so an unknown \empheq word
    // survives in the extra text. "x=\empheqlbrace" gives the fence "{" and the extra "x=".
    result.extra.push_back(value[i++]);
  }
  result.extra = trimmed(result.extra);
  return result;
}

std::map<std::u16string, std::u16string> empheqOptions(const std::u16string& text) {
  // Starts with one empty item, so back() is valid before the first comma.
  std::vector<std::u16string> items(1);
  int depth = 0;
  for (const char16_t c : text) {
    if (c == u'{')
      ++depth;
    if (c == u'}')
      --depth;
    // Only a comma outside braces separates options; one inside a braced value stays part of it.
    if (c == u',' && depth == 0) {
      items.emplace_back();
      continue;
    }
    items.back().push_back(c);
  }
  std::map<std::u16string, std::u16string> options;
  for (const std::u16string& item : items) {
    // Searching from index 1 demands a key of at least one character. Only the first "=" found
    // splits, so "left={a=b}" gives the key "left" and the value "a=b". Items without "=" are
    // dropped.
    const std::size_t eq = item.find(u'=', 1);
    if (item.empty() || eq == std::u16string::npos)
      continue;
    std::u16string value = trimmed(std::u16string_view(item).substr(eq + 1));
    if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}')
      value = value.substr(1, value.size() - 2);
    // A repeated key keeps its last value.
    options[trimmed(std::u16string_view(item).substr(0, eq))] = value;
  }
  return options;
}

// An enclosure as the box command of the text draws it: its colours from the braced groups,
// a frame unless it is a plain \colorbox.
NodePtr boxWith(const NodePtr& body, const std::u16string& box) {
  std::vector<std::optional<MathColor>> colors;
  for (std::size_t i = 0; i < box.size(); ++i) {
    if (box[i] != u'{')
      continue;
    // If the next brace opens another group, this one is passed over and the scan goes on to the
    // inner one, so only groups without nested braces are read as colours.
    const std::size_t close = box.find_first_of(u"{}", i + 1);
    if (close == std::u16string::npos || box[close] != u'}')
      continue;
    const std::u16string text = trimmed(std::u16string_view(box).substr(i + 1, close - i - 1));
    // A "!" or a leading "-" marks a colour mix; other text is looked up as a name.
    const bool expression = text.find(u'!') != std::u16string::npos || text.starts_with(u'-');
    colors.push_back(expression ? parseColorExpression(text) : parseColorName(text));
    i = close;
  }
  // An index past the groups found gives no colour instead of reading beyond the vector.
  const auto color = [&](std::size_t k) {
    return k < colors.size() ? colors[k] : std::optional<MathColor>();
  };
  auto node = makeNode<EncloseNode>(body->span);
  node->body = body;
  const bool framed = box.find(u"\\fcolorbox") != std::u16string::npos;
  const bool colored = box.find(u"\\colorbox") != std::u16string::npos;
  // In "\fcolorbox{red}{yellow}" the first group is the border and the second the background. That
  // text does not contain "\colorbox" with its backslash, so the two tests do not overlap.
  if (framed) {
    node->border = color(0);
    node->background = color(1);
  } else if (colored) {
    node->background = color(0);
  }
  if (framed || !colored)
    node->notations = {box.find(u"\\ovalbox") != std::u16string::npos ? u"roundedbox" : u"box"};
  return node;
}

NodePtr parseEmpheq(MathParser& parser, const TexToken& begin) {
  const std::u16string optionText = parser.readRawArgument(true);
  std::u16string inner = parser.readRawArgument();
  // Saved at once, because later argument reads can change the parser's flag.
  const bool innerCutOff = parser.argumentHitEnd;
  const SourceSpan at{begin.span.start, begin.span.start};
  // "alignat=2" is split here: "{2}" is pushed back in front of the body as the environment's
  // argument, and "alignat" remains as the name.
  if (const std::size_t eq = inner.find(u'=', 1); eq != std::u16string::npos) {
    pushBackBraced(parser, std::u16string_view(inner).substr(eq + 1), at);
    inner = inner.substr(0, eq);
  }
  inner = trimmed(inner);
  const EnvironmentSpec* spec = lookupEnvironment(inner);
  // Lists and a nested empheq cannot serve as the inner environment. The body is still read, as
  // gathered rows, so that its \end is consumed; a name cut off by the end of the input is not
  // reported.
  if (!spec || spec->listKind || inner == u"empheq") {
    if (!innerCutOff) {
      parser.reportError(u"unknownEnvironment", u"Unknown environment '" + inner + u"' in empheq",
                         begin.span);
    }
    return parseArrayBody(parser, begin, u"empheq", ArrayKind::gathered);
  }
  ArrayBodyOptions bodyOptions;
  bodyOptions.spec = spec;
  bodyOptions.style = spec->style;
  // Read under the name empheq, which is what the closing \end carries, while kind, specification
  // and style come from the inner environment.
  const std::shared_ptr<ArrayNode> array =
      parseArrayBody(parser, begin, u"empheq", spec->kind, bodyOptions);
  const std::map<std::u16string, std::u16string> options = empheqOptions(optionText);
  const auto option = [&](const char16_t* key) -> std::optional<std::u16string> {
    const auto it = options.find(key);
    return it == options.end() ? std::nullopt : std::optional<std::u16string>(it->second);
  };
  const EmpheqFence left = empheqFence(option(u"left").value_or(u""));
  const EmpheqFence right = empheqFence(option(u"right").value_or(u""));
  // A fence named in the options wins over the delimiter the inner environment brings along.
  const std::optional<std::u16string> leftFence = left.fence ? left.fence : array->leftDelimiter;
  const std::optional<std::u16string> rightFence =
      right.fence ? right.fence : array->rightDelimiter;
  const std::optional<std::u16string> innerBox = option(u"innerbox");
  // The first of box, outerbox and marginbox that is present decides; the others are ignored.
  std::optional<std::u16string> outerBox = option(u"box");
  if (!outerBox)
    outerBox = option(u"outerbox");
  if (!outerBox)
    outerBox = option(u"marginbox");

  std::shared_ptr<ArrayNode> copy = arrayContentCopy(*array);
  // From here on the node goes by the inner environment's name instead of empheq.
  copy->environment = spec->nodeName ? *spec->nodeName : inner;
  NodePtr result;
  if (!innerBox) {
    copy->leftDelimiter = leftFence;
    copy->rightDelimiter = rightFence;
    result = copy;
  } else {
    // With an inner box the fences must stand outside it, so they leave the array and go to a
    // fenced group around the box. A side without a fence gets ".".
    copy->leftDelimiter.reset();
    copy->rightDelimiter.reset();
    result = boxWith(copy, *innerBox);
    if (leftFence || rightFence) {
      auto fenced = makeNode<LeftRightNode>(copy->span);
      fenced->left = leftFence.value_or(u".");
      fenced->right = rightFence.value_or(u".");
      fenced->body = makeRow({result}, copy->span);
      result = fenced;
    }
  }
  // Pushes the text to the front of the token stream and parses it at once. This has to wait until
  // the body has been read, or the text would end up inside it.
  const auto extra = [&](const std::u16string& text) -> NodePtr {
    if (text.empty())
      return nullptr;
    pushBackBraced(parser, text, at);
    NodePtr node = parser.parseArgument(begin);
    if (const auto* row = dynamic_cast<const RowNode*>(node.get()))
      return makeRow(row->items, row->span);
    return node;
  };
  NodePtr leftExtra = extra(left.extra);
  NodePtr rightExtra = extra(right.extra);
  if (leftExtra || rightExtra) {
    std::vector<NodePtr> items;
    if (leftExtra)
      items.push_back(leftExtra);
    items.push_back(result);
    if (rightExtra)
      items.push_back(rightExtra);
    result = makeRow(std::move(items), copy->span);
  }
  // Applied last, so the outer box also surrounds the fences and the extra content.
  if (outerBox)
    result = boxWith(result, *outerBox);
  return result;
}

// ---- plain TeX forms ----

struct PlainForm {
  // What parseArrayBody needs for one command: the array kind and a specification that is not
  // looked up by environment name.
  ArrayKind kind;
  EnvironmentSpec spec;
};

// The map is built once and never changed, so the returned pointer stays valid. Building it
// dereferences the lookups of cases* and gather*, so both must remain in the environment table.
const PlainForm* plainForm(const std::u16string& command) {
  static const std::map<std::u16string, PlainForm> forms = [] {
    std::map<std::u16string, PlainForm> m;
    EnvironmentSpec none;
    m[u"\\matrix"] = {ArrayKind::matrix, none};
    m[u"\\bordermatrix"] = {ArrayKind::matrix, none};
    EnvironmentSpec paren;
    paren.leftDelimiter = u"(";
    paren.rightDelimiter = u")";
    m[u"\\pmatrix"] = {ArrayKind::matrix, paren};
    EnvironmentSpec cases = *lookupEnvironment(u"cases*");
    m[u"\\cases"] = {ArrayKind::cases, cases};
    m[u"\\displaylines"] = {ArrayKind::gathered, *lookupEnvironment(u"gather*")};
    m[u"\\eqalignno"] = {ArrayKind::aligned, none};
    m[u"\\leqalignno"] = {ArrayKind::aligned, none};
    EnvironmentSpec oalign;
    oalign.textCells = true;
    m[u"\\oalign"] = {ArrayKind::array, oalign};
    return m;
  }();
  const auto it = forms.find(command);
  return it == forms.end() ? nullptr : &it->second;
}

// Rows of three or more cells: the third becomes the row's tag, later cells are dropped.
std::shared_ptr<ArrayNode> tagThirdCells(const ArrayNode& array, bool left) {
  // Columns, delimiters and style are not carried over; the new array keeps the defaults for them.
  auto result = std::make_shared<ArrayNode>();
  result->span = array.span;
  result->environment = array.environment;
  result->kind = array.kind;
  result->trailingRules = array.trailingRules;
  result->incomplete = array.incomplete;
  // Each row is taken by value, which leaves the source array unchanged.
  for (ArrayRow row : array.rows) {
    if (row.cells.size() > 2) {
      // Kept before the resize, which drops it from the row. Cells a, b, (1) become the cells a, b
      // with the tag (1); a fourth cell would vanish.
      const NodePtr third = row.cells[2];
      row.cells.resize(2);
      auto tag = makeNode<TagNode>(third->span);
      tag->body = makeRow({makeRow({third}, third->span)}, third->span, true);
      tag->starred = true;
      tag->left = left;
      row.tag = tag;
      // The explicit tag takes the place of an automatic number.
      row.numbered = false;
    }
    result->rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace

std::vector<ColumnSpecBase> separatedColumn(const TexToken& token, ColumnSpec column) {
  // An empty span right after the command, since the two separators have no source text of their
  // own.
  const SourceSpan at{token.span.end, token.span.end};
  return {ColumnSeparatorSpec{makeRow({}, at)}, std::move(column),
          ColumnSeparatorSpec{makeRow({}, at)}};
}

EnvironmentEnd readEnvironmentEnd(MathParser& parser, const TexToken& endToken,
                                  std::u16string_view name) {
  EnvironmentEnd result{static_cast<int>(parser.source().normalizedText.size()), false};
  const std::u16string endName = trimmed(parser.readRawArgument());
  // A name cut off by the end of the input is not compared, so a half-typed \end raises no
  // mismatch.
  if (parser.argumentHitEnd) {
    result.incomplete = true;
    return result;
  }
  // A mismatch is only reported; the \end still counts, and parsing resumes after it.
  if (endName != name) {
    parser.reportError(u"mismatchedEnvironment",
                       u"\\begin{" + std::u16string(name) + u"} ended by \\end{" + endName + u"}",
                       endToken.span);
  }
  // Skipped once the parser has aborted, which leaves the end of the source as the result.
  if (!parser.aborted())
    result.end = parser.expander().peekRawToken().span.start;
  return result;
}

RowPtr parseBracketedRow(MathParser& parser) {
  parser.expander().skipRawSpaces();
  const TexToken& next = parser.peekToken();
  // A null result means there was no opening bracket, as opposed to a row that is empty. A "["
  // marked noExpand does not open one.
  if (!next.isChar(u"[") || next.noExpand)
    return nullptr;
  parser.takeToken();
  ParseListOptions bracket;
  bracket.stopAtBracket = true;
  auto [row, stop] = parser.parseMathList(bracket);
  // Without a closing bracket the stop token stays for the caller, and the row read so far is
  // still returned.
  if (stop.isChar(u"]"))
    parser.takeToken();
  return trimRowSpaces(row);
}

// The end never falls before the token's own end: a token at 5 to 11 with offset 3 still gives 5
// to 11.
SourceSpan spanFromTokenTo(const TexToken& token, int offset) {
  return SourceSpan{token.span.start, std::max(offset, token.span.end)};
}

NodePtr parseBeginEnvironment(MathParser& parser, const TexToken& token) {
  const std::u16string name = trimmed(parser.readRawArgument());
  // Read before any other argument can overwrite the flag.
  const bool cutOff = parser.argumentHitEnd;
  const int sourceEnd = static_cast<int>(parser.source().normalizedText.size());
  const EnvironmentSpec* spec = lookupEnvironment(name);
  if (!spec) {
    // An unknown name that is cut off may still be in the course of being typed, so "\begin{ali"
    // becomes an incomplete node and not an error.
    if (cutOff) {
      auto node = makeNode<IncompleteNode>(spanFromTokenTo(token, sourceEnd));
      node->partial = u"\\begin{" + name;
      return node;
    }
    const int next = parser.aborted() ? sourceEnd : parser.expander().peekRawToken().span.start;
    parser.reportError(u"unknownEnvironment", u"Unknown environment '" + name + u"'",
                       spanFromTokenTo(token, next));
    // The content of an unknown environment is kept as gathered rows, read under its own name so
    // that the matching \end closes it.
    return parseArrayBody(parser, token, name, ArrayKind::gathered);
  }
  if (spec->listKind)
    return parseListEnvironment(parser, token, name, *spec);
  if (name == u"tikzcd")
    return parseTikzCd(parser, token);
  if (name == u"prooftree")
    return parseProofTree(parser, token);
  if (name == u"proof")
    return parseProofEnvironment(parser, token);
  if (name == u"math")
    return parseMathEnvironment(parser, token);
  if (name == u"minipage")
    return parseMinipage(parser, token, *spec);
  if (name == u"empheq")
    return parseEmpheq(parser, token);
  ArrayBodyOptions options;
  options.spec = spec;
  options.style = spec->style;
  if (name == u"numcases" || name == u"subnumcases") {
    // The left-hand side comes before the rows in the source, so it is read first. If it is a row,
    // its items are spliced in beside the array instead of being nested.
    NodePtr lhs = parser.parseArgument(token);
    const std::shared_ptr<ArrayNode> array =
        parseArrayBody(parser, token, name, spec->kind, options);
    std::vector<NodePtr> items;
    if (const auto* row = dynamic_cast<const RowNode*>(lhs.get())) {
      items = row->items;
    } else {
      items.push_back(lhs);
    }
    items.push_back(array);
    return makeRow(std::move(items), spanFromTokenTo(token, array->span.end));
  }
  const std::shared_ptr<ArrayNode> array = parseArrayBody(parser, token, name, spec->kind, options);
  if (isWrapper(name)) {
    // The inner array takes the wrapper's place: it records the wrapper's name as its container,
    // covers the wrapper's whole span and is incomplete if either of the two is.
    if (const ArrayNode* inner = soleInnerArray(*array)) {
      std::shared_ptr<ArrayNode> copy = arrayContentCopy(*inner);
      copy->container = name;
      copy->incomplete = inner->incomplete || array->incomplete;
      copy->span = array->span;
      return copy;
    }
  }
  return array;
}

NodePtr parsePlainAlignment(MathParser& parser, const TexToken& token) {
  // The token text must be one of the commands listed in plainForm, because the result is used
  // below without a null test.
  const PlainForm* form = plainForm(token.text);
  parser.skipSpaceTokens();
  const TexToken next = parser.peekToken();
  if (!next.isChar(u"{") || next.noExpand) {
    // At the end of the input an empty incomplete node takes the place of the alignment; any other
    // token without a usable "{" gives an error node and is not consumed here.
    if (next.isEof()) {
      parser.reportUnexpectedEnd(u"the argument of " + token.text, next.span);
      return makeNode<IncompleteNode>(SourceSpan{next.span.start, next.span.start});
    }
    return parser.errorNodeWithDiagnostic(u"missingArgument", token.text + u" needs {\u2026}",
                                          token);
  }
  parser.takeToken();
  ArrayBodyOptions options;
  // The opening brace is already taken, so the body is told to end at a brace and not at an \end.
  options.bracedBody = true;
  options.spec = &form->spec;
  if (token.text == u"\\oalign") {
    options.columns =
        separatedColumn(token, ColumnSpec{u"l", std::nullopt, std::nullopt, std::nullopt});
    options.verticalPosition = u"t";
  }
  const std::shared_ptr<ArrayNode> array =
      parseArrayBody(parser, token, token.text, form->kind, options);
  if (token.text == u"\\eqalignno" || token.text == u"\\leqalignno")
    return tagThirdCells(*array, token.text == u"\\leqalignno");
  return array;
}

NodePtr parseOverlayAlignment(MathParser& parser, const TexToken& token) {
  // A copy with other text, so that parsePlainAlignment picks the \oalign form while the span
  // still points at the original command.
  TexToken oalign = token;
  oalign.text = u"\\oalign";
  NodePtr node = parsePlainAlignment(parser, oalign);
  // An error or incomplete node, or an array without rows, is passed on as it is.
  const auto* array = dynamic_cast<const ArrayNode*>(node.get());
  if (!array || array->rows.empty())
    return node;
  // Every overlay is one level deeper.
  struct Leave {
    // The destructor undoes the nesting on every way out, including an exception, with one
    // leaveNesting for each counted level.
    MathParser& parser;
    int levels = 0;
    ~Leave() {
      for (int i = 0; i < levels; ++i)
        parser.leaveNesting();
    }
  } leave{parser};
  NodePtr result;
  for (const ArrayRow& row : array->rows) {
    if (row.cells.empty())
      continue;
    // The first row that has a cell becomes the base. Only the first cell of a row is used.
    if (!result) {
      result = row.cells[0];
      continue;
    }
    // Counted before the call, so the destructor also leaves this level if enterNesting throws.
    ++leave.levels;
    parser.enterNesting(token);
    // Each step wraps the result so far: rows a, b, c give an overprint of c on an overprint of b
    // on a. The depth grows with the number of rows, which is why each overlay enters a nesting
    // level.
    auto overlay = makeNode<EncloseNode>(array->span);
    overlay->body = result;
    overlay->notations = {u"overprint"};
    overlay->target = row.cells[0];
    overlay->command = u"\\ooalign";
    result = overlay;
  }
  // If no row had a cell, the array is returned as it was parsed.
  return result ? result : node;
}

}  // namespace karvex

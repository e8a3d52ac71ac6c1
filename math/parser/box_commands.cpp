/*
 * Reads the arguments of TeX box, rule, shift and enclosure commands and wraps the content in a
 * node that carries its layout settings. A handler gets the command token and pulls what follows
 * from the parser, so the order of its read calls is the argument order of the command, and moving
 * one changes the syntax accepted. Vertical boxes and \hbox cooperate through
 * parser.verticalBoxDepth: a box body raises it, the text handler then marks its \hbox groups, and
 * the line splitter gives marked groups a row of their own. Bad input is reported through the
 * parser, and parsing goes on with a default or an error node.
 */
#include "math/parser/box_commands.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/tex_document_primitives.h"
#include "math/front/tex_number_scanner.h"
#include "math/parser/array_body.h"
#include "math/parser/color_parsing.h"
#include "math/parser/environment_commands.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::isBlank;
using handler_support::makeNode;
using handler_support::rowOf;
using handler_support::spanFromTokenToNode;
using handler_support::trimmed;

namespace {

constexpr MathLength kZeroPt{0, LengthUnit::pt};

// Gives the font name for a text command that selects a font, or null for one that does not, such
// as \hbox. The pointer refers to the static table, so it stays valid after the call.
const std::u16string* textFontName(const std::u16string& command) {
  static const std::vector<std::pair<std::u16string, std::u16string>> fonts = {
      {u"\\textrm", u"textrm"},         {u"\\textsf", u"textsf"}, {u"\\texttt", u"texttt"},
      {u"\\textnormal", u"textnormal"}, {u"\\textbf", u"textbf"}, {u"\\textmd", u"textmd"},
      {u"\\textit", u"textit"},         {u"\\textsl", u"textsl"}, {u"\\textup", u"textup"},
      {u"\\textsc", u"textsc"},         {u"\\emph", u"emph"}};
  for (const auto& [name, font] : fonts) {
    if (name == command)
      return &font;
  }
  return nullptr;
}

// Recognises boxes by the marks left when they were built: the command that parseTextCommand
// stores on an \hbox group inside a vertical box, and the environment that parseBoxCommand stores
// on its array.
bool isNestedBox(const NodePtr& node) {
  if (const auto* group = dynamic_cast<const TextGroupNode*>(node.get()))
    return group->command == u"\\hbox";
  if (const auto* array = dynamic_cast<const ArrayNode*>(node.get()))
    return array->environment == u"\\vbox" || array->environment == u"\\vtop";
  return false;
}

// An empty line counts as blank too, because all_of over no items is true. parseBoxCommand relies
// on this to drop the empty lines its splitting leaves behind.
bool isBlankLine(const std::vector<NodePtr>& line) {
  return std::all_of(line.begin(), line.end(), [](const NodePtr& node) {
    if (dynamic_cast<const SpaceNode*>(node.get()))
      return true;
    const auto* text = dynamic_cast<const TextNode*>(node.get());
    return text && std::all_of(text->text.begin(), text->text.end(), isBlank);
  });
}

// Builds a row with a single cell from one line of a vertical box. The line must not be empty,
// since its first node is read at once; the isBlankLine test in parseBoxCommand ensures that.
ArrayRow boxLineRow(const std::vector<NodePtr>& line) {
  const SourceSpan span = spanOfNodes(line, line.front()->span.start);
  NodePtr content;
  // A lone text group already has the shape a cell needs, so it is used as it stands. Anything
  // else loses its outer spaces and gets a new group.
  if (line.size() == 1 && dynamic_cast<const TextGroupNode*>(line.front().get())) {
    content = line.front();
  } else {
    const RowPtr body = trimRowSpaces(makeRow(line, span));
    auto group = makeNode<TextGroupNode>(body->span);
    group->body = body;
    content = group;
  }
  ArrayRow row;
  row.cells.push_back(makeRow({content}, span));
  return row;
}

// Shared start of the enclosing commands: the span runs from the command to the end of the body.
// The notations may be empty, as for \colorbox, where the node carries just a background and
// padding.
std::shared_ptr<EncloseNode> enclosure(const TexToken& token, const NodePtr& body,
                                       std::set<std::u16string> notations) {
  auto node = makeNode<EncloseNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->notations = std::move(notations);
  return node;
}

// Copies the current register values into the node, so a later change to \fboxsep or \fboxrule
// does not affect this frame. Without a rule the thickness is left as the node had it.
void addFramePadding(MathParser& parser, EncloseNode& node, bool rule) {
  node.padding = registerLength(parser, u"\\fboxsep");
  if (rule)
    node.ruleThickness = registerLength(parser, u"\\fboxrule");
}

MathLength negatedLength(MathLength length) {
  // Zero is handled apart because negating a floating-point zero would give -0.
  length.value = length.value == 0 ? 0 : -length.value;
  return length;
}

// A rule of zero width: it takes up no horizontal room but still contributes its height. The
// optional shift moves it off the baseline.
std::shared_ptr<RuleNode> strut(const TexToken& token, MathLength height,
                                std::optional<MathLength> shift) {
  auto rule = makeNode<RuleNode>(token.span);
  rule->width = kZeroPt;
  rule->height = height;
  rule->shift = shift;
  return rule;
}

// Splits at runs of the given separators; empty pieces are dropped.
std::vector<std::u16string> splitAt(std::u16string_view text, std::u16string_view separators) {
  std::vector<std::u16string> pieces;
  std::u16string piece;
  for (const char16_t c : text) {
    if (separators.find(c) != std::u16string_view::npos) {
      if (!piece.empty())
        pieces.push_back(std::move(piece));
      // The string may have just been moved from, which leaves its content unspecified, so it is
      // cleared before the next piece is collected.
      piece.clear();
      continue;
    }
    piece.push_back(c);
  }
  if (!piece.empty())
    pieces.push_back(std::move(piece));
  return pieces;
}

// The value of a "border:" or "border-color:" setting anywhere in the piece, up to a ";".
std::optional<std::u16string> borderValue(std::u16string_view piece) {
  static constexpr std::u16string_view kBorder = u"border";
  static constexpr std::u16string_view kColor = u"-color";
  // Goes through each occurrence of "border" until one is followed by a colon in an accepted form.
  // In "border-radius: 3px; border: red" the first occurrence matches neither form, and the second
  // yields "red".
  for (std::size_t at = piece.find(kBorder); at != std::u16string_view::npos;
       at = piece.find(kBorder, at + 1)) {
    std::size_t i = at + kBorder.size();
    const auto skipBlanks = [&] {
      while (i < piece.size() && isBlank(piece[i]))
        ++i;
    };
    // "border-color" first; a plain "border" is tried when the colon does not follow it.
    for (const bool withColor : {true, false}) {
      // Starts again right after "border", since the first attempt may have moved past "-color"
      // and blanks.
      i = at + kBorder.size();
      if (withColor) {
        if (piece.substr(i, kColor.size()) != kColor)
          continue;
        i += kColor.size();
      }
      skipBlanks();
      if (i >= piece.size() || piece[i] != u':')
        continue;
      ++i;
      skipBlanks();
      const std::size_t end = piece.find(u';', i);
      // With nothing after the colon this is an empty string and not nullopt, so parseBboxCommand
      // still treats the piece as a border setting.
      return std::u16string(piece.substr(i, end == std::u16string_view::npos ? end : end - i));
    }
  }
  return std::nullopt;
}

// Sends text with a "!" or a leading "-" to the mixing grammar and anything else to the plain name
// lookup, which also accepts hex digits.
std::optional<MathColor> colorWord(const std::u16string& word, const DefinedColorLookup& lookup) {
  const bool expression = word.find(u'!') != std::u16string::npos || word.starts_with(u'-');
  return expression ? parseColorExpression(word, lookup) : parseColorName(word, lookup);
}

}  // namespace

// Returns nullopt both when no size follows and when parsing was aborted, so a caller that must
// tell these apart has to ask parser.aborted().
std::optional<std::pair<MathLength, bool>> parseBoxSize(MathParser& parser, const TexToken& token) {
  if (parser.aborted())
    return std::nullopt;
  try {
    MacroExpander& expander = parser.expander();
    expander.skipRawSpaces();
    const TexToken& next = expander.peekRawToken();
    // Looks at one raw token first, so ordinary content such as "{" is left untouched and no
    // keyword scan starts.
    if (next.noExpand || !(next.isChar(u"t") || next.isChar(u"s")))
      return std::nullopt;
    TexNumberScanner scanner(expander);
    bool spread = scanner.scanKeyword(u"spread");
    if (!spread && !scanner.scanKeyword(u"to"))
      return std::nullopt;
    // A keyword without a readable length still counts as a size, with 0pt in its place.
    const MathLength size = parseLengthArgument(parser, token).value_or(kZeroPt);
    // An abort can also show up as a flag without an exception reaching this function, so it is
    // checked again before the size is returned.
    if (parser.aborted())
      return std::nullopt;
    return std::pair{size, spread};
  } catch (const MathParseAbort& abort) {
    // The exception stops here and is recorded on the parser; callers see nullopt and carry on
    // unwinding normally.
    parser.recordAbort(abort);
    return std::nullopt;
  }
}

// Reads one text-mode argument and returns it in a font node, in a marked \hbox group or
// unchanged. A size after \hbox has to be tried first, or its keyword would be taken for the
// argument.
NodePtr parseTextCommand(MathParser& parser, const TexToken& token) {
  const bool hbox = token.text == u"\\hbox";
  if (hbox) {
    if (NodePtr sized = parseHboxToWidth(parser, token))
      return sized;
  }
  NodePtr argument;
  {
    // \texttt turns ligatures off for its own argument. Other commands pass the current value on,
    // so \textbf inside \texttt keeps them off. The block ends the override as soon as the
    // argument has been read.
    const handler_support::ScopedValue<bool> ligatures(
        parser.ligatures, token.text == u"\\texttt" ? false : parser.ligatures);
    argument = parseTextGroupArgument(parser, token, token.text);
  }
  if (const std::u16string* font = textFontName(token.text)) {
    auto node = makeNode<FontNode>(spanFromTokenToNode(token, argument));
    node->font = *font;
    node->body = argument;
    return node;
  }
  // The mark is needed just inside \vbox or \vtop, where isNestedBox looks for it to start a new
  // line. Elsewhere the argument is returned without an extra group.
  if (hbox && parser.verticalBoxDepth >= 1) {
    if (auto row = std::dynamic_pointer_cast<const RowNode>(argument)) {
      auto group = makeNode<TextGroupNode>(row->span);
      group->body = row;
      group->command = u"\\hbox";
      return group;
    }
  }
  return argument;
}

// Represents a fixed-width \hbox as an array of one row and one left-aligned column whose width is
// the given size.
NodePtr parseHboxToWidth(MathParser& parser, const TexToken& token) {
  const std::optional<std::pair<MathLength, bool>> size = parseBoxSize(parser, token);
  if (!size)
    return nullptr;
  NodePtr body = parseTextGroupArgument(parser, token, u"\\hbox");
  // Just "to" sets a width here. For "spread" the size has been consumed, so it does not turn up
  // as text, and the body is returned as parsed.
  if (size->second)
    return body;
  NodePtr content = body;
  // The cell must hold a text group, so a body of another type is put into one first.
  if (!dynamic_cast<const TextGroupNode*>(body.get())) {
    auto group = makeNode<TextGroupNode>(body->span);
    group->body = rowOf(body);
    content = group;
  }
  auto array = makeNode<ArrayNode>(spanFromTokenToNode(token, body));
  array->environment = u"\\hbox";
  array->kind = ArrayKind::multline;
  ArrayRow row;
  row.cells.push_back(makeRow({content}, content->span));
  array->rows.push_back(std::move(row));
  array->columns = {ColumnSpec{u"l", size->first, std::nullopt, std::nullopt}};
  array->verticalPosition = u"t";
  return array;
}

// Parses a braced body in text mode, cuts its items into lines and returns them as a one-column
// array. The size after the command is read to get it out of the way, and its value is not used.
NodePtr parseBoxCommand(MathParser& parser, const TexToken& token) {
  parseBoxSize(parser, token);
  parser.skipSpaceTokens();
  const TexToken next = parser.peekToken();
  // Without an opening brace there is no body. End of input gives an empty-span incomplete node,
  // while another token gives a missing-argument error and is not taken here.
  if (!next.isChar(u"{") || next.noExpand) {
    if (next.isEof()) {
      parser.reportUnexpectedEnd(u"{", next.span);
      return makeNode<IncompleteNode>(SourceSpan{next.span.start, next.span.start});
    }
    return parser.errorNodeWithDiagnostic(u"missingArgument", token.text + u" needs {\u2026}",
                                          token);
  }
  parser.takeToken();
  RowPtr body;
  TexToken stop;
  {
    // These guards hold for the body alone: text mode, one more level of vertical box, and a macro
    // scope. The block closes before the stop token is handled, so the closing brace is taken with
    // the outer state back in place.
    const ModeScope mode(parser, Mode::text);
    const handler_support::ScopedValue<int> depth(parser.verticalBoxDepth,
                                                  parser.verticalBoxDepth + 1);
    const MacroScope scope(parser.macroStore());
    ParseListOptions options;
    // The list parser stops in front of the closing brace, which is why it is taken separately
    // below.
    options.stopAtBrace = true;
    std::tie(body, stop) = parser.parseMathList(options);
  }
  bool incomplete = false;
  // The end of the source serves as the end of the box when the closing brace is missing;
  // otherwise the brace replaces it.
  int end = static_cast<int>(parser.source().normalizedText.size());
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"}", stop.span);
    incomplete = true;
  } else {
    end = parser.takeToken().span.end;
  }

  // Starts with one open line, so lines.back() is valid from the first item on. The items a,
  // \hbox{b}, c become three lines, because a nested box closes the line before it and opens a new
  // one after it.
  std::vector<std::vector<NodePtr>> lines(1);
  for (const NodePtr& node : body->items) {
    if (dynamic_cast<const NewlineNode*>(node.get())) {
      lines.emplace_back();
    } else if (isNestedBox(node)) {
      // A new line is opened just when the current one holds something; otherwise the box goes
      // into the empty line already there.
      if (!lines.back().empty())
        lines.emplace_back();
      lines.back().push_back(node);
      lines.emplace_back();
    } else {
      lines.back().push_back(node);
    }
  }
  auto array = makeNode<ArrayNode>(spanFromTokenTo(token, end));
  array->environment = token.text;
  array->kind = ArrayKind::array;
  for (const std::vector<NodePtr>& line : lines) {
    // Drops the lines left empty by the splitting and those with nothing but spaces, so two line
    // breaks in a row add no empty row.
    if (!isBlankLine(line))
      array->rows.push_back(boxLineRow(line));
  }
  array->columns =
      separatedColumn(token, ColumnSpec{u"l", std::nullopt, std::nullopt, std::nullopt});
  array->incomplete = incomplete;
  // \vtop is aligned by its top and \vbox by its bottom.
  array->verticalPosition = token.text == u"\\vtop" ? u"t" : u"b";
  return array;
}

// Reads any number of width, height and depth settings in any order, then fills the gaps with
// defaults that depend on the direction of the rule.
NodePtr parseVRule(MathParser& parser, const TexToken& token) {
  const bool vertical = token.text == u"\\vrule";
  std::optional<MathLength> width;
  std::optional<MathLength> height;
  std::optional<MathLength> depth;
  try {
    while (!parser.aborted()) {
      TexNumberScanner scanner(parser.expander());
      // Points at the setting that the keyword names. A repeated keyword overwrites the earlier
      // value, and a length that cannot be read puts the setting back to its default.
      std::optional<MathLength>* slot = nullptr;
      if (scanner.scanKeyword(u"width"))
        slot = &width;
      else if (scanner.scanKeyword(u"height"))
        slot = &height;
      else if (scanner.scanKeyword(u"depth"))
        slot = &depth;
      if (!slot)
        break;
      *slot = parseLengthArgument(parser, token);
    }
  } catch (const MathParseAbort& abort) {
    // The rule is still built after an abort, from the settings read so far.
    parser.recordAbort(abort);
  }
  const MathLength w =
      width.value_or(vertical ? MathLength{0.4, LengthUnit::pt} : MathLength{1, LengthUnit::em});
  const MathLength h = height.value_or(vertical ? MathLength{0.75, LengthUnit::em}
                                                : MathLength{0.4, LengthUnit::pt});
  const MathLength d = depth.value_or(vertical ? MathLength{0.25, LengthUnit::em} : kZeroPt);
  auto node = makeNode<RuleNode>(token.span);
  node->width = w;
  // The node stores the full extent and a shift, not height and depth. A plain \vrule has 0.75em
  // above and 0.25em below the baseline, so its height is 1em and its shift is -0.25em. The sum
  // goes through dimensions because the two lengths may have different units.
  node->height = lengthFromDimension(addDimensions(dimensionFromLength(h), dimensionFromLength(d)));
  node->shift = negatedLength(d);
  return node;
}

// A positive shift moves the body up, so \lower 2pt is stored as -2pt. A length that cannot be
// read counts as no shift.
NodePtr parseRaiseCommand(MathParser& parser, const TexToken& token) {
  MathLength shift = parseLengthArgument(parser, token).value_or(kZeroPt);
  if (token.text == u"\\lower")
    shift = negatedLength(shift);
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<RaiseNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->shift = shift;
  return node;
}

NodePtr parseRaiseboxCommand(MathParser& parser, const TexToken& token) {
  // The amount may contain multiples of the body's own height, depth and width beside fixed
  // lengths.
  const std::optional<TexGlue> amount = parser.parseGlueArgument(token, false, true);
  TexDimension fixed = amount ? amount->natural : TexDimension{};
  const double heightFactor = fixed.boxHeight;
  const double depthFactor = fixed.boxDepth;
  const double widthFactor = fixed.boxWidth;
  // The multiples were copied out above and go to the node as factors. They must be cleared before
  // the conversion, so that the shift holds the fixed part alone.
  fixed.boxHeight = fixed.boxDepth = fixed.boxWidth = 0;
  const MathLength shift = checkLength(parser, lengthFromDimension(fixed), &token);
  const std::optional<MathLength> height = parseLengthArgument(parser, token, true);
  std::optional<MathLength> depth;
  // The second optional argument is the depth and is looked for just when a height was given.
  if (height)
    depth = parseLengthArgument(parser, token, true);
  NodePtr body = parseTextGroupArgument(parser, token, token.text);
  auto raise = makeNode<RaiseNode>(spanFromTokenToNode(token, body));
  raise->body = body;
  raise->shift = shift;
  raise->heightFactor = heightFactor;
  raise->depthFactor = depthFactor;
  raise->widthFactor = widthFactor;
  if (!height)
    return raise;
  // A given height replaces the measured one in two steps: the smash removes the body's own
  // extent, then struts beside it supply the requested one. The depth is removed just when a
  // replacement was given.
  auto smash = makeNode<SmashNode>(raise->span);
  smash->body = raise;
  smash->smashHeight = true;
  smash->smashDepth = depth.has_value();
  std::vector<NodePtr> items{smash, strut(token, *height, std::nullopt)};
  // The depth strut is as tall as the depth and shifted down by the same amount. For 3pt it
  // reaches from 3pt below the baseline up to the baseline.
  if (depth)
    items.push_back(strut(token, *depth, negatedLength(*depth)));
  return makeRow(std::move(items), raise->span);
}

NodePtr parseVCenterCommand(MathParser& parser, const TexToken& token) {
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<VCenterNode>(spanFromTokenToNode(token, body));
  node->body = body;
  return node;
}

NodePtr parseReflectCommand(MathParser& parser, const TexToken& token) {
  // \mathreflectbox keeps its argument in math mode; the other commands handled here read text.
  NodePtr body = token.text == u"\\mathreflectbox"
                     ? parser.parseArgumentInMode(Mode::math, token)
                     : parseTextGroupArgument(parser, token, token.text);
  auto node = makeNode<ReflectNode>(spanFromTokenToNode(token, body));
  node->command = token.text;
  node->body = body;
  return node;
}

NodePtr parseLapCommand(MathParser& parser, const TexToken& token) {
  const bool math = token.text.starts_with(u"\\math");
  NodePtr body = math ? parser.parseArgumentInMode(Mode::math, token)
                      : parseTextGroupArgument(parser, token, token.text);
  // The side is taken from the letter after the backslash or after "\math": index 1 in \llap and
  // index 5 in \mathllap both give "l". Letters other than l and r mean centred.
  const char16_t letter = token.text[math ? 5 : 1];
  auto node = makeNode<LapNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->side = letter == u'l' ? u"left" : letter == u'r' ? u"right" : u"center";
  return node;
}

NodePtr parseSmashCommand(MathParser& parser, const TexToken& token) {
  const std::u16string option = parser.readRawArgument(true);
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<SmashNode>(spanFromTokenToNode(token, body));
  node->body = body;
  // No option, or a blank one, smashes both sides. Otherwise t selects the height and b the depth,
  // so [tb] again means both, and an option with neither letter smashes nothing.
  const bool both = trimmed(option).empty();
  node->smashHeight = both || option.find(u't') != std::u16string::npos;
  node->smashDepth = both || option.find(u'b') != std::u16string::npos;
  return node;
}

NodePtr parsePhantomCommand(MathParser& parser, const TexToken& token) {
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<PhantomNode>(spanFromTokenToNode(token, body));
  node->body = body;
  // Both tests are negative, so \phantom keeps both measures, \vphantom gives up the width and
  // \hphantom gives up the height.
  node->keepWidth = token.text != u"\\vphantom";
  node->keepHeight = token.text != u"\\hphantom";
  return node;
}

NodePtr parseFrameCommand(MathParser& parser, const TexToken& token) {
  NodePtr body;
  // \boxed parses its argument as ordinary parser content and sets it in display style, while the
  // other frame commands take text.
  if (token.text == u"\\boxed") {
    NodePtr argument = parser.parseArgument(token);
    auto style = makeNode<StyleNode>(argument->span);
    style->style = MathStyle::display;
    style->body = rowOf(argument);
    body = style;
  } else {
    body = parseTextGroupArgument(parser, token, token.text);
  }
  auto node = enclosure(token, body, {u"box"});
  addFramePadding(parser, *node, true);
  return node;
}

NodePtr parseColorboxCommand(MathParser& parser, const TexToken& token) {
  // If the colour is invalid the background stays unset, but the body is still read and shown.
  const std::optional<MathColor> background = parseColorArgument(parser, token);
  NodePtr body = parseTextGroupArgument(parser, token, token.text);
  auto node = enclosure(token, body, {});
  node->background = background;
  addFramePadding(parser, *node, false);
  return node;
}

NodePtr parseFcolorboxCommand(MathParser& parser, const TexToken& token) {
  // The leading model is the default for both colours, so \fcolorbox[rgb]{1,0,0}{0,1,0} reads both
  // as rgb. A model written directly before one colour takes precedence for that colour.
  const std::u16string model = trimmed(parser.readRawArgument(true));
  const std::optional<MathColor> border = parseColorArgument(parser, token, model);
  const std::optional<MathColor> background = parseColorArgument(parser, token, model);
  NodePtr body = parseTextGroupArgument(parser, token, token.text);
  auto node = enclosure(token, body, {u"box"});
  node->background = background;
  node->border = border;
  addFramePadding(parser, *node, true);
  return node;
}

NodePtr parseNotationCommand(MathParser& parser, const TexToken& token) {
  struct Notations {
    std::u16string_view command;
    std::set<std::u16string> notations;
    // Whether the node also records the command name. This tells apart commands with the same
    // notation, such as \slashed and \centernot.
    bool storesCommand;
  };
  static const std::vector<Notations> table = {
      {u"\\textcircled", {u"circle"}, false},
      {u"\\angl", {u"actuarial"}, false},
      {u"\\phase", {u"phasorangle"}, false},
      {u"\\longdiv", {u"longdiv"}, false},
      {u"\\cancel", {u"updiagonalstrike"}, true},
      {u"\\bcancel", {u"downdiagonalstrike"}, true},
      {u"\\xcancel", {u"updiagonalstrike", u"downdiagonalstrike"}, true},
      {u"\\slashed", {u"slash"}, true},
      {u"\\centernot", {u"slash"}, true},
      {u"\\notaccent", {u"slash"}, true},
      {u"\\sout", {u"horizontalstrike"}, true},
  };
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const Notations& n) { return n.command == token.text; });
  // An unlisted command returns null before any argument has been read.
  if (it == table.end())
    return nullptr;
  NodePtr body = token.text == u"\\textcircled" ? parseTextGroupArgument(parser, token, token.text)
                                                : parser.parseArgument(token);
  auto node = enclosure(token, body, it->notations);
  if (it->storesCommand)
    node->command = token.text;
  return node;
}

NodePtr parseCanceltoCommand(MathParser& parser, const TexToken& token) {
  // The first argument is the value the arrow points to and the second is the content struck out:
  // \cancelto{0}{x} has target 0 and body x.
  NodePtr value = parser.parseArgument(token);
  NodePtr body = parser.parseArgument(token);
  auto node = enclosure(token, body, {u"updiagonalarrow"});
  node->target = value;
  return node;
}

NodePtr parseCenterOverCommand(MathParser& parser, const TexToken& token) {
  NodePtr a = parser.parseArgument(token);
  NodePtr b = parser.parseArgument(token);
  auto node = enclosure(token, a, {u"overprint"});
  // The enclosure was made with a span ending at the first argument, so it is extended to cover
  // the second.
  node->span = spanFromTokenToNode(token, b);
  node->target = b;
  node->command = token.text;
  const MathNode* base = a.get();
  // Braces can wrap a lone symbol in a row, so a row with one item is looked through to find the
  // symbol's class.
  if (const auto* row = dynamic_cast<const RowNode*>(base); row && row->items.size() == 1)
    base = row->items[0].get();
  const auto* symbol = dynamic_cast<const SymbolNode*>(base);
  if (!symbol || symbol->atom == AtomType::ord)
    return node;
  // The overprint takes over the class of its base, so one built on a relation still counts as a
  // relation. Ordinary symbols and other content need no wrapper.
  auto classed = makeNode<ClassNode>(node->span);
  classed->atom = symbol->atom;
  classed->body = node;
  return classed;
}

// Sorts comma-separated options by their form. In [yellow, border: 2px solid red] the first piece
// becomes the background and the second turns on the frame with a red border.
NodePtr parseBboxCommand(MathParser& parser, const TexToken& token) {
  const std::u16string options = parser.readRawArgument(true);
  MacroStore& store = parser.macroStore();
  const DefinedColorLookup userColors = [&store](const std::u16string& name) {
    return lookupDefinedColor(store, name);
  };
  bool framed = false;
  std::optional<MathColor> background;
  std::optional<MathColor> border;
  std::u16string_view rest = options;
  while (true) {
    const std::size_t comma = rest.find(u',');
    const std::u16string piece = trimmed(rest.substr(0, comma));
    // Pieces that read as a length are skipped, so they are never tried as a colour.
    if (!piece.empty() && !parseLengthText(piece)) {
      if (const std::optional<std::u16string> value = borderValue(piece)) {
        framed = true;
        // Each word of the value is tried as a colour, and those that are none, such as "solid",
        // are passed over; the last match wins. The empty lookup means user-defined names are not
        // consulted here, unlike for the background.
        for (const std::u16string& word : splitAt(*value, u" \t\n\r\f")) {
          if (std::optional<MathColor> color = colorWord(word, {}))
            border = color;
        }
      } else if (piece.find(u':') == std::u16string::npos) {
        if (std::optional<MathColor> color = colorWord(piece, userColors))
          background = color;
      }
    }
    if (comma == std::u16string_view::npos)
      break;
    rest.remove_prefix(comma + 1);
  }
  NodePtr body = parser.parseArgument(token);
  auto node = enclosure(token, body, {});
  if (framed)
    node->notations = {u"box"};
  node->background = background;
  node->border = border;
  return node;
}

NodePtr parseEncloseCommand(MathParser& parser, const TexToken& token) {
  const std::u16string names = parser.readRawArgument();
  // Reads and drops the optional attribute list, which would otherwise be taken as the body.
  parser.readRawArgument(true);
  NodePtr body = parser.parseArgument(token);
  std::set<std::u16string> notations;
  // Names are accepted as written, without a check against a list, and the set removes duplicates.
  for (std::u16string& name : splitAt(names, u" \t\n\r\f,"))
    notations.insert(std::move(name));
  return enclosure(token, body, std::move(notations));
}

NodePtr parseMultirowCommand(MathParser& parser, const TexToken& token) {
  std::optional<std::u16string> position = trimmed(parser.readRawArgument(true));
  // Any other position, including a missing one, leaves the field unset.
  if (position != u"t" && position != u"b")
    position.reset();
  // A count below 1 would make the layout span rows before the first.
  const std::int64_t count = parseWholeInteger(trimmed(parser.readRawArgument())).value_or(1);
  // This optional argument has no effect on the node but must be consumed to reach the width that
  // follows it.
  parser.readRawArgument(true);
  const std::u16string widthText = trimmed(parser.readRawArgument());
  std::optional<MathLength> width;
  // Both "*" and "=" leave the width unset.
  if (widthText != u"*" && widthText != u"=")
    width = parseWidthText(parser, widthText, token);
  const std::u16string moveText = trimmed(parser.readRawArgument(true));
  std::optional<MathLength> move;
  if (!moveText.empty())
    move = parseWidthText(parser, moveText, token);
  NodePtr body = parseTextGroupArgument(parser, token, token.text);
  auto node = makeNode<MultiRowNode>(spanFromTokenToNode(token, body));
  // The limit is applied in 64 bits before narrowing, so 3000000000 becomes the largest int and
  // does not wrap. Text that is no integer was already replaced by 1.
  node->count =
      static_cast<int>(std::clamp<std::int64_t>(count, 1, std::numeric_limits<int>::max()));
  node->body = body;
  node->position = position;
  node->width = width;
  node->move = move;
  return node;
}

}  // namespace karvex

/*
 * Tells how the parser handles a control sequence, tests whether a name is known at all, and
 * suggests a near name for one that is not. Lookups read tables built on first use in
 * function-local statics, so pointers into them stay valid until the program exits. The full name
 * list joins the command table, the operator and switch arrays and the names of other tables, in
 * an order that settles ties between hints. A hint starts from noSimilarName, has lists folded
 * into it in turn, and measures candidates with boundedEditDistance.
 */
#include "math/parser/command_table.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "math/front/tex_register.h"
#include "math/parser/accent_tables.h"
#include "math/parser/array_body.h"
#include "math/parser/box_commands.h"
#include "math/parser/color_parsing.h"
#include "math/parser/column_specs.h"
#include "math/parser/command_handlers.h"
#include "math/parser/delimiter_commands.h"
#include "math/parser/environment_commands.h"
#include "math/parser/environment_table.h"
#include "math/parser/fraction_commands.h"
#include "math/parser/math_parser.h"
#include "math/parser/package_macro_tables.h"
#include "math/parser/primitive_table.h"
#include "math/parser/spacing_commands.h"
#include "math/parser/stack_commands.h"
#include "math/parser/style_commands.h"
#include "math/parser/symbol_table.h"
#include "math/parser/tag_commands.h"

namespace karvex {

namespace {

// The map has no order, so the vector keeps the names as they were first added. A name enters the
// vector once, because it is pushed only when the map had no entry for it.
struct CommandTable {
  std::vector<std::u16string> names;
  std::unordered_map<std::u16string, CommandSpec> specs;

  void add(std::u16string name, CommandHandler handler, bool text) {
    auto [it, inserted] = specs.emplace(name, CommandSpec{handler, true, text});
    if (inserted) {
      names.push_back(std::move(name));
    } else {
      it->second = CommandSpec{handler, true, text};
    }
  }
  // A braced list selects this overload even with one name in it, since string literals reach
  // const char16_t* without a user-defined conversion. The inner call passes a bare pointer, which
  // can only become a std::u16string, so it does not recurse.
  void add(std::initializer_list<const char16_t*> list, CommandHandler handler, bool text) {
    for (const char16_t* name : list)
      add(name, handler, text);
  }
};

constexpr bool kMath = false;
constexpr bool kBoth = true;

// The lambda runs once, on the first call, and C++ makes that initialisation thread-safe. The
// order of the add calls fixes the order of commandNames, and for a name added twice the later
// handler wins.
const CommandTable& commandTable() {
  static const CommandTable table = [] {
    CommandTable t;
    t.add({u"\\frac", u"\\dfrac", u"\\tfrac"}, fracCommand, kMath);
    t.add({u"\\cfrac"}, cfracCommand, kMath);
    t.add({u"\\binom", u"\\dbinom", u"\\tbinom"}, binomCommand, kMath);
    t.add({u"\\genfrac"}, genfracCommand, kMath);
    t.add({u"\\sqrt"}, sqrtCommand, kMath);
    t.add({u"\\root"}, rootCommand, kMath);
    t.add({u"\\operatorname", u"\\operatornamewithlimits"}, operatorNameCommand, kMath);
    t.add({u"\\mathop"}, mathopCommand, kMath);
    t.add({u"\\mathord", u"\\mathbin", u"\\mathrel", u"\\mathopen", u"\\mathclose", u"\\mathpunct",
           u"\\mathinner"},
          atomClassCommand, kMath);
    t.add({u"\\limits", u"\\nolimits", u"\\displaylimits"}, misplacedLimitsCommand, kMath);
    t.add({u"\\not"}, notCommand, kMath);
    t.add({u"\\left"}, leftCommand, kMath);
    // Adds sixteen names, four for each size: "big" gives \big, \bigl, \bigr and \bigm, all with
    // one handler.
    for (const char16_t* word : {u"big", u"Big", u"bigg", u"Bigg"}) {
      const std::u16string base = u"\\" + std::u16string(word);
      t.add(base, sizedDelimiterCommand, kMath);
      for (const char16_t* suffix : {u"l", u"r", u"m"})
        t.add(base + suffix, sizedDelimiterCommand, kMath);
    }
    t.add({u"\\overline"}, lineCommand, kMath);
    t.add({u"\\underline"}, lineCommand, kBoth);
    t.add({u"\\overset"}, overUnderSetCommand, kMath);
    t.add({u"\\underset"}, overUnderSetCommand, kMath);
    t.add({u"\\stackrel"}, overUnderSetCommand, kMath);
    t.add({u"\\substack"}, substackCommand, kMath);
    t.add({u"\\sideset"}, sidesetCommand, kMath);
    t.add({u"\\prescript"}, prescriptCommand, kMath);
    t.add({u"\\boxed"}, parseFrameCommand, kMath);
    t.add({u"\\fbox"}, parseFrameCommand, kBoth);
    t.add({u"\\colorbox"}, parseColorboxCommand, kBoth);
    t.add({u"\\fcolorbox"}, parseFcolorboxCommand, kBoth);
    t.add({u"\\cancel", u"\\bcancel", u"\\xcancel"}, parseNotationCommand, kMath);
    t.add({u"\\sout"}, parseNotationCommand, kBoth);
    t.add({u"\\cancelto"}, parseCanceltoCommand, kMath);
    t.add({u"\\skew"}, skewCommand, kMath);
    t.add({u"\\multirow"}, parseMultirowCommand, kBoth);
    t.add({u"\\cramped"}, crampedCommand, kMath);
    t.add({u"\\smashoperator"}, smashoperatorCommand, kMath);
    t.add({u"\\leftroot", u"\\uproot"}, rootShiftCommand, kMath);
    t.add({u"\\slashed", u"\\centernot", u"\\notaccent"}, parseNotationCommand, kMath);
    t.add({u"\\angl", u"\\phase", u"\\longdiv"}, parseNotationCommand, kMath);
    t.add({u"\\textcircled"}, parseNotationCommand, kBoth);
    t.add({u"\\enclose"}, parseEncloseCommand, kMath);
    t.add({u"\\bbox"}, parseBboxCommand, kMath);
    t.add({u"\\centerOver"}, parseCenterOverCommand, kMath);
    t.add({u"\\phantom", u"\\hphantom", u"\\vphantom"}, parsePhantomCommand, kBoth);
    t.add({u"\\smash"}, parseSmashCommand, kBoth);
    t.add({u"\\llap", u"\\rlap", u"\\clap"}, parseLapCommand, kBoth);
    t.add({u"\\mathllap", u"\\mathrlap", u"\\mathclap"}, parseLapCommand, kMath);
    t.add({u"\\reflectbox"}, parseReflectCommand, kBoth);
    t.add({u"\\mathreflectbox"}, parseReflectCommand, kMath);
    t.add({u"\\raisebox"}, parseRaiseboxCommand, kBoth);
    t.add({u"\\raise", u"\\lower"}, parseRaiseCommand, kBoth);
    t.add({u"\\vcenter"}, parseVCenterCommand, kMath);
    t.add({u"\\rule"}, ruleCommand, kBoth);
    t.add({u"\\text", u"\\textrm", u"\\textsf", u"\\texttt", u"\\textnormal", u"\\textbf",
           u"\\textmd", u"\\textit", u"\\textsl", u"\\textup", u"\\textsc", u"\\emph", u"\\mbox",
           u"\\intertext", u"\\shortintertext", u"\\hbox"},
          parseTextCommand, kBoth);
    t.add({u"\\("}, handleInlineMath, kBoth);
    t.add({u"\\["}, displayMathCommand, kBoth);
    t.add({u"\\vbox", u"\\vtop"}, parseBoxCommand, kBoth);
    t.add({u"\\moveleft", u"\\moveright"}, moveCommand, kBoth);
    for (const char16_t* alphabet :
         {u"mathrm",     u"mathit",     u"mathbf",    u"mathsf",     u"mathtt",     u"mathcal",
          u"mathscr",    u"mathfrak",   u"mathbb",    u"mathnormal", u"boldsymbol", u"pmb",
          u"mathsfit",   u"mathbfit",   u"mathup",    u"mathbfup",   u"mathsfup",   u"mathbfsf",
          u"mathbfsfup", u"mathbfsfit", u"mathbfcal", u"mathbfscr",  u"mathbffrak", u"mathbbit",
          u"symup",      u"symrm",      u"symit",     u"symbf",      u"symbfup",    u"symbfit",
          u"symsf",      u"symsfup",    u"symsfit",   u"symbfsf",    u"symbfsfup",  u"symbfsfit",
          u"symtt",      u"symbb",      u"symbbit",   u"symcal",     u"symbfcal",   u"symscr",
          u"symbfscr",   u"symfrak",    u"symbffrak", u"symnormal",  u"symliteral"})
      t.add(u"\\" + std::u16string(alphabet), mathFontCommand, kMath);
    t.add({u"\\Bbb", u"\\bold", u"\\frak", u"\\bm"}, mathFontCommand, kMath);
    t.add({u"\\textcolor", u"\\color"}, colorCommand, kBoth);
    t.add({u"\\mathchoice"}, mathchoiceCommand, kMath);
    t.add({u"\\,", u"\\:", u"\\>", u"\\;", u"\\!", u"\\negmedspace", u"\\negthickspace", u"\\quad",
           u"\\qquad", u"\\enspace", u"\\enskip"},
          fixedSpaceCommand, kBoth);
    t.add({u"\\ ", u"\\space", u"\\nobreakspace"}, namedSpaceCommand, kBoth);
    t.add({u"\\hspace"}, skipCommand, kBoth);
    t.add({u"\\vspace"}, verticalSpaceCommand, kBoth);
    t.add(
        {u"\\hfill", u"\\hfil", u"\\dotfill", u"\\hrulefill", u"\\downbracefill", u"\\upbracefill"},
        fillCommand, kBoth);
    t.add({u"\\hskip", u"\\kern"}, skipCommand, kBoth);
    t.add({u"\\mkern", u"\\mskip"}, skipCommand, kMath);
    t.add({u"\\hss"}, fillCommand, kBoth);
    t.add({u"\\hfilll"}, fillCommand, kBoth);
    t.add({u"\\hfilneg"}, fillCommand, kBoth);
    t.add({u"\\rightarrowfill", u"\\leftarrowfill"}, fillCommand, kBoth);
    t.add({u"\\vskip"}, verticalSpaceCommand, kBoth);
    t.add({u"\\vrule", u"\\hrule"}, parseVRule, kBoth);
    t.add({u"\\vline"}, vlineCommand, kBoth);
    t.add({u"\\*"}, fixedBreakCommand, kMath);
    t.add({u"\\-"}, handleNoNode, kBoth);
    t.add({u"\\par"}, handleNoNode, kBoth);
    t.add({u"\\ "}, interwordSpaceCommand, kBoth);
    t.add({u"\\allowbreak"}, fixedBreakCommand, kBoth);
    t.add({u"\\nobreak"}, fixedBreakCommand, kBoth);
    t.add({u"\\penalty"}, penaltyCommand, kBoth);
    t.add({u"\\linebreak", u"\\nolinebreak"}, lineBreakCommand, kBoth);
    t.add({u"\\relax"}, handleNoNode, kBoth);
    t.add({u"\\nonscript"}, handleNoNode, kBoth);
    t.add({u"\\/"}, handleNoNode, kBoth);
    t.add({u"\\@"}, handleNoNode, kBoth);
    t.add({u"\\begingroup"}, begingroupCommand, kBoth);
    t.add({u"\\tag"}, tagCommand, kMath);
    t.add({u"\\eqno", u"\\leqno"}, eqnoCommand, kMath);
    t.add({u"\\newtagform", u"\\renewtagform"}, newTagFormCommand, kBoth);
    t.add({u"\\usetagform"}, useTagFormCommand, kBoth);
    t.add({u"\\label"}, labelCommand, kBoth);
    t.add({u"\\ref", u"\\eqref"}, refCommand, kBoth);
    t.add({u"\\notag", u"\\nonumber"}, handleNoNumber, kMath);
    t.add({u"\\href"}, hrefCommand, kBoth);
    t.add({u"\\url"}, urlCommand, kBoth);
    t.add({u"\\htmlClass", u"\\htmlId", u"\\htmlStyle", u"\\htmlData", u"\\class", u"\\cssId",
           u"\\style"},
          htmlAttributeCommand, kBoth);
    t.add({u"\\includegraphics"}, includegraphicsCommand, kBoth);
    t.add({u"\\begin"}, parseBeginEnvironment, kBoth);
    t.add({u"\\noalign"}, rejectMisplacedNoalign, kBoth);
    t.add({u"\\count", u"\\dimen", u"\\skip", u"\\muskip", u"\\toks"}, handleNumberedRegister,
          kBoth);
    t.add({u"\\matrix", u"\\pmatrix", u"\\bordermatrix", u"\\cases", u"\\displaylines",
           u"\\eqalignno", u"\\leqalignno"},
          parsePlainAlignment, kMath);
    t.add({u"\\oalign"}, parsePlainAlignment, kBoth);
    t.add({u"\\ooalign"}, parseOverlayAlignment, kBoth);
    t.add({u"\\hline", u"\\hdashline", u"\\cline"}, rejectMisplacedRule, kBoth);
    t.add({u"\\multicolumn"}, parseMultiColumn, kBoth);
    t.add({u"\\APLnot", u"\\APLcirc", u"\\APLvert"}, handleOverprint, kMath);
    t.add({u"\\hdotsfor"}, handleHdotsfor, kMath);
    t.add({u"\\cellcolor", u"\\rowcolor"}, handleCellColor, kBoth);
    return t;
  }();
  return table;
}

// Name and whether it takes limits by default, in table order.
constexpr std::pair<const char16_t*, bool> kOperatorNames[] = {
    {u"\\arcsin", false}, {u"\\arccos", false}, {u"\\arctan", false}, {u"\\arctg", false},
    {u"\\arcctg", false}, {u"\\arg", false},    {u"\\ch", false},     {u"\\cos", false},
    {u"\\cosec", false},  {u"\\cosh", false},   {u"\\cot", false},    {u"\\cotg", false},
    {u"\\coth", false},   {u"\\csc", false},    {u"\\ctg", false},    {u"\\cth", false},
    {u"\\deg", false},    {u"\\dim", false},    {u"\\exp", false},    {u"\\hom", false},
    {u"\\ker", false},    {u"\\lg", false},     {u"\\ln", false},     {u"\\log", false},
    {u"\\sec", false},    {u"\\sin", false},    {u"\\sinh", false},   {u"\\sh", false},
    {u"\\tan", false},    {u"\\tanh", false},   {u"\\tg", false},     {u"\\th", false},
    {u"\\det", true},     {u"\\gcd", true},     {u"\\inf", true},     {u"\\lim", true},
    {u"\\liminf", true},  {u"\\limsup", true},  {u"\\max", true},     {u"\\min", true},
    {u"\\Pr", true},      {u"\\sup", true},
};

const std::unordered_map<std::u16string, bool>& operatorNames() {
  static const std::unordered_map<std::u16string, bool> map = [] {
    std::unordered_map<std::u16string, bool> m;
    for (const auto& [name, limits] : kOperatorNames)
      m.emplace(name, limits);
    return m;
  }();
  return map;
}

// Switch names carry the backslash, font names do not. Two switches may share a font: \it and \mit
// both give mathit.
constexpr std::pair<const char16_t*, const char16_t*> kFontSwitches[] = {
    {u"\\rm", u"mathrm"},           {u"\\sf", u"mathsf"},
    {u"\\tt", u"mathtt"},           {u"\\bf", u"mathbf"},
    {u"\\it", u"mathit"},           {u"\\cal", u"mathcal"},
    {u"\\scr", u"mathscr"},         {u"\\bbFont", u"mathbb"},
    {u"\\sl", u"textsl"},           {u"\\sc", u"textsc"},
    {u"\\mit", u"mathit"},          {u"\\em", u"emph"},
    {u"\\boldmath", u"boldsymbol"}, {u"\\unboldmath", u"mathnormal"},
    {u"\\rmfamily", u"textrm"},     {u"\\sffamily", u"textsf"},
    {u"\\ttfamily", u"texttt"},     {u"\\bfseries", u"textbf"},
    {u"\\mdseries", u"textmd"},     {u"\\itshape", u"textit"},
    {u"\\slshape", u"textsl"},      {u"\\upshape", u"textup"},
    {u"\\scshape", u"textsc"},      {u"\\normalfont", u"textnormal"},
};

// Only knownControlSequenceNames reads this array. styleSwitch tests the same four names by
// itself, so a style added to one has to be added to the other.
constexpr const char16_t* kStyleSwitches[] = {u"\\displaystyle", u"\\textstyle", u"\\scriptstyle",
                                              u"\\scriptscriptstyle"};

// The order is data: sizeSwitch numbers these names from 1, so \tiny is 1, \normalsize is 6 and
// \Huge is 11. A name inserted in the middle shifts the number of each one after it.
constexpr const char16_t* kSizeSwitches[] = {
    u"\\tiny",  u"\\sixptsize", u"\\scriptsize", u"\\footnotesize", u"\\small", u"\\normalsize",
    u"\\large", u"\\Large",     u"\\LARGE",      u"\\huge",         u"\\Huge"};

constexpr const char16_t* kInfixCommands[] = {
    u"\\over",  u"\\atop",           u"\\choose",         u"\\brace",          u"\\brack",
    u"\\above", u"\\overwithdelims", u"\\atopwithdelims", u"\\abovewithdelims"};

// Names the parser reads inside other constructs; known, but in no table.
constexpr const char16_t* kListNames[] = {
    u"\\limits",   u"\\nolimits", u"\\displaylimits", u"\\middle",         u"\\right", u"\\end",
    u"\\endgroup", u"\\cr",       u"\\newline",       u"\\tabularnewline", u"\\item",  u"\\verb",
    u"\\color",    u"\\numexpr",  u"\\dimexpr",       u"\\glueexpr",       u"\\muexpr"};

}  // namespace

// Null means only that this table has no handler for the name; it may still be a symbol, a macro
// or a register.
const CommandSpec* lookupCommand(const std::u16string& name) {
  const auto& specs = commandTable().specs;
  const auto it = specs.find(name);
  return it == specs.end() ? nullptr : &it->second;
}

const std::vector<std::u16string>& commandNames() {
  return commandTable().names;
}

// Null says the name is no operator, while a pointer to false says it is one without default
// limits, such as \sin. Test the pointer before the value; \lim gives a pointer to true.
const bool* lookupOperatorName(const std::u16string& name) {
  const auto& map = operatorNames();
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<MathStyle> styleSwitch(const std::u16string& name) {
  if (name == u"\\displaystyle")
    return MathStyle::display;
  if (name == u"\\textstyle")
    return MathStyle::text;
  if (name == u"\\scriptstyle")
    return MathStyle::script;
  if (name == u"\\scriptscriptstyle")
    return MathStyle::scriptScript;
  return std::nullopt;
}

std::optional<int> sizeSwitch(const std::u16string& name) {
  static const std::unordered_map<std::u16string, int> map = [] {
    std::unordered_map<std::u16string, int> m;
    int size = 0;
    for (const char16_t* n : kSizeSwitches)
      m.emplace(n, ++size);
    return m;
  }();
  const auto it = map.find(name);
  return it == map.end() ? std::nullopt : std::optional<int>(it->second);
}

const std::u16string* fontSwitch(const std::u16string& name) {
  static const std::unordered_map<std::u16string, std::u16string> map = [] {
    std::unordered_map<std::u16string, std::u16string> m;
    for (const auto& [n, font] : kFontSwitches)
      m.emplace(n, font);
    return m;
  }();
  const auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

bool isInfixCommand(const std::u16string& name) {
  static const std::unordered_set<std::u16string> set(std::begin(kInfixCommands),
                                                      std::end(kInfixCommands));
  return set.count(name) != 0;
}

// A name qualifies through the fixed set or by being an infix command or a style, size or font
// switch. The optionals count as true when they hold a value, whatever that value is.
bool isSpecialListCommand(const std::u16string& name) {
  static const std::unordered_set<std::u16string> set = {
      u"\\item",    u"\\end",   u"\\\\",     u"\\cr",       u"\\tabularnewline",
      u"\\newline", u"\\right", u"\\middle", u"\\endgroup", u"\\)",
      u"\\]",       u"\\par",   u"\\color"};
  return set.count(name) != 0 || isInfixCommand(name) || styleSwitch(name) || sizeSwitch(name) ||
         fontSwitch(name) != nullptr;
}

// Among candidates of equal distance and length the earlier one wins, so the order of these blocks
// shows in the hints. A name may occur twice, as \limits does through the command table and
// kListNames; the second copy can only tie and changes nothing.
const std::vector<std::u16string>& knownControlSequenceNames() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    const auto addAll = [&list](const std::vector<std::u16string>& names) {
      list.insert(list.end(), names.begin(), names.end());
    };
    addAll(commandNames());
    addAll(symbolNames());
    addAll(textSymbolNames());
    for (const auto& [name, limits] : kOperatorNames)
      list.emplace_back(name);
    addAll(accentNames());
    addAll(braceNames());
    addAll(extensibleArrowNames());
    addAll(primitiveMacroNames());
    addAll(packageTableNames());
    addAll(filteredAlwaysOnMacroNames());
    for (const auto& [name, font] : kFontSwitches)
      list.emplace_back(name);
    list.insert(list.end(), std::begin(kStyleSwitches), std::end(kStyleSwitches));
    list.insert(list.end(), std::begin(kSizeSwitches), std::end(kSizeSwitches));
    list.insert(list.end(), std::begin(kInfixCommands), std::end(kInfixCommands));
    list.insert(list.end(), std::begin(kListNames), std::end(kListNames));
    // The register table has no order of its own: its names come sorted.
    std::vector<std::u16string> registers;
    for (const auto& [name, reg] : builtinRegisterTable())
      registers.push_back(name);
    std::sort(registers.begin(), registers.end());
    addAll(registers);
    return list;
  }();
  return names;
}

// An entry in the store settles the question alone: when hasPresentDefinition says no, the result
// is false even if the package macros or the primitives have the name. Those are asked only when
// the store has no entry.
bool hasMacroDefinition(MacroStore& store, const std::u16string& name) {
  if (store.hasDefinition(name))
    return store.hasPresentDefinition(name);
  if (store.packageMacros().find(name))
    return true;
  return store.primitives().find(name) != nullptr;
}

// Also accepts an environment written as its name in braces: "{matrix}" is looked up as matrix.
// The size test comes first because front and back may not be called on an empty string.
bool isKnownCommand(MacroStore& store, const std::u16string& name) {
  if (name.size() >= 2 && name.front() == u'{' && name.back() == u'}')
    return lookupEnvironment(name.substr(1, name.size() - 2)) != nullptr;
  if (hasMacroDefinition(store, name))
    return true;
  // A name without a macro can still be known to the parser's own tables. From here on each test
  // can only turn the answer to true, so their order does not affect it.
  if (lookupCommand(name) || lookupSymbol(name) || lookupTextSymbol(name) ||
      lookupOperatorName(name) || lookupAccent(name) || lookupBrace(name) ||
      isExtensibleArrow(name))
    return true;
  if (styleSwitch(name) || sizeSwitch(name) || fontSwitch(name) || isInfixCommand(name))
    return true;
  return store.findRegister(name).has_value();
}

std::vector<std::u16string> userMacroNames(const MacroStore& store) {
  std::vector<std::u16string> names = store.definedNames();
  std::sort(names.begin(), names.end());
  return names;
}

// Fills the edit-distance table row by row; a cell holds the cost of turning the first i units of
// a into the first j units of b. "\lgo" to "\log" costs 1, a swap of neighbours, not 2
// replacements. The result can exceed bound + 1, since an empty a gives the length of b, so
// compare it with a limit and do not test for one value.
int boundedEditDistance(std::u16string_view a, std::u16string_view b, int bound) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Rows reused between calls: a hint compares one name with thousands.
  thread_local std::vector<int> prev2, prev, row;
  prev2.assign(m + 1, 0);
  prev.assign(m + 1, 0);
  row.assign(m + 1, 0);
  for (std::size_t j = 0; j <= m; ++j)
    prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    int rowMin = bound + 1;
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int best = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost});
      // Two swapped neighbours cost one edit on top of the cell two rows up and two columns back.
      // Testing i and j keeps the indices in range and leaves prev2 unread until it holds a real
      // row.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        best = std::min(best, prev2[j - 2] + 1);
      row[j] = best;
      rowMin = std::min(rowMin, best);
    }
    // With a whole row above the bound no later cell gets back under it: ordinary steps never
    // lower the cost, and a swap starts from a row that is already at the bound or more. Column 0
    // can stay out of rowMin because row[1] is at most prev[0] + 1, which equals row[0]. For an
    // empty b the inner loop does not run and rowMin means nothing, hence the test of m.
    if (m > 0 && rowMin > bound)
      return bound + 1;
    // Rotates the buffers without copying: the finished row becomes prev, the former prev becomes
    // prev2, and the oldest is left in row to be overwritten.
    std::swap(prev2, prev);
    std::swap(prev, row);
  }
  return prev[m];
}

std::optional<std::u16string> suggestSimilarName(const std::u16string& name,
                                                 const std::vector<std::u16string>& candidates) {
  return suggestSimilarName(name, {&candidates});
}

// Starts one past the bound, so the first candidate within it wins by being strictly smaller. For
// "\sin" the bound is 1 and the start is 2; a candidate at 2 merely ties, and ties do not count
// while name is null.
SimilarName noSimilarName(const std::u16string& name) {
  return SimilarName{nullptr, hintDistanceBound(name) + 1};
}

// The size includes the backslash: "\sin" has 4 units and allows one edit, "\sqrt" has 5 and
// allows two.
int hintDistanceBound(const std::u16string& name) {
  return name.size() > 4 ? 2 : 1;
}

// Folds one list into best, which must come from noSimilarName for the same name or from an
// earlier fold. best.name points into candidates afterwards, so that vector has to outlive best
// unchanged. The smaller distance wins, then the shorter name, then the one met first: "\log" and
// "\lg" are both one edit from "\lgo", and "\lg" is preferred for its length.
void findSimilarName(const std::u16string& name, const std::vector<std::u16string>& candidates,
                     SimilarName& best) {
  const int bound = hintDistanceBound(name);
  for (const std::u16string& candidate : candidates) {
    // The name itself is no hint.
    if (candidate == name)
      continue;
    // The sizes are made signed first, since an unsigned difference would wrap for a shorter
    // candidate. One edit changes the length by at most one, so a gap above the bound rules a
    // candidate out cheaply.
    const int lengthGap = static_cast<int>(candidate.size()) - static_cast<int>(name.size());
    if (lengthGap > bound || -lengthGap > bound)
      continue;
    const int d = boundedEditDistance(name, candidate, bound);
    if (d < best.distance ||
        (d == best.distance && best.name && candidate.size() < best.name->size())) {
      best.name = &candidate;
      best.distance = d;
    }
  }
}

namespace {

// The known names grouped by length, each group in list order: a candidate within the bound
// differs in length by at most the bound, so only those groups are read.
const std::vector<std::vector<const std::u16string*>>& knownNamesByLength() {
  // The index of a group is the length itself, so an unused length has an empty group. The stored
  // pointers stay valid because the static list of names is const once built.
  static const std::vector<std::vector<const std::u16string*>> groups = [] {
    std::vector<std::vector<const std::u16string*>> built;
    for (const std::u16string& name : knownControlSequenceNames()) {
      if (built.size() <= name.size())
        built.resize(name.size() + 1);
      built[name.size()].push_back(&name);
    }
    return built;
  }();
  return groups;
}

}  // namespace

// Makes the same choice as findSimilarName over the full list: lengths are walked upwards, so the
// shortest of equally distant names is met first, and each group keeps the list order.
void findSimilarKnownName(const std::u16string& name, SimilarName& best) {
  const int bound = hintDistanceBound(name);
  const auto& groups = knownNamesByLength();
  const std::size_t size = name.size();
  // The test guards an unsigned subtraction that would wrap for a very short name. A name of 6
  // units has bound 2, so lengths 4 to 8 are candidates.
  const std::size_t low = size > static_cast<std::size_t>(bound) ? size - bound : 0;
  // Stops at the longest known name. A name longer than that by more than the bound makes low
  // exceed high, and the loop does not run.
  const std::size_t high = std::min(size + bound, groups.size() - 1);
  for (std::size_t length = low; length <= high; ++length) {
    // A distinct name is at least one edit away, and at least the length gap.
    const int floor = std::max<int>(1, length > size ? length - size : size - length);
    // Skips a group that cannot improve on the current best. Take a name of 5 units and a best at
    // distance 1 with length 4: groups 5 and 6 could at most tie with a longer name, and group 7
    // starts at distance 2, so none of them is measured.
    if (floor > best.distance ||
        (floor == best.distance && best.name && length >= best.name->size()))
      continue;
    for (const std::u16string* candidate : groups[length]) {
      if (*candidate == name)
        continue;
      const int d = boundedEditDistance(name, *candidate, bound);
      if (d < best.distance ||
          (d == best.distance && best.name && candidate->size() < best.name->size())) {
        best.name = candidate;
        best.distance = d;
      }
    }
  }
}

// Returns a copy, so the result does not depend on the lists after the call. The list pointers are
// dereferenced untested and must not be null.
std::optional<std::u16string> suggestSimilarName(
    const std::u16string& name, std::initializer_list<const std::vector<std::u16string>*> lists) {
  SimilarName best = noSimilarName(name);
  for (const std::vector<std::u16string>* list : lists)
    findSimilarName(name, *list, best);
  if (best.name)
    return *best.name;
  return std::nullopt;
}

}  // namespace karvex

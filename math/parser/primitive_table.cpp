/*
 * Builds the table of built-in TeX and LaTeX macros and a matching ordered list of its names. The
 * constant arrays say which names exist; primitiveMacroTable merges them with the filled
 * TexPrimitiveTables and the registered routines. A later step replaces an earlier entry of the
 * same name, apart from the placeholders for kTableNames, which only fill gaps.
 * primitiveMacroNames walks the same arrays in the same order, so the two functions have to be
 * changed together. Table, names and routines are each built once on first use and shared
 * afterwards.
 */
#include "math/parser/primitive_table.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "math/front/macro_expander.h"

namespace karvex {

namespace {

// Names of the first three build steps (the token-level, document-command and
// math-character tables).
constexpr std::u16string_view kTableNames[] = {
    // Conditionals.
    u"\\fi",
    u"\\else",
    u"\\or",
    u"\\ifcase",
    u"\\iftrue",
    u"\\iffalse",
    u"\\ifnum",
    u"\\ifdim",
    u"\\ifodd",
    u"\\ifmmode",
    u"\\ifhmode",
    u"\\ifvmode",
    u"\\ifinner",
    u"\\ifvoid",
    u"\\ifx",
    u"\\if",
    u"\\ifcat",
    u"\\ifdefined",
    u"\\ifcsname",
    u"\\unless",
    u"\\newif",
    // Counters.
    u"\\newcounter",
    u"\\setcounter",
    u"\\addtocounter",
    u"\\stepcounter",
    u"\\refstepcounter",
    u"\\value",
    u"\\arabic",
    u"\\roman",
    u"\\Roman",
    u"\\alph",
    u"\\Alph",
    u"\\fnsymbol",
    u"\\numberwithin",
    u"\\theequation",
    u"\\thepage",
    u"\\thepart",
    u"\\thechapter",
    u"\\thesection",
    u"\\thesubsection",
    u"\\thesubsubsection",
    u"\\theparagraph",
    u"\\thesubparagraph",
    u"\\thefigure",
    u"\\thetable",
    u"\\thefootnote",
    u"\\thempfootnote",
    u"\\theenumi",
    u"\\theenumii",
    u"\\theenumiii",
    u"\\theenumiv",
    // Lengths and register declarations.
    u"\\catcode",
    u"\\mathcode",
    u"\\lccode",
    u"\\uccode",
    u"\\sfcode",
    u"\\delcode",
    u"\\newcount",
    u"\\newdimen",
    u"\\newskip",
    u"\\newmuskip",
    u"\\newtoks",
    u"\\newlength",
    u"\\countdef",
    u"\\dimendef",
    u"\\skipdef",
    u"\\muskipdef",
    u"\\toksdef",
    u"\\chardef",
    u"\\mathchardef",
    u"\\setlength",
    u"\\addtolength",
    u"\\settowidth",
    u"\\settoheight",
    u"\\settodepth",
    u"\\settototalheight",
    u"\\stretch",
    u"\\@plus",
    u"\\@minus",
    // Control-sequence primitives.
    u"\\csname",
    u"\\endcsname",
    u"\\string",
    u"\\detokenize",
    u"\\unexpanded",
    u"\\number",
    u"\\romannumeral",
    u"\\the",
    u"\\showthe",
    u"\\uppercase",
    u"\\lowercase",
    u"\\MakeUppercase",
    u"\\MakeLowercase",
    u"\\long",
    u"\\outer",
    u"\\protected",
    u"\\afterassignment",
    u"\\aftergroup",
    u"\\ignorespaces",
    u"\\loop",
    u"\\iterate",
    u"\\repeat",
    u"\\mathpalette",
    // Register arithmetic.
    u"\\advance",
    u"\\multiply",
    u"\\divide",
    // Document commands.
    u"\\NewDocumentCommand",
    u"\\RenewDocumentCommand",
    u"\\ProvideDocumentCommand",
    u"\\DeclareDocumentCommand",
    u"\\NewExpandableDocumentCommand",
    u"\\RenewExpandableDocumentCommand",
    u"\\ProvideExpandableDocumentCommand",
    u"\\DeclareExpandableDocumentCommand",
    u"\\IfValueTF",
    u"\\IfValueT",
    u"\\IfValueF",
    u"\\IfNoValueTF",
    u"\\IfNoValueT",
    u"\\IfNoValueF",
    u"\\IfBooleanTF",
    u"\\IfBooleanT",
    u"\\IfBooleanF",
    u"\\BooleanTrue",
    u"\\BooleanFalse",
    // User environments.
    u"\\NewDocumentEnvironment",
    u"\\RenewDocumentEnvironment",
    u"\\ProvideDocumentEnvironment",
    u"\\DeclareDocumentEnvironment",
    u"\\newenvironment",
    u"\\renewenvironment",
    u"\\provideenvironment",
    // Math character codes.
    u"\\mathchar",
    u"\\delimiter",
    u"\\mathaccent",
    u"\\radical",
};

// One name of the fourth step. The kind matters only when the handler comes from
// primitiveRoutines, because a bare handler does not say how it is to be treated; it is ignored
// for an entry copied from TexPrimitiveTables::definitions and for a placeholder.
struct Routine {
  std::u16string_view name;
  PrimitiveMacro::Kind kind;  // for the routines of this module; table entries carry their own
};

constexpr PrimitiveMacro::Kind kExpanding = PrimitiveMacro::Kind::expanding;
constexpr PrimitiveMacro::Kind kCommand = PrimitiveMacro::Kind::command;

// Primitive macros of the fourth step, in order.
constexpr Routine kRoutineNames[] = {
    // Definitions.
    {u"\\def", kCommand},
    {u"\\gdef", kCommand},
    {u"\\edef", kCommand},
    {u"\\xdef", kCommand},
    {u"\\global", kCommand},
    {u"\\show", kCommand},
    {u"\\message", kCommand},
    {u"\\errmessage", kCommand},
    {u"\\let", kCommand},
    {u"\\futurelet", kCommand},
    {u"\\newcommand", kCommand},
    {u"\\renewcommand", kCommand},
    {u"\\providecommand", kCommand},
    // Definition and expansion primitives.
    {u"\\DeclareRobustCommand", kCommand},
    {u"\\DeclareMathOperator", kCommand},
    {u"\\DeclarePairedDelimiter", kCommand},
    {u"\\DeclarePairedDelimiterX", kCommand},
    {u"\\DeclarePairedDelimiterXPP", kCommand},
    {u"\\expandafter", kExpanding},
    {u"\\noexpand", kExpanding},
    {u"\\@ifstar", kExpanding},
    {u"\\@ifnextchar", kExpanding},
    {u"\\TextOrMath", kExpanding},
    {u"\\char", kCommand},
    {u"\\dots", kExpanding},
    // Document-level primitives.
    {u"\\xspace", kExpanding},
    {u"\\fontsize", kExpanding},
    {u"\\fontfamily", kExpanding},
    {u"\\fontseries", kExpanding},
    {u"\\fontshape", kExpanding},
    {u"\\usefont", kExpanding},
    {u"\\mathversion", kExpanding},
    {u"\\makebox", kExpanding},
    {u"\\framebox", kExpanding},
    {u"\\parbox", kExpanding},
    {u"\\newcolumntype", kCommand},
    // This table's own routines.
    {u"\\openup", kCommand},
    {u"\\providecolor", kCommand},
    {u"\\Braket", kExpanding},
    {u"\\set", kExpanding},
    {u"\\Set", kExpanding},
};

// Commands accepted for compatibility that expand to nothing. They are defined with zero
// parameters, so whatever follows them in the input stays there.
constexpr std::u16string_view kEmptyMacros[] = {
    u"\\delimsize",    u"\\centering",   u"\\raggedright", u"\\raggedleft", u"\\arraybackslash",
    u"\\vfill",        u"\\DOTSB",       u"\\DOTSI",       u"\\DOTSX",      u"\\protect",
    u"\\makeatletter", u"\\makeatother", u"\\selectfont",  u"\\hidewidth",  u"\\oldstyle",
};

// A macro given purely as replacement text, in which #1, #2 and so on stand for the arguments.
struct BodyMacro {
  std::u16string_view name;
  std::u16string_view body;
  int parameters;  // -1: counted from the body
};

// Bodies may use other entries, which are expanded in turn: "\pmod{n}" becomes
// "\pod{\mathrm{mod}\mkern6mu n}", and "\pod" then adds the space and the parentheses. The four
// groups of "\mathchoice" are for display, text, script and scriptscript style, so "\pod" puts
// 18mu before the parenthesis in display style and 8mu in the others. Macros that must work in
// both modes go through "\TextOrMath", whose first argument is the text form and second the math
// form.
constexpr BodyMacro kBodyMacros[] = {
    {u"~", u"\\nobreakspace", -1},
    {u"\\@firstoftwo", u"#1", 1},
    {u"\\@secondoftwo", u"#2", -1},
    {u"\\iff", u"\\;\\Longleftrightarrow\\;", -1},
    {u"\\implies", u"\\;\\Longrightarrow\\;", -1},
    {u"\\impliedby", u"\\;\\Longleftarrow\\;", -1},
    {u"\\thinspace", u"\\,", -1},
    {u"\\medspace", u"\\:", -1},
    {u"\\thickspace", u"\\;", -1},
    {u"\\negthinspace", u"\\!", -1},
    {u"\\mathstrut", u"\\vphantom{(}", -1},
    {u"\\strut", u"\\vphantom{(}", -1},
    {u"\\hdots", u"\\ldots", -1},
    {u"\\dotsc", u"\\ldots", -1},
    {u"\\dotso", u"\\ldots", -1},
    {u"\\dotsx", u"\\ldots", -1},
    {u"\\dotsb", u"\\cdots", -1},
    {u"\\dotsm", u"\\cdots", -1},
    {u"\\dotsi", u"\\!\\cdots", -1},
    {u"\\bmod",
     u"\\mathchoice{\\mskip1mu}{\\mskip1mu}{\\mskip5mu}{\\mskip5mu}\\mathbin{\\mathrm{mod}}"
     u"\\penalty900\\mathchoice{\\mskip1mu}{\\mskip1mu}{\\mskip5mu}{\\mskip5mu}",
     -1},
    {u"\\pod", u"\\allowbreak\\mathchoice{\\mkern18mu}{\\mkern8mu}{\\mkern8mu}{\\mkern8mu}(#1)",
     -1},
    {u"\\pmod", u"\\pod{\\mathrm{mod}\\mkern6mu#1}", -1},
    {u"\\mod",
     u"\\allowbreak\\mathchoice{\\mkern18mu}{\\mkern12mu}{\\mkern12mu}{\\mkern12mu}"
     u"\\operatorname{mod}\\,\\,#1",
     -1},
    {u"\\argmax", u"\\operatorname*{arg\\,max}", -1},
    {u"\\argmin", u"\\operatorname*{arg\\,min}", -1},
    {u"\\plim", u"\\mathop{\\operatorname{plim}}\\limits", -1},
    {u"\\injlim", u"\\operatorname*{inj\\,lim}", -1},
    {u"\\projlim", u"\\operatorname*{proj\\,lim}", -1},
    {u"\\varlimsup", u"\\mathop{\\overline{\\mathrm{lim}}}\\limits", -1},
    {u"\\varliminf", u"\\mathop{\\underline{\\mathrm{lim}}}\\limits", -1},
    {u"\\varinjlim", u"\\mathop{\\underrightarrow{\\mathrm{lim}}}\\limits", -1},
    {u"\\varprojlim", u"\\mathop{\\underleftarrow{\\mathrm{lim}}}\\limits", -1},
    {u"\\TeX", u"\\textrm{T\\kern-.1667em\\raisebox{-.5ex}{E}\\kern-.125em X}", -1},
    {u"\\LaTeX", u"\\textrm{L\\kern-.36em\\raisebox{.21em}{\\scriptsize A}\\kern-.15em\\TeX}", -1},
    {u"\\LaTeXe", u"\\textrm{\\LaTeX\\kern.15em 2$_{\\textstyle\\varepsilon}$}", -1},
    {u"\\BibTeX", u"\\textrm{B\\kern-.05em\\textsc{i\\kern-.025em b}\\kern-.08em\\TeX}", -1},
    {u"\\bra", u"\\mathinner{\\langle{#1}|}", -1},
    {u"\\ket", u"\\mathinner{|{#1}\\rangle}", -1},
    {u"\\braket", u"\\mathinner{\\langle{#1}\\rangle}", -1},
    {u"\\Bra", u"\\left\\langle#1\\right|", -1},
    {u"\\Ket", u"\\left|#1\\right\\rangle", -1},
    {u"\\textsuperscript", u"\\TextOrMath{$^{\\text{#1}}$}{{}^{\\text{#1}}}", 1},
    {u"\\textsubscript", u"\\TextOrMath{$_{\\text{#1}}$}{{}_{\\text{#1}}}", 1},
    {u"\\ensuremath", u"\\TextOrMath{$#1$}{#1}", 1},
    {u"\\pageref", u"\\textbf{??}", 1},
    {u"\\sp", u"^", -1},
    {u"\\sb", u"_", -1},
    {u"\\Tiny", u"\\tiny", -1},
    {u"\\smallskip", u"\\vspace{\\smallskipamount}", -1},
    {u"\\medskip", u"\\vspace{\\medskipamount}", -1},
    {u"\\bigskip", u"\\vspace{\\bigskipamount}", -1},
    {u"\\slash", u"/", -1},
    {u"\\crcr", u"\\cr", -1},
    {u"\\textcopyright", u"\\text{\u00A9}", -1},
    {u"\\registered", u"\\text{\u00AE}", -1},
    {u"\\Rule", u"\\rule{#1}{#2}", -1},
    {u"\\angln", u"\\angl{n}", -1},
    {u"\\tmspace", u"\\TextOrMath{\\kern#1#3}{\\mskip#1#2}\\relax", -1},
};

// A command that colours its one argument. The hex digits are kept as text because they are pasted
// into the macro body; an empty string selects the named colour gray instead.
struct ColorMacro {
  std::u16string_view name;
  std::u16string_view hex;
};

// Only "\gray" has no digits and so takes the named-colour form. These commands are separate from
// the names that lookupDvipsColor and lookupSvgColor resolve.
constexpr ColorMacro kColorMacros[] = {
    {u"\\blue", u"6495ED"},    {u"\\orange", u"FFA500"},  {u"\\pink", u"FF00AF"},
    {u"\\red", u"DF0030"},     {u"\\green", u"28AE7B"},   {u"\\gray", u""},
    {u"\\purple", u"9D38BD"},  {u"\\blueA", u"CCFAFF"},   {u"\\blueB", u"80F6FF"},
    {u"\\blueC", u"63D9EA"},   {u"\\blueD", u"11ACCD"},   {u"\\blueE", u"0C7F99"},
    {u"\\tealA", u"94FFF5"},   {u"\\tealB", u"26EDD5"},   {u"\\tealC", u"01D1C1"},
    {u"\\tealD", u"01A995"},   {u"\\tealE", u"208170"},   {u"\\greenA", u"B6FFB0"},
    {u"\\greenB", u"8AF281"},  {u"\\greenC", u"74CF70"},  {u"\\greenD", u"1FAB54"},
    {u"\\greenE", u"0D923F"},  {u"\\goldA", u"FFD0A9"},   {u"\\goldB", u"FFBB71"},
    {u"\\goldC", u"FF9C39"},   {u"\\goldD", u"E07D10"},   {u"\\goldE", u"A75A05"},
    {u"\\redA", u"FCA9A9"},    {u"\\redB", u"FF8482"},    {u"\\redC", u"F9685D"},
    {u"\\redD", u"E84D39"},    {u"\\redE", u"BC2612"},    {u"\\maroonA", u"FFBDE0"},
    {u"\\maroonB", u"FF92C6"}, {u"\\maroonC", u"ED5FA6"}, {u"\\maroonD", u"CA337C"},
    {u"\\maroonE", u"9E034E"}, {u"\\purpleA", u"DDD7FF"}, {u"\\purpleB", u"C6B9FC"},
    {u"\\purpleC", u"AA87FF"}, {u"\\purpleD", u"7854AB"}, {u"\\purpleE", u"543B78"},
    {u"\\mintA", u"F5F9E8"},   {u"\\mintB", u"EDF2DF"},   {u"\\mintC", u"E0E5CC"},
    {u"\\grayA", u"F6F7F7"},   {u"\\grayB", u"F0F1F2"},   {u"\\grayC", u"E3E5E6"},
    {u"\\grayD", u"D6D8DA"},   {u"\\grayE", u"BABEC2"},   {u"\\grayF", u"888D93"},
    {u"\\grayG", u"626569"},   {u"\\grayH", u"3B3E40"},   {u"\\grayI", u"21242C"},
    {u"\\kaBlue", u"314453"},  {u"\\kaGreen", u"71B307"},
};

// Turns the -1 convention of BodyMacro into an empty optional, which asks initTextMacro to work
// out the parameter count. Zero and above are passed on as an explicit count: the empty body with
// 1 still takes an argument, which counting from the body could not show.
std::shared_ptr<TextMacro> bodyMacro(std::u16string_view body, int parameters) {
  return initTextMacro(std::u16string(body),
                       parameters < 0 ? std::nullopt : std::optional<int>(parameters));
}

// The placeholder for a name that has no implementation. One shared macro object serves every such
// name, because the handler takes the name from the token that invoked it and keeps no state of
// its own.
MacroPtr notAvailable() {
  static const MacroPtr macro = makeCommandPrimitive([](MacroExpander& expander,
                                                        const TexToken& token) {
    // The message names the command as it was used, for example "\foo is not supported yet" for a
    // token with the text "\foo", and the span ties it to that place in the input.
    expander.reportDiagnostic(MathDiagnostic{
        u"unsupportedCommand", token.text + u" is not supported yet", token.span, Severity::error});
    // The command itself expands to nothing. The handler reads no arguments, so any that follow
    // remain in the input and are processed as ordinary content.
    return TokenList{};
  });
  return macro;
}

}  // namespace

// The map is filled inside the initializer of a local static, so concurrent first callers wait for
// one build. addDefinitionRoutines must not call this function, since re-entering the initializer
// is undefined behaviour.
const PrimitiveRoutines& primitiveRoutines() {
  static const PrimitiveRoutines routines = [] {
    PrimitiveRoutines r;
    addDefinitionRoutines(r);
    return r;
  }();
  return routines;
}

// The same rule holds for this table: nothing called during the build may ask for
// primitiveMacroTable, or the initializer would be entered again. Calling primitiveRoutines is
// fine because it has a static of its own and does not need this table.
const MacroTablePtr& primitiveMacroTable() {
  static const MacroTablePtr table = [] {
    MacroMap map;
    TexPrimitiveTables tables;
    addTexPrimitiveTables(tables);
    const PrimitiveRoutines& routines = primitiveRoutines();
    // Assigns through operator[], so it replaces an entry of the same name instead of keeping the
    // first one. That is what gives the later steps precedence.
    const auto put = [&map](std::u16string_view name, MacroPtr definition) {
      map[std::u16string(name)] = std::move(definition);
    };
    // The definitions table is left out here on purpose: its entries are taken one by one in the
    // fourth step, and only for the names in kRoutineNames. If two of the three copied tables hold
    // the same name, the later one in this list wins.
    for (const MacroMap* table : {&tables.control, &tables.documents, &tables.mathCharacters}) {
      for (const auto& [name, definition] : *table)
        map[name] = definition;
    }
    // Runs after the copy so that the placeholder goes only to names still absent; a real entry
    // must not be overwritten. "\theequation" is in this list too, so it may already hold a
    // placeholder when the next step runs. That is why the next step tests tables.control and not
    // the map, where the name would be found in either case.
    for (std::u16string_view name : kTableNames) {
      if (!map.count(std::u16string(name)))
        put(name, notAvailable());
    }
    // "\theequation" stands for the equation counter unless a table defines it.
    if (!tables.control.count(u"\\theequation"))
      put(u"\\theequation", bodyMacro(u"\\arabic{equation}", -1));
    // Each name takes the first source that has it: the definitions table, then the registered
    // routines, then the placeholder. A definitions entry therefore hides a routine of the same
    // name. Adding a routine is not enough to make it reachable from this table; its name has to
    // be in kRoutineNames as well.
    for (const auto& [name, kind] : kRoutineNames) {
      const std::u16string key(name);
      if (const auto it = tables.definitions.find(key); it != tables.definitions.end()) {
        // The finished macro is shared as it is, with the kind it was created with.
        put(name, it->second);
      } else if (const auto r = routines.find(key); r != routines.end()) {
        // The routines map holds bare handlers, so the macro object is made here from the handler
        // and the listed kind.
        put(name, std::make_shared<PrimitiveMacro>(r->second, kind));
      } else {
        put(name, notAvailable());
      }
    }
    // These two stand for the brace tokens themselves, built directly with makeToken instead of
    // from replacement text, in which a lone brace would be unbalanced.
    put(u"\\bgroup", makeTokenMacro(makeToken(TokenKind::character, u"{")));
    put(u"\\egroup", makeTokenMacro(makeToken(TokenKind::character, u"}")));
    for (std::u16string_view name : kEmptyMacros)
      put(name, bodyMacro(u"", 0));
    // One parameter and an empty body: the argument is read and dropped, so "\fontencoding{T1}"
    // leaves nothing behind. With zero parameters the "{T1}" would stay in the input and be
    // typeset.
    put(u"\\fontencoding", bodyMacro(u"", 1));
    put(u"\\extracolsep", bodyMacro(u"", 1));
    for (const BodyMacro& m : kBodyMacros)
      put(m.name, bodyMacro(m.body, m.parameters));
    // Two parameters, the first optional with an empty default and dropped.
    put(u"\\caption", initTextMacro(u"\\\\\\text{#2}\\\\", 2, TokenList{}));
    // "#1" is delimited by "\over", "#2" undelimited.
    put(u"\\buildrel",
        initTextMacro(u"\\mathrel{\\mathop{\\kern0pt #2}\\limits^{#1}}", 2, std::nullopt,
                      std::vector<TokenList>{
                          TokenList{}, TokenList{makeToken(TokenKind::controlWord, u"\\over")},
                          TokenList{}}));
    // For "\blue" the body becomes "\textcolor[HTML]{6495ED}{#1}", so "\blue{x}" expands to
    // "\textcolor[HTML]{6495ED}{x}".
    for (const ColorMacro& c : kColorMacros) {
      // Without digits the "[HTML]" form would get an empty colour, so that case is written with a
      // colour name.
      const std::u16string body = c.hex.empty()
                                      ? std::u16string(u"\\textcolor{gray}{#1}")
                                      : u"\\textcolor[HTML]{" + std::u16string(c.hex) + u"}{#1}";
      put(c.name, bodyMacro(body, 1));
    }
    // The map is moved out here, so every entry has to be in place before this line.
    return registerPackageMacros(std::move(map));
  }();
  return table;
}

// Repeats the order of the build instead of reading it from the finished table, because a merged
// map does not record which step an entry came from. A name that is put into the table but neither
// added here nor present in the copied tables would be missing from the list.
const std::vector<std::u16string>& primitiveMacroNames() {
  static const std::vector<std::u16string> names = [] {
    // The reference stays valid because the table is held by a static in primitiveMacroTable.
    const MacroMap& entries = primitiveMacroTable()->entries();
    std::vector<std::u16string> list;
    std::unordered_set<std::u16string> seen;
    // Lists a name only if the finished table holds it, and only the first time it comes up, so a
    // name that belongs to several steps keeps its earliest position. The table check comes first,
    // so a name that is absent is not marked as seen.
    const auto add = [&](std::u16string_view name) {
      std::u16string key(name);
      if (entries.count(key) && seen.insert(key).second)
        list.push_back(std::move(key));
    };
    for (std::u16string_view name : kTableNames)
      add(name);
    // Names the copied tables hold beyond the listed ones, in a fixed order.
    std::vector<std::u16string> copied;
    // The tables are filled a second time because the ones used for the build were local to it.
    // Only their names matter here; the definitions are not used.
    TexPrimitiveTables tables;
    addTexPrimitiveTables(tables);
    for (const MacroMap* table : {&tables.control, &tables.documents, &tables.mathCharacters}) {
      for (const auto& [name, definition] : *table) {
        // At this point seen holds the names taken from kTableNames, so only the extra ones are
        // collected. A name found in two of the tables is collected twice, and add drops the
        // second.
        if (!seen.count(name))
          copied.push_back(name);
      }
    }
    // Sorting makes the result independent of the order in which the maps are walked, so the list
    // comes out the same on every run. The comparison is by UTF-16 code unit, which puts capitals
    // before small letters.
    std::sort(copied.begin(), copied.end());
    for (const std::u16string& name : copied)
      add(name);
    add(u"\\theequation");
    for (const auto& [name, kind] : kRoutineNames)
      add(name);
    // From here on the calls follow the put calls of primitiveMacroTable one for one; a macro
    // added there needs its line at the same place here.
    add(u"\\bgroup");
    add(u"\\egroup");
    for (std::u16string_view name : kEmptyMacros)
      add(name);
    add(u"\\fontencoding");
    add(u"\\extracolsep");
    for (const BodyMacro& m : kBodyMacros)
      add(m.name);
    add(u"\\caption");
    add(u"\\buildrel");
    for (const ColorMacro& c : kColorMacros)
      add(c.name);
    return list;
  }();
  return names;
}

}  // namespace karvex

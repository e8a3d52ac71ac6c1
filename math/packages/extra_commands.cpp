// The data of the extra-command table and of the additions that close the always-on table.
#include "math/packages/extra_commands.h"

#include <array>
#include <utility>

#include "math/packages/sized_delimiters.h"
#include "math/parser/color_parsing.h"

namespace karvex {

namespace {

// Holds bare pointers, so the strings must outlive the entry; the tables below use literals.
struct TextEntry {
  const char16_t* name;
  const char16_t* text;
};

// The parameter count has to cover the highest #n in the text, for example 3 for a text that uses
// #3.
struct CountedEntry {
  const char16_t* name;
  int parameters;
  const char16_t* text;
};

// Registers texts that take no parameters. Arguments after such a command stay in the input, and a
// text that ends in another command lets that command read them.
void addTexts(OrderedMacroTable& t, std::initializer_list<TextEntry> entries) {
  for (const TextEntry& e : entries)
    t.add(e.name, initTextMacro(e.text, 0));
}

// Works like addTexts, but the macro first collects the stated number of arguments and puts them
// in place of #1, #2 and so on.
void addCounted(OrderedMacroTable& t, std::initializer_list<CountedEntry> entries) {
  for (const CountedEntry& e : entries)
    t.add(e.name, initTextMacro(e.text, e.parameters));
}

// Reads the arguments of its spec and expands to nothing.
MacroPtr discard(std::u16string_view spec) {
  // Reading the arguments is the point: if they were left in the input, they would be typeset.
  return makeSpecMacro(spec, [](MacroExpander&, const MacroArguments&) { return Pieces{}; });
}

// For handlers that work on the expander directly and read their own input, instead of receiving
// arguments collected by a spec.
MacroPtr routine(PrimitiveMacro::Handler handler) {
  return std::make_shared<PrimitiveMacro>(std::move(handler));
}

void addSymbolsAndText(OrderedMacroTable& t) {
  // The bar pieces for the maps-to arrows sit in \mathrlap or \mathllap, so they take no width and
  // overlap the arrow next to them. In \dif and \Dif the empty \mathop produces operator spacing
  // on the left, and \! cancels the thin space it would also put before the letter.
  addTexts(
      t, {
             {u"\\relbar", uR"(\mathrel{\smash-})"},
             {u"\\Relbar", uR"(\mathrel{=})"},
             {u"\\joinrel", uR"(\mathrel{\mkern-3mu})"},
             {u"\\ordinarycolon", uR"(\mathord{:})"},
             {u"\\colondash", uR"(\vcentcolon\mathrel{\mkern-1.2mu}\mathrel{-})"},
             {u"\\Colondash", uR"(\dblcolon\mathrel{\mkern-1.2mu}\mathrel{-})"},
             {u"\\dashcolon", uR"(\mathrel{-}\mathrel{\mkern-1.2mu}\vcentcolon)"},
             {u"\\Dashcolon", uR"(\mathrel{-}\mathrel{\mkern-1.2mu}\dblcolon)"},
             {u"\\Approxcolon", uR"(\approx\mathrel{\mkern-1.2mu}\dblcolon)"},
             {u"\\Simcolon", uR"(\sim\mathrel{\mkern-1.2mu}\dblcolon)"},
             {u"\\mapstochar", uR"(\mathrel{\mathrlap{\mkern1mu\rule[0.07em]{0.04em}{0.36em}}})"},
             {u"\\Mapstochar", uR"(\mathrel{\mathrlap{\mkern1mu\rule[0em]{0.04em}{0.5em}}})"},
             {u"\\mapsfromchar", uR"(\mathrel{\mathllap{\rule[0.07em]{0.04em}{0.36em}\mkern1mu}})"},
             {u"\\Mapsfromchar", uR"(\mathrel{\mathllap{\rule[0em]{0.04em}{0.5em}\mkern1mu}})"},
             {u"\\nuparrow", uR"(\mathrel{\centernot\uparrow})"},
             {u"\\ndownarrow", uR"(\mathrel{\centernot\downarrow})"},
             {u"\\AmS",
              uR"({\mathcal{A}\mkern-3mu\raisebox{-.5ex}{$\mathcal{M}$}\mkern-2.25mu\mathcal{S}})"},
             {u"\\HF", uR"(\mbox{\rlap{\raisebox{-0.09em}{$\AC$}}\raisebox{0.09em}{$\AC$}})"},
             {u"\\APLminus", uR"(\raisebox{0.3em}{$-$})"},
             {u"\\texttwelveudash", uR"(\rule[0.25em]{0.667em}{0.04em})"},
             {u"\\textthreequartersemdash", uR"(\rule[0.25em]{0.75em}{0.04em})"},
             {u"\\textquotestraightbase", uR"(\raisebox{-0.36em}{\textquotesingle})"},
             {u"\\textquotestraightdblbase", uR"(\raisebox{-0.36em}{\textquotedbl})"},
             {u"\\upomicron", u"\\mathrm{\u03BF}"},
             {u"\\openbox", uR"(\square)"},
             {u"\\textsquare", uR"(\square)"},
             {u"\\mathqed", uR"(\quad\square)"},
             {u"\\proofname", uR"(\text{Proof})"},
             {u"\\idotsint", uR"(\int\mkern-6mu\cdots\mkern-6mu\int)"},
             {u"\\dotsint", uR"(\int\mkern-6mu\cdots\mkern-6mu\int)"},
             {u"\\dif", uR"(\mathop{}\!\mathrm{d})"},
             {u"\\Dif", uR"(\mathop{}\!\mathrm{D})"},
         });
  // Aliases: the command named in the text reads the arguments.
  addTexts(t, {
                  {u"\\sqrtsign", uR"(\sqrt)"},
                  {u"\\arrownot", uR"(\not)"},
                  {u"\\Arrownot", uR"(\not)"},
                  {u"\\LaTeXunderbrace", uR"(\underbrace)"},
                  {u"\\LaTeXoverbrace", uR"(\overbrace)"},
                  {u"\\MTFlushSpaceAbove", uR"(\\)"},
                  {u"\\MTFlushSpaceBelow", uR"(\\)"},
                  {u"\\xLongleftarrow", uR"(\xLeftarrow)"},
                  {u"\\xLongrightarrow", uR"(\xRightarrow)"},
                  {u"\\xlongleftarrow", uR"(\xleftarrow)"},
                  {u"\\xlongrightarrow", uR"(\xrightarrow)"},
                  {u"\\xLongleftrightarrow", uR"(\xLeftrightarrow)"},
                  {u"\\xlongleftrightarrow", uR"(\xleftrightarrow)"},
              });
}

void addScriptsAndAccents(OrderedMacroTable& t) {
  addCounted(
      t,
      {
          {u"\\sphat", 0, uR"(^{\hat{}})"},
          {u"\\spcheck", 0, uR"(^{\vee})"},
          {u"\\sptilde", 0, uR"(^{\sim})"},
          {u"\\spdot", 0, uR"(^{\text{.}})"},
          {u"\\spddot", 0, uR"(^{\text{..}})"},
          {u"\\spdddot", 0, uR"(^{\text{...}})"},
          {u"\\spbreve", 0, uR"(^{\breve{}})"},
          {u"\\overunderset", 3, uR"(\overset{#1}{\underset{#2}{#3}})"},
          {u"\\accentset", 2, uR"(\overset{#1}{#2})"},
          {u"\\underaccent", 2, uR"(\underset{#1{}}{#2})"},
          {u"\\undertilde", 1, uR"(\utilde{#1})"},
          {u"\\ring", 1, uR"(\mathring{#1})"},
          {u"\\widering", 1,
           uR"(\overset{\displaystyle\smash{\raisebox{-1.6ex}{$\mathring{}$}}}{\wideparen{#1}})"},
          {u"\\underrel", 2, uR"(\mathrel{\underset{#2}{#1}})"},
          {u"\\stackbin", 2, uR"(\mathbin{\mathop{#2}\limits^{#1}})"},
          {u"\\hm", 1, uR"(\bm{#1})"},
      });
  // The capitalised accent names map to their lower-case commands, so \Hat{x} becomes \hat{x}.
  for (const char16_t* name : {u"Acute", u"Bar", u"Breve", u"Check", u"Ddot", u"Dot", u"Grave",
                               u"Hat", u"Tilde", u"Vec"}) {
    std::u16string accent(name);
    // Shifts the first letter by the ASCII distance between the cases, which works for A to Z
    // only: V becomes v.
    accent[0] = static_cast<char16_t>(accent[0] - u'A' + u'a');
    t.add(u"\\" + std::u16string(name), initTextMacro(u"\\" + accent + u"{#1}", 1));
  }
  // The accent is placed over a \wideparen: \widedot{AB} becomes \dot{\wideparen{AB}}.
  const std::array<std::pair<const char16_t*, const char16_t*>, 4> wideDots = {{
      {u"widedot", u"dot"},
      {u"wideddot", u"ddot"},
      {u"widedddot", u"dddot"},
      {u"wideddddot", u"ddddot"},
  }};
  for (const auto& [name, accent] : wideDots) {
    t.add(u"\\" + std::u16string(name),
          initTextMacro(u"\\" + std::u16string(accent) + u"{\\wideparen{#1}}", 1));
  }
}

void addFractionsAndDisplay(OrderedMacroTable& t) {
  // In \splitfrac and \splitdfrac the 0pt thickness removes the fraction bar, the digit picks text
  // (1) or display (0) style, and the \quad after #1 and before #2 staggers the two lines.
  // \nolimits in \medint keeps the bounds beside the sign. \Space takes width, height and depth,
  // using zero-width rules for the last two. \mathtip and \texttip show their first argument and
  // drop the tip.
  addCounted(
      t,
      {
          {u"\\splitfrac", 2, uR"(\genfrac{}{}{0pt}{1}{\textstyle #1\quad}{\textstyle\quad #2})"},
          {u"\\splitdfrac", 2, uR"(\genfrac{}{}{0pt}{0}{#1\quad}{\quad #2})"},
          {u"\\medmath", 1, uR"(\mathord{\raise{0.05em}{\footnotesize\displaystyle #1}})"},
          {u"\\medop", 1, uR"(\mathop{\medmath{#1}}\displaylimits)"},
          {u"\\medint", 0, uR"(\mathop{\medmath{\int}}\nolimits)"},
          {u"\\mfrac", 2, uR"(\medmath{\frac{#1}{#2}})"},
          {u"\\mbinom", 2, uR"(\Bigl(\medmath{\genfrac{}{}{0pt}{}{#1}{#2}}\Bigr))"},
          {u"\\mspace", 1, uR"(\mskip#1)"},
          {u"\\Space", 3, uR"(\rule{0pt}{#2}\rule[-#3]{0pt}{#3}\hspace{#1})"},
          {u"\\crampedsubstack", 1, uR"(\substack{#1})"},
          {u"\\mathmbox", 1, uR"(#1)"},
          {u"\\textllap", 1, uR"(\llap{#1})"},
          {u"\\textrlap", 1, uR"(\rlap{#1})"},
          {u"\\textclap", 1, uR"(\clap{#1})"},
          {u"\\thetag", 1, uR"((\text{#1}))"},
          {u"\\shoveleft", 1, uR"(#1)"},
          {u"\\shoveright", 1, uR"(#1)"},
          {u"\\vdotswithin", 1, uR"(\vdots)"},
          {u"\\shortvdotswithin", 1, uR"(\vdots)"},
          {u"\\refeq", 1, uR"(\ref{#1})"},
          {u"\\eqalign", 1, uR"(\begin{aligned}#1\end{aligned})"},
          {u"\\fullfunction", 5,
           uR"(\begin{aligned}#1\colon #2&\to #3\\#4&\mapsto #5\end{aligned})"},
          {u"\\Ketbra", 2, uR"(\left\vert{#1}\middle\rangle\!\middle\langle{#2}\right\vert)"},
          {u"\\mathtip", 2, uR"({#1})"},
          {u"\\texttip", 2, uR"({#1})"},
      });
  // The prefix includes its own separator: ~ is a space that does not break, while the section
  // sign of \secref stands directly before the number.
  const std::array<std::pair<const char16_t*, const char16_t*>, 11> references = {{
      {u"thmref", u"Theorem~"},
      {u"exref", u"Example~"},
      {u"defnref", u"Definition~"},
      {u"secref", u"\\S"},
      {u"lemref", u"Lemma~"},
      {u"propref", u"Proposition~"},
      {u"remref", u"Remark~"},
      {u"figref", u"Figure~"},
      {u"colref", u"Corollary~"},
      {u"appref", u"Appendix~"},
      {u"assref", u"Assumption~"},
  }};
  for (const auto& [name, prefix] : references) {
    // Only the prefix goes inside \text, so \thmref{a} becomes \text{Theorem~}\ref{a}.
    t.add(u"\\" + std::u16string(name),
          initTextMacro(u"\\text{" + std::u16string(prefix) + u"}\\ref{#1}", 1));
  }
  // Left and right names are paired without their backslash, because they serve both as part of
  // the new command's name and as the delimiter command.
  const std::array<std::pair<const char16_t*, const char16_t*>, 8> fences = {{
      {u"lbrace", u"rbrace"},
      {u"lbrack", u"rbrack"},
      {u"langle", u"rangle"},
      {u"lvert", u"rvert"},
      {u"lVert", u"rVert"},
      {u"lfloor", u"rfloor"},
      {u"lceil", u"rceil"},
      {u"lparen", u"rparen"},
  }};
  for (const auto& [left, right] : fences) {
    // The plain and the big spelling expand to the same text, since \left and \right size the
    // delimiter to its content anyway. Eight pairs, two sides and two spellings make 32 commands.
    for (const char16_t* infix : {u"", u"big"}) {
      const std::u16string prefix = u"\\empheq" + std::u16string(infix);
      // \left needs a matching \right, so the unused side gets the null delimiter; the negative
      // kerns take back part of the space around it.
      t.add(prefix + left,
            initTextMacro(u"\\left\\" + std::u16string(left) + u"\\mkern-3mu\\right.\\kern-1.2pt",
                          0));
      // The mirror image of the left form: the kerns come first and the null delimiter opens the
      // pair.
      t.add(prefix + right,
            initTextMacro(u"\\kern-1.2pt\\left.\\mkern-3mu\\right\\" + std::u16string(right), 0));
    }
  }
}

// Accepts layout commands that have no effect here, so that input using them still parses. The
// first group takes no arguments, so what follows the command is kept; the second reads its
// arguments and throws them away.
void addIgnored(OrderedMacroTable& t) {
  for (const char16_t* name :
       {u"\\nobreakdash", u"\\adjustlimits", u"\\SwapAboveDisplaySkip", u"\\RaggedRight",
        u"\\RaggedLeft", u"\\Centering", u"\\useshortskip", u"\\qedhere"})
    t.add(name, initTextMacro(u"", 0));
  // The specs have to match what authors write after the command: \setOptions, for instance, may
  // have an optional part before its mandatory one.
  const std::array<std::pair<const char16_t*, const char16_t*>, 9> discards = {{
      {u"\\raisetag", u"m"},
      {u"\\displaybreak", u"o"},
      {u"\\allowdisplaybreaks", u"o"},
      {u"\\noeqref", u"m"},
      {u"\\mathtoolsset", u"m"},
      {u"\\require", u"m"},
      {u"\\setOptions", u"o m"},
      {u"\\reDeclarePairedDelimiterInnerWrapper", u"m m m"},
      {u"\\empheqset", u"m"},
  }};
  for (const auto& [name, spec] : discards)
    t.add(name, discard(spec));
}

// Adds the commands that plain text substitution cannot express, because they choose output by
// their arguments or work on the expander.
void addRoutines(OrderedMacroTable& t) {
  addArgumentRoutines(t);
  struct Pair {
    const char16_t* name;
    const char16_t* left;
    const char16_t* right;
    // Passed on to sizedPairMacro; it is set just for the two norm-like pairs, \envert and
    // \enVert.
    bool negativeThinSpace;
  };
  // In the interval names o stands for an open end and c for a closed one, left end first: \intco
  // gives [ and ).
  const std::array<Pair, 9> pairs = {{
      {u"\\del", u"(", u")", false},
      {u"\\sbr", u"[", u"]", false},
      {u"\\cbr", u"\\{", u"\\}", false},
      {u"\\intoo", u"(", u")", false},
      {u"\\intcc", u"[", u"]", false},
      {u"\\intco", u"[", u")", false},
      {u"\\intoc", u"(", u"]", false},
      {u"\\envert", u"\\lvert", u"\\rvert", true},
      {u"\\enVert", u"\\lVert", u"\\rVert", true},
  }};
  for (const Pair& p : pairs)
    t.add(p.name, sizedPairMacro(p.left, p.right, p.negativeThinSpace));
  t.add(u"\\mleft", routine(expandMatchedLeft));
  // One handler serves both colour commands and tells them apart by the token that invoked it, so
  // any further alias would be treated as \definecolor.
  const MacroPtr colour = routine([](MacroExpander& e, const TexToken& c) {
    return runColorDefinition(
        e, c, c.text == u"\\colorlet" ? ColorDefinition::let : ColorDefinition::define);
  });
  // Both names refer to the same macro object.
  t.alias({u"\\definecolor", u"\\colorlet"}, colour);
  t.add(u"\\unicode", routine(expandUnicodeCharacter));
  t.add(u"\\toggle", routine(expandToggle));
  addPackageRoutines(t);
}

}  // namespace

// The table is built on the first call and kept for the life of the program. Initialisation of a
// local static is thread-safe in C++, and callers get a const reference, so nothing can be added
// through it later.
const OrderedMacroTable& extraCommandTable() {
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    addSymbolsAndText(t);
    addScriptsAndAccents(t);
    addFractionsAndDisplay(t);
    addIgnored(t);
    addRoutines(t);
    return t;
  }();
  return table;
}

// Built once on first use, like extraCommandTable, but without the package routines, which belong
// to the extra table.
const OrderedMacroTable& alwaysOnAdditionsTable() {
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    // The first string is the command name and the second what it shows. They differ in two
    // places: \Span prints span, and \Corr prints a rho.
    const std::array<std::pair<const char16_t*, const char16_t*>, 21> operators = {{
        {u"sgn", u"sgn"},         {u"lcm", u"lcm"},         {u"Var", u"Var"},
        {u"Cov", u"Cov"},         {u"adj", u"adj"},         {u"Aut", u"Aut"},
        {u"End", u"End"},         {u"id", u"id"},           {u"im", u"im"},
        {u"arsinh", u"arsinh"},   {u"arcosh", u"arcosh"},   {u"artanh", u"artanh"},
        {u"sign", u"sign"},       {u"diag", u"diag"},       {u"supp", u"supp"},
        {u"Hom", u"Hom"},         {u"Span", u"span"},       {u"arcsinh", u"arcsinh"},
        {u"arccosh", u"arccosh"}, {u"arctanh", u"arctanh"}, {u"Corr", u"\\rho"},
    }};
    for (const auto& [name, shown] : operators) {
      t.add(u"\\" + std::u16string(name),
            initTextMacro(u"\\operatorname{" + std::u16string(shown) + u"}", 0));
    }
    t.add(u"\\E", initTextMacro(uR"(\operatorname{E})", 0));
    // The outer braces make the fenced result an ordinary atom, so it does not get the extra
    // spacing of a \left...\right pair.
    t.add(u"\\floor", initTextMacro(uR"({\left\lfloor #1\right\rfloor})", 1));
    t.add(u"\\percent", initTextMacro(uR"(\%)", 0));
    // The spec must keep this order, because sfracPieces reads the numerator at index 1, the
    // separator at 2 and the denominator at 3.
    t.add(u"\\sfrac", makeSpecMacro(u"o m o m", [](MacroExpander&, const MacroArguments& a) {
            return sfracPieces(a);
          }));
    // Without the second optional slot of \sfrac, the denominator is at index 2 here.
    t.add(u"\\nicefrac", makeSpecMacro(u"o m m", [](MacroExpander&, const MacroArguments& a) {
            return nicefracPieces(a);
          }));
    t.add(u"\\vv", routine(expandVectorArrow));
    // \wideparen and \overarc are two spellings of \overparen. The wide dot accents of the extra
    // table expand to \wideparen and so rely on this entry.
    addCounted(t, {
                      {u"\\wideparen", 1, uR"(\overparen{#1})"},
                      {u"\\overarc", 1, uR"(\overparen{#1})"},
                      {u"\\celsius", 0, uR"(\degree\mathrm{C})"},
                      {u"\\perthousand", 0, u"\\text{\u2030}"},
                      {u"\\micro", 0, uR"(\mathrm{\mu})"},
                      {u"\\ohm", 0, uR"(\Omega)"},
                      {u"\\qed", 0, uR"(\quad\square)"},
                      {u"\\qedsymbol", 0, uR"(\square)"},
                  });
    // Upright Greek letters as characters.
    const auto upright = [&t](std::u16string_view name, char32_t code) {
      std::u16string text = u"\\mathrm{";
      text.push_back(static_cast<char16_t>(code));
      text += u"}";
      t.add(u"\\" + std::u16string(name), initTextMacro(std::move(text), 0));
    };
    // The order of the names must follow the code points, because the loop assigns consecutive
    // codes.
    const std::array<const char16_t*, 24> capitals = {
        u"Alpha", u"Beta",  u"Gamma",  u"Delta",   u"Epsilon", u"Zeta", u"Eta",     u"Theta",
        u"Iota",  u"Kappa", u"Lambda", u"Mu",      u"Nu",      u"Xi",   u"Omicron", u"Pi",
        u"Rho",   u"Sigma", u"Tau",    u"Upsilon", u"Phi",     u"Chi",  u"Psi",     u"Omega"};
    char32_t code = 0x0391;
    for (const char16_t* name : capitals) {
      // U+03A2 is unassigned in Unicode. Rho takes 0x03A1, the gap is skipped, and Sigma gets
      // 0x03A3; without this step Sigma and the letters after it would be off by one.
      if (code == 0x03A2)
        ++code;
      upright(u"mup" + std::u16string(name), code++);
    }
    // The small letters have no gap, because final sigma fills the place at U+03C2. Hence varsigma
    // must stay before sigma, and the 25 names run from 0x03B1 to 0x03C9.
    const std::array<const char16_t*, 25> smalls = {
        u"alpha",   u"beta", u"gamma", u"delta",    u"varepsilon", u"zeta", u"eta",
        u"theta",   u"iota", u"kappa", u"lambda",   u"mu",         u"nu",   u"xi",
        u"omicron", u"pi",   u"rho",   u"varsigma", u"sigma",      u"tau",  u"upsilon",
        u"varphi",  u"chi",  u"psi",   u"omega"};
    code = 0x03B1;
    for (const char16_t* name : smalls)
      upright(u"mup" + std::u16string(name), code++);
    // These forms lie outside the two alphabetic runs and need explicit codes. The plain names
    // \mupepsilon and \mupphi belong here, at U+03F5 and U+03D5, while the var names take the
    // ordinary alphabet positions.
    const std::array<std::pair<const char16_t*, char32_t>, 9> variants = {{
        {u"mupvartheta", 0x03D1},
        {u"mupphi", 0x03D5},
        {u"mupvarpi", 0x03D6},
        {u"upDigamma", 0x03DC},
        {u"updigamma", 0x03DD},
        {u"mupvarkappa", 0x03F0},
        {u"mupvarrho", 0x03F1},
        {u"mupvarTheta", 0x03F4},
        {u"mupepsilon", 0x03F5},
    }};
    for (const auto& [name, c] : variants)
      upright(name, c);
    // Upright Greek letters by command.
    for (const char16_t* name :
         {u"alpha",  u"beta",   u"gamma", u"delta",    u"epsilon", u"varepsilon",
          u"zeta",   u"eta",    u"theta", u"vartheta", u"iota",    u"kappa",
          u"lambda", u"mu",     u"nu",    u"xi",       u"pi",      u"varpi",
          u"rho",    u"varrho", u"sigma", u"varsigma", u"tau",     u"upsilon",
          u"phi",    u"varphi", u"chi",   u"psi",      u"omega"}) {
      t.add(u"\\up" + std::u16string(name),
            initTextMacro(u"\\mathrm{\\" + std::u16string(name) + u"}", 0));
    }
    for (const char16_t* name : {u"Gamma", u"Delta", u"Theta", u"Lambda", u"Xi", u"Pi", u"Sigma",
                                 u"Upsilon", u"Phi", u"Psi", u"Omega"}) {
      std::u16string lower(name);
      lower[0] = static_cast<char16_t>(lower[0] - u'A' + u'a');
      t.add(u"\\Up" + lower, initTextMacro(u"\\mathrm{\\" + std::u16string(name) + u"}", 0));
    }
    // These blackboard alphabets are all drawn with \mathbb, so the differences between them are
    // not reproduced.
    for (const char16_t* name : {u"\\mathbbm", u"\\mathds", u"\\mathbbmss", u"\\mathbbmtt"})
      t.add(name, initTextMacro(uR"(\mathbb{#1})", 1));
    // Both names share one handler object.
    t.alias({u"\\bmdefine", u"\\DeclareBoldMathCommand"}, routine(expandBoldDefinition));
    return t;
  }();
  return table;
}

// Called at the end of addRoutines, so these entries land in the extra table after its own
// commands.
void addPackageRoutines(OrderedMacroTable& t) {
  addDiffcoeffEntries(t);
  addIntervalEntries(t);
  addArrowDefinitionEntries(t);
  addEnvironmentEntries(t);
}

}  // namespace karvex

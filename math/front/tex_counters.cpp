/*
 * Keeps LaTeX counters as count registers in the macro store and prints them in the number styles.
 * A counter "x" is reached through the name \c@x, its printed form is the macro \thex, and the
 * counters it resets are listed under the store key "cl:x". Stepping a counter adds one and then
 * clears its dependents level by level, following stored lists first and the built-in table
 * otherwise. The handlers read all their arguments before they look at the register, so the input
 * is consumed even when the counter turns out to be undefined. addCounterPrimitives puts the
 * commands and the standard \the macros into the table.
 */
#include "math/front/tex_counters.h"

#include <algorithm>
#include <set>
#include <variant>
#include <vector>

#include "math/front/tex_control_sequences.h"
#include "math/front/tex_definitions.h"
#include "math/front/tex_document_commands.h"
#include "math/front/tex_document_primitives.h"

namespace karvex {

namespace {

// Step reads no value and resets dependents; add and set read a second argument and leave
// dependents alone.
enum class CounterChange { step, add, set };

struct ResetEntry {
  const char16_t* counter;
  const char16_t* reset;  // null: none
};

// Each entry names just the direct dependent; deeper ones are reached by following the chain,
// section to subsection to subsubsection and on. A null entry gives the same empty list as a
// counter that is not in the table.
constexpr ResetEntry kResetTable[] = {{u"equation", nullptr},
                                      {u"part", nullptr},
                                      {u"chapter", nullptr},
                                      {u"section", u"subsection"},
                                      {u"subsection", u"subsubsection"},
                                      {u"subsubsection", u"paragraph"},
                                      {u"paragraph", u"subparagraph"},
                                      {u"subparagraph", nullptr},
                                      {u"page", nullptr},
                                      {u"figure", nullptr},
                                      {u"table", nullptr},
                                      {u"footnote", nullptr},
                                      {u"mpfootnote", nullptr},
                                      {u"enumi", u"enumii"},
                                      {u"enumii", u"enumiii"},
                                      {u"enumiii", u"enumiv"},
                                      {u"enumiv", nullptr}};

std::vector<std::u16string> builtinResets(const std::u16string& counter) {
  for (const ResetEntry& e : kResetTable) {
    if (counter == e.counter) {
      if (e.reset)
        return {e.reset};
      return {};
    }
  }
  return {};
}

// A stored list replaces the built-in one and is not merged with it, so whoever stores a list has
// to start from the result of this function.
std::vector<std::u16string> resetList(const MacroStore& store, const std::u16string& name) {
  if (store.hasValues()) {
    if (const StoreValue* v = store.lookupRawRegister(u"cl:" + name)) {
      if (const auto* list = std::get_if<std::vector<std::u16string>>(v))
        return *list;
    }
  }
  return builtinResets(name);
}

void reportUndefinedCounter(MacroExpander& expander, const TexToken& token,
                            const std::u16string& name) {
  expander.reportDiagnostic(MathDiagnostic{
      u"undefinedCounter", u"No counter '" + name + u"' defined", token.span, Severity::error});
}

TokenList runNewCounter(MacroExpander& expander, const TexToken& t) {
  const std::u16string name = readNameArgument(expander);
  const std::optional<TokenGroup> within = expander.readOptionalTokenArgument();
  if (name.empty())
    return {};
  MacroStore& store = expander.store();
  const std::u16string cs = u"\\c@" + name;
  // A duplicate only warns: the alias and the \the macro are written again below.
  if (store.findRegister(cs)) {
    expander.reportDiagnostic(MathDiagnostic{
        u"redefinition", u"Counter '" + name + u"' already defined", t.span, Severity::warning});
  }
  // The command name has a backslash, \c@x, and the register name has none, c@x. Lookups use the
  // first; the value key in resetDependentCounters is built from the second.
  aliasRegister(store, cs, TexRegister{RegisterKind::count, u"c@" + name, std::nullopt});
  store.defineMacro(u"\\the" + name,
                    textMacroFromTokens(tokenizeAt(u"\\arabic{" + name + u"}", t.span), 0), true);
  // \newcounter{x}[section] makes each \stepcounter{section} set x back to 0.
  if (within)
    addCounterReset(store, trimmedTokenText(within->tokens), name);
  return {};
}

TokenList changeCounter(MacroExpander& expander, const TexToken& t, CounterChange change) {
  const std::u16string name = readNameArgument(expander);
  TokenGroup value;
  if (change != CounterChange::step)
    value = expander.readMacroArgument();
  // Checked after the arguments are read, so input that stops inside the command changes no
  // counter and reports no undefined name.
  if (expander.reachedEnd())
    return {};
  MacroStore& store = expander.store();
  const std::optional<TexRegister> reg = store.findRegister(u"\\c@" + name);
  if (!reg) {
    if (!name.empty())
      reportUndefinedCounter(expander, t, name);
    return {};
  }
  const std::int64_t old = quantityToScaledPoints(store.registerValue(*reg));
  std::int64_t updated = old + 1;
  if (change != CounterChange::step) {
    // The number is scanned from the argument's own tokens, and an argument without one counts as
    // 0. With an old value of 5 and an argument of -2, add gives 3 and set gives -2.
    const std::int64_t v = scanToEndMarker(expander, value.tokens, t.span, [](TexNumberScanner& s) {
                             return s.scanInteger();
                           }).value_or(0);
    updated = change == CounterChange::set ? v : old + v;
  }
  store.setRegisterValue(*reg, updated, true);
  // The dependents are cleared only when the counter is stepped, as in LaTeX; \setcounter and
  // \addtocounter leave them as they are.
  if (change == CounterChange::step)
    resetDependentCounters(store, name);
  return {};
}

TokenList runValue(MacroExpander& expander, const TexToken& t) {
  const std::u16string name = readNameArgument(expander);
  if (expander.reachedEnd())
    return {};
  if (!expander.store().findRegister(u"\\c@" + name)) {
    reportUndefinedCounter(expander, t, name);
    // The "0" lets a number scan that asked for this value still find a digit after the error.
    return textToTokens(u"0", t.span);
  }
  // Returns the register's control word and not its digits, so a number scanner reads it as an
  // internal quantity.
  return {makeToken(TokenKind::controlWord, u"\\c@" + name, t.span)};
}

TokenList runCounterFormat(MacroExpander& expander, const TexToken& t) {
  const std::u16string name = readNameArgument(expander);
  const std::optional<TexRegister> reg = expander.store().findRegister(u"\\c@" + name);
  if (expander.reachedEnd())
    return {};
  if (!reg) {
    reportUndefinedCounter(expander, t, name);
    return {};
  }
  const std::int64_t n = quantityToScaledPoints(expander.store().registerValue(*reg));
  // One handler serves all the styles: the command's own name without its backslash, such as
  // "roman", is the style.
  return formatCounter(n, t.text.substr(1), t.span, expander.mode() == Mode::math);
}

TokenList runNumberWithin(MacroExpander& expander, const TexToken& t) {
  const std::optional<TokenGroup> format = expander.readOptionalTokenArgument();
  const std::u16string counter = readNameArgument(expander);
  const std::u16string within = readNameArgument(expander);
  if (expander.reachedEnd())
    return {};
  // The optional argument replaces \arabic. \numberwithin{equation}{section} defines \theequation
  // as \thesection.\arabic{equation}, and with [\roman] the last part becomes \roman{equation}.
  const std::u16string f = format ? trimmedTokenText(format->tokens) : u"\\arabic";
  MacroStore& store = expander.store();
  addCounterReset(store, within, counter);
  store.defineMacro(
      u"\\the" + counter,
      textMacroFromTokens(tokenizeAt(u"\\the" + within + u"." + f + u"{" + counter + u"}", t.span),
                          0),
      true);
  // The same flag is raised in resetDependentCounters when a reset reaches the equation register.
  if (counter == u"equation")
    store.setStoreValue(u"eqUser", true, true);
  return {};
}

}  // namespace

void addCounterReset(MacroStore& store, const std::u16string& parent, const std::u16string& child) {
  // Starts from the list in force, so built-in dependents survive: adding equation to section
  // stores subsection and equation. A child already listed is not added twice.
  std::vector<std::u16string> list = resetList(store, parent);
  if (std::find(list.begin(), list.end(), child) == list.end())
    list.push_back(child);
  store.setStoreValue(u"cl:" + parent, std::move(list), true);
}

void resetDependentCounters(MacroStore& store, const std::u16string& name, int depth) {
  // Level by level: a counter already reset at a shallower level has had its
  // dependents reset at least as deep, so it is not walked again. This resets
  // the same counters as following every path, without the exponential walk
  // that reset lists pointing at each other would give.
  std::vector<std::u16string> level{name};
  std::set<std::u16string> reset;
  // Stepping section clears subsection, subsubsection, paragraph and subparagraph in four rounds;
  // the fifth finds no dependents and the walk ends. A caller that passes a larger starting depth
  // gets fewer rounds.
  for (; depth < kCounterResetDepth && !level.empty(); ++depth) {
    std::vector<std::u16string> next;
    for (const std::u16string& parent : level) {
      for (const std::u16string& child : resetList(store, parent)) {
        const std::optional<TexRegister> reg = store.findRegister(u"\\c@" + child);
        // A child without a register is skipped together with its own dependents. The failed
        // insert is what stops lists that point at each other.
        if (!reg || !reset.insert(child).second)
          continue;
        store.setStoreValue(u"v" + reg->name, std::int64_t{0}, true);
        if (reg->name == u"c@equation")
          store.setStoreValue(u"eqUser", true, true);
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
}

TokenList formatCounter(std::int64_t n, const std::u16string& style, SourceSpan span, bool math) {
  std::u16string text;
  if (style == u"roman" || style == u"Roman") {
    text = toRomanLower(n);
    if (style == u"Roman") {
      // Works by offset because toRomanLower gives only the letters a to z.
      for (char16_t& c : text)
        c = static_cast<char16_t>(c - u'a' + u'A');
    }
  } else if (style == u"alph" || style == u"Alph") {
    // The letter codes start just after 96 and 64, so 1 gives "a" and 3 gives "C" in the capital
    // style. Outside 1 to 26 the text stays empty.
    if (n >= 1 && n <= 26)
      text = std::u16string(1, static_cast<char16_t>((style == u"alph" ? 96 : 64) + n));
  } else if (style == u"fnsymbol") {
    static constexpr const char16_t* kText[] = {u"*",      u"\u2020",       u"\u2021",
                                                u"\u00a7", u"\u00b6",       u"\u2016",
                                                u"**",     u"\u2020\u2020", u"\u2021\u2021"};
    static constexpr const char16_t* kMath[] = {
        u"\\ast",      u"\\dagger",         u"\\ddagger",         u"\\S", u"\\P", u"\\|",
        u"\\ast\\ast", u"\\dagger\\dagger", u"\\ddagger\\ddagger"};
    // Guards the index n - 1 into the nine entries of either table.
    if (n < 1 || n > 9)
      return {};
    // Math mode gets commands to be tokenized, text mode the characters themselves: 2 is \dagger
    // in one and the dagger sign in the other.
    if (math)
      return tokenizeAt(kMath[n - 1], span);
    text = kText[n - 1];
  } else {
    // Takes "arabic" and any style name not matched above.
    text = decimalText(n);
  }
  return textToTokens(text, span);
}

void addCounterPrimitives(MacroMap& table) {
  const auto primitive = [&table](const char16_t* name, PrimitiveMacro::Handler h) {
    table[name] = std::make_shared<PrimitiveMacro>(std::move(h));
  };
  // Handlers that change counters or definitions are registered through this one; those that only
  // produce tokens, \value and the styles, use the plain primitive.
  const auto command = [&table](const char16_t* name, PrimitiveMacro::Handler h) {
    table[name] = makeCommandPrimitive(std::move(h));
  };
  command(u"\\newcounter", runNewCounter);
  command(u"\\setcounter", [](MacroExpander& e, const TexToken& t) {
    return changeCounter(e, t, CounterChange::set);
  });
  command(u"\\addtocounter", [](MacroExpander& e, const TexToken& t) {
    return changeCounter(e, t, CounterChange::add);
  });
  const PrimitiveMacro::Handler step = [](MacroExpander& e, const TexToken& t) {
    return changeCounter(e, t, CounterChange::step);
  };
  command(u"\\stepcounter", step);
  command(u"\\refstepcounter", step);
  primitive(u"\\value", runValue);
  for (const char16_t* style :
       {u"\\arabic", u"\\roman", u"\\Roman", u"\\alph", u"\\Alph", u"\\fnsymbol"})
    primitive(style, runCounterFormat);
  command(u"\\numberwithin", runNumberWithin);

  // Nested forms refer to the parent macro by name, so redefining \thesection also changes
  // \thesubsection. With section 2 and subsection 3 the latter prints "2.3".
  static constexpr std::pair<const char16_t*, const char16_t*> kTheMacros[] = {
      {u"\\theequation", u"\\arabic{equation}"},
      {u"\\thepage", u"\\arabic{page}"},
      {u"\\thepart", u"\\Roman{part}"},
      {u"\\thechapter", u"\\arabic{chapter}"},
      {u"\\thesection", u"\\arabic{section}"},
      {u"\\thesubsection", u"\\thesection.\\arabic{subsection}"},
      {u"\\thesubsubsection", u"\\thesubsection.\\arabic{subsubsection}"},
      {u"\\theparagraph", u"\\thesubsubsection.\\arabic{paragraph}"},
      {u"\\thesubparagraph", u"\\theparagraph.\\arabic{subparagraph}"},
      {u"\\thefigure", u"\\arabic{figure}"},
      {u"\\thetable", u"\\arabic{table}"},
      {u"\\thefootnote", u"\\arabic{footnote}"},
      {u"\\thempfootnote", u"\\alph{mpfootnote}"},
      {u"\\theenumi", u"\\arabic{enumi}"},
      {u"\\theenumii", u"\\alph{enumii}"},
      {u"\\theenumiii", u"\\roman{enumiii}"},
      {u"\\theenumiv", u"\\Alph{enumiv}"}};
  for (const auto& [name, body] : kTheMacros)
    table[name] = initTextMacro(body, 0);
}

}  // namespace karvex

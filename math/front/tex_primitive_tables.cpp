/*
 * Builds the tables in which control sequences are looked up by name. Small helpers wrap handler
 * functions as macro definitions and store them under the backslashed name, while a few entries
 * are text macros that expand to other TeX code. The three partial tables are function-local
 * statics, built on first use and shared from then on. The merged table starts as a copy of the
 * first, lays the other two over it and passes through registerPackageMacros, so a name present
 * twice takes its definition from the later table.
 */
#include "math/front/tex_primitive_tables.h"

#include "math/front/tex_conditionals.h"
#include "math/front/tex_control_sequences.h"
#include "math/front/tex_counters.h"
#include "math/front/tex_definitions.h"
#include "math/front/tex_document_commands.h"
#include "math/front/tex_document_primitives.h"
#include "math/front/tex_lengths.h"

namespace karvex {

namespace {

void addPrimitive(MacroMap& table, const char16_t* name, PrimitiveMacro::Handler handler) {
  table[name] = std::make_shared<PrimitiveMacro>(std::move(handler));
}

void addCommand(MacroMap& table, const char16_t* name, PrimitiveMacro::Handler handler) {
  table[name] = makeCommandPrimitive(std::move(handler));
}

// The empty result makes the command vanish, so a prefix such as \long leaves the \def after it to
// run as usual.
TokenList runNothing(MacroExpander&, const TexToken&) {
  return {};
}

void addControlSequencePrimitives(MacroMap& t) {
  addPrimitive(t, u"\\csname", runCsname);
  addPrimitive(t, u"\\endcsname", runEndcsname);
  addPrimitive(t, u"\\string", runString);
  addPrimitive(t, u"\\detokenize", runDetokenize);
  addPrimitive(t, u"\\unexpanded", runUnexpanded);
  addPrimitive(t, u"\\number", runNumber);
  addPrimitive(t, u"\\romannumeral", runRomannumeral);
  addPrimitive(t, u"\\the", runThe);
  addCommand(t, u"\\showthe", runThe);
  const PrimitiveMacro::Handler upper = [](MacroExpander& e, const TexToken&) {
    return changeCharacterCase(e, true);
  };
  const PrimitiveMacro::Handler lower = [](MacroExpander& e, const TexToken&) {
    return changeCharacterCase(e, false);
  };
  addCommand(t, u"\\uppercase", upper);
  addPrimitive(t, u"\\MakeUppercase", upper);
  addCommand(t, u"\\lowercase", lower);
  addPrimitive(t, u"\\MakeLowercase", lower);
  // Prefixes: \global takes them in its stride; alone they do nothing.
  for (const char16_t* prefix : {u"\\long", u"\\outer", u"\\protected"})
    addCommand(t, prefix, runNothing);
  addCommand(t, u"\\afterassignment", runAfterassignmentCommand);
  addCommand(t, u"\\aftergroup", runAftergroup);
  addCommand(t, u"\\ignorespaces", runIgnorespaces);
  // The two token lists delimit the argument: nothing before #1, \repeat after it. "\loop
  // A\ifnum... B\repeat" thus stores "A\ifnum... B" in \body and starts \iterate.
  t[u"\\loop"] = initTextMacro(u"\\def\\body{#1}\\iterate", 1, std::nullopt,
                               std::vector<TokenList>{{}, tokenizeText(u"\\repeat")});
  // \body leaves its conditional open, and the \else and \fi here complete it. While the test
  // holds, \next becomes \iterate; once it fails, \next becomes \relax and the loop ends. \next
  // stands after \fi so that the conditional is closed before another round begins.
  t[u"\\iterate"] =
      initTextMacro(u"\\body \\let\\next\\iterate \\else\\let\\next\\relax\\fi \\next", 0);
  // Hands #1 the style command and then {#2}, once for each of the four math styles, leaving
  // \mathchoice to pick one.
  t[u"\\mathpalette"] = initTextMacro(
      u"\\mathchoice{#1\\displaystyle{#2}}{#1\\textstyle{#2}}{#1\\scriptstyle{#2}}"
      u"{#1\\scriptscriptstyle{#2}}",
      2);
}

}  // namespace

const MacroMap& controlPrimitiveTable() {
  static const MacroMap table = [] {
    MacroMap t;
    addConditionalPrimitives(t);
    addControlSequencePrimitives(t);
    addLengthPrimitives(t);
    addCounterPrimitives(t);
    return t;
  }();
  return table;
}

const MacroMap& documentCommandTable() {
  static const MacroMap table = [] {
    MacroMap t;
    addDocumentCommands(t);
    return t;
  }();
  return table;
}

const MacroMap& definitionPrimitives() {
  static const MacroMap table = [] {
    MacroMap t;
    // The flags are captured by value because the stored handler outlives this lambda's call; the
    // table reference is used just while the table is being built.
    const auto def = [&t](const char16_t* name, bool global, bool expand) {
      addCommand(t, name, [global, expand](MacroExpander& e, const TexToken& token) {
        defineByDef(e, token, global, expand);
        return TokenList{};
      });
    };
    def(u"\\def", false, false);
    def(u"\\gdef", true, false);
    def(u"\\edef", false, true);
    def(u"\\xdef", true, true);
    addCommand(t, u"\\global", runGlobalPrefix);
    addCommand(t, u"\\show", runShow);
    addCommand(t, u"\\message", runMessage);
    addCommand(t, u"\\errmessage", runMessage);
    addCommand(t, u"\\let", [](MacroExpander& e, const TexToken& token) {
      readLet(e, token, false);
      return TokenList{};
    });
    addCommand(t, u"\\futurelet", runFutureLet);

    addPrimitive(t, u"\\xspace", runXspace);
    addPrimitive(t, u"\\fontsize", runFontSize);
    addPrimitive(t, u"\\fontfamily", [](MacroExpander& e, const TexToken& token) {
      return fontDeclarationFor(e, token, FontPart::family);
    });
    addPrimitive(t, u"\\fontseries", [](MacroExpander& e, const TexToken& token) {
      return fontDeclarationFor(e, token, FontPart::series);
    });
    addPrimitive(t, u"\\fontshape", [](MacroExpander& e, const TexToken& token) {
      return fontDeclarationFor(e, token, FontPart::shape);
    });
    addPrimitive(t, u"\\usefont", runUseFont);
    addPrimitive(t, u"\\mathversion", runMathVersion);
    addPrimitive(t, u"\\makebox", [](MacroExpander& e, const TexToken& token) {
      return runMakebox(e, token, u"\\mbox");
    });
    addPrimitive(t, u"\\framebox", [](MacroExpander& e, const TexToken& token) {
      return runMakebox(e, token, u"\\fbox");
    });
    addPrimitive(t, u"\\parbox", runParbox);
    addCommand(t, u"\\newcolumntype", runNewColumnType);
    return t;
  }();
  return table;
}

const MacroTablePtr& texPrimitiveTable() {
  static const MacroTablePtr table = [] {
    // A copy, because the shared partial table must stay unchanged while entries are added and the
    // result is moved on.
    MacroMap t = controlPrimitiveTable();
    for (const auto& [name, definition] : documentCommandTable())
      t[name] = definition;
    for (const auto& [name, definition] : definitionPrimitives())
      t[name] = definition;
    return registerPackageMacros(std::move(t));
  }();
  return table;
}

}  // namespace karvex

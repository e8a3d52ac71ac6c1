/*
 * Checks how the macro store keeps definitions and registers through nested groups. A change made
 * inside a scope is undone when the scope is popped, unless it was global, and a name without a
 * user definition is looked up in the built-in tables. Registers follow the same groups and fall
 * back on default values. The last test covers the macro definitions themselves: parameter counts,
 * body tokens and macros that stand for one character.
 */
#include <gtest/gtest.h>

#include "math/front/macro_store.h"

namespace karvex {
namespace {

MacroPtr text(const std::u16string& body) {
  return initTextMacro(body);
}

std::u16string bodyOf(const MacroPtr& m) {
  const auto* t = dynamic_cast<const TextMacro*>(m.get());
  return t && t->body ? *t->body : u"<none>";
}

TEST(MacroStoreTest, LocalAndGlobalDefinitionsFollowGroups) {
  MacroStore store;
  store.pushMacroScope();
  store.defineMacro(u"\\a", text(u"A"));
  store.pushMacroScope();
  // Made two scopes deep, this must outlive both pops, while \a goes from "inner" back to "A" and
  // then to undefined.
  store.defineMacro(u"\\g", text(u"G"), /*global=*/true);
  store.defineMacro(u"\\a", text(u"inner"));
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\a")), u"inner");
  store.popMacroScope();
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\a")), u"A");
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\g")), u"G");
  store.popMacroScope();
  EXPECT_EQ(store.lookupMacro(u"\\a"), nullptr);
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\g")), u"G");
  store.popMacroScope();  // no scope open: nothing happens
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\g")), u"G");
}

TEST(MacroStoreTest, GlobalDefinitionReplacesSavedMeaning) {
  MacroStore store;
  store.defineMacro(u"\\x", text(u"outer"));
  store.pushMacroScope();
  store.defineMacro(u"\\x", text(u"local"));
  // A global definition must also replace the meaning saved for the end of the scope, or the pop
  // would bring back "outer".
  store.defineMacro(u"\\x", text(u"global"), true);
  store.popMacroScope();
  EXPECT_EQ(bodyOf(store.lookupMacro(u"\\x")), u"global");
}

TEST(MacroStoreTest, BuiltinLookupOrderAndShadowing) {
  // The tests below compare pointers, which shows what table an answer came from.
  const auto primitive = text(u"primitive");
  const auto package = text(u"package");
  const auto compat = text(u"compat");
  // The frozen flag must make no difference to any lookup.
  for (bool frozen : {true, false}) {
    SCOPED_TRACE(frozen);
    auto table = [frozen](MacroMap m) {
      return std::make_shared<const MacroTable>(std::move(m), frozen);
    };
    // Each shared name shows one step of the order: \both is found in the package table before
    // this one, and \c in this one before the compatibility table.
    MacroStore store(table({{u"\\jot", primitive}, {u"\\both", primitive}, {u"\\c", primitive}}));
    store.setPackageMacros(table({{u"\\both", package}}));
    store.setCompatibilityTable(table({{u"\\c", compat}, {u"\\only", compat}}));
    EXPECT_EQ(store.lookupMacro(u"\\both"), package);
    EXPECT_EQ(store.lookupMacro(u"\\c"), primitive);
    EXPECT_EQ(store.lookupMacro(u"\\only"), compat);
    EXPECT_EQ(store.lookupMacro(u"\\none"), nullptr);

    store.pushMacroScope();
    store.defineMacro(u"\\jot", text(u"user"));
    EXPECT_EQ(bodyOf(store.lookupMacro(u"\\jot")), u"user");
    // A null definition is an entry of its own and ends the search, unlike a name that was never
    // defined.
    store.defineMacro(u"\\both", nullptr);  // undefined hides the package entry
    EXPECT_EQ(store.lookupMacro(u"\\both"), nullptr);
    store.popMacroScope();
    EXPECT_EQ(store.lookupMacro(u"\\jot"), primitive);
    EXPECT_EQ(store.lookupMacro(u"\\both"), package);
  }
}

TEST(MacroStoreTest, RegistersFollowGroupsAndDefaults) {
  MacroStore store;
  const TexRegister jot = *store.findRegister(u"\\jot");
  EXPECT_EQ(jot.kind, RegisterKind::dimen);
  EXPECT_EQ(jot.name, u"jot");
  // Nothing has been assigned yet, so this is the built-in default.
  EXPECT_EQ(std::get<TexDimension>(store.registerValue(jot)).pt, 3);
  const TexRegister arraycolsep = *store.findRegister(u"\\arraycolsep");
  EXPECT_EQ(std::get<TexDimension>(store.registerValue(arraycolsep)).pt, 5);

  TexDimension ten;
  ten.pt = 10;
  store.pushMacroScope();
  store.setRegisterValue(jot, ten);
  EXPECT_EQ(std::get<TexDimension>(store.registerValue(jot)).pt, 10);
  const TexRegister count7 = registerByNumber(u"\\count", 7);
  EXPECT_EQ(count7.name, u"count7");
  store.setRegisterValue(count7, std::int64_t{5});
  store.popMacroScope();
  EXPECT_EQ(std::get<TexDimension>(store.registerValue(jot)).pt, 3);
  // The raw key is "v" and the register's name. The pop removes the entry instead of storing a
  // zero, and registerValue then supplies the default 0.
  EXPECT_EQ(store.lookupRawRegister(u"vcount7"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(store.registerValue(count7)), 0);
  EXPECT_EQ(std::get<TexGlue>(store.registerValue(registerByNumber(u"\\skip", 3))), TexGlue{});
  EXPECT_EQ(std::get<std::int64_t>(store.registerValue(*store.findRegister(u"\\c@page"))), 1);

  // A register allocated by the formula overrides the built-in one.
  store.setStoreValue(u"b\\arraycolsep", TexRegister{RegisterKind::count, u"mine", std::nullopt});
  // A "b" before the command's name is the key that findRegister tries before the built-in
  // registers.
  EXPECT_EQ(store.findRegister(u"\\arraycolsep")->name, u"mine");
}

TEST(MacroStoreTest, EquationCounterMarksUserNumbering) {
  MacroStore store;
  const TexRegister eq = *store.findRegister(u"\\c@equation");
  store.pushMacroScope();
  store.setRegisterValue(eq, std::int64_t{4});
  store.popMacroScope();
  // Setting the equation counter also leaves a mark that outlives the scope, although the value
  // itself goes back to 0.
  const StoreValue* mark = store.lookupRawRegister(u"eqUser");
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(std::get<bool>(*mark));
  EXPECT_EQ(std::get<std::int64_t>(store.registerValue(eq)), 0);
}

TEST(MacroStoreTest, BuiltinGlueRegisters) {
  MacroStore store;
  const TexGlue fill = std::get<TexGlue>(store.registerValue(*store.findRegister(u"\\fill")));
  EXPECT_EQ(fill.stretch, 1);
  EXPECT_EQ(fill.stretchOrder, 2);
  const TexGlue med = std::get<TexGlue>(store.registerValue(*store.findRegister(u"\\medmuskip")));
  // The size is held in mu, apart from the pt field that the dimension tests read.
  EXPECT_EQ(med.natural.mu, 4);
  EXPECT_EQ(med.stretch, 2);
  EXPECT_EQ(med.shrink, 4);
}

TEST(MacroDefinitionTest, ParameterCountsAndBodyTokens) {
  // The result is the highest parameter number and not how many are used, so a missing #2 still
  // counts.
  EXPECT_EQ(countMacroParameters(u"#1 and #3"), 3);
  EXPECT_EQ(countMacroParameters(u"none # #0"), 0);
  // Counting does not treat ## as an escape: the second hash pairs with the 2.
  EXPECT_EQ(countMacroParameters(u"##2"), 2);
  const auto m = initTextMacro(u"\\frac{#1}{#2}");
  EXPECT_EQ(m->parameterCount, 2);
  // \frac is one token, and each of the two groups adds four: brace, hash, digit, brace.
  EXPECT_EQ(macroBodyTokens(*m).size(), 9u);
  // Equal addresses show that the second call returns the same list and does not build a new one.
  EXPECT_EQ(&macroBodyTokens(*m), &macroBodyTokens(*m));
  // A macro made from a single character token also remembers that character.
  const auto bgroup = makeTokenMacro(makeToken(TokenKind::character, u"{"));
  ASSERT_TRUE(bgroup->letCharacter);
  EXPECT_EQ(bgroup->letCharacter->text, u"{");
}

}  // namespace
}  // namespace karvex

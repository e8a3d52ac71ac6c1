/*
 * Checks the always-on macros at three levels: the token replacements of the sized delimiters, the
 * macro tables put together from several sources, and the trees a full parse builds. Table tests
 * compare macro pointers, so they prove which source supplied a definition and not just that the
 * results look alike. Several tests run both with the default options and with the physics
 * package, because the same name can mean different things in the two. The last one parses from
 * several threads at once, since the tables are shared.
 */
#include "math/packages/always_on_macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "math/front/node_dump.h"
#include "math/packages/derivative_macros.h"
#include "math/packages/extra_commands.h"
#include "math/packages/physics_macros.h"
#include "math/packages/sized_delimiters.h"
#include "math/packages/tests/package_test_util.h"
#include "math/parser/command_table.h"
#include "math/parser/package_macro_tables.h"
#include "math/parser/primitive_table.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::ExpanderFixture;
using testing::expectReplacements;
using testing::withPhysics;

TEST(SizedDelimitersTest, SizedForms) {
  // Each pair is an input and its replacement, with any unread input after " | ". Sizes that are
  // empty, out of range or not an integer fall back to \left and \right for \abs and to \Bigg for
  // \eval. In "[{|}]" the braces hide the bar, so the sized form is still chosen, and its text
  // "{|}" then counts as no integer.
  expectReplacements({
      {R"(\abs[1]{x})", R"(\mathinner{\!\bigl\lvert{x}\bigr\rvert})"},
      {R"(\abs[0]{x})", R"(\mathinner{\lvert{x}\rvert})"},
      {R"(\abs[-1]{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
      {R"(\abs[7]{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
      {R"(\abs[]{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
      {R"(\abs[99999999999999999999]{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
      {R"(\norm[4]{v})", R"(\mathinner{\!\Biggl\lVert{v}\Biggr\rVert})"},
      {R"(\eval[2]{f})", R"(\mathinner{{f}\Bigr\rvert})"},
      {R"(\eval[]{f})", R"(\mathinner{{f}\Biggr\rvert})"},
      {R"(\eval[0]{f})", R"(\mathinner{{f}\rvert})"},
      {R"(\abs[{|}]{x})", R"(\mathinner{\!\left\lvert{x}\right\rvert})"},
      {R"(\abs [1] {x})", R"(\mathinner{\!\bigl\lvert{x}\bigr\rvert})"},
      {R"(\abs[1]{x)", R"(\mathinner{\!\bigl\lvert{x)"},
      // Every other form is the physics definition's.
      {R"(\abs{x})", R"(\left\lvert{x}\right\rvert)"},
      {R"(\norm{v})", R"(\left\lVert{v}\right\rVert)"},
      {R"(\eval{f}_{0}^{1})", R"(\left.f\vphantom{\int}\right\rvert | _{0}^{1})"},
      {R"(\eval[f|_0^1)", R"(\left[f\vphantom{\int}\right\rvert | _0^1)"},
      {R"(\abs[x)", R"(\left\lvert{[}\right\rvert | x)"},
  });
  // The scan must leave the input as it found it, because the chosen handler reads the same tokens
  // again from the "[".
  ExpanderFixture fixture("[a{|}b]|c");
  EXPECT_TRUE(bracketClosesBeforeBar(fixture.expander()));
  EXPECT_EQ(testing::texOf(fixture.rest()), "[a{|}b]|c");
  // Without the third argument the pair gets no \! before its opener.
  const MacroPtr plain = sizedPairMacro(u"(", u")");
  ExpanderFixture pair("\\p[1]{y}");
  // The handler reads its arguments from what follows the command, so the command token has to be
  // taken first.
  const TexToken command = pair.expander().takeRawToken();
  EXPECT_EQ(
      testing::texOf(static_cast<const PrimitiveMacro&>(*plain).handler(pair.expander(), command)),
      testing::normalTex(R"(\mathinner{\bigl({y}\bigr)})"));
}

TEST(AlwaysOnTableTest, AssemblesPhysicsSizedAndDerivativeEntries) {
  const OrderedMacroTable& table = alwaysOnMacroTable();
  // These names have a meaning of their own under the default options, so the physics versions
  // must stay out of this table.
  for (const char16_t* name :
       {u"\\div", u"\\Re", u"\\Im", u"\\qty", u"\\bra", u"\\ket", u"\\braket"})
    EXPECT_EQ(table.map.count(name), 0u) << toUtf8(name);
  // Equal pointers show that the entry is the very macro of the source table, here the sized \abs
  // and not the physics one.
  EXPECT_EQ(table.map.at(u"\\abs"), absNormEvalTable().map.at(u"\\abs"));
  EXPECT_EQ(table.map.at(u"\\eval"), absNormEvalTable().map.at(u"\\eval"));
  EXPECT_EQ(table.map.at(u"\\pdv"), derivativeMacroTable().map.at(u"\\pdv"));
  EXPECT_EQ(table.map.at(u"\\fdv"), derivativeMacroTable().map.at(u"\\fdv"));
  EXPECT_EQ(table.map.at(u"\\pqty"), physicsMacros()->find(u"\\pqty"));
  // Pins the number of derivative commands, so adding or removing one means changing this count.
  EXPECT_EQ(derivativeMacroTable().names.size(), 12u);
  // The extra commands come first, in their order; the physics names that no other table
  // replaces follow with their own definitions.
  const OrderedMacroTable& extra = extraCommandTable();
  // The three-iterator std::equal below reads as many names from the table as extra has, so a
  // shorter table must stop the test here.
  ASSERT_GE(table.names.size(), extra.names.size());
  EXPECT_TRUE(std::equal(extra.names.begin(), extra.names.end(), table.names.begin()));
  EXPECT_EQ(table.map.at(u"\\relbar"), extra.map.at(u"\\relbar"));
  EXPECT_EQ(table.map.at(u"\\sfrac"), alwaysOnAdditionsTable().map.at(u"\\sfrac"));
}

TEST(AlwaysOnTableTest, FilterDropsTheParsersNames) {
  const MacroTable& filtered = *filteredMacroTable();
  EXPECT_TRUE(filtered.frozen());
  // Both accessors have to hand out one table object, not two equal ones.
  EXPECT_EQ(filteredAlwaysOnMacros().get(), filteredMacroTable().get());
  MacroStore plainStore;
  // Physics defines some names the parser already handles. They must be gone from the filtered
  // table and yet still be known commands.
  for (const char16_t* name : {u"\\sin", u"\\exp", u"\\det", u"\\real", u"\\ln"}) {
    EXPECT_EQ(filtered.find(name), nullptr) << toUtf8(name);
    EXPECT_TRUE(isKnownCommand(plainStore, name)) << toUtf8(name);
  }
  for (const char16_t* name :
       {u"\\pqty", u"\\vb", u"\\dv", u"\\mqty", u"\\ketbra", u"\\expval", u"\\odv", u"\\abs"})
    EXPECT_NE(filtered.find(name), nullptr) << toUtf8(name);
  // Goes through the whole table, so a macro added later that hides a primitive or a parser
  // command fails here even if no list above names it.
  for (const auto& [name, definition] : filtered.entries()) {
    EXPECT_EQ(primitiveMacroTable()->find(name), nullptr) << toUtf8(name);
    EXPECT_EQ(lookupCommand(name), nullptr) << toUtf8(name);
  }
  EXPECT_EQ(filteredMacroNames().size(), filtered.entries().size());
}

// Shows both sides of the name conflict: by default \div and \Re are plain symbols and \qty is not
// the physics macro, while with the package the physics definitions replace even the sized \abs.
TEST(AlwaysOnTableTest, OtherMeaningsStayWithTheDefaultOptions) {
  ExpanderFixture defaults("x");
  EXPECT_NE(defaults.store().lookupMacro(u"\\qty"), physicsMacros()->find(u"\\qty"));
  EXPECT_EQ(defaults.store().lookupMacro(u"\\div"), nullptr);
  EXPECT_EQ(defaults.store().lookupMacro(u"\\Re"), nullptr);
  EXPECT_EQ(dumpOf(R"(\div)"), R"((row (sym text="÷" atom="bin" cmd="\\div")))");
  EXPECT_EQ(dumpOf(R"(\Re)"), R"((row (sym text="ℜ" atom="ord" cmd="\\Re")))");
  // With the package, its names win over every other table.
  ExpanderFixture physics("x", withPhysics());
  EXPECT_EQ(physics.store().lookupMacro(u"\\qty"), physicsMacros()->find(u"\\qty"));
  EXPECT_EQ(physics.store().lookupMacro(u"\\div"), physicsMacros()->find(u"\\div"));
  EXPECT_EQ(physics.store().lookupMacro(u"\\abs"), physicsMacros()->find(u"\\abs"));
  EXPECT_EQ(physics.store().lookupMacro(u"\\sin"), physicsMacros()->find(u"\\sin"));
}

TEST(AlwaysOnTableTest, ParsesShareOneMergedLookupMap) {
  // The two parsers get different formulas but equal options, so a shared map can only depend on
  // the options. Both are alive at the comparison, so equal addresses cannot come from reused
  // memory.
  for (const MathParserOptions& options : {MathParserOptions(), withPhysics()}) {
    MathParser first(u"\\pqty{x}", options);
    MathParser second(u"\\dv{f}{x}", options);
    const MacroMap* merged = first.macroStore().mergedBuiltinMap();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged, second.macroStore().mergedBuiltinMap());
    EXPECT_EQ(merged->at(u"\\pqty"), physicsMacros()->find(u"\\pqty"));
  }
  MathParser plain(u"x", MathParserOptions());
  MathParser physics(u"x", withPhysics());
  // Each option set needs its own map, because the package changes which definition wins.
  EXPECT_NE(plain.macroStore().mergedBuiltinMap(), physics.macroStore().mergedBuiltinMap());
}

// Compares the tree of each command with the tree of its expansion written out by hand, so the
// checks hold for any dump format.
TEST(AlwaysOnTableTest, ParsesOfPackageCommands) {
  EXPECT_EQ(dumpOf(R"(\pqty{x})"), dumpOf(R"(\left({x}\right))"));
  EXPECT_EQ(dumpOf(R"(\dv{f}{x})"), dumpOf(R"(\frac{\mathrm{d}f}{\mathrm{d}x})"));
  EXPECT_EQ(dumpOf(R"(\abs[1]{x})"), dumpOf(R"(\mathinner{\!\bigl\lvert{x}\bigr\rvert})"));
  EXPECT_EQ(dumpOf(R"(\odv{f}{x})"), dumpOf(R"({\frac{\mathrm{d} f}{\mathrm{d} x}})"));
  EXPECT_EQ(dumpOf(R"(\ket{\psi})", withPhysics()), dumpOf(R"(\left\lvert{\psi}\right\rangle)"));
  EXPECT_EQ(dumpOf(R"(\qty(x))", withPhysics()), dumpOf(R"(\left({x}\right))"));
  // Generated tokens carry the span of the whole command.
  const MathParseResult result = parseMath(u"a\\vb{F}");
  // The items are indexed next, so a wrong count has to stop the test. "a" covers 0 to 1 and
  // "\vb{F}" the six characters from 1 up to 7, which is the span expected for the generated item.
  ASSERT_EQ(result.root->items.size(), 2u);
  EXPECT_EQ(result.root->items[1]->span, (SourceSpan{1, 7}));
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(AlwaysOnTableTest, ParsesOnSeveralThreads) {
  const std::string formula = R"(\pqty{x}+\vb{F}+\dv{f}{x}+\odv[2]{f}{x}+\abs[1]{x}+\mqty(a&b))";
  // Computed before any thread starts, so statics built on first use, such as absNormEvalTable,
  // already exist when the threads read them.
  const std::string expected = dumpOf(formula);
  std::vector<std::thread> threads;
  // Sized in advance so that each thread writes only its own element and the vector never
  // reallocates under them.
  std::vector<std::string> dumps(4);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, because the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i)
        dumps[t] = dumpOf(formula);
    });
  }
  // The results may be read only after every thread has been joined.
  for (std::thread& thread : threads)
    thread.join();
  for (const std::string& dump : dumps)
    EXPECT_EQ(dump, expected);
}

}  // namespace
}  // namespace karvex

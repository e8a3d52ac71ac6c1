/*
 * Checks the words spoken for TeX formulas, from the parser through to the finished sentence. The
 * formula tests go through speak(), which parses and voices in one step, and compare whole
 * strings, so a changed word, order or space fails. The operand and text helpers are called
 * directly on parsed nodes, and the generator is fed loose words without any tree. The vocabulary
 * tests look beneath that path at the word tables, whose keys and sizes the spoken output rests
 * on.
 */
#include "math/render/output/spoken_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "math/render/output/speech_vocabulary.h"

namespace karvex {
namespace {

// Verbosity is left at its default, so these expectations hold for normal verbosity only. The
// options reach the parser alone; the speech step never sees them.
std::u16string speak(const std::u16string& tex, SpeechLanguage language = SpeechLanguage::english,
                     MathParserOptions options = {}) {
  return spokenMath(parseMath(tex, options), language);
}

// Counts matches that do not overlap, since the search resumes after the whole word: "aa" is found
// once in "aaa". The word must not be empty, or the search would never move forward.
int countOf(const std::u16string& text, const std::u16string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::u16string::npos;
       at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

struct SpeechCase {
  std::u16string tex;
  std::u16string spoken;
};

TEST(SpokenMath, EnglishCases) {
  // Operand shape picks the wording. 1 and 2 are simple, so the fraction is just "1 over 2", while
  // a+b holds an operator and needs the long form with "end fraction" to show where it stops. In
  // the same way i\pi, a row of two ordinary symbols, gets no "end exponent" but n+1 does. Digits
  // are separate symbols, so 10^{-3} reads "1 0" with the power on the 0.
  const SpeechCase cases[] = {
      {u"\\frac{1}{2}", u"1 over 2"},
      {u"\\frac{a+b}{2}", u"the fraction with numerator a plus b and denominator 2 end fraction"},
      {u"\\binom{n}{k}", u"n choose k"},
      {u"x^2", u"x squared"},
      {u"x^{3}", u"x cubed"},
      {u"e^{i\\pi}", u"e to the power of i pi"},
      {u"x^{n+1}", u"x to the power of n plus 1 end exponent"},
      {u"x_1", u"x sub 1"},
      {u"x_i^2", u"x sub i squared"},
      {u"x'", u"x to the power of prime"},
      {u"\\sqrt{x}", u"the square root of x"},
      {u"\\sqrt{x+1}", u"the square root of x plus 1 end root"},
      {u"\\sqrt[3]{x}", u"the cube root of x"},
      {u"\\sqrt[n]{x}", u"the root of index n of x"},
      {u"\\sum_{i=1}^{n} i", u"the sum from i equals 1 to n of i"},
      {u"\\int_0^1 f", u"the integral from 0 to 1 f"},
      {u"\\lim_{x \\to 0} f", u"the limit as x goes to 0 of f"},
      {u"\\sin x", u"sin x"},
      {u"\\log_2 x", u"log sub 2 x"},
      {u"\\begin{matrix} a & b \\\\ c & d \\end{matrix}",
       u"2 by 2 matrix row 1 a b row 2 c d end matrix"},
      {u"12", u"1 2"},
      {u"3.14", u"3 full stop 1 4"},
      {u"10^{-3}", u"1 0 to the power of minus 3 end exponent"},
      {u"f(x)", u"f left parenthesis x right parenthesis"},
      {u"|x|", u"vertical line x vertical line"},
      {u"a/b", u"a over b"},
      {u"x \\cdot y", u"x times y"},
      {u"\\left( x \\right)", u"open paren x close paren"},
      {u"\\left[ x \\right)", u"open paren x close paren"},
      {u"\\left\\{ x \\right\\}", u"x"},
      {u"\\hat{x}", u"x hat"},
      {u"\\vec{v}", u"v vector"},
      {u"\\overline{x}", u"x"},
      {u"\\underline{x}+1", u"x plus 1"},
      {u"\\text{ if } x > 0", u"if x is greater than 0"},
      {u"\\xrightarrow{f}", u"goes to f"},
      {u"\\xleftarrow{f}", u"goes to f"},
      // Beyond the plain cases: character names of sequences and drawn shapes, big operators
      // without a word, wrappers, and the matrix size from the longest row.
      {u"a \\nleqq b", u"a not less-than over equal to b"},
      {u"\\prod_{k} k", u"the product from k of k"},
      {u"\\oint f", u"the integral f"},
      {u"\\operatorname{Tr} A", u"Tr A"},
      {u"\\color{red}{x+y}", u"x plus y"},
      {u"\\phantom{x}y", u"y"},
      {u"\\begin{array}{cc} 1 & 2 \\\\ 3 \\end{array}",
       u"2 by 2 matrix row 1 1 2 row 2 3 end matrix"},
      {u"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", u"a equals b c equals d"},
      {u"", u""},
      {u"\\, \\quad \\\\ ~", u""},
  };
  for (const SpeechCase& c : cases) {
    // The formula is printed on failure to tell the rows apart. Copying it char by char into a
    // narrow string loses nothing because the formulas in this table are ASCII.
    EXPECT_EQ(speak(c.tex), c.spoken) << std::string(c.tex.begin(), c.tex.end());
  }
}

TEST(SpokenMath, LanguagesChangeWordsAndOrder) {
  // The operands swap places as well as the word changing: English says "n choose k", French puts
  // k first.
  EXPECT_EQ(speak(u"\\binom{n}{k}", SpeechLanguage::french), u"k parmi n");
  // Hindi puts root and limit words after their operands, and never adds "of" or an end word
  // to a root.
  EXPECT_EQ(speak(u"\\sqrt{x+1}", SpeechLanguage::hindi), u"x धन 1 का वर्गमूल");
  EXPECT_EQ(speak(u"\\sum_{i=1}^{n} i", SpeechLanguage::hindi), u"योग i बराबर 1 से n तक का i");
  EXPECT_EQ(speak(u"\\sqrt[n]{x}", SpeechLanguage::bengali), u"x এর মূল, সূচক n");
  // Symbols without a word in the language are spoken as themselves, not by English names.
  EXPECT_EQ(speak(u"x \\le 3.5", SpeechLanguage::spanish), u"x ≤ 3 . 5");
  // The same formula as the Spanish line above: English has words for both the relation and the
  // point, so neither falls back to its character.
  EXPECT_EQ(speak(u"x \\le 3.5"), u"x is less than or equal to 3 full stop 5");
  EXPECT_EQ(speak(u"A \\supseteq B", SpeechLanguage::arabic), u"A يحتوي أو يساوي B");
}

TEST(SpokenMath, CasesListsAndTables) {
  EXPECT_EQ(speak(u"\\begin{cases} x & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}"),
            u"cases x x is greater than 0 0 otherwise");
  // Bullet labels become "item"; other labels are spoken.
  EXPECT_EQ(speak(u"\\begin{itemize} \\item a \\item[b)] c \\end{itemize}"),
            u"list item a b) c end list");
  // The grid is voiced row by row as a matrix is, but a table announces no size.
  EXPECT_EQ(speak(u"\\begin{tabular}{cc} a & b \\\\ c & d \\end{tabular}"),
            u"table row 1 a b row 2 c d end table");
  // The size is given as rows by columns, so one row of two cells is "1 mal 2". The parentheses of
  // pmatrix are not spoken.
  EXPECT_EQ(speak(u"\\begin{pmatrix} 1 & 2 \\end{pmatrix}", SpeechLanguage::german),
            u"1 mal 2 Matrix Zeile 1 1 2 Ende der Matrix");
}

TEST(SpokenMath, CommutativeDiagrams) {
  // The empty cell before C keeps C in the second column, so the arrow down from B lands on it.
  // That cell is not an object, which leaves three.
  EXPECT_EQ(speak(u"\\begin{tikzcd} A \\arrow[r, \"f\"] & B \\arrow[d] \\\\ & C \\end{tikzcd}"),
            u"commutative diagram with 3 objects and 2 arrows from A to B labelled f from B "
            u"to C end diagram");
  // A loop and an undrawn arrow are not counted; one object is singular.
  EXPECT_EQ(speak(u"\\begin{tikzcd} A \\arrow[loop] \\arrow[r, phantom] & \\end{tikzcd}"),
            u"commutative diagram with 1 object and 0 arrows end diagram");
  // Each noun takes its number from its own count: two objects are plural beside a single arrow in
  // the singular.
  EXPECT_EQ(speak(u"\\begin{tikzcd} A \\arrow[r] & B \\end{tikzcd}", SpeechLanguage::french),
            u"diagramme commutatif avec 2 objets et 1 flèche de A vers B fin du diagramme");
}

TEST(SpokenMath, ProofTrees) {
  // Premises come before the conclusion and the rule label last. The conclusion C is then named
  // again as the premise of the next step, so each inference can be understood by itself.
  EXPECT_EQ(speak(u"\\begin{prooftree} \\AxiomC{A} \\AxiomC{B} \\RightLabel{R} "
                  u"\\BinaryInfC{C} \\UnaryInfC{D} \\end{prooftree}"),
            u"proof tree from A and B infer C by R from C infer D end proof tree");
  // An axiom with no inference below it is spoken as its bare formula, without "from" or "infer".
  EXPECT_EQ(speak(u"\\begin{prooftree} \\AxiomC{A} \\end{prooftree}"),
            u"proof tree A end proof tree");
}

TEST(SpokenMath, LongInferenceChainIsSpokenWithoutDeepRecursion) {
  // Every step nests the proof so far one level deeper. Speech that recursed once per step would
  // need 20000 levels of stack here, so the chain has to be walked in a loop.
  constexpr int steps = 20000;
  std::u16string tex = u"\\begin{prooftree}\\AxiomC{a}";
  for (int i = 0; i < steps; ++i)
    tex += u"\\UnaryInfC{b}";
  tex += u"\\end{prooftree}";
  MathParserOptions options;
  // The nesting limit follows the step count with ten levels to spare; raising steps may call for
  // a larger node limit too.
  options.maxNesting = steps + 10;
  options.maxNodes = 1'000'000;
  const std::u16string spoken = speak(tex, SpeechLanguage::english, options);
  // The spaces around the word make it match whole words only, one for each step. Together with
  // the checks of both ends this shows that no step is dropped or repeated.
  EXPECT_EQ(countOf(spoken, u" infer "), steps);
  EXPECT_TRUE(spoken.starts_with(u"proof tree from a infer b from b infer b"));
  EXPECT_TRUE(spoken.ends_with(u"from b infer b end proof tree"));
}

TEST(SpokenMath, OperandAndTextHelpers) {
  // The result owns the tree and the helpers take bare pointers, so it must outlive them. The
  // unnamed results below last until their full expression ends, which is after the helper has
  // returned.
  const MathParseResult row = parseMath(u"{abc}");
  EXPECT_TRUE(isSimpleOperand(row.root->items.front().get()));
  EXPECT_FALSE(isSimpleOperand(parseMath(u"{abcd}").root->items.front().get()));
  EXPECT_FALSE(isSimpleOperand(parseMath(u"{a+b}").root->items.front().get()));
  // Extra braces must not change the answer: a row holding one item is judged by that item, so
  // both sides are false here.
  EXPECT_TRUE(isSimpleOperand(parseMath(u"{{a+b}}").root->items.front().get()) ==
              isSimpleOperand(parseMath(u"{a+b}").root->items.front().get()));
  // The text node between the two symbols adds nothing, so x and 2 meet as "x2".
  EXPECT_EQ(plainTextOf(parseMath(u"{x\\text{y}2}").root->items.front().get()), u"x2");
  MathSpeechGenerator generator(SpeechLanguage::english, SpeechVerbosity::normal);
  // Empty words leave no double space, and the tab and newline inside words count as whitespace to
  // collapse or trim.
  for (const char16_t* word : {u"", u"  a \t b ", u"", u"c\n"})
    generator.addWord(word);
  EXPECT_EQ(generator.joinSpokenWords(), u"a b c");
  // An unknown key comes back as itself rather than as an empty string or an error.
  EXPECT_EQ(generator.phraseWord(u"noSuchKey"), u"noSuchKey");
}

TEST(SpeechVocabulary, TablesAreComplete) {
  const char16_t* phraseKeys[] = {
      u"squared",  u"cubed",       u"power",       u"endPower", u"sub",      u"over",
      u"fraction", u"denominator", u"endFraction", u"sqrt",     u"cbrt",     u"root",
      u"of",       u"endRoot",     u"sum",         u"product",  u"integral", u"from",
      u"to",       u"limit",       u"open",        u"close",    u"binom",    u"matrix",
      u"row",      u"endMatrix",   u"cases",       u"hat",      u"bar",      u"vec",
      u"dot",      u"tilde",       u"table",       u"endTable", u"list",     u"item",
      u"endList",  u"by"};
  for (int i = 0; i < kSpeechLanguageCount; ++i) {
    const auto language = static_cast<SpeechLanguage>(i);
    const SpeechWordTable& table = speechWordTable(language);
    // Equal size plus every key present means the table holds exactly these keys. This works only
    // while the list has no duplicates, so a new phrase must be added here and in every language.
    EXPECT_EQ(table.phrases.size(), std::size(phraseKeys));
    for (const char16_t* key : phraseKeys)
      EXPECT_TRUE(table.phrases.contains(key));
    const SpeechWordMap* diagram = diagramWords(speechLanguageName(language));
    // The assertion ends the test on null, before the pointer is used on the next line.
    ASSERT_NE(diagram, nullptr);
    EXPECT_EQ(diagram->size(), 14u);
    EXPECT_EQ(speechLanguageFromName(speechLanguageName(language)), language);
  }
  EXPECT_EQ(speechWordTable(SpeechLanguage::english).symbolWords.size(), 97u);
  EXPECT_EQ(speechWordTable(SpeechLanguage::portuguese).phrases.at(u"sum"), u"a soma");
  EXPECT_EQ(speechLanguageFromName(u"klingon"), std::nullopt);
}

TEST(SpeechVocabulary, CharacterNames) {
  const SpeechWordMap& names = characterNames();
  EXPECT_EQ(names.size(), 2558u);
  EXPECT_EQ(names.at(u"."), u"full stop");
  EXPECT_EQ(names.at(u"\u00D7"), u"multiplication sign");
  EXPECT_EQ(names.at(u"\u2211"), u"n-ary summation");
  // Keys are strings, not single UTF-16 units: this character takes a surrogate pair, and the
  // sequences further down join two characters under one name.
  EXPECT_EQ(names.at(u"\U0001D400"), u"mathematical bold capital a");
  EXPECT_EQ(names.at(u"\U000F0017"), u"moo");
  EXPECT_FALSE(names.contains(u"\U000F0027"));
  EXPECT_EQ(names.at(u"\u2236\u2212"), u"ratio minus sign");
  // U+0338 is a combining stroke that follows its base character, yet its "not" is spoken first.
  EXPECT_EQ(names.at(u"\u2ADD\u0338"), u"not nonforking");
}

}  // namespace
}  // namespace karvex

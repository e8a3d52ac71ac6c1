/*
 * Builds the demonstration catalogue in memory, with its tests, reading passages and pictures, and
 * answers lookups by id or name. Questions are written as compact drafts; build() turns a draft
 * into a question whose id comes from its test or passage and its position there, and
 * addSubjectTests() reuses one subject's drafts in four tests. The first call to demoCatalogue()
 * assembles everything once, and the lookups read that one constant object, so the pointers they
 * hand out stay valid. Because ids depend on positions, adding or moving a draft changes which
 * question an id means.
 */
#include "devbackend/procedures/question_bank_content.h"

#include "devbackend/procedures/demo_figures.h"

#include <algorithm>
#include <map>
#include <utility>

namespace lumora::devbackend {
namespace {

// A question as written below: its text, choices (the right one's index), explanation.
struct Draft {
  // The braced drafts below are filled by position, so the order of these fields is part of them:
  // a field put in the middle would shift the values after it.
  std::string text;
  std::vector<std::string> options;
  // Counted from 0, while numbered lists inside question texts count from 1: the noble gas
  // question lists argon as item 2 and has 1 here.
  int right = 0;
  std::string explanation;
  // From here on a draft may stop early and take the defaults. One that needs a later field fills
  // the gap, as the pendulum question does with an empty image list before its note and its 2
  // points.
  std::vector<std::string> images = {};
  std::string note = {};
  int points = 1;
  std::vector<std::string> optionImages = {};
};

DemoQuestion build(std::int64_t id, const Draft& draft) {
  DemoQuestion q;
  q.id = id;
  q.text = draft.text;
  q.images = draft.images;
  q.note = draft.note;
  q.explanation = draft.explanation;
  q.points = draft.points;
  for (std::size_t k = 0; k < draft.options.size(); ++k) {
    DemoOption option;
    // Option ids extend the question's id: question 10101 gets 101011 to 101014. More than ten
    // choices would run into the ids of the next question's options.
    option.id = id * 10 + std::int64_t(k) + 1;
    option.text = draft.options[k];
    // optionImages may be shorter than options or empty; choices past its end get no picture.
    option.image = k < draft.optionImages.size() ? draft.optionImages[k] : std::string();
    // An index outside the choices would leave the question without a right option, and
    // isDemoOptionRight() would then refuse each answer to it.
    option.right = int(k) == draft.right;
    q.options.push_back(std::move(option));
  }
  return q;
}

// Test `id` of `subject` from the drafts at `picks`; question ids are id * 100 + position.
DemoTest makeTest(std::int64_t id, std::string subject, std::string title, std::string group,
                  const std::vector<Draft>& drafts, const std::vector<int>& picks) {
  // The picks are indexes into drafts and aren't bounds-checked here, so callers must derive them
  // from drafts.size().
  DemoTest test{id, std::move(subject), std::move(title), std::move(group), {}};
  for (std::size_t i = 0; i < picks.size(); ++i) {
    // Positions count from 1: the third pick of test 101 becomes question 10103. Two digits are
    // set aside for the position, so a test should stay below 100 questions to keep its ids apart
    // from those of the next test id.
    test.questions.push_back(build(id * 100 + std::int64_t(i) + 1, drafts[std::size_t(picks[i])]));
  }
  return test;
}

// The order matters as well as the content: addSubjectTests() gives the first five of these eight
// drafts to the first unit and the last five to the second, so the fourth and fifth appear in
// both. Formulas stand between LaTeX delimiters; raw literals keep their backslashes as typed,
// while ordinary literals must double them.
const std::vector<Draft>& physicsDrafts() {
  static const std::vector<Draft> drafts = {
      {R"(A car speeds up uniformly from rest to \(20\,\text{m/s}\) in \(5\,\text{s}\). What is its acceleration?)",
       {"\\(2\\,\\text{m/s}^2\\)", "\\(4\\,\\text{m/s}^2\\)", "\\(5\\,\\text{m/s}^2\\)",
        "\\(100\\,\\text{m/s}^2\\)"},
       1,
       R"(Acceleration is the change of velocity per unit time: \(a = \frac{\Delta v}{\Delta t} = \frac{20}{5} = 4\,\text{m/s}^2\).)"},
      {R"(Which quantity is a **vector**?

- mass
- temperature
- displacement
- energy)",
       {"Mass", "Temperature", "Displacement", "Energy"},
       2,
       "Displacement has a size *and* a direction; the others are scalars."},
      {R"(The circuit below has two resistors in series. What is the total resistance?)",
       {"\\(2\\,\\Omega\\)", "\\(6\\,\\Omega\\)", "\\(8\\,\\Omega\\)", "\\(24\\,\\Omega\\)"},
       2,
       R"(In series the resistances add: \[R = R_1 + R_2 = 2 + 6 = 8\,\Omega\])",
       {"series-circuit.png"}},
      {R"(A \(2\,\text{kg}\) ball moves at \(3\,\text{m/s}\). Its kinetic energy is)",
       {"\\(3\\,\\text{J}\\)", "\\(6\\,\\text{J}\\)", "\\(9\\,\\text{J}\\)",
        "\\(18\\,\\text{J}\\)"},
       2,
       R"(\[ E_k = \tfrac{1}{2} m v^2 = \tfrac{1}{2}\cdot 2 \cdot 3^2 = 9\,\text{J} \])"},
      {R"(Match the unit to the quantity:

| Quantity | Unit |
|---|---|
| Force | ? |
| Power | watt |
| Charge | coulomb |

Which unit belongs in the empty cell?)",
       {"joule", "newton", "pascal", "tesla"},
       1,
       "Force is measured in newtons: \\(1\\,\\text{N} = "
       "1\\,\\text{kg}\\,\\text{m}/\\text{s}^2\\)."},
      {R"(Light passes from air into glass (\(n = 1.5\)). Its speed in the glass is about)",
       {"\\(1.0\\times10^8\\,\\text{m/s}\\)", "\\(2.0\\times10^8\\,\\text{m/s}\\)",
        "\\(3.0\\times10^8\\,\\text{m/s}\\)", "\\(4.5\\times10^8\\,\\text{m/s}\\)"},
       1,
       R"(\(v = c/n = 3.0\times10^8 / 1.5 = 2.0\times10^8\,\text{m/s}\).)"},
      {R"(Which graph shows constant velocity?)",
       {"A horizontal line on a velocity–time graph", "A rising line on a velocity–time graph",
        "A parabola on a position–time graph", "A falling curve on a velocity–time graph"},
       0,
       "Constant velocity means \\(v\\) does not change with \\(t\\): a horizontal line.",
       {"velocity-graph.png"}},
      {R"(The period of a pendulum of length \(L\) is \(T = 2\pi\sqrt{L/g}\). If \(L\) is made four times longer, \(T\) becomes)",
       {"half as long", "the same", "twice as long", "four times as long"},
       2,
       R"(\(T \propto \sqrt{L}\), and \(\sqrt{4} = 2\).)",
       {},
       "Ignore air resistance.",
       2},
  };
  return drafts;
}

// Seven drafts, so the unit tests take indexes 0 to 4 and 2 to 6 and share three. One question
// writes its reaction with the ce command of mhchem where others spell formulas with mathrm, so a
// renderer has to know both.
const std::vector<Draft>& chemistryDrafts() {
  static const std::vector<Draft> drafts = {
      {R"(How many moles are in \(36\,\text{g}\) of water (\(M = 18\,\text{g/mol}\))?)",
       {"\\(0.5\\)", "\\(1\\)", "\\(2\\)", "\\(18\\)"},
       2,
       R"(\(n = m/M = 36/18 = 2\,\text{mol}\).)"},
      {R"(Balance the equation: \(\ce{H2 + O2 -> H2O}\). The coefficient of water is)",
       {"1", "2", "3", "4"},
       1,
       R"(\[2\,\mathrm{H_2} + \mathrm{O_2} \rightarrow 2\,\mathrm{H_2O}\])"},
      {R"(Which of these is a **noble gas**?

1. Nitrogen
2. Argon
3. Chlorine
4. Hydrogen)",
       {"Nitrogen", "Argon", "Chlorine", "Hydrogen"},
       1,
       "Argon is in group 18 with a full outer shell."},
      {R"(The pH of a solution with \([\mathrm{H^+}] = 10^{-3}\,\text{mol/L}\) is)",
       {"\\(-3\\)", "\\(3\\)", "\\(7\\)", "\\(11\\)"},
       1,
       R"(\(\mathrm{pH} = -\log_{10}[\mathrm{H^+}] = 3\).)"},
      {R"(Look at the molecule in the picture. What is its formula?)",
       {"\\(\\mathrm{CH_4}\\)", "\\(\\mathrm{CO_2}\\)", "\\(\\mathrm{H_2O}\\)",
        "\\(\\mathrm{NH_3}\\)"},
       2,
       "One oxygen atom bonded to two hydrogen atoms: water.",
       {"water-molecule.png"}},
      {R"(| Element | Protons |
|---|---|
| Carbon | 6 |
| Oxygen | 8 |
| Sodium | ? |

How many protons does sodium have?)",
       {"10", "11", "12", "23"},
       1,
       "Sodium's atomic number is 11."},
      {R"(An exothermic reaction)",
       {"takes in heat", "gives out heat", "never needs activation energy", "always produces gas"},
       1,
       R"(Exothermic reactions release energy: \(\Delta H < 0\).)"},
  };
  return drafts;
}

// Six drafts: the units take indexes 0 to 4 and 1 to 5, so each has just one question the other
// lacks.
const std::vector<Draft>& biologyDrafts() {
  static const std::vector<Draft> drafts = {
      {R"(Which organelle carries out **photosynthesis**?)",
       {"Mitochondrion", "Chloroplast", "Ribosome", "Nucleus"},
       1,
       "Chloroplasts hold chlorophyll and make glucose from light."},
      {R"(The picture shows a plant cell. Which part is labelled *A*?)",
       {"Cell wall", "Vacuole", "Nucleus", "Cytoplasm"},
       2,
       "The nucleus holds the cell's DNA.",
       {"plant-cell.png"}},
      {R"(In a cross \(Aa \times Aa\), what fraction of offspring is \(aa\)?)",
       {"\\(\\frac{1}{4}\\)", "\\(\\frac{1}{2}\\)", "\\(\\frac{3}{4}\\)", "\\(1\\)"},
       0,
       R"(A Punnett square gives \(AA : Aa : aa = 1 : 2 : 1\), so \(P(aa) = \tfrac14\).)"},
      {R"(The overall equation of respiration is
\[\mathrm{C_6H_{12}O_6} + 6\,\mathrm{O_2} \rightarrow 6\,\mathrm{CO_2} + 6\,\mathrm{H_2O}\]
Where does it mainly happen?)",
       {"Chloroplast", "Mitochondrion", "Golgi body", "Cell membrane"},
       1,
       "Aerobic respiration mainly happens in the mitochondria."},
      {R"(Which are parts of the human circulatory system?

- heart
- arteries
- veins)",
       {"Only the heart", "Heart and arteries only", "Heart, arteries and veins", "None of them"},
       2,
       "All three carry or pump blood."},
      {R"(Enzymes are)",
       {"carbohydrates", "lipids", "proteins", "nucleic acids"},
       2,
       "Enzymes are biological catalysts made of protein."},
  };
  return drafts;
}

const std::vector<Draft>& mathematicsDrafts() {
  static const std::vector<Draft> drafts = {
      {R"(Solve \(2x + 3 = 11\).)",
       {"\\(x = 3\\)", "\\(x = 4\\)", "\\(x = 7\\)", "\\(x = 8\\)"},
       1,
       R"(\(2x = 8\), so \(x = 4\).)"},
      {R"(The roots of \(x^2 - 5x + 6 = 0\) are)",
       {"\\(1\\) and \\(6\\)", "\\(2\\) and \\(3\\)", "\\(-2\\) and \\(-3\\)",
        "\\(5\\) and \\(6\\)"},
       1,
       R"(\[x^2 - 5x + 6 = (x-2)(x-3)\])"},
      {R"(In the right triangle shown, the legs are \(3\) and \(4\). The hypotenuse is)",
       {"\\(5\\)", "\\(6\\)", "\\(7\\)", "\\(\\sqrt{7}\\)"},
       0,
       R"(\[ c = \sqrt{3^2 + 4^2} = \sqrt{25} = 5 \])",
       {"right-triangle.png"}},
      {R"(Evaluate \(\displaystyle\sum_{k=1}^{4} k^2\).)",
       {"\\(10\\)", "\\(16\\)", "\\(30\\)", "\\(100\\)"},
       2,
       "\\(1 + 4 + 9 + 16 = 30\\)."},
      {R"(Which function is shown in the table?

| \(x\) | \(f(x)\) |
|---|---|
| 0 | 1 |
| 1 | 3 |
| 2 | 5 |)",
       {"\\(f(x) = x + 1\\)", "\\(f(x) = 2x + 1\\)", "\\(f(x) = x^2 + 1\\)", "\\(f(x) = 3x\\)"},
       1,
       "The values rise by 2 for each step of 1, starting at 1."},
      {R"(\(\lim_{x\to 0} \frac{\sin x}{x}\) equals)",
       {"\\(0\\)", "\\(1\\)", "\\(\\infty\\)", "undefined"},
       1,
       R"(A standard limit: \(\lim_{x\to0} \frac{\sin x}{x} = 1\).)"},
      {R"(The derivative of \(f(x) = x^3\) is)",
       {"\\(x^2\\)", "\\(3x^2\\)", "\\(3x^3\\)", "\\(\\frac{x^4}{4}\\)"},
       1,
       R"(Power rule: \(\frac{d}{dx}x^n = n x^{n-1}\).)"},
  };
  return drafts;
}

// Markdown emphasis marks the words asked about. In the punctuation question the choices refer to
// numbered items in the text, so reordering that list means checking the choices and the right
// index too.
const std::vector<Draft>& englishDrafts() {
  static const std::vector<Draft> drafts = {
      {"Choose the correct form: *She ___ to school every day.*",
       {"go", "goes", "going", "gone"},
       1,
       "Third person singular in the present simple takes **-s**."},
      {"Which word is a synonym of **rapid**?",
       {"slow", "quick", "late", "quiet"},
       1,
       "*Rapid* and *quick* both mean fast."},
      {R"(Pick the sentence with correct punctuation:

1. Its raining, isnt it.
2. It's raining, isn't it?
3. Its' raining isnt' it?)",
       {"Sentence 1", "Sentence 2", "Sentence 3", "None of them"},
       1,
       "*It's* is short for *it is*, and a tag question ends with a question mark."},
      {"The past participle of *write* is",
       {"wrote", "writed", "written", "writing"},
       2,
       "*write – wrote – written*."},
      {R"(| Word | Part of speech |
|---|---|
| happily | ? |

Which part of speech is *happily*?)",
       {"noun", "verb", "adjective", "adverb"},
       3,
       "Words ending in *-ly* that describe a verb are adverbs."},
      {"Choose the opposite of **ancient**.",
       {"old", "modern", "historic", "early"},
       1,
       "*Modern* means of the present time."},
  };
  return drafts;
}

// With five drafts, both unit tests and the full practice hold all of them in the same order, and
// the quick review holds them reversed. A sixth draft would make the units differ.
const std::vector<Draft>& arabicDrafts() {
  static const std::vector<Draft> drafts = {
      {"ما جمع كلمة **كتاب**؟",
       {"كتب", "كاتب", "مكتبة", "كتابة"},
       0,
       "جمع التكسير لكلمة كتاب هو *كتب*."},
      {"ما إعراب كلمة *الطالبُ* في جملة: نجح الطالبُ؟",
       {"مفعول به", "فاعل", "مبتدأ", "خبر"},
       1,
       "الطالب فاعل مرفوع وعلامة رفعه الضمة."},
      {R"(اختر الكلمة المختلفة:

- شمس
- قمر
- نجم
- كرسي)",
       {"شمس", "قمر", "نجم", "كرسي"},
       3,
       "الكرسي ليس من الأجرام السماوية."},
      {"ما ضد كلمة **سريع**؟", {"بطيء", "قوي", "جميل", "كبير"}, 0, "ضد السريع هو البطيء."},
      {"كم عدد حروف كلمة *مدرسة*؟",
       {"أربعة", "خمسة", "ستة", "ثلاثة"},
       1,
       "م - د - ر - س - ة: خمسة حروف."},
  };
  return drafts;
}

// Arithmetic and algebra in Arabic: decimal commas, a fraction, roots and Arabic variable
// names inside formulas.
const std::vector<Draft>& arabicMathDrafts() {
  // A comma between digits is a decimal mark, so 2,5 times 4 is 10 and not a pair of numbers.
  // These drafts aren't handed to addSubjectTests(); they form one test of their own, 605.
  static const std::vector<Draft> drafts = {
      {R"(ما ناتج ضرب العدد العشري \(\left(2,5\right)\) في \(4\)؟)",
       {R"(الناتج \(10\))", R"(الناتج \(8,5\))", R"(الناتج \(6,5\))", R"(الناتج \(100\))"},
       0,
       R"(نضرب العدد العشري في أربعة فنحصل على عدد صحيح: \[\left(2,5\right) \times 4 = 10\])"},
      {R"(ما قيمة الكسر \(\frac{3}{4}\) في صورة عدد عشري؟)",
       {R"(تساوي \(0,34\))", R"(تساوي \(1,33\))", R"(تساوي \(0,75\))", R"(تساوي \(7,5\))"},
       2,
       R"(نقسم البسط على المقام: \[\frac{3}{4} = 3 \div 4 = 0,75\])"},
      {R"(ما قيمة الجذر \(\sqrt{49}\)؟ وهل يقع العدد \(√2\) بين \(1\) و\(2\)؟)",
       {R"(الجذر \(7\) والعدد \(√2\) أكبر من \(2\))", R"(الجذر \(7\) والعدد \(√2\) بينهما)",
        R"(الجذر \(24,5\) والعدد \(√2\) بينهما)", R"(الجذر \(49\) والعدد \(√2\) أقل من \(1\))"},
       1,
       R"(لأن \(7 \times 7 = 49\) فإن \(\sqrt{49} = 7\)، ولأن \(1^2 < 2 < 2^2\) فإن \[1 < √2 \approx 1,41 < 2\])"},
      {R"(إذا كانت \(س = 3\) فما قيمة المقدار \(2\left(س + 1\right)\)؟)",
       {R"(القيمة \(7\))", R"(القيمة \(6\))", R"(القيمة \(9\))", R"(القيمة \(8\))"},
       3,
       R"(نعوض عن س بالعدد ثلاثة ثم نجمع داخل القوسين أولًا: \[2\left(س + 1\right) = 2 \times \left(3 + 1\right) = 8\])"},
      {R"(تسير سيارة بسرعة \(60\) كيلومترًا في الساعة مدة \(\left(2,5\right)\) ساعة. ما المسافة التي تقطعها؟)",
       {R"(تقطع \(150\) كيلومترًا)", R"(تقطع \(62,5\) كيلومترًا)", R"(تقطع \(24\) كيلومترًا)",
        R"(تقطع \(120\) كيلومترًا)"},
       0,
       R"(المسافة تساوي السرعة مضروبة في الزمن: \[\left(المسافة\right) = \left(السرعة\right) \times \left(الزمن\right) = 60 \times 2,5 = 150\])"},
      {R"(ما حل المعادلة \(\frac{س}{2} + 1,5 = 4\)؟)",
       {R"(الحل \(س = 2,5\))", R"(الحل \(س = 11\))", R"(الحل \(س = 5\))", R"(الحل \(س = 1,25\))"},
       2,
       R"(نطرح \(1,5\) من الطرفين ثم نضرب في اثنين: \[س = 2 \times \left(4 - 1,5\right) = 5\])"},
  };
  return drafts;
}

// Fifty formula questions: powers, derivatives, roots, sums and fractions, each with its
// worked answer in display math.
DemoTest formulaDrill(std::int64_t id) {
  // Follows the id scheme of makeTest() without using it, since its questions are computed: test
  // 450 gets 45001 to 45050.
  DemoTest test{id, "mathematics", "Formula drill: 50 quick questions", "Algebra and calculus", {}};
  for (int i = 1; i <= 50; ++i) {
    Draft draft;
    // a runs through 2 to 8. n depends on the same remainder as the switch, so each kind of
    // question has one fixed n: 2 for derivatives, 3 for powers, 4 for roots, 5 for sums, and 6
    // for fractions, which don't use it. The combination repeats after 35 questions, so number 36
    // asks the same as number 1 under a new id.
    const int a = 2 + i % 7;
    const int n = 2 + i % 5;
    switch (i % 5) {
      case 0: {
        // i = 5 gives a = 7 and n = 2: the derivative of 7x^2 is 14x^1, with the exponent written
        // out even when it is 1. The wrong choices leave out the factor n (7x^1), keep the old
        // exponent (14x^2) or swap the two numbers (2x^7).
        draft.text =
            "Differentiate \\(f(x) = " + std::to_string(a) + "x^{" + std::to_string(n) + "}\\).";
        const std::string right =
            "\\(" + std::to_string(a * n) + "x^{" + std::to_string(n - 1) + "}\\)";
        draft.options = {right, "\\(" + std::to_string(a) + "x^{" + std::to_string(n - 1) + "}\\)",
                         "\\(" + std::to_string(a * n) + "x^{" + std::to_string(n) + "}\\)",
                         "\\(" + std::to_string(n) + "x^{" + std::to_string(a) + "}\\)"};
        draft.right = 0;
        draft.explanation = "\\[\\frac{d}{dx}\\left(" + std::to_string(a) + "x^{" +
                            std::to_string(n) + "}\\right) = " + std::to_string(a * n) + "x^{" +
                            std::to_string(n - 1) + "}\\]";
        break;
      }
      case 1: {
        draft.text = "Compute \\(" + std::to_string(a) + "^{" + std::to_string(n) + "}\\).";
        // Repeated integer multiplication keeps the result exact; the largest case is 8^3 = 512.
        // For i = 1, a and n are both 3, and the choices are 9 (a times n), 27, 30 and 26.
        int power = 1;
        for (int k = 0; k < n; ++k) {
          power *= a;
        }
        draft.options = {
            "\\(" + std::to_string(a * n) + "\\)", "\\(" + std::to_string(power) + "\\)",
            "\\(" + std::to_string(power + a) + "\\)", "\\(" + std::to_string(power - 1) + "\\)"};
        draft.right = 1;
        draft.explanation = "\\[" + std::to_string(a) + "^{" + std::to_string(n) +
                            "} = " + std::to_string(power) + "\\]";
        break;
      }
      case 2: {
        // Starting from the root and squaring it guarantees a whole answer: i = 2 gives a = 4, n =
        // 4 and r = 8, so the text asks for the root of 64 and the choices are 7, 9, 8 and 16.
        const int r = a + n;
        draft.text = "Simplify \\(\\sqrt{" + std::to_string(r * r) + "}\\).";
        draft.options = {"\\(" + std::to_string(r - 1) + "\\)",
                         "\\(" + std::to_string(r + 1) + "\\)", "\\(" + std::to_string(r) + "\\)",
                         "\\(" + std::to_string(r * 2) + "\\)"};
        draft.right = 2;
        draft.explanation =
            "\\[\\sqrt{" + std::to_string(r * r) + "} = " + std::to_string(r) + "\\]";
        break;
      }
      case 3: {
        // One of two neighbouring numbers is even, so the division is exact. With n = 5 the sum is
        // 15 and the choices are 16, 14, 25 and 15.
        const int sum = n * (n + 1) / 2;
        draft.text = "Evaluate \\(\\sum_{k=1}^{" + std::to_string(n) + "} k\\).";
        draft.options = {
            "\\(" + std::to_string(sum + 1) + "\\)", "\\(" + std::to_string(sum - 1) + "\\)",
            "\\(" + std::to_string(n * n) + "\\)", "\\(" + std::to_string(sum) + "\\)"};
        if (n * n == sum) {
          draft.options[2] = "\\(" + std::to_string(sum + 2) + "\\)";
        }
        draft.right = 3;
        draft.explanation =
            "\\[\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2} = " + std::to_string(sum) + "\\]";
        break;
      }
      default: {
        draft.text = "Add \\(\\frac{1}{" + std::to_string(a) + "} + \\frac{1}{" +
                     std::to_string(a) + "}\\).";
        // The answer stays unreduced: i = 4 gives a = 6 and 2/6 as the right choice, against 1/12,
        // 2/12 and 1/36.
        draft.options = {"\\(\\frac{2}{" + std::to_string(a) + "}\\)",
                         "\\(\\frac{1}{" + std::to_string(2 * a) + "}\\)",
                         "\\(\\frac{2}{" + std::to_string(2 * a) + "}\\)",
                         "\\(\\frac{1}{" + std::to_string(a * a) + "}\\)"};
        draft.right = 0;
        draft.explanation = "\\[\\frac{1}{" + std::to_string(a) + "} + \\frac{1}{" +
                            std::to_string(a) + "} = \\frac{2}{" + std::to_string(a) + "}\\]";
        break;
      }
    }
    test.questions.push_back(build(id * 100 + i, draft));
  }
  return test;
}

// Makes four tests from one subject's drafts under ids base + 1 to base + 4, so those ids must be
// free. Each test gets its own copies: the first physics draft becomes question 10101 in the first
// unit and 10401 in the full practice, and an answer to one id says nothing about the other.
void addSubjectTests(DemoCatalogue& catalogue, std::int64_t base, const std::string& subject,
                     const std::vector<Draft>& drafts, const std::string& unit1,
                     const std::string& unit2) {
  std::vector<int> all;
  for (int i = 0; i < int(drafts.size()); ++i) {
    all.push_back(i);
  }
  // Every test holds at least five questions (all of them when a subject has fewer).
  const int half = std::min(int(drafts.size()), std::max(5, int(drafts.size()) / 2 + 1));
  // half is 5 for five to nine drafts and 6 for ten. Taking one set from the front and the other
  // from the back covers all the drafts, with 2 * half - size of them in both: for eight drafts
  // the sets are 0 to 4 and 3 to 7, sharing 3 and 4.
  std::vector<int> first(all.begin(), all.begin() + half);
  std::vector<int> second(all.end() - half, all.end());
  std::vector<int> mixed;
  // Picks the last five drafts in reverse, or all of them if there are fewer. For up to nine
  // drafts these are the questions of the second unit test again in the opposite order: 7, 6, 5,
  // 4, 3 for eight drafts.
  for (int i = int(drafts.size()) - 1; i >= 0; i -= 1) {
    mixed.push_back(i);
    if (mixed.size() == 5) {
      break;
    }
  }
  catalogue.tests.push_back(
      makeTest(base + 1, subject, unit1 + ": practice set", unit1, drafts, first));
  catalogue.tests.push_back(
      makeTest(base + 2, subject, unit2 + ": practice set", unit2, drafts, second));
  catalogue.tests.push_back(
      makeTest(base + 3, subject, "Quick review", std::string(), drafts, mixed));
  catalogue.tests.push_back(
      makeTest(base + 4, subject, "Full practice", std::string(), drafts, all));
}

// Counterpart of makeTest() for passages: it takes a list of drafts whole instead of picks. The
// ids follow the same pattern, so passage 901 owns questions 90101 to 90105.
DemoPassage passage(std::int64_t id, std::string subject, std::string title, std::string source,
                    std::string text, std::vector<std::string> images,
                    const std::vector<Draft>& drafts) {
  // Filled by position, so the order must follow the members of DemoPassage. The by-value
  // parameters are moved in, while the drafts are only read and copied by build().
  DemoPassage p{id,
                std::move(subject),
                std::move(title),
                std::move(source),
                std::string(),
                std::move(text),
                std::move(images),
                {}};
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    p.questions.push_back(build(id * 100 + std::int64_t(i) + 1, drafts[i]));
  }
  return p;
}

// The passage texts are HTML, unlike the Markdown of the question texts. Passage ids must not
// repeat a test id, because both derive question ids as id * 100 + position and the question
// lookups keep tests and passages in one map.
void addPassages(DemoCatalogue& c) {
  // The display formula is spread over three paragraphs, its opening and closing delimiters each
  // in one of their own, so a renderer working paragraph by paragraph wouldn't see it whole.
  // Entities and superscript tags also occur in the running text.
  c.passages.push_back(passage(
      901, "physics", "The Pendulum Clock", "Adapted from a museum guide",
      R"(<p>In 1656 Christiaan Huygens built the first <b>pendulum clock</b>. A pendulum swings with an almost constant period, so counting its swings measures time.</p><p>For small swings the period is</p><p>\[</p><p>T = 2\pi\sqrt{\frac{L}{g}}</p><p>\]</p><p>where <i>L</i> is the length of the pendulum and <i>g</i> &asymp; 9.8&nbsp;m/s<sup>2</sup>. A pendulum of about 1&nbsp;m beats once per second.<br>Temperature changes the length of the rod &ndash; and with it the period.</p>)",
      {},
      {
          {"According to the passage, what did Huygens build in 1656?",
           {"A sundial", "The first pendulum clock", "A water clock", "A spring watch"},
           1,
           "The first paragraph names the pendulum clock."},
          {R"(By the formula in the passage, making \(L\) four times longer makes \(T\))",
           {"half as long", "twice as long", "four times as long", "unchanged"},
           1,
           R"(\(T \propto \sqrt{L}\) and \(\sqrt 4 = 2\).)"},
          {"Why does temperature affect the clock?",
           {"It changes the rod's length", "It changes \\(g\\)", "It stops the swing",
            "It does not"},
           0,
           "The last sentence: temperature changes the length of the rod."},
          {"A pendulum that beats once per second is about how long?",
           {"10 cm", "1 m", "10 m", "100 m"},
           1,
           "The passage says about 1 m."},
          {R"(Which quantity in \(T = 2\pi\sqrt{L/g}\) is the gravitational acceleration?)",
           {"\\(T\\)", "\\(L\\)", "\\(g\\)", "\\(\\pi\\)"},
           2,
           "\\(g \\approx 9.8\\,\\text{m/s}^2\\)."},
      }));
  // The text refers to its pictures by number, so their order in the list is what makes Figure 2
  // the ice lattice. The question on floating ice shows that picture again by name. The first
  // explanation carries a subscript tag, so explanations aren't purely Markdown.
  c.passages.push_back(passage(
      902, "chemistry", "Water: A Remarkable Molecule", "Science reader, chapter 3",
      R"(<p>A water molecule, H<sub>2</sub>O, is made of one oxygen atom and two hydrogen atoms (see Figure&nbsp;1). The bond angle is about 104.5&deg;.</p><div>Because oxygen pulls electrons more strongly than hydrogen, the molecule is <strong>polar</strong>. Polar molecules attract one another through <em>hydrogen bonds</em>.</div><p>Hydrogen bonds explain why ice floats: in ice, the molecules are held in an open lattice (Figure&nbsp;2), which is less dense than liquid water.</p>)",
      {"water-molecule.png", "ice-lattice.png"},
      {
          {"How many hydrogen atoms does one water molecule have?",
           {"1", "2", "3", "4"},
           1,
           "H<sub>2</sub>O: two hydrogen atoms."},
          {"What makes the water molecule polar?",
           {"Its size", "Oxygen pulls electrons more strongly", "Its colour", "It has no bonds"},
           1,
           "The second paragraph explains the polarity."},
          {"Why does ice float?",
           {"Ice is heavier", "The open lattice is less dense", "Ice contains air only",
            "Water is polar"},
           1,
           "The lattice of ice is less dense than liquid water.",
           {"ice-lattice.png"}},
          {"The bond angle of water is about",
           {"90°", "104.5°", "120°", "180°"},
           1,
           "The first paragraph gives 104.5°."},
          {"Hydrogen bonds form between",
           {"polar molecules", "metal atoms", "noble gases", "ions in a crystal only"},
           0,
           "Polar molecules attract one another through hydrogen bonds."},
          {"Which figure shows the arrangement of molecules in ice?",
           {"Figure 1", "Figure 2", "Both", "Neither"},
           1,
           "Figure 2 is the lattice."},
      }));
  // Has tag forms the other passages lack: a self-closed line break, a styled span and a list. Its
  // formula is again split over three paragraphs, and one question depends on the 6 in front of
  // oxygen there.
  c.passages.push_back(passage(
      903, "biology", "How Leaves Make Food", "",
      R"(<p>Green plants make their own food by <b>photosynthesis</b>.&nbsp;Light is absorbed by chlorophyll in the chloroplasts.<br/>The overall reaction is</p><p>\[</p><p>6\,\mathrm{CO_2} + 6\,\mathrm{H_2O} \xrightarrow{\text{light}} \mathrm{C_6H_{12}O_6} + 6\,\mathrm{O_2}</p><p>\]</p><p>The glucose is used for energy or stored as starch; the oxygen leaves through the <span style="color:green">stomata</span>.</p><ul><li>Carbon dioxide enters the leaf</li><li>Water comes from the roots</li></ul>)",
      {},
      {
          {"Where is light absorbed?",
           {"In the roots", "By chlorophyll", "In the stomata", "In the stem"},
           1,
           "Chlorophyll in the chloroplasts absorbs light."},
          {"Which gas is released by photosynthesis?",
           {"\\(\\mathrm{CO_2}\\)", "\\(\\mathrm{O_2}\\)", "\\(\\mathrm{N_2}\\)",
            "\\(\\mathrm{H_2}\\)"},
           1,
           "Oxygen is a product of the reaction."},
          {"Glucose can be stored as",
           {"protein", "starch", "fat only", "water"},
           1,
           "The passage says glucose is stored as starch."},
          {"Where does the water come from?",
           {"The air", "The roots", "The stomata", "The glucose"},
           1,
           "The list says water comes from the roots."},
          {R"(How many molecules of \(\mathrm{O_2}\) are made per glucose?)",
           {"1", "2", "6", "12"},
           2,
           "The equation shows \\(6\\,\\mathrm{O_2}\\)."},
      }));
  c.passages.push_back(passage(
      904, "english", "The Lighthouse Keeper", "A short story",
      R"(<p>Every evening at dusk, old Tomas climbed the one hundred and twelve steps of the lighthouse. He lit the great lamp, wound the clockwork and wrote one line in his log: <i>&quot;Light lit. Sea calm.&quot;</i></p><p>For forty years the line hardly changed. Then, one stormy night in November, a small boat appeared beyond the rocks&hellip;</p><p>Tomas did not hesitate. He rang the bell, signalled with his lantern, and guided the boat into the harbour.</p>)",
      {},
      {
          {"How many steps did Tomas climb?",
           {"Forty", "One hundred", "One hundred and twelve", "Two hundred"},
           2,
           "The first sentence gives the number."},
          {"What did Tomas write in his log?",
           {"Storm coming.", "Light lit. Sea calm.", "Boat saved.", "Nothing"},
           1,
           "The log line is quoted."},
          {"The word *hesitate* most nearly means",
           {"hurry", "pause", "shout", "sleep"},
           1,
           "To hesitate is to pause before acting."},
          {"When did the boat appear?",
           {"In summer", "On a stormy night in November", "At noon", "Forty years later"},
           1,
           "The second paragraph says a stormy night in November."},
          {"What is the tone of the last paragraph?",
           {"Calm and decisive", "Angry", "Funny", "Sad"},
           0,
           "Tomas acts at once and calmly."},
      }));
  // The passage carries vowel marks that the questions leave out, so a plain text comparison of a
  // word between the two can fail.
  c.passages.push_back(passage(
      905, "arabic", "رحلة إلى البحر", "من كتاب القراءة",
      R"(<p>في صباحِ يومٍ مشمسٍ، خرجتْ <b>سلمى</b> مع أسرتها في رحلةٍ إلى البحر.</p><p>جلستْ على الرمالِ الذهبيةِ تراقبُ الأمواجَ وهي تتكسرُ على الشاطئ، ثم جمعتْ بعضَ الأصدافِ الملونةِ.<br>وعندما غربتِ الشمسُ عادتِ الأسرةُ إلى البيتِ سعيدةً.</p>)",
      {},
      {
          {"مع من خرجت سلمى؟",
           {"مع صديقاتها", "مع أسرتها", "وحدها", "مع معلمتها"},
           1,
           "خرجت سلمى مع أسرتها."},
          {"ماذا جمعت سلمى؟",
           {"الحجارة", "الأصداف الملونة", "الزهور", "الكتب"},
           1,
           "جمعت بعض الأصداف الملونة."},
          {"متى عادت الأسرة إلى البيت؟",
           {"في الصباح", "عند الظهر", "عندما غربت الشمس", "في منتصف الليل"},
           2,
           "عادت عندما غربت الشمس."},
          {"ما ضد كلمة *سعيدة*؟",
           {"فرحة", "حزينة", "مسرورة", "مبتهجة"},
           1,
           "ضد السعيدة هو الحزينة."},
          {"أين جلست سلمى؟",
           {"على الرمال", "في السيارة", "تحت الشجرة", "في البيت"},
           0,
           "جلست على الرمال الذهبية."},
      }));
}

DemoCatalogue buildCatalogue() {
  // Bases are 100 apart, which leaves room beyond the four ids each subject uses; 450 and 605 take
  // such free ids. A new test must avoid the used ones, as findDemoTest() returns the first match.
  DemoCatalogue c;
  addSubjectTests(c, 100, "physics", physicsDrafts(), "Mechanics", "Waves and circuits");
  addSubjectTests(c, 200, "chemistry", chemistryDrafts(), "Atoms and moles", "Reactions");
  addSubjectTests(c, 300, "biology", biologyDrafts(), "Cells", "Body systems");
  addSubjectTests(c, 400, "mathematics", mathematicsDrafts(), "Algebra", "Calculus");
  c.tests.push_back(formulaDrill(450));
  addSubjectTests(c, 500, "english", englishDrafts(), "Grammar", "Vocabulary");
  addSubjectTests(c, 600, "arabic", arabicDrafts(), "النحو", "المفردات");
  {
    // These drafts are picked whole and in their written order, so question 60501 is the first of
    // them. The reference stays valid because the drafts are a function-local static.
    const std::vector<Draft>& drafts = arabicMathDrafts();
    std::vector<int> all;
    for (int i = 0; i < int(drafts.size()); ++i) {
      all.push_back(i);
    }
    c.tests.push_back(
        makeTest(605, "arabic", "الرياضيات بالعربية: تدريب", std::string(), drafts, all));
  }
  addPassages(c);
  return c;
}

// The viewBox equals the size, so the shapes in body use pixel coordinates. body is inserted
// unchanged and has to be well-formed SVG content by itself.
std::string svg(const std::string& body, int width = 240, int height = 160) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">" + body + "</svg>";
}

// Maps a file name to its media type and bytes. It is built on its own first use, apart from the
// catalogue, so looking up a picture doesn't build the questions.
const std::map<std::string, DemoAsset>& assets() {
  static const std::map<std::string, DemoAsset> table = [] {
    const std::string type = "image/svg+xml";
    std::map<std::string, DemoAsset> t;
    // Figures of questions and passages: their views show raster pictures only.
    for (const auto& [name, png] : demoFigurePngs()) {
      // Copied in, so that figures and icons are found through one lookup. The icons are assigned
      // afterwards and would replace a figure of the same name.
      t[name] = {"image/png", png};
    }
    // Subject icons of the catalogue.
    t["subject-physics.svg"] = {
        type,
        svg(R"(<rect width="96" height="96" rx="24" fill="#E0F2FE"/>)"
            R"(<circle cx="48" cy="48" r="8" fill="#0369A1"/>)"
            R"(<ellipse cx="48" cy="48" rx="32" ry="12" fill="none" stroke="#0369A1" stroke-width="4"/>)"
            R"(<ellipse cx="48" cy="48" rx="12" ry="32" fill="none" stroke="#0369A1" stroke-width="4"/>)",
            96, 96)};
    t["subject-chemistry.svg"] = {
        type,
        svg(R"(<rect width="96" height="96" rx="24" fill="#FEF5E7"/>)"
            R"(<path d="M38 18h20v22l18 34H20l18-34z" fill="none" stroke="#B85D00" stroke-width="5"/>)"
            R"(<path d="M28 62h40l6 12H22z" fill="#F59E0B"/>)",
            96, 96)};
    // The leaf's vein is drawn in the background colour and so looks like a cut through the leaf;
    // changing one of the two colours means changing both.
    t["subject-biology.svg"] = {
        type, svg(R"(<rect width="96" height="96" rx="24" fill="#ECFDF5"/>)"
                  R"(<path d="M24 72C24 40 48 24 74 22c-2 28-18 50-50 50z" fill="#057A55"/>)"
                  R"(<path d="M28 68L62 34" stroke="#ECFDF5" stroke-width="4"/>)",
                  96, 96)};
    return t;
  }();
  return table;
}

}  // namespace

// C++ runs the initialiser of a function-local static once, even when several threads make the
// first call. buildCatalogue() must not call back into this function, as that would re-enter the
// unfinished initialisation.
const DemoCatalogue& demoCatalogue() {
  static const DemoCatalogue catalogue = buildCatalogue();
  return catalogue;
}

// Scans the 26 tests in order. The pointer leads into the catalogue, and an unknown id gives null,
// which callers have to check.
const DemoTest* findDemoTest(std::int64_t id) {
  for (const DemoTest& test : demoCatalogue().tests) {
    if (test.id == id) {
      return &test;
    }
  }
  return nullptr;
}

const DemoPassage* findDemoPassage(std::int64_t id) {
  for (const DemoPassage& p : demoCatalogue().passages) {
    if (p.id == id) {
      return &p;
    }
  }
  return nullptr;
}

// Compares the option with the one recorded as right for that question. An unknown question and an
// option of another question both give false, so the result doesn't tell a wrong answer from a bad
// id. For question 10101, whose right index is 1, just option 101012 gives true.
bool isDemoOptionRight(std::int64_t questionId, std::int64_t optionId) {
  static const std::map<std::int64_t, std::int64_t> rightOption = [] {
    std::map<std::int64_t, std::int64_t> m;
    auto add = [&m](const std::vector<DemoQuestion>& questions) {
      for (const DemoQuestion& q : questions) {
        for (const DemoOption& o : q.options) {
          if (o.right) {
            m[q.id] = o.id;
          }
        }
      }
    };
    for (const DemoTest& t : demoCatalogue().tests) {
      add(t.questions);
    }
    for (const DemoPassage& p : demoCatalogue().passages) {
      add(p.questions);
    }
    return m;
  }();
  auto it = rightOption.find(questionId);
  return it != rightOption.end() && it->second == optionId;
}

const DemoQuestion* findDemoQuestion(std::int64_t questionId) {
  static const std::map<std::int64_t, const DemoQuestion*> questions = [] {
    std::map<std::int64_t, const DemoQuestion*> m;
    for (const DemoTest& t : demoCatalogue().tests) {
      for (const DemoQuestion& q : t.questions) {
        // Stores the address of a question inside the catalogue's vectors. This works because the
        // catalogue doesn't change once built; adding a question later could move its neighbours
        // and leave these pointers dangling.
        m.emplace(q.id, &q);
      }
    }
    for (const DemoPassage& p : demoCatalogue().passages) {
      for (const DemoQuestion& q : p.questions) {
        m.emplace(q.id, &q);
      }
    }
    return m;
  }();
  auto it = questions.find(questionId);
  return it == questions.end() ? nullptr : it->second;
}

// Names must match exactly, case and extension included; an unknown one gives null. Both find()
// and end() go to the same static table, which is what makes comparing them valid.
const DemoAsset* findDemoAsset(const std::string& name) {
  auto it = assets().find(name);
  return it == assets().end() ? nullptr : &it->second;
}

}  // namespace lumora::devbackend

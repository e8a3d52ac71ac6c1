/*
 * Builds a fixed map from environment names to their EnvironmentSpec, together with the names in
 * the order they were first added. Small helpers take a spec by value, change one aspect and
 * return it, so entries are made by nesting calls or by copying an earlier spec and setting flags.
 * That makes statement order matter: a later entry inherits whatever its source held at that
 * point. The first call to one of the public functions at the end runs the builder, and later
 * calls read the same static object.
 */
#include "math/parser/environment_table.h"

namespace karvex {

namespace {

// Makes one column per UTF-16 unit, with the other three fields unset: "rcl" gives three columns.
// An empty string would give an empty list, which is not the same as a spec whose columns are
// unset.
std::vector<ColumnSpecBase> letters(std::u16string_view aligns) {
  std::vector<ColumnSpecBase> columns;
  for (const char16_t c : aligns)
    columns.push_back(ColumnSpec{std::u16string(1, c), std::nullopt, std::nullopt, std::nullopt});
  return columns;
}

struct Table {
  std::unordered_map<std::u16string, EnvironmentSpec> specs;
  std::vector<std::u16string> names;

  void add(const std::u16string& name, const EnvironmentSpec& spec) {
    // The flag is true only when the key is new. Adding a name again therefore replaces its spec
    // but keeps its old place in the list, and no name appears twice.
    if (specs.insert_or_assign(name, spec).second)
      names.push_back(name);
  }
  // Several names sharing one spec. A braced pair of literals picks this overload over the string
  // one, because building a string from two pointers would need a user-defined conversion.
  void add(std::initializer_list<const char16_t*> list, const EnvironmentSpec& spec) {
    for (const char16_t* name : list)
      add(name, spec);
  }
  // The name as written, then with "*": the starred entry takes an alignment option.
  void addStarred(const std::u16string& name, EnvironmentSpec spec) {
    add(name, spec);
    // The parameter is a private copy and the plain entry is already stored, so the flag reaches
    // only the starred entry.
    spec.alignmentOption = true;
    add(name + u"*", spec);
  }
};

EnvironmentSpec spec(ArrayKind kind) {
  EnvironmentSpec s;
  s.kind = kind;
  return s;
}

// A null side leaves that delimiter unset instead of storing an empty string; the cases family
// uses this for its one-sided brace.
EnvironmentSpec fenced(ArrayKind kind, const char16_t* left, const char16_t* right) {
  EnvironmentSpec s = spec(kind);
  if (left)
    s.leftDelimiter = left;
  if (right)
    s.rightDelimiter = right;
  return s;
}

EnvironmentSpec withColumns(EnvironmentSpec s, std::u16string_view aligns) {
  s.columns = letters(aligns);
  return s;
}

EnvironmentSpec withStyle(EnvironmentSpec s, MathStyle style) {
  s.style = style;
  return s;
}

// Initialization of the local static runs once, even with concurrent first calls. Nothing changes
// the table afterwards, so references and pointers into it stay valid until static destruction.
const Table& table() {
  static const Table t = [] {
    Table t;
    using K = ArrayKind;
    EnvironmentSpec array = spec(K::array);
    array.argument = EnvArgument::columnSpec;
    // A copy, so that array itself stays without the position option; subarray and tabular are
    // built from that plainer spec below.
    EnvironmentSpec positioned = array;
    positioned.positionOption = true;
    t.add(u"array", positioned);
    t.add(u"darray", withStyle(positioned, MathStyle::display));
    const EnvironmentSpec subarray = withStyle(array, MathStyle::script);
    t.add(u"subarray", subarray);

    struct Fence {
      const char16_t* prefix;
      const char16_t* left;
      const char16_t* right;
    };
    // Walked twice: here for the full-size matrices and further down for the small ones. The "p"
    // row alone yields pmatrix, pmatrix*, psmallmatrix and psmallmatrix*.
    static constexpr Fence kFences[] = {{u"p", u"(", u")"},
                                        {u"b", u"[", u"]"},
                                        {u"B", u"{", u"}"},
                                        {u"v", u"\u2223", u"\u2223"},
                                        {u"V", u"\u2225", u"\u2225"}};
    t.addStarred(u"matrix", spec(K::matrix));
    for (const Fence& f : kFences)
      t.addStarred(std::u16string(f.prefix) + u"matrix", fenced(K::matrix, f.left, f.right));
    const EnvironmentSpec small = withStyle(spec(K::matrix), MathStyle::script);
    t.add(u"smallmatrix", small);

    // cases sets only the left brace and rcases only the right one. Both stay in variables because
    // the display, starred and numbered variants below are derived from them.
    const EnvironmentSpec cases = withColumns(fenced(K::cases, u"{", nullptr), u"ll");
    const EnvironmentSpec rcases = withColumns(fenced(K::cases, nullptr, u"}"), u"ll");
    t.add(u"cases", cases);
    t.add(u"dcases", withStyle(cases, MathStyle::display));
    t.add(u"rcases", rcases);
    t.add(u"drcases", withStyle(rcases, MathStyle::display));

    EnvironmentSpec aligned = spec(K::aligned);
    aligned.positionOption = true;
    t.add(u"aligned", aligned);
    // Copied from aligned, so it keeps the position option and adds a count argument. The align
    // specs below start afresh and lack that option.
    EnvironmentSpec alignedat = aligned;
    alignedat.argument = EnvArgument::count;
    t.add(u"alignedat", alignedat);
    EnvironmentSpec align = spec(K::aligned);
    align.numbered = true;
    t.add({u"align", u"flalign"}, align);
    t.add({u"align*", u"flalign*", u"split"}, spec(K::aligned));
    EnvironmentSpec alignat = align;
    alignat.argument = EnvArgument::count;
    t.add(u"alignat", alignat);
    // Starts from a bare spec and not from alignat, which would bring the numbered flag along.
    EnvironmentSpec alignatStar = spec(K::aligned);
    alignatStar.argument = EnvArgument::count;
    t.add(u"alignat*", alignatStar);
    t.add(u"eqnarray", withColumns(align, u"rcl"));
    t.add(u"eqnarray*", withColumns(spec(K::aligned), u"rcl"));

    EnvironmentSpec gathered = withColumns(spec(K::gathered), u"c");
    gathered.positionOption = true;
    t.add(u"gathered", gathered);
    EnvironmentSpec gather = withColumns(spec(K::gathered), u"c");
    gather.numbered = true;
    t.add(u"gather", gather);
    t.add(u"gather*", withColumns(spec(K::gathered), u"c"));
    EnvironmentSpec equation = withColumns(spec(K::equation), u"c");
    equation.numbered = true;
    t.add(u"equation", equation);
    const EnvironmentSpec equationStar = withColumns(spec(K::equation), u"c");
    t.add(u"equation*", equationStar);
    EnvironmentSpec multline = spec(K::multline);
    // Sets the last-row flag and leaves numbered false, unlike align and gather; code that tests
    // only numbered would miss this entry.
    multline.numberLastRow = true;
    t.add(u"multline", multline);
    t.add(u"multline*", spec(K::multline));
    const EnvironmentSpec cd = spec(K::cd);
    t.add(u"CD", cd);

    EnvironmentSpec tabular = array;
    tabular.textCells = true;
    tabular.ignoredOption = true;
    tabular.positionOption = true;
    t.add(u"tabular", tabular);
    EnvironmentSpec wideTabular = tabular;
    wideTabular.widthArgument = true;
    wideTabular.nodeName = u"tabular";
    t.add({u"tabular*", u"tabularx"}, wideTabular);
    // Copied from tabular and not from wideTabular, so it takes no width argument although both
    // carry the same node name.
    EnvironmentSpec longtable = tabular;
    longtable.nodeName = u"tabular";
    t.add(u"longtable", longtable);

    // Works on its own copy: the brace, columns and style of the given spec are kept, and the
    // stored cases and rcases entries do not change.
    const auto textSecond = [](EnvironmentSpec s) {
      s.textColumns = {1};
      return s;
    };
    t.add(u"cases*", textSecond(cases));
    t.add(u"dcases*", textSecond(withStyle(cases, MathStyle::display)));
    t.add(u"rcases*", textSecond(rcases));
    t.add(u"drcases*", textSecond(withStyle(rcases, MathStyle::display)));
    t.add(u"xalignat", alignat);
    t.add({u"xalignat*", u"xxalignat"}, alignatStar);
    EnvironmentSpec multlined = spec(K::multline);
    multlined.ignoredOption = true;
    t.add(u"multlined", multlined);
    EnvironmentSpec smallStar = small;
    smallStar.alignmentOption = true;
    t.add(u"smallmatrix*", smallStar);
    for (const Fence& f : kFences) {
      t.addStarred(std::u16string(f.prefix) + u"smallmatrix",
                   withStyle(fenced(K::matrix, f.left, f.right), MathStyle::script));
    }
    EnvironmentSpec lgathered = withColumns(spec(K::gathered), u"l");
    lgathered.ignoredOption = true;
    t.add(u"lgathered", lgathered);
    EnvironmentSpec rgathered = withColumns(spec(K::gathered), u"r");
    rgathered.ignoredOption = true;
    t.add(u"rgathered", rgathered);
    t.add(u"crampedsubarray", subarray);
    EnvironmentSpec spreadlines = withColumns(spec(K::gathered), u"c");
    spreadlines.widthArgument = true;
    spreadlines.dropBlankRows = true;
    spreadlines.nodeName = u"gathered";
    t.add(u"spreadlines", spreadlines);
    t.add(u"mmatrix", spec(K::matrix));
    // Shared by the three names here and by table and table* near the end, so a change to it
    // affects five entries.
    EnvironmentSpec wrapper = withColumns(spec(K::gathered), u"c");
    wrapper.ignoredOption = true;
    wrapper.dropBlankRows = true;
    t.add({u"medsize", u"fleqn", u"ceqn"}, wrapper);
    // Inherits the left brace, the two l columns and the text column from the starred cases form,
    // then adds numbering.
    EnvironmentSpec numcases = textSecond(cases);
    numcases.numbered = true;
    t.add({u"numcases", u"subnumcases"}, numcases);
    // Leaves the columns unset, while the other gathered entries fix a single letter. prooftree
    // reuses this spec below.
    const EnvironmentSpec empheq = spec(K::gathered);
    t.add(u"empheq", empheq);
    t.add(u"proof", withColumns(spec(K::gathered), u"l"));
    EnvironmentSpec subequations = withColumns(spec(K::gathered), u"c");
    subequations.dropBlankRows = true;
    t.add(u"subequations", subequations);
    // Starts from a bare array kind and not from the array variable, so a list expects no column
    // argument; its two columns come from the letters passed in.
    const auto list = [](ListKind kind, std::u16string_view aligns) {
      EnvironmentSpec s = withColumns(spec(K::array), aligns);
      s.listKind = kind;
      return s;
    };
    t.add(u"itemize", list(ListKind::bullet, u"rl"));
    t.add(u"enumerate", list(ListKind::number, u"rl"));
    t.add(u"description", list(ListKind::description, u"ll"));
    t.add(u"displaymath", equationStar);
    t.add(u"math", spec(K::equation));
    const auto textBlock = [](std::u16string_view aligns) {
      EnvironmentSpec s = withColumns(spec(K::gathered), aligns);
      s.textCells = true;
      return s;
    };
    t.add(u"center", textBlock(u"c"));
    t.add(u"flushleft", textBlock(u"l"));
    t.add(u"flushright", textBlock(u"r"));
    EnvironmentSpec minipage = spec(K::array);
    minipage.textCells = true;
    t.add(u"minipage", minipage);
    t.add({u"table", u"table*"}, wrapper);
    t.add(u"tikzcd", cd);
    t.add(u"prooftree", empheq);
    return t;
  }();
  return t;
}

}  // namespace

const std::unordered_map<std::u16string, EnvironmentSpec>& environmentTable() {
  return table().specs;
}

const std::vector<std::u16string>& environmentNames() {
  return table().names;
}

// The match is exact, so "align" and "align*" are separate keys. An unknown name gives null;
// otherwise the pointer leads into the static table and the caller must not delete it.
const EnvironmentSpec* lookupEnvironment(const std::u16string& name) {
  const auto& specs = table().specs;
  const auto it = specs.find(name);
  return it == specs.end() ? nullptr : &it->second;
}

}  // namespace karvex

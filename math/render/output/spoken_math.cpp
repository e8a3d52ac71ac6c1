/*
 * Speaks a parsed formula by walking its node tree and appending words to one list, which is
 * joined into a sentence at the end. speakNode picks the handling by node kind, and the larger
 * kinds have their own methods, which call back into it for their parts. Words come from the
 * language's table by key, and two flags of that table change the order for roots, limits and
 * binomials. Helpers handed an empty or unknown part add nothing or an empty word, which the
 * joining step drops. The list is not cleared between calls, so a generator serves one formula and
 * the words must be added in spoken order.
 */
#include "math/render/output/spoken_math.h"

#include <algorithm>
#include <utility>

namespace karvex {

namespace {

// A null node gives null, because dynamic_cast passes null through. The callers rely on this to
// test optional children without a separate check.
template <typename T>
const T* as(const MathNode* node) {
  return dynamic_cast<const T*>(node);
}

// Widens the decimal digits one by one, which is valid because they are plain ASCII. The same
// digits are used for each language.
std::u16string numberText(std::size_t value) {
  std::u16string text;
  for (char c : std::to_string(value)) {
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

// Just the round and the square bracket count; bars and braces are not announced as opening or
// closing.
bool isOpeningBracket(const std::u16string& delimiter) {
  return delimiter == u"(" || delimiter == u"[";
}

// A diagram cell with nothing but spaces in it.
bool isEmptyDiagramCell(const RowNode* cell) {
  // A position without a cell counts as empty, and so does a cell without items, for which the
  // test below holds trivially.
  if (cell == nullptr) {
    return true;
  }
  return std::all_of(cell->items.begin(), cell->items.end(),
                     [](const NodePtr& item) { return as<SpaceNode>(item.get()) != nullptr; });
}

// The body of a node that is spoken as its content alone; null for other kinds.
const MathNode* wrappedBody(const MathNode* node) {
  // A kind belongs in this list when its body is to be read with no word added. speakNode asks
  // here last, so a new wrapper kind that is neither handled there nor listed here would be silent
  // together with its content.
  if (auto n = as<LineNode>(node))
    return n->body.get();
  if (auto n = as<BraceNode>(node))
    return n->body.get();
  if (auto n = as<EncloseNode>(node))
    return n->body.get();
  if (auto n = as<SmashNode>(node))
    return n->body.get();
  if (auto n = as<LapNode>(node))
    return n->body.get();
  if (auto n = as<ReflectNode>(node))
    return n->body.get();
  if (auto n = as<RaiseNode>(node))
    return n->body.get();
  if (auto n = as<VCenterNode>(node))
    return n->body.get();
  if (auto n = as<StyleNode>(node))
    return n->body.get();
  if (auto n = as<SizeNode>(node))
    return n->body.get();
  if (auto n = as<FontNode>(node))
    return n->body.get();
  if (auto n = as<ColorNode>(node))
    return n->body.get();
  if (auto n = as<ClassNode>(node))
    return n->body.get();
  if (auto n = as<TextGroupNode>(node))
    return n->body.get();
  if (auto n = as<TagNode>(node))
    return n->body.get();
  if (auto n = as<LinkNode>(node))
    return n->body.get();
  if (auto n = as<HtmlNode>(node))
    return n->body.get();
  if (auto n = as<MultiColumnNode>(node))
    return n->body.get();
  if (auto n = as<MultiRowNode>(node))
    return n->body.get();
  return nullptr;
}

// Gathers text nodes in document order at any depth, untrimmed. Symbols are not text nodes and add
// nothing.
void collectTextInto(const MathNode* node, std::u16string& out) {
  if (node == nullptr) {
    return;
  }
  if (auto text = as<TextNode>(node)) {
    out += text->text;
    return;
  }
  for (const NodePtr& child : node->children()) {
    collectTextInto(child.get(), out);
  }
}

}  // namespace

// Covers the control spaces, the no-break and ideographic spaces, the line separators and the byte
// order mark. The range from U+2000 stops at U+200A, so the zero-width space U+200B is not white
// space here.
bool isSpeechWhitespace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The two scans cannot pass each other, so text made of white space alone gives an empty string.
std::u16string trimSpeechWhitespace(std::u16string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && isSpeechWhitespace(text[start]))
    ++start;
  while (end > start && isSpeechWhitespace(text[end - 1]))
    --end;
  return std::u16string(text.substr(start, end - start));
}

// Joins the symbols of nested rows, so a braced 2 and a bare 2 both give "2". Other kinds give
// empty text, text nodes included, in contrast to collectNodeText.
std::u16string plainTextOf(const MathNode* node) {
  if (auto symbol = as<SymbolNode>(node)) {
    return symbol->text;
  }
  if (auto row = as<RowNode>(node)) {
    std::u16string text;
    for (const NodePtr& child : row->items) {
      text += plainTextOf(child.get());
    }
    return text;
  }
  return {};
}

// Decides whether an operand can be spoken without a closing word and still be understood. A null
// node is not simple, while an empty row is.
bool isSimpleOperand(const MathNode* node) {
  if (as<SymbolNode>(node) || as<TextNode>(node)) {
    return true;
  }
  auto row = as<RowNode>(node);
  if (row == nullptr) {
    return false;
  }
  if (row->items.empty()) {
    return true;
  }
  const bool ordinarySymbols =
      std::all_of(row->items.begin(), row->items.end(), [](const NodePtr& child) {
        auto symbol = as<SymbolNode>(child.get());
        return symbol != nullptr && symbol->atom == AtomType::ord;
      });
  // Up to three ordinary symbols in a row pass: abc is simple, abcd is not, and neither is a row
  // with a binary or relation symbol in it.
  if (ordinarySymbols && row->items.size() < 4) {
    return true;
  }
  // A row around a single item is judged by that item, so extra braces do not make an operand
  // complex.
  if (row->items.size() == 1) {
    return isSimpleOperand(row->items.front().get());
  }
  return false;
}

std::u16string collectNodeText(const MathNode* node) {
  std::u16string text;
  collectTextInto(node, text);
  return text;
}

// Uses a new generator for each call, so no words carry over between formulas. A result without a
// root gives an empty string.
std::u16string spokenMath(const MathParseResult& result, SpeechLanguage language,
                          SpeechVerbosity verbosity) {
  MathSpeechGenerator generator(language, verbosity);
  if (result.root) {
    generator.speakNodes(result.root->items);
  }
  return generator.joinSpokenWords();
}

MathSpeechGenerator::MathSpeechGenerator(SpeechLanguage language, SpeechVerbosity verbosity)
    : table_(speechWordTable(language)), language_(language), verbosity_(verbosity) {}

// The text may hold several words or none; empty text is accepted here and left out when joining.
void MathSpeechGenerator::addWord(std::u16string text) {
  words_.push_back(std::move(text));
}

// A key the table lacks is spoken as itself, so a gap in the vocabulary does not drop a word.
std::u16string MathSpeechGenerator::phraseWord(const std::u16string& key) const {
  auto it = table_.phrases.find(key);
  return it != table_.phrases.end() ? it->second : key;
}

// Tries the language's own words, then for English the character names, and finally returns the
// symbol unchanged. The names are in English, so other languages skip them and leave the bare sign
// in the text.
std::u16string MathSpeechGenerator::symbolWord(const std::u16string& text) const {
  if (auto it = table_.symbolWords.find(text); it != table_.symbolWords.end()) {
    return it->second;
  }
  if (language_ == SpeechLanguage::english) {
    const SpeechWordMap& names = characterNames();
    if (auto it = names.find(text); it != names.end()) {
      return it->second;
    }
  }
  return text;
}

// Tries the chosen language, then English, then falls back to the key. The English words are thus
// a second source before the raw key is heard.
std::u16string MathSpeechGenerator::diagramWord(const std::u16string& key) const {
  for (SpeechLanguage language : {language_, SpeechLanguage::english}) {
    const SpeechWordMap* words = diagramWords(speechLanguageName(language));
    if (words == nullptr) {
      continue;
    }
    if (auto it = words->find(key); it != words->end()) {
      return it->second;
    }
  }
  return key;
}

void MathSpeechGenerator::speakNodes(const std::vector<NodePtr>& nodes) {
  for (const NodePtr& node : nodes) {
    speakNode(node.get());
  }
}

// The first matching kind wins and a null node says nothing, which lets callers pass optional
// parts directly.
void MathSpeechGenerator::speakNode(const MathNode* node) {
  if (node == nullptr) {
    return;
  }
  if (auto row = as<RowNode>(node)) {
    speakNodes(row->items);
  } else if (auto symbol = as<SymbolNode>(node)) {
    addWord(symbolWord(symbol->text));
  } else if (auto text = as<TextNode>(node)) {
    addWord(trimSpeechWhitespace(text->text));
  } else if (auto frac = as<FracNode>(node)) {
    speakFraction(*frac);
  } else if (auto scripts = as<ScriptsNode>(node)) {
    speakScripts(*scripts);
  } else if (auto sqrt = as<SqrtNode>(node)) {
    speakRoot(*sqrt);
  } else if (auto op = as<OpNode>(node)) {
    // An operator met here has no scripts. One with scripts is reached through speakScripts, which
    // passes them as limits.
    speakBigOperator(*op, nullptr, nullptr);
  } else if (auto accent = as<AccentNode>(node)) {
    speakAccent(*accent);
  } else if (auto delim = as<DelimSizeNode>(node)) {
    // A sized delimiter stands alone and has no partner to consult, so each side is announced by
    // its own character. Delimiters other than round and square brackets stay silent.
    if (isOpeningBracket(delim->delimiter)) {
      addWord(phraseWord(u"open"));
    } else if (delim->delimiter == u")" || delim->delimiter == u"]") {
      addWord(phraseWord(u"close"));
    }
  } else if (auto group = as<LeftRightNode>(node)) {
    // Only the left delimiter decides both words.
    const bool bracketed = isOpeningBracket(group->left);
    if (bracketed)
      addWord(phraseWord(u"open"));
    speakNode(group->body.get());
    if (bracketed)
      addWord(phraseWord(u"close"));
  } else if (auto middle = as<MiddleNode>(node)) {
    addWord(symbolWord(middle->delimiter));
  } else if (auto arrow = as<XArrowNode>(node)) {
    addWord(symbolWord(u"→"));
    speakNode(arrow->above.get());
    speakNode(arrow->below.get());
  } else if (as<CdArrowNode>(node)) {
    addWord(symbolWord(u"→"));
  } else if (auto overUnder = as<OverUnderNode>(node)) {
    speakNode(overUnder->base.get());
    speakNode(overUnder->over.get());
    speakNode(overUnder->under.get());
  } else if (auto array = as<ArrayNode>(node)) {
    speakArray(*array);
  } else if (auto diagram = as<TikzCdNode>(node)) {
    speakDiagram(*diagram);
  } else if (auto proof = as<ProofTreeNode>(node)) {
    speakProofTree(*proof);
  } else if (auto choice = as<MathChoiceNode>(node)) {
    // Speech has no layout style, so the display branch stands for the choice and the others are
    // not read, which would repeat the content.
    speakNode(choice->display.get());
  } else if (auto ref = as<RefNode>(node)) {
    addWord(ref->label);
  } else if (auto verb = as<VerbNode>(node)) {
    addWord(verb->text);
  } else if (auto graphics = as<GraphicsNode>(node)) {
    addWord(graphics->alt.value_or(u""));
  } else if (const MathNode* body = wrappedBody(node)) {
    speakNode(body);
  }
  // Spaces, breaks, rules, phantoms, cell colours, errors and partial input say nothing.
}

// Has three forms. Without a bar and with a round left delimiter it is a binomial: n above k is "n
// choose k" in English and "k parmi n" in French.
void MathSpeechGenerator::speakFraction(const FracNode& node) {
  if (!node.hasBar && node.leftDelimiter == u"(") {
    const MathNode* first = node.numerator.get();
    const MathNode* second = node.denominator.get();
    if (table_.binomialLowerFirst)
      std::swap(first, second);
    speakNode(first);
    addWord(phraseWord(u"binom"));
    speakNode(second);
    return;
  }
  // Two simple operands need no closing word: "a over b". If either one is complex, the longer
  // form below marks where the numerator, the denominator and the whole fraction end.
  if (isSimpleOperand(node.numerator.get()) && isSimpleOperand(node.denominator.get())) {
    speakNode(node.numerator.get());
    addWord(phraseWord(u"over"));
    speakNode(node.denominator.get());
    return;
  }
  addWord(phraseWord(u"fraction"));
  speakNode(node.numerator.get());
  addWord(phraseWord(u"denominator"));
  speakNode(node.denominator.get());
  addWord(phraseWord(u"endFraction"));
}

// Scripts on an operator are its limits and go to speakBigOperator unspoken. Otherwise the
// subscript precedes the power, so x with subscript i and exponent 2 is "x sub i squared".
void MathSpeechGenerator::speakScripts(const ScriptsNode& node) {
  if (auto op = as<OpNode>(node.base.get())) {
    speakBigOperator(*op, node.sub.get(), node.sup.get());
    return;
  }
  speakNode(node.base.get());
  if (node.sub) {
    addWord(phraseWord(u"sub"));
    speakNode(node.sub.get());
  }
  if (node.sup) {
    speakPower(*node.sup);
  }
}

// Exponents 2 and 3 have words of their own. Others are "to the power of" and the exponent, closed
// by "end exponent" if it is not simple, so that a listener can tell what follows it on the
// baseline.
void MathSpeechGenerator::speakPower(const MathNode& sup) {
  const std::u16string text = plainTextOf(&sup);
  if (text == u"2") {
    addWord(phraseWord(u"squared"));
  } else if (text == u"3") {
    addWord(phraseWord(u"cubed"));
  } else {
    addWord(phraseWord(u"power"));
    speakNode(&sup);
    if (!isSimpleOperand(&sup))
      addWord(phraseWord(u"endPower"));
  }
}

void MathSpeechGenerator::speakRoot(const SqrtNode& node) {
  const MathNode* index = node.index.get();
  // Returns true when an index was spoken. The joining "of" is then needed between index and
  // radicand, since the square and cube root phrases already contain it: "the square root of x",
  // but "the root of index n of x".
  auto rootWords = [&] {
    if (index == nullptr) {
      addWord(phraseWord(u"sqrt"));
    } else if (plainTextOf(index) == u"3") {
      addWord(phraseWord(u"cbrt"));
    } else {
      addWord(phraseWord(u"root"));
      speakNode(index);
      return true;
    }
    return false;
  };
  // With this flag the radicand comes first and the root words end the phrase, so no "of" and no
  // closing word is added.
  if (table_.wordsAfterOperand) {
    speakNode(node.body.get());
    rootWords();
    return;
  }
  if (rootWords())
    addWord(phraseWord(u"of"));
  speakNode(node.body.get());
  if (!isSimpleOperand(node.body.get()))
    addWord(phraseWord(u"endRoot"));
}

// Handles three cases: sums, products and integrals with their limits, then \lim with a lower
// script, then operators spoken by name. Either script may be null.
void MathSpeechGenerator::speakBigOperator(const OpNode& op, const MathNode* lower,
                                           const MathNode* upper) {
  std::u16string key;
  if (auto symbol = as<SymbolNode>(op.body.get())) {
    const std::u16string& c = symbol->text;
    if (c == u"∑") {
      key = u"sum";
    } else if (c == u"∏") {
      key = u"product";
    } else if (c == u"∫" || c == u"∬" || c == u"∭" || c == u"∮") {
      key = u"integral";
    }
  }
  if (!key.empty()) {
    const std::u16string word = phraseWord(key);
    addWord(word);
    // Places the limit word before or after its value as the language asks: "from 0" in English,
    // the value first in Hindi.
    auto limit = [&](const MathNode* script, const char16_t* limitKey) {
      if (script == nullptr)
        return;
      if (table_.wordsAfterOperand) {
        speakNode(script);
        addWord(phraseWord(limitKey));
      } else {
        addWord(phraseWord(limitKey));
        speakNode(script);
      }
    };
    limit(lower, u"from");
    limit(upper, u"to");
    // A sum or product leads into its terms with "of", while an integral does not: "the sum from 1
    // to n of", but "the integral from 0 to 1".
    if (word != phraseWord(u"integral"))
      addWord(phraseWord(u"of"));
    return;
  }
  // The lower script follows the limit phrase directly: "the limit as x goes to 0 of". Without a
  // lower script \lim continues below and is spoken by name.
  if (op.command == u"\\lim" && lower != nullptr) {
    addWord(phraseWord(u"limit"));
    speakNode(lower);
    addWord(phraseWord(u"of"));
    return;
  }
  const std::u16string text = plainTextOf(op.body.get());
  std::u16string name;
  // A body without symbol text is named by its command with the backslash removed, so \max becomes
  // "max". A single symbol gets its word, and a longer symbol row is spoken as it is spelt.
  if (text.empty()) {
    name = op.command.value_or(u"");
    std::erase(name, u'\\');
  } else if (as<SymbolNode>(op.body.get())) {
    name = symbolWord(text);
  } else {
    name = text;
  }
  addWord(std::move(name));
  if (lower != nullptr) {
    addWord(phraseWord(u"sub"));
    speakNode(lower);
  }
  // An upper script on a named operator is read as a power, so sin with exponent 2 is "sin
  // squared".
  if (upper != nullptr)
    speakPower(*upper);
}

// The accent word follows its base, as in "x hat". An accent without a word adds an empty one, so
// just the base is heard.
void MathSpeechGenerator::speakAccent(const AccentNode& node) {
  speakNode(node.base.get());
  const std::u16string& accent = node.accent;
  if (accent == u"^") {
    addWord(phraseWord(u"hat"));
  } else if (accent == u"\u02C9") {
    addWord(phraseWord(u"bar"));
  } else if (accent == u"\u20D7" || accent == u"→") {
    addWord(phraseWord(u"vec"));
  } else if (accent == u"\u02D9") {
    addWord(phraseWord(u"dot"));
  } else if (accent == u"~") {
    addWord(phraseWord(u"tilde"));
  } else {
    addWord(u"");
  }
}

// The order of the tests matters: lists and tables are recognised by environment name before the
// kind is looked at, otherwise one of kind matrix or array would be announced as a matrix. Layouts
// that match no test are read cell by cell with no words around them.
void MathSpeechGenerator::speakArray(const ArrayNode& node) {
  auto speakCells = [&](const ArrayRow& row, std::size_t from) {
    for (std::size_t i = from; i < row.cells.size(); ++i) {
      speakNode(row.cells[i].get());
    }
  };
  // Rows are counted from 1 for the listener, so index 0 is "row 1".
  auto numberedRow = [&](std::size_t i) { addWord(phraseWord(u"row") + u" " + numberText(i + 1)); };
  const std::u16string& environment = node.environment;
  if (node.kind == ArrayKind::cases) {
    addWord(phraseWord(u"cases"));
    for (const ArrayRow& row : node.rows)
      speakCells(row, 0);
    return;
  }
  if (environment == u"itemize" || environment == u"enumerate" || environment == u"description") {
    addWord(phraseWord(u"list"));
    for (const ArrayRow& row : node.rows) {
      // With two or more cells the first is the item's label. An empty label is skipped, a bullet
      // mark becomes "item", and another label, such as a number or a term, is read out.
      if (row.cells.size() > 1) {
        const MathNode* label = row.cells.front().get();
        auto labelRow = as<RowNode>(label);
        if (!(labelRow != nullptr && labelRow->items.empty())) {
          const std::u16string mark = trimSpeechWhitespace(collectNodeText(label));
          if (mark == u"•" || mark == u"–" || mark == u"∗" || mark == u"·") {
            addWord(phraseWord(u"item"));
          } else {
            speakNode(label);
          }
        }
        speakCells(row, 1);
      } else {
        speakCells(row, 0);
      }
    }
    addWord(phraseWord(u"endList"));
    return;
  }
  if (environment == u"tabular" || environment == u"table" || environment == u"table*") {
    addWord(phraseWord(u"table"));
    for (std::size_t i = 0; i < node.rows.size(); ++i) {
      numberedRow(i);
      speakCells(node.rows[i], 0);
    }
    addWord(phraseWord(u"endTable"));
    return;
  }
  if (node.kind == ArrayKind::matrix || node.kind == ArrayKind::array) {
    // Rows may differ in length, so the widest one gives the column count: rows of 3 and 2 cells
    // are a "2 by 3 matrix".
    std::size_t columns = 0;
    for (const ArrayRow& row : node.rows)
      columns = std::max(columns, row.cells.size());
    addWord(numberText(node.rows.size()) + u" " + phraseWord(u"by") + u" " + numberText(columns) +
            u" " + phraseWord(u"matrix"));
    for (std::size_t i = 0; i < node.rows.size(); ++i) {
      numberedRow(i);
      speakCells(node.rows[i], 0);
    }
    addWord(phraseWord(u"endMatrix"));
    return;
  }
  for (const ArrayRow& row : node.rows)
    speakCells(row, 0);
}

// Announces the counts first, then reads each arrow with its end cells and labels. Objects are
// heard through the arrows that touch them; one without arrows is just counted.
void MathSpeechGenerator::speakDiagram(const TikzCdNode& node) {
  std::size_t objects = 0;
  for (const auto& row : node.rows) {
    for (const RowPtr& cell : row) {
      if (!isEmptyDiagramCell(cell.get()))
        ++objects;
    }
  }
  std::vector<const TikzCdArrow*> arrows;
  for (const TikzCdArrow& arrow : node.arrows) {
    // Arrows that are not drawn, and those that start and end in the same cell, are left out of
    // both the count and the reading.
    if (arrow.draw && (arrow.toRow != arrow.fromRow || arrow.toColumn != arrow.fromColumn)) {
      arrows.push_back(&arrow);
    }
  }
  addWord(diagramWord(u"diagram") + u" " + numberText(objects) + u" " +
          diagramWord(objects == 1 ? u"object" : u"objects") + u" " + diagramWord(u"and") + u" " +
          numberText(arrows.size()) + u" " +
          diagramWord(arrows.size() == 1 ? u"arrow" : u"arrows"));
  // Gives null for a position outside the grid, also in a row shorter than others. speakNode then
  // adds nothing for that end.
  auto cellAt = [&](int row, int column) -> const MathNode* {
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= node.rows.size()) {
      return nullptr;
    }
    const auto& cells = node.rows[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(column) >= cells.size())
      return nullptr;
    return cells[static_cast<std::size_t>(column)].get();
  };
  for (const TikzCdArrow* arrow : arrows) {
    addWord(diagramWord(u"from"));
    speakNode(cellAt(arrow->fromRow, arrow->fromColumn));
    addWord(diagramWord(u"to"));
    speakNode(cellAt(arrow->toRow, arrow->toColumn));
    for (const TikzCdLabel& label : arrow->labels) {
      addWord(diagramWord(u"labelled"));
      speakNode(label.node.get());
    }
  }
  addWord(diagramWord(u"endDiagram"));
}

void MathSpeechGenerator::speakProofTree(const ProofTreeNode& node) {
  addWord(diagramWord(u"proof"));
  for (const ProofInference& inference : node.roots) {
    // A root without premises has no inference step, so its content is spoken here. One with
    // premises is spoken as the conclusion of its own step below.
    if (inference.premises.empty()) {
      speakNode(inference.before.get());
      speakNode(inference.conclusion.get());
    }
    speakInferenceSteps(inference);
  }
  addWord(diagramWord(u"endProof"));
}

// Deepest steps first. Inference chains can be as long as the input, so the walk keeps its
// own stack instead of recursing.
void MathSpeechGenerator::speakInferenceSteps(const ProofInference& root) {
  // Each stack entry is a step and the index of its next premise to visit. If A and B give C, and
  // C gives D, the words are "from A and B infer C", then "from C infer D".
  std::vector<std::pair<const ProofInference*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto& [inference, next] = stack.back();
    if (next < inference->premises.size()) {
      // The pointer is taken and the index advanced before the push, because growing the vector
      // can invalidate the references into its top entry.
      const ProofInference* premise = &inference->premises[next++];
      stack.emplace_back(premise, 0);
      continue;
    }
    // Refers to the inference in the tree and not to the stack entry, so it stays valid after the
    // pop.
    const ProofInference& step = *inference;
    stack.pop_back();
    // A step without premises is a leaf; its text is spoken by the step that uses it.
    if (step.premises.empty())
      continue;
    addWord(diagramWord(u"from"));
    for (std::size_t i = 0; i < step.premises.size(); ++i) {
      if (i > 0)
        addWord(diagramWord(u"and"));
      speakNode(step.premises[i].before.get());
      speakNode(step.premises[i].conclusion.get());
    }
    addWord(diagramWord(u"infer"));
    speakNode(step.before.get());
    speakNode(step.conclusion.get());
    // The right label wins when both are present, so at most one rule name is read.
    const MathNode* label = step.rightLabel ? static_cast<const MathNode*>(step.rightLabel.get())
                                            : step.leftLabel.get();
    if (label != nullptr) {
      addWord(diagramWord(u"by"));
      speakNode(label);
    }
  }
}

// Works in two passes. The first puts a space between the non-empty words; the second reduces runs
// of white space within them, no-break spaces included, to one ordinary space. The words "a", ""
// and "b", two spaces, "c" give "a b c".
std::u16string MathSpeechGenerator::joinSpokenWords() const {
  std::u16string joined;
  for (const std::u16string& word : words_) {
    if (word.empty())
      continue;
    if (!joined.empty())
      joined.push_back(u' ');
    joined += word;
  }
  std::u16string collapsed;
  collapsed.reserve(joined.size());
  bool inSpace = false;
  for (char16_t c : joined) {
    if (isSpeechWhitespace(c)) {
      if (!inSpace)
        collapsed.push_back(u' ');
      inSpace = true;
    } else {
      collapsed.push_back(c);
      inSpace = false;
    }
  }
  return trimSpeechWhitespace(collapsed);
}

}  // namespace karvex

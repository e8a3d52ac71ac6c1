// Spoken descriptions of formulas: one line of plain words for a parsed formula ("the square
// root of x plus 1 end root"), made from the syntax tree and a language's word table.
#pragma once

#include <string>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/parser/math_parser.h"
#include "math/render/output/speech_vocabulary.h"

namespace karvex {

std::u16string spokenMath(const MathParseResult& result,
                          SpeechLanguage language = SpeechLanguage::english,
                          SpeechVerbosity verbosity = SpeechVerbosity::normal);

// Made for one formula and dropped after it; it keeps no reference to the tree.
class MathSpeechGenerator {
 public:
  MathSpeechGenerator(SpeechLanguage language, SpeechVerbosity verbosity);

  void addWord(std::u16string text);
  std::u16string phraseWord(const std::u16string& key) const;
  std::u16string symbolWord(const std::u16string& text) const;
  std::u16string diagramWord(const std::u16string& key) const;
  void speakNodes(const std::vector<NodePtr>& nodes);
  void speakNode(const MathNode* node);
  // The non-empty words joined by single spaces, whitespace runs collapsed, trimmed.
  std::u16string joinSpokenWords() const;
  const std::vector<std::u16string>& words() const { return words_; }

 private:
  void speakFraction(const FracNode& node);
  void speakScripts(const ScriptsNode& node);
  void speakPower(const MathNode& sup);
  void speakRoot(const SqrtNode& node);
  void speakBigOperator(const OpNode& op, const MathNode* lower, const MathNode* upper);
  void speakAccent(const AccentNode& node);
  void speakArray(const ArrayNode& node);
  void speakDiagram(const TikzCdNode& node);
  void speakProofTree(const ProofTreeNode& node);
  void speakInferenceSteps(const ProofInference& inference);

  const SpeechWordTable& table_;
  SpeechLanguage language_;
  SpeechVerbosity verbosity_;
  std::vector<std::u16string> words_;
};

// The text of a symbol, or of a row's symbols concatenated; empty for every other node.
std::u16string plainTextOf(const MathNode* node);
// A symbol, a text, an empty row, a row of fewer than 4 ordinary symbols, or a row holding one
// such operand.
bool isSimpleOperand(const MathNode* node);
// The text of every text node below the node, depth first; symbols are left out.
std::u16string collectNodeText(const MathNode* node);
// Whitespace as spoken text treats it (Unicode white space).
bool isSpeechWhitespace(char16_t c);
std::u16string trimSpeechWhitespace(std::u16string_view text);

}  // namespace karvex

// The word data of spoken math: one word table per language, the words of commutative
// diagrams and proof trees, and the character names English speech falls back on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace karvex {

enum class SpeechLanguage { english, arabic, spanish, french, german, portuguese, bengali, hindi };
enum class SpeechVerbosity { normal };

inline constexpr int kSpeechLanguageCount = 8;

// "english", "arabic", ...
std::u16string_view speechLanguageName(SpeechLanguage language);
std::optional<SpeechLanguage> speechLanguageFromName(std::u16string_view name);

using SpeechWordMap = std::unordered_map<std::u16string, std::u16string>;

struct SpeechWordTable {
  SpeechWordMap symbolWords;
  SpeechWordMap phrases;
  // Limit words ("from", "to") and root words follow their operand.
  bool wordsAfterOperand = false;
  // A binomial is spoken lower entry first.
  bool binomialLowerFirst = false;
};

const SpeechWordTable& speechWordTable(SpeechLanguage language);
// The diagram and proof-tree words of a language by its name; null for an unknown name.
const SpeechWordMap* diagramWords(std::u16string_view languageName);
// Character (or two-character sequence) to its lower-case name.
const SpeechWordMap& characterNames();

}  // namespace karvex

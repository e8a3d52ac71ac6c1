// The parser's command table and the control-sequence dispatch around it: which control
// sequences the parser handles itself, in which modes, and the single test of whether a
// name is known anywhere.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/macro_store.h"
#include "math/front/math_node.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// Runs with the command token already consumed; reads its own arguments through the parser.
// A null result means the command leaves no node.
using CommandHandler = NodePtr (*)(MathParser& parser, const TexToken& token);

struct CommandSpec {
  CommandHandler handler = nullptr;
  bool allowedInMath = true;
  bool allowedInText = false;
};

const CommandSpec* lookupCommand(const std::u16string& name);
// The command table's names in insertion order.
const std::vector<std::u16string>& commandNames();

// Operator names ("\sin", "\lim"): name to limits-by-default.
const bool* lookupOperatorName(const std::u16string& name);

// The style, size and old-style font switches of math lists.
std::optional<MathStyle> styleSwitch(const std::u16string& name);
std::optional<int> sizeSwitch(const std::u16string& name);
const std::u16string* fontSwitch(const std::u16string& name);
bool isInfixCommand(const std::u16string& name);
bool isSpecialListCommand(const std::u16string& name);

// Every name the engine knows, in a fixed order; the candidates of the "did you mean" hint.
const std::vector<std::u16string>& knownControlSequenceNames();

bool hasMacroDefinition(MacroStore& store, const std::u16string& name);
bool isKnownCommand(MacroStore& store, const std::u16string& name);
std::vector<std::u16string> userMacroNames(const MacroStore& store);

std::optional<std::u16string> suggestSimilarName(const std::u16string& name,
                                                 const std::vector<std::u16string>& candidates);
// The same over several lists, read in order as if they were one.
std::optional<std::u16string> suggestSimilarName(
    const std::u16string& name, std::initializer_list<const std::vector<std::u16string>*> lists);
// The closest candidate so far and its distance; lists are folded into it in order, so that
// the hint over several lists can be resumed from a saved state.
struct SimilarName {
  const std::u16string* name = nullptr;
  int distance = 0;
};
int hintDistanceBound(const std::u16string& name);
SimilarName noSimilarName(const std::u16string& name);
void findSimilarName(const std::u16string& name, const std::vector<std::u16string>& candidates,
                     SimilarName& best);
// findSimilarName over knownControlSequenceNames, through an index of the names by length.
void findSimilarKnownName(const std::u16string& name, SimilarName& best);
// Optimal-string-alignment distance over UTF-16 code units; bound + 1 once every entry of
// a row exceeds the bound.
int boundedEditDistance(std::u16string_view a, std::u16string_view b, int bound);

}  // namespace karvex

/*
 * Turns the arguments of the chemistry commands into TeX text and feeds it back as tokens. A
 * command made by chemCommandMacro reads its arguments in runChemCommand, which hands their text
 * to a routine and makes sure the result is a brace group. The formula routines cut the text at
 * separators and pass each stretch to chemToTex, so separators end up between groups, not inside
 * one. The table holding the commands is built once and then only read.
 */
#include "math/packages/chemistry_macros.h"

#include <functional>
#include <optional>
#include <vector>

#include "math/packages/argument_spec_macro.h"
#include "math/packages/chem_formula.h"
#include "math/packages/physical_units.h"

namespace karvex {

namespace {

using ChemRoutine = std::function<std::u16string(const std::optional<std::u16string>& optional,
                                                 const std::vector<std::u16string>& arguments)>;

// When input ends inside an argument, reading stops there and the result goes out without its last
// closing brace.
TokenList runChemCommand(MacroExpander& expander, const TexToken& command, int argumentCount,
                         const ChemRoutine& routine, bool alwaysWrap, bool readsOptional) {
  std::optional<TokenGroup> optional;
  if (readsOptional)
    optional = expander.readOptionalTokenArgument();
  int end = optional ? optional->end : command.span.end;
  std::vector<std::u16string> texts;
  bool ended = false;
  for (int i = 0; i < argumentCount && !ended; ++i) {
    const TokenGroup group = expander.readMacroArgument();
    std::u16string text = argumentText(group.tokens);
    end = group.end;
    if (group.unterminated) {
      dropTrailingCommand(text);
      ended = true;
    }
    texts.push_back(std::move(text));
  }
  // Input may end before the last argument, so the list is padded with empty texts; the routines
  // index it without checking its size.
  texts.resize(static_cast<std::size_t>(argumentCount));
  if (optional && optional->unterminated)
    return piecesToTokens(command, end, {Piece(std::u16string(u"{"))});
  std::optional<std::u16string> optionalText;
  if (optional)
    optionalText = argumentText(optional->tokens);
  std::u16string result = routine(optionalText, texts);
  // The output of expandCeLines and expandCeSplit already ends in a closing brace and is used as
  // it is: one more group around it would hide a "&" from the surrounding alignment.
  if (!alwaysWrap && !result.empty() && result.back() == u'}') {
    if (ended)
      result.pop_back();
  } else {
    result = u"{" + result + (ended ? u"" : u"}");
  }
  return piecesToTokens(command, end, {Piece(std::move(result))});
}

MacroPtr chemCommandMacro(int argumentCount, ChemRoutine routine, bool alwaysWrap = false,
                          bool readsOptional = false) {
  return std::make_shared<PrimitiveMacro>([=](MacroExpander& expander, const TexToken& command) {
    return runChemCommand(expander, command, argumentCount, routine, alwaysWrap, readsOptional);
  });
}

std::u16string ceLines(const std::optional<std::u16string>&,
                       const std::vector<std::u16string>& arguments) {
  return expandCeLines(arguments[0]);
}

// Removes every backslash that stands before a non-letter ("\&" becomes "&").
std::u16string unescapeSeparator(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash before a letter stays, so a command name such as "\to" can serve as a separator.
    // One at the very end stays too.
    if (text[i] == u'\\' && i + 1 < text.size() && !isAsciiLetter(text[i + 1]))
      continue;
    out += text[i];
  }
  return out;
}

std::u16string trimmed(std::u16string_view text) {
  return trimWhite(text);
}

}  // namespace

std::u16string expandCeLines(std::u16string_view text) {
  std::u16string out;
  int depth = 0;
  bool inMath = false;
  std::size_t start = 0;
  std::size_t j = 0;
  const auto piece = [&](std::size_t end) {
    out += u"{" + chemToTex(text.substr(start, end - start)) + u"}";
  };
  while (j < text.size()) {
    const char16_t c = text[j];
    const bool doubled = c == u'\\' && j + 1 < text.size() && text[j + 1] == u'\\';
    // An escaped character such as "\&", "\{" or "\$" neither splits the text nor changes depth or
    // inMath.
    if (c == u'\\' && j + 1 < text.size() && !doubled) {
      j += 2;
      continue;
    }
    if (depth == 0 && !inMath && (c == u'&' || doubled)) {
      // In "A&B\\[2pt]C" the second cut is at 3, and after moves from 5 to 10, past the bracket,
      // so "\\[2pt]" is copied whole and C starts the next piece. Without a "]" the bracket stays
      // in the next piece.
      std::size_t after = j + (doubled ? 2 : 1);
      if (doubled && after < text.size() && text[after] == u'[') {
        const std::size_t close = text.find(u']', after + 1);
        if (close != std::u16string_view::npos)
          after = close + 1;
      }
      piece(j);
      out += text.substr(j, after - j);
      start = j = after;
      continue;
    }
    if (c == u'$')
      inMath = !inMath;
    else if (c == u'{')
      ++depth;
    else if (c == u'}' && depth > 0)
      --depth;
    ++j;
  }
  // Written even when nothing is left, so the output always ends in a closing brace, which
  // runChemCommand looks for.
  piece(text.size());
  return out;
}

std::u16string expandCeSplit(std::u16string_view pairsText, std::u16string_view formula) {
  const std::vector<std::u16string> groups = topLevelGroups(pairsText);
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  // Groups are taken in twos, and a last one without a partner is ignored. The replacement is kept
  // as written.
  for (std::size_t i = 0; i + 1 < groups.size(); i += 2)
    pairs.emplace_back(unescapeSeparator(trimmed(groups[i])), groups[i + 1]);

  std::u16string out;
  std::u16string pending;
  std::size_t i = 0;
  while (i < formula.size()) {
    const std::pair<std::u16string, std::u16string>* found = nullptr;
    for (const auto& pair : pairs) {
      // The first matching pair wins, so a longer separator must be listed before its own prefix.
      // An empty one is skipped because it would match everywhere without moving i forward.
      if (!pair.first.empty() && formula.substr(i, pair.first.size()) == pair.first) {
        found = &pair;
        break;
      }
    }
    if (!found) {
      pending += formula[i];
      ++i;
      continue;
    }
    out += u"{" + chemToTex(pending) + u"}" + found->second;
    pending.clear();
    i += found->first.size();
  }
  out += u"{" + chemToTex(pending) + u"}";
  return out;
}

const OrderedMacroTable& chemistryMacroTable() {
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    t.add(u"\\ce", chemCommandMacro(1, ceLines));
    t.add(u"\\pu", chemCommandMacro(
                       1,
                       [](const std::optional<std::u16string>&,
                          const std::vector<std::u16string>& arguments) {
                         return expandPhysicalUnit(arguments[0]);
                       },
                       /*alwaysWrap=*/true));
    t.add(u"\\cee", chemCommandMacro(1, ceLines));
    // ceLines ignores the optional argument; it is read so that the bracket is not taken for the
    // formula.
    t.add(u"\\cf", chemCommandMacro(1, ceLines, false, /*readsOptional=*/true));
    t.add(u"\\cesplit", chemCommandMacro(2, [](const std::optional<std::u16string>&,
                                               const std::vector<std::u16string>& arguments) {
            return expandCeSplit(arguments[0], arguments[1]);
          }));
    t.add(u"\\mhchemoptions",
          makeSpecMacro(u"m", [](MacroExpander&, const MacroArguments&) { return Pieces{}; }));
    t.addText(u"\\longrightleftharpoons", u"\\mathrel{\\xrightleftharpoons{}}");
    t.addText(u"\\longRightleftharpoons", u"\\mathrel{\\xrightequilibrium{}}");
    t.addText(u"\\longLeftrightharpoons", u"\\mathrel{\\xleftequilibrium{}}");
    t.addText(u"\\longleftrightarrows", u"\\mathrel{\\xrightleftarrows{}}");
    t.addText(u"\\xRightleftharpoons", u"\\xrightequilibrium");
    t.addText(u"\\xLeftrightharpoons", u"\\xleftequilibrium");
    t.addText(u"\\tripledash", chemToTex(u"\\bond{~}"));
    return t;
  }();
  return table;
}

}  // namespace karvex

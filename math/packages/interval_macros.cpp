// Intervals with open and closed fences (\interval and its preset forms, configured by
// \intervalconfig) and \mleftright, which makes every \left ... \right of its group an opening
// and a closing atom.
#include "math/packages/derivative_styles.h"
#include "math/packages/extra_commands.h"

namespace karvex {

namespace {

// The configuration's name holds a blank, so no typed command reaches it.
constexpr std::u16string_view kConfigName = u"\\interval config";

Piece tex(std::u16string_view s) {
  return Piece(std::u16string(s));
}

// The settings live as the body text of a macro in the store. With no such macro, or one of
// another kind, the cast gives null and the text is empty.
std::u16string configText(MacroStore& store) {
  const MacroPtr macro = store.lookupMacro(std::u16string(kConfigName));
  const auto* text = dynamic_cast<const TextMacro*>(macro.get());
  return text ? argumentText(macroBodyTokens(*text)) : std::u16string();
}

// The defaults give a closed interval [a,b], and the open fences are the reversed brackets, as in
// ]a,b[. Settings are applied in list order, so a later one overwrites an earlier one; an unknown
// key changes nothing.
struct IntervalState {
  std::u16string leftOpen = u"]";
  std::u16string leftClosed = u"[";
  std::u16string rightOpen = u"[";
  std::u16string rightClosed = u"]";
  std::u16string separator = u",";
  bool openLeft = false;
  bool openRight = false;
  std::optional<std::u16string> scaling;
  std::u16string colour;

  void apply(const std::u16string& key, const std::optional<std::u16string>& value) {
    const std::u16string text = value.value_or(u"");
    if (key == u"left open fence") {
      leftOpen = text;
    } else if (key == u"left closed fence") {
      leftClosed = text;
    } else if (key == u"right open fence") {
      rightOpen = text;
    } else if (key == u"right closed fence") {
      rightClosed = text;
    } else if (key == u"separator symbol") {
      separator = text;
    } else if (key == u"open left") {
      openLeft = true;
    } else if (key == u"open right") {
      openRight = true;
    } else if (key == u"open") {
      openLeft = openRight = true;
    } else if (key == u"scaled") {
      // A bare "scaled" means "auto", which takes the \left ... \right route; a given value is put
      // before each fence as TeX.
      scaling = value ? *value : std::u16string(u"auto");
    } else if (key == u"colorize") {
      colour = text;
    } else if (key == u"soft open fences") {
      leftOpen = u"(";
      rightOpen = u")";
    }
  }
};

// Builds fence, start, separator, end and fence from the merged settings. \interval[open
// left,scaled=\big]{0}{1} gives \mathopen{\big]}0,\mathclose{\big]}.
TokenList expandInterval(MacroExpander& expander, const TexToken& command,
                         const std::u16string& preset) {
  const std::optional<TokenGroup> options = expander.readOptionalTokenArgument();
  if (options && options->unterminated)
    return piecesToTokens(command, options->end, {tex(u"{")});
  const TokenGroup start = expander.readMacroArgument();
  // After an unterminated start nothing is left to read, so an empty end is made up at the same
  // position and the closing fence is still written.
  const TokenGroup end =
      start.unterminated ? TokenGroup{{}, start.end, true} : expander.readMacroArgument();
  // The order sets the priority: stored configuration first, then the preset of the command, then
  // the options of this use, which win.
  std::u16string optionText = configText(expander.store()) + u"," + preset;
  if (options)
    optionText += u"," + argumentText(options->tokens);
  IntervalState state;
  for (const auto& [key, value] : parseKeyValueList(optionText))
    state.apply(key, value);
  const std::u16string& left = state.openLeft ? state.leftOpen : state.leftClosed;
  const std::u16string& right = state.openRight ? state.rightOpen : state.rightClosed;
  Pieces out;
  // The braces opened here and closed at the end keep the colour from reaching what follows the
  // interval.
  if (!state.colour.empty())
    out.push_back(tex(u"{" + state.colour + u" "));
  if (state.scaling == u"auto") {
    out.push_back(tex(u"\\mathopen{}\\mathclose{\\left" + left + u" "));
  } else {
    out.push_back(tex(u"\\mathopen{" + state.scaling.value_or(u"") + left + u"}"));
  }
  out.emplace_back(start);
  out.push_back(tex(state.separator));
  out.emplace_back(end);
  if (state.scaling == u"auto") {
    out.push_back(tex(u"\\right" + right + u"}"));
  } else {
    out.push_back(tex(u"\\mathclose{" + state.scaling.value_or(u"") + right + u"}"));
  }
  if (!state.colour.empty())
    out.push_back(tex(u"}"));
  return piecesToTokens(command, end.end, out);
}

MacroPtr intervalMacro(std::u16string preset) {
  // The preset is captured by value because the macro outlives the call that makes it.
  return std::make_shared<PrimitiveMacro>(
      [preset](MacroExpander& expander, const TexToken& command) {
        return expandInterval(expander, command, preset);
      });
}

TokenList expandIntervalConfig(MacroExpander& expander, const TexToken&) {
  const TokenGroup options = expander.readMacroArgument();
  if (options.unterminated)
    return {};
  MacroStore& store = expander.store();
  // New settings go after the stored ones, so repeated \intervalconfig calls add up and the latest
  // value of a key wins.
  const std::u16string text = configText(store) + u"," + argumentText(options.tokens);
  store.defineMacro(std::u16string(kConfigName), textMacroFromTokens(tokensOfText(text), 0));
  return {};
}

// The \left of a \mleftright group: the pair with its body becomes one inner atom.
TokenList expandMleftrightLeft(MacroExpander& expander, const TexToken& command) {
  // \left is itself the macro being expanded here; without the mark, the returned token would call
  // this routine again without end.
  const TexToken left = markTokenNoExpand(command);
  TokenList collected;
  int depth = 0;
  int nested = 0;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof()) {
      expander.setReachedEnd(true);
      collected.insert(collected.begin(), left);
      return collected;
    }
    if (t.isChar(u"{")) {
      ++depth;
    } else if (t.isChar(u"}")) {
      --depth;
    } else if (depth == 0 && t.kind == TokenKind::controlWord) {
      // Inner pairs are counted so that the \right found belongs to this \left. An inner \left is
      // collected unmarked, so the macro can still act on it.
      if (t.text == u"\\left") {
        ++nested;
      } else if (t.text == u"\\right") {
        if (nested == 0) {
          const TexToken delimiter = expander.takeRawToken();
          collected.insert(collected.begin(), left);
          if (delimiter.isEof()) {
            expander.setReachedEnd(true);
            collected.push_back(t);
            return collected;
          }
          Pieces out{tex(u"\\mathopen{}\\mathclose{"), collected,
                     TokenList{markTokenNoExpand(t), delimiter}, tex(u"}")};
          // For \left(x\right) the result is \mathopen{}\mathclose{\left(x\right)}, with both
          // commands marked for the parser.
          return piecesToTokens(command, delimiter.span.end, out);
        }
        --nested;
      }
    }
    collected.push_back(std::move(t));
  }
}

const MacroPtr& mleftrightLeftMacro() {
  static const MacroPtr macro = std::make_shared<PrimitiveMacro>(expandMleftrightLeft);
  return macro;
}

}  // namespace

void addIntervalEntries(OrderedMacroTable& t) {
  t.add(u"\\interval", intervalMacro(u""));
  t.add(u"\\ointerval", intervalMacro(u"open,"));
  t.add(u"\\linterval", intervalMacro(u"open left,"));
  t.add(u"\\rinterval", intervalMacro(u"open right,"));
  t.add(u"\\intervalconfig", std::make_shared<PrimitiveMacro>(expandIntervalConfig));
  t.add(u"\\mleftright",
        std::make_shared<PrimitiveMacro>([](MacroExpander& expander, const TexToken&) {
          expander.store().defineMacro(u"\\left", mleftrightLeftMacro());
          return TokenList{};
        }));
  t.add(u"\\mleftrightrestoredefault",
        std::make_shared<PrimitiveMacro>([](MacroExpander& expander, const TexToken&) {
          // The null definition takes the place of the macro that \mleftright stored under \left.
          expander.store().defineMacro(u"\\left", nullptr);
          return TokenList{};
        }));
}

}  // namespace karvex

// Colour arguments with the xcolor syntax: an optional bracketed model and a braced value,
// named colours, hexadecimal forms, colours defined by "\definecolor", and mixes such as
// red!30!blue with a leading "-" for the complement.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "math/front/macro_expander.h"
#include "math/front/macro_store.h"
#include "math/front/math_color.h"
#include "math/front/math_node.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// Resolves a name defined by "\definecolor"; an empty function defines nothing.
using DefinedColorLookup = std::function<std::optional<MathColor>(const std::u16string&)>;

// Reads [model]{value} and reports "invalidColor" for a value that does not resolve.
std::optional<MathColor> parseColorArgument(MathParser& parser, const TexToken& command,
                                            const std::u16string& defaultModel = {});

std::optional<MathColor> parseColorModelValue(const std::u16string& model,
                                              const std::u16string& value,
                                              const DefinedColorLookup& lookup = {});
std::optional<MathColor> parseColorExpression(const std::u16string& text,
                                              const DefinedColorLookup& lookup = {});
std::optional<MathColor> parseColorName(const std::u16string& name,
                                        const DefinedColorLookup& lookup = {});
std::optional<MathColor> parseColorMix(const std::u16string& text,
                                       const DefinedColorLookup& lookup = {});

// The colour stored as the text macro "\color@" + name.
std::optional<MathColor> lookupDefinedColor(MacroStore& store, const std::u16string& name);

// The colour commands that define a name: "\definecolor[type]{name}{model}{value}",
// "\colorlet[type]{name}[model]{colour}" and "\providecolor", which defines nothing when the
// name already is a colour. The colour is stored as the text macro "\color@" + name holding
// RRGGBBAA in lower-case hexadecimal, local to the group; a value that is no colour reports
// "invalidColor". Expands to nothing.
enum class ColorDefinition { define, let, provide };
TokenList runColorDefinition(MacroExpander& expander, const TexToken& command,
                             ColorDefinition kind);

// "\cellcolor" and "\rowcolor".
NodePtr handleCellColor(MathParser& parser, const TexToken& token);

}  // namespace karvex

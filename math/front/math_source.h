// The source of one formula: the given text, the normalised text the tokenizer reads, and
// the offset maps that carry positions of the normalised text back to the given text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "math/front/math_node_classes.h"
#include "math/front/nfc.h"
#include "math/front/source_span.h"
#include "math/front/tex_token.h"

namespace karvex {

struct MathSource {
  std::u16string givenText;
  // Line endings turned into LF, then NFC.
  std::u16string normalizedText;
  // One (offset after LF in the LF text, offset after CR LF in the given text) per CR LF.
  OffsetMap lineEndingMap;
  // Offsets of the normalised text against the LF text (see normalizeSourceText).
  OffsetMap nfcMap;
};

MathSource normalizeMathSource(const std::u16string& text);

// A span of the normalised text as a span of the given text: each offset through the NFC
// map, then through the line-ending map.
SourceSpan toOriginalSpan(const MathSource& source, SourceSpan span);

// The combining mark of a text accent command ("\\'" gives U+0301), or 0 when the command
// is none.
char16_t textAccentMark(std::u16string_view command);

// Joins a text accent to its argument as precomposed text: the mark goes after the first
// grapheme cluster of the argument's text and that cluster is put into NFC. An empty
// argument gives `standaloneAccent`, the command's accent character from the accent table.
// Gives null when the token is no text accent command or the argument is not plain text (a
// text node, or a row of one text node or of nothing).
std::shared_ptr<const TextNode> composeTextAccent(const TexToken& token, const MathNode* argument,
                                                  std::u16string_view standaloneAccent);

}  // namespace karvex

#pragma once

// Passage texts as a web editor writes them (paragraphs, line breaks, emphasis, superscripts,
// entities, with markdown and TeX mixed in) turned into the markdown the rich content view
// reads, and the script direction of a passage. Pure functions; linear in the text length.

#include <QString>

namespace lumora {

enum class PassageDirection { leftToRight, rightToLeft };

// Paragraphs separated by blank lines, emphasis as asterisks, superscripts and subscripts as
// "^(...)" and "_(...)"; table rows, list items, quotes and display math stay on single line
// ends. Never fails.
QString cleanPassageHtml(const QString& raw);

// Right to left when the text has more code units of the Arabic block than ASCII letters.
PassageDirection detectPassageDirection(QStringView text);

// A table row, list item, quote or numbered item (after leading white space).
bool isStructuredPassageLine(QStringView line);

// The white space of the passage rules: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isPassageSpace(char16_t c);
QStringView trimPassageSpace(QStringView text);

}  // namespace lumora

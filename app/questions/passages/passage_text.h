#pragma once

// Passage texts as a web editor writes them (paragraphs, line breaks, emphasis, superscripts,
// entities, with markdown and TeX mixed in) turned into the markdown the rich content view
// reads, and the script direction of a passage. Pure functions; linear in the text length.

#include <QString>

#include "app/core/text_space.h"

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

}  // namespace lumora

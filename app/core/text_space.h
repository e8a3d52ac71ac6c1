#pragma once

// The white space that the backend's texts are trimmed of (passages, image fields).

#include <QStringView>

namespace lumora {

// The white space of the passage rules: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isPassageSpace(char16_t c);
QStringView trimPassageSpace(QStringView text);

}  // namespace lumora

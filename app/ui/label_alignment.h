// Labels whose text starts (or ends) at the line's side: a Qt label aligns by its own text's
// direction, so an English text in the Arabic layout would start at the left.
#pragma once

class QLabel;

namespace lumora {

// Keeps a label that is aligned to the leading or trailing side (not centred, not absolute) at
// that side of its layout direction, through direction changes. An alignment the caller sets
// later is followed.
void keepAtLineSide(QLabel* label);

}  // namespace lumora

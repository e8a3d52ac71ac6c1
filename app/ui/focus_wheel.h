#pragma once

class QWidget;

namespace lumora {

// A control inside a scrolling page (a slider, a drop-down) takes the wheel only while it has
// the keyboard focus; otherwise the wheel goes on to the page, which scrolls. The wheel never
// gives such a control the focus.
void takeWheelOnlyWhenFocused(QWidget* control);

}  // namespace lumora

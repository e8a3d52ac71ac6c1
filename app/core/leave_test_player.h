#pragma once

class QObject;

namespace lumora {

// Leaves the player shown in `screen`: back when the router can go back, else the tab
// shell's back action when the shell holds the player, else to "/tolmi".
void leaveTestPlayer(const QObject* screen);

}  // namespace lumora

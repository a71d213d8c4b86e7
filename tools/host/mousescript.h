// Mouse input for an editor, as the test hosts take it on the command line:
// comma-separated actions "down X Y", "move X Y", "up X Y" (left button, window
// pixels), "wait MS" and "close" (the window goes at that point, a button
// still held or not).
#pragma once

#include <string>
#include <vector>

namespace tvk3::testhost {

struct MouseAction {
    enum Kind { Down, Move, Up, Wait, Close };
    Kind kind = Move;
    double x = 0;
    double y = 0;
    int ms = 0;
};

// False with `error` set on an unknown action or a bad number.
bool parseMouseScript(const std::string& text, std::vector<MouseAction>& actions, std::string& error);

} // namespace tvk3::testhost

/*
 * Parses a comma-separated mouse script into MouseAction records, one item at a time. The first
 * unknown word, bad number or extra token stops the parse with `error` set, and actions appended
 * before that point stay in the vector.
 */
#include "tools/host/mousescript.h"

#include <cmath>
#include <sstream>

namespace tvk3::testhost {

bool parseMouseScript(const std::string& text, std::vector<MouseAction>& actions, std::string& error)
{
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ',')) {
        std::istringstream in(item);
        std::string word;
        // Blank items, such as the one after a trailing comma, are skipped.
        if (!(in >> word))
            continue;
        MouseAction a;
        bool ok = true;
        if (word == "down" || word == "move" || word == "up") {
            a.kind = word == "down" ? MouseAction::Down : word == "up" ? MouseAction::Up : MouseAction::Move;
            // Both coordinates must be finite and in [0, 65536), so "move 10 -1" fails on y.
            ok = static_cast<bool>(in >> a.x >> a.y) && std::isfinite(a.x) && std::isfinite(a.y) && a.x >= 0 &&
                 a.y >= 0 && a.x < 65536 && a.y < 65536;
        } else if (word == "wait") {
            a.kind = MouseAction::Wait;
            ok = static_cast<bool>(in >> a.ms) && a.ms >= 0 && a.ms <= 600000;
        } else if (word == "close") {
            a.kind = MouseAction::Close;
        } else {
            error = "unknown mouse action \"" + word + "\" (down X Y, move X Y, up X Y, wait MS, close)";
            return false;
        }
        std::string rest;
        // A token after the expected numbers also fails the item; for example, "wait 5 6" is
        // rejected.
        if (!ok || (in >> rest)) {
            error = "bad mouse action \"" + item + "\"";
            return false;
        }
        actions.push_back(a);
    }
    // The parse also fails when the vector is still empty, as for a script of only commas.
    if (actions.empty()) {
        error = "no mouse actions in \"" + text + "\"";
        return false;
    }
    return true;
}

} // namespace tvk3::testhost

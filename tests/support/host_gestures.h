// Checks a host's record of a plug-in's edits against the gesture rule: every
// edit of a parameter comes while a gesture of that parameter is open, a
// gesture is begun once before it ends, and none is left open.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tvk3::test {

// `record`: "begin N", "edit N" and "end N" in the order the host got them.
// Answers one line per fault ("edit 14 outside a gesture", ...); none when
// the record keeps the rule.
inline std::vector<std::string> gestureFaults(const std::vector<std::string>& record)
{
    std::vector<std::string> faults;
    std::map<std::string, int> open;
    for (const std::string& entry : record) {
        const size_t space = entry.find(' ');
        const std::string kind = entry.substr(0, space);
        const std::string id = space == std::string::npos ? std::string() : entry.substr(space + 1);
        int& n = open[id];
        if (kind == "begin") {
            if (n++ > 0)
                faults.push_back("begin " + id + " inside its open gesture");
        } else if (kind == "end") {
            if (n == 0)
                faults.push_back("end " + id + " without a begin");
            else
                --n;
        } else if (n == 0) {
            faults.push_back(entry + " outside a gesture");
        }
    }
    for (const auto& [id, n] : open)
        if (n > 0)
            faults.push_back("gesture " + id + " left open");
    return faults;
}

// The ids of the record's edits.
inline std::set<int> editedIds(const std::vector<std::string>& record)
{
    std::set<int> ids;
    for (const std::string& entry : record)
        if (entry.rfind("edit ", 0) == 0)
            ids.insert(std::stoi(entry.substr(5)));
    return ids;
}

} // namespace tvk3::test

namespace tvk3::test {

// One way the editor (or the plug-in behind it) edits a parameter, as a host
// drives it: values the host sets first, input that brings the editor to the
// place (not recorded), then the input whose edits are checked. Places are
// window pixels at 100 %.
struct EditPath {
    struct Step {
        enum Kind {
            kClick,      // left click
            kRightClick, // right click (a context menu opens)
            kDrag,       // left press at (x, y), moved by (dx, dy) in four moves, released
            kReopen,     // the host closes the editor and opens it again
            kHostNote,   // the host plays note `x` in a block (a pattern by note)
        };
        Kind kind;
        double x = 0, y = 0, dx = 0, dy = 0;
    };
    const char* what;
    std::vector<std::pair<int, double>> hostValues;
    std::vector<Step> prepare;
    std::vector<Step> act;
    // The ids the act must edit.
    std::set<int> edits;
    // The edits come only from an editor that works through the VST3
    // controller (the VST3 module and its VST2 entry); Tvk3NKS makes none.
    bool viaController = false;
    // The plug-in makes the change and the editor passes it on: the plug-in
    // holds the new values before a block has run.
    bool changedByPlugin = false;
};

// The paths that once edited outside a gesture. Context menus open where
// they are clicked (rows of 20 pixels from one pixel below), moved left or up
// to stay in the window.
inline std::vector<EditPath> editPathsOutsideControls()
{
    using S = EditPath::Step;
    constexpr double kMenuRow = 20;
    auto row = [](double at, int i) { return at + 1 + i * kMenuRow + kMenuRow / 2; };
    const S settings{S::kClick, 636, 17};
    auto tab = [](int i) { return S{S::kClick, i * 111 + 55, 47}; };
    return {
        // The previous-file arrow from no file chosen: the last factory
        // pattern ("Triplet Slide", 12 steps) into the pattern on screen
        // (slot 1), its length ("Nb Step", 10) and its sound.
        {"pattern file by the previous arrow", {}, {}, {{S::kClick, 68, 23}}, {10, 3}, false, true},
        // Slot 1's menu, "clear params": the sound the file brought goes back
        // to the first values.
        {"pattern slot menu: clear params", {}, {}, {{S::kRightClick, 17, 106}, {S::kClick, 47, row(106, 2)}},
         {3}, false, true},
        // Slot 2 of the selector's first page; its menu's first entry loads it.
        {"pattern slot menu: pattern2", {{14, 0.0}}, {},
         {{S::kRightClick, 40, 106}, {S::kClick, 70, row(106, 0)}}, {14}},
        {"lane knob menu: show automation", {{46, 0.0}, {85, 0.0}}, {},
         {{S::kRightClick, 127, 193}, {S::kClick, 157, row(193, 0)}}, {47, 46}},
        // With the FX page open, "show automation" closes it (85).
        {"lane knob menu: show automation over the FX page", {{46, 1.0}, {85, 1.0}}, {},
         {{S::kRightClick, 127, 193}, {S::kClick, 157, row(193, 0)}}, {47, 85}},
        {"FX page close mark", {{85, 1.0}}, {}, {{S::kClick, 638, 258}}, {85}},
        // The sub-oscillator knob's menu: "square sub (pre)", its fourth row
        // (the menu moves left to stay in the window).
        {"sub-oscillator menu", {{43, 0.0}}, {}, {{S::kRightClick, 549, 193}, {S::kClick, 640, row(193, 3)}}, {43}},
        // Step 3's slider on the parameter page.
        {"step slider drag", {{46, 1.0}, {85, 0.0}}, {}, {{S::kDrag, 14 + 3.5 * 19.6875, 300, 0, 40}}, {49}},
        // The shape menu over the sliders: 12 rows, moved up to y 56;
        // "ramp up" is the second.
        {"shape menu: ramp up", {{46, 1.0}, {85, 0.0}}, {},
         {{S::kRightClick, 300, 300}, {S::kClick, 330, row(56, 1)}}, {49}},
        // The switch's "MIDI in" position takes the keyboard page in place of
        // the parameter page (46).
        {"sync switch to MIDI in over the parameter page", {{26, 1.0 / 3}, {46, 1.0}, {85, 0.0}}, {},
         {{S::kClick, 506, 2 + 12.5 * 2 + 6}}, {26, 46}},
        {"speed button", {{26, 1.0 / 3}}, {}, {{S::kClick, 415, 22}}, {84}, true},
        // The random button's menu, 7 rows moved up to y 274: "random notes".
        {"random menu", {}, {}, {{S::kRightClick, 596, 418}, {S::kClick, 620, row(274, 1)}}, {29}},
        // "random params" and "random ALL" turn the sound knobs (cutoff,
        // resonance, env mod, decay, accent) on the click.
        {"random menu: random params", {}, {}, {{S::kRightClick, 596, 418}, {S::kClick, 620, row(274, 4)}},
         {29, 3, 4, 5, 6, 7}, false, true},
        {"random menu: random ALL", {}, {}, {{S::kRightClick, 596, 418}, {S::kClick, 620, row(274, 5)}},
         {29, 3, 4, 5, 6, 7}, false, true},
        // The logo: a random sound, the same knobs.
        {"logo", {}, {}, {{S::kClick, 614, 126}}, {3, 4, 5, 6, 7}, false, true},
        // The waveform menu from a right click on the wave stepper: two
        // columns of 16 waves over the window's height, against its right
        // edge; the second row of the right column is wave 17.
        {"waveform menu", {{45, 0.0}}, {}, {{S::kRightClick, 600, 190}, {S::kClick, 650, 1 + 27 + 13}}, {45},
         false, true},
        // The settings page's tabs (111 pixels wide): SOUNDS to MIDI.
        {"settings tab", {}, {settings, tab(0)}, {tab(2)}, {134}},
        {"settings reset", {}, {settings, tab(3)}, {{S::kClick, 30, 244}},
         {12, 34, 35, 36, 37, 38, 39, 40, 41, 90, 91}, true},
        {"editor opened", {}, {}, {{S::kReopen}}, {47}, true},
        // Host sync: a low note chooses the pattern, which the controller
        // passes on to the host.
        {"pattern chosen by a host note", {{26, 0.0}}, {}, {{S::kHostNote, 5}}, {14}, true},
    };
}

} // namespace tvk3::test

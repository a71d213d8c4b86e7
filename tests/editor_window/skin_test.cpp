// The window drawn from skins: each control from its own bitmap in the file
// that fits the zoom, the choices made when a skin lacks a picture, and the
// plain fallbacks when there is no skin at all.
#include "window_support.h"

#include "controls/button.h"
#include "controls/fxview.h"
#include "controls/knob.h"
#include "controls/lcddisplay.h"
#include "controls/pushbutton.h"
#include "controls/switch2.h"

#include <functional>

namespace {

using namespace wintest;

// The bitmap-drawn views of the top panel and the pages, each with one
// layout point inside it that its bitmap covers.
struct Drawn {
    // Base name of the skin picture; drawnIds turns it into the number that the solid skin writes
    // into that picture's blue channel.
    const char* bitmap;
    // Reads the view from an opened editor. Several entries may return the same view: the three
    // tempo LEDs all return tempoDisplay.
    std::function<CView*(TarvexEditor&)> view;
    // Point in the 660-wide layout. The tests pass it to pixelAt unchanged at every zoom.
    CPoint where;
};

// Wraps member f in a lambda so the table can name each view before an editor exists. The lambda
// only runs after openWindow has built one.
#define FIELD(f) [](TarvexEditor& e) -> CView* { return e.f; }

// Each bitmap name must appear once here, because drawnIds keys its map by name and a repeated
// name would overwrite the earlier id.
const Drawn kDrawn[] = {
    {"knob_volume", FIELD(volumeKnob), {28, 22}},
    {"knob_drive", FIELD(driveKnob), {171, 121}},
    {"knob_dry", FIELD(dryKnob), {233, 121}},
    {"knob_delay_volume", FIELD(delayVolumeKnob), {339, 121}},
    {"knob_delay_time", FIELD(delayTimeKnob), {401, 121}},
    {"knob_delay_feedback", FIELD(delayFeedbackKnob), {463, 121}},
    {"knob_delay_filter", FIELD(delayFilterKnob), {527, 121}},
    {"knob_tune", FIELD(tuneKnob), {67, 193}},
    {"knob_cutoff", FIELD(cutoffKnob), {127, 193}},
    {"knob_res", FIELD(resonanceKnob), {187, 193}},
    {"knob_menv", FIELD(envModKnob), {247, 193}},
    {"knob_decay", FIELD(decayKnob), {307, 193}},
    {"knob_accent", FIELD(accentKnob), {367, 193}},
    {"knob_gate", FIELD(gateKnob), {427, 193}},
    {"knob_groove", FIELD(grooveKnob), {489, 193}},
    {"knob_subosc", FIELD(subOscKnob), {549, 193}},
    {"ctrl_back", FIELD(reverseButton), {294, 22}},
    {"ctrl_play", FIELD(playButton), {325, 22}},
    {"ctrl_stop", FIELD(stopButton), {355, 22}},
    {"ctrl_rec", FIELD(recordButton), {385, 22}},
    {"ctrl_fwd", FIELD(changeSpeedButton), {415, 22}},
    {"total_recall", FIELD(recallButton), {637, 42}},
    {"switch_host", FIELD(syncTypeSwitch), {506, 27}},
    {"led1", FIELD(tempoDisplay), {566, 21}},
    {"led2", FIELD(tempoDisplay), {582, 21}},
    {"led3", FIELD(tempoDisplay), {599, 21}},
    {"burger_menu", FIELD(settingsButton), {636, 17}},
    {"select_on", FIELD(selectOnLight), {93, 66}},
    {"select_off", FIELD(selectOffLight), {83, 66}},
    {"push_distortion", FIELD(distortionButton), {149, 84}},
    {"push_delay", FIELD(delayButton), {329, 84}},
    {"push_pingpong", FIELD(pingPongButton), {399, 84}},
    {"push_delay_sync", FIELD(delaySyncButton), {497, 84}},
    {"disto_label", FIELD(distortionLabel), {200, 153}},
    {"switch_destroyer", FIELD(noteParamSwitch), {21, 198}},
    {"fxedit", FIELD(fxEditButton), {591, 66}},
};

// Numbers the 36 table pictures from 1 in table order, then adds background (37), halo_knob (38)
// and seqparam_screen (39). The tests compare these ids with a single colour byte, so they must
// stay below 256.
std::map<std::string, int> drawnIds()
{
    std::map<std::string, int> ids;
    int id = 1;
    for (const Drawn& d : kDrawn)
        ids[d.bitmap] = id++;
    ids["background"] = id++;
    ids["halo_knob"] = id++;
    ids["seqparam_screen"] = id++;
    return ids;
}

// Formats a colour as "(r,g,b)" for failure messages.
std::string colorText(const CColor& c)
{
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

// The blue channel names the picture that drew a pixel. The green channel names the scaled file:
// solidColor's green for file index 0 at 1x and index 2 at 2x.
TEST_F(WindowTest, EveryControlDrawsItsOwnBitmapFromTheFileOfTheZoom)
{
    const auto ids = drawnIds();
    writeSolidSkin(scratchSkin("Solid"), ids);
    // These values are set before the window opens, so each frame-choosing control shows a known
    // frame. Its index reappears in the red channel: 1/3 gives sync frame 1, 3/7 gives label frame
    // 3, and 1.0 gives switch frame 1.
    controller->setParamNormalized(26, 1.0 / 3.0);  // Internal: switch frame 1
    controller->setParamNormalized(23, 3.0 / 7.0);  // label frame 3
    controller->setParamNormalized(46, 1.0);        // switch frame 1
    // File index 1 goes unused here. Only the 1x and 2x files are checked.
    for (const auto& [zoom, file] : {std::pair{1.0, 0}, std::pair{2.0, 2}}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        TarvexEditor& e = openWindow("Solid", zoom);
        for (const Drawn& d : kDrawn) {
            SCOPED_TRACE(d.bitmap);
            // A null view would make the pixel check meaningless, so the test stops at the first
            // one.
            ASSERT_NE(d.view(e), nullptr);
            const CColor c = pixelAt(d.where.x, d.where.y);
            EXPECT_EQ(c.blue, ids.at(d.bitmap)) << colorText(c);
            EXPECT_EQ(c.green, solidColor(0, 0, file).green) << colorText(c);
        }
        // Red carries the frame index that the parameters set above chose.
        EXPECT_EQ(pixelAt(506, 27).red, 1) << "sync type Internal";
        EXPECT_EQ(pixelAt(200, 153).red, 3) << "Ultracrunch's label";
        EXPECT_EQ(pixelAt(21, 198).red, 1) << "parameter sequencer";
        // The container's background shows where no view lies.
        EXPECT_EQ(pixelAt(620, 120), solidColor(ids.at("background"), 0, file));
        // Shown markers and the shown FX rack draw their own pictures on top.
        e.laneMarkers[0]->setVisible(true);
        EXPECT_EQ(pixelAt(26, 45), solidColor(ids.at("halo_knob"), 0, file));
        e.fxView->setVisible(true);
        EXPECT_EQ(pixelAt(655, 438), solidColor(ids.at("seqparam_screen"), 0, file));
    }
}

TEST_F(WindowTest, WithoutScaledFilesTheOneTimesPictureIsDrawnAtEveryZoom)
{
    const auto ids = drawnIds();
    const fs::path folder = scratchSkin("Solid");
    writeSolidSkin(folder, ids);
    // Deletes the scaled files (names containing "_x"), leaving only the 1x files.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("_x") != std::string::npos)
            fs::remove(entry.path());
    openWindow("Solid", 2.0);
    for (const Drawn& d : kDrawn) {
        SCOPED_TRACE(d.bitmap);
        const CColor c = pixelAt(d.where.x, d.where.y);
        EXPECT_EQ(c.blue, ids.at(d.bitmap)) << colorText(c);
        // Green 0 means the 1x file drew the pixel even at zoom 2.
        EXPECT_EQ(c.green, solidColor(0, 0, 0).green) << colorText(c);
    }
}

TEST_F(WindowTest, AMissingPictureChangesOnlyWhatDependsOnIt)
{
    const CColor menuText(20, 20, 20, 255), menuTextWithoutSkin(200, 200, 200, 255);
    // Each case lists what should change when one picture is absent. "none" removes nothing,
    // because no file is called "none.png".
    struct {
        const char* missing;
        // Missing switch_host narrows the switch to 462..478, the same rectangle it has without
        // any skin.
        CRect syncRect;
        // Missing knob_accent gives the distortion menu the no-skin text colour, while
        // patternSyncMenu keeps menuText.
        CColor distortionText;
        bool containerPicture;
        bool fxPicture;
    } cases[] = {
        {"none", {462, 2, 550, 52}, menuText, true, true},
        {"background", {462, 2, 550, 52}, menuText, false, true},
        {"switch_host", {462, 2, 478, 52}, menuText, true, true},
        {"knob_accent", {462, 2, 550, 52}, menuTextWithoutSkin, true, true},
        {"seqparam_screen", {462, 2, 550, 52}, menuText, true, false},
    };
    const auto ids = drawnIds();
    const fs::path folder = scratchSkin("Nocturnel");
    // Two levels above the skin folder, so the moved files sit outside the skin and cannot be
    // found by it.
    const fs::path aside = folder.parent_path().parent_path() / "aside";
    writeSolidSkin(folder, ids);
    fs::create_directories(aside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // The picture's files leave the skin for this case only.
        std::vector<std::string> moved;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string file = entry.path().filename().string();
            // Matches the 1x file exactly and every scaled file by its "name_x" prefix.
            if (file == std::string(c.missing) + ".png" || file.rfind(std::string(c.missing) + "_x", 0) == 0)
                moved.push_back(file);
        }
        for (const std::string& file : moved)
            fs::rename(folder / file, aside / file);
        // The files are moved before the window opens, so the editor loads the skin without them.
        TarvexEditor& e = openWindow("Nocturnel");
        EXPECT_EQ(e.syncTypeSwitch->getViewSize(), c.syncRect);
        EXPECT_EQ(e.distortionTypeMenu->getFontColor(), c.distortionText);
        EXPECT_EQ(e.patternSyncMenu->getFontColor(), menuText);

        // Either way, a background must exist: the skin's picture, or the label image when that
        // picture is missing.
        CBitmap* background = e.getMainView()->getBackground();
        ASSERT_NE(background, nullptr);
        if (c.containerPicture) {
            EXPECT_EQ(pixelAt(620, 120), solidColor(ids.at("background"), 0, 0));
        } else {
            // The module's label image on black.
            EXPECT_EQ(e.getMainView()->getBackgroundColor(), CColor(0, 0, 0, 255));
            EXPECT_EQ(background->getWidth(), 660);
            // A count of 1 shows the editor keeps no extra reference beside the container's.
            EXPECT_EQ(background->getNbReference(), 1) << "the container holds the only reference";
        }
        if (c.fxPicture) {
            EXPECT_FALSE(isBitmapMissing(e.fxView->getBackground()));
        } else {
            EXPECT_TRUE(isBitmapMissing(e.fxView->getBackground()));
            // With no FX picture, the view falls back to dark grey.
            EXPECT_EQ(e.fxView->getBackgroundColor(), CColor(40, 40, 40, 255));
        }
        // The red accent does not depend on the FX page's picture.
        EXPECT_EQ(e.fxView->getTabView()->accentColor, CColor(230, 48, 32, 255));
        // Every other picture still loads.
        EXPECT_FALSE(isBitmapMissing(e.volumeKnob->getBitmap()));
        // The window closes before the files return, and every case restores them, so the next
        // case starts from the full skin.
        closeWindow();
        for (const std::string& file : moved)
            fs::rename(aside / file, folder / file);
    }
}

TEST_F(WindowTest, WithoutASkinEveryControlDrawsItsFallbackAndTheWindowWorks)
{
    // Creates the data root with no skin files in it.
    scratchSkin("Default");  // an application-data root without skins
    TarvexEditor& e = openWindow("Default");
    EXPECT_EQ(e.getMainView()->getBackgroundColor(), CColor(0, 0, 0, 255));
    EXPECT_EQ(e.syncTypeSwitch->getViewSize(), CRect(462, 2, 478, 52));
    EXPECT_EQ(e.distortionTypeMenu->getFontColor(), CColor(200, 200, 200, 255));
    EXPECT_EQ(e.fxView->getBackgroundColor(), CColor(40, 40, 40, 255));
    EXPECT_TRUE(screen->savePNG((pictureDir() / "window_no_skin.png").string()));

    // Each control draws something of its own: the window looks different
    // without it.
    auto picture = [this] {
        // The whole screen is redrawn before each capture, so the bitmap reflects the current
        // visibility.
        screen->redrawAll();
        return screen->getBitmap();
    };
    // Only the view's own rectangle is compared. Changes elsewhere do not count.
    auto differs = [](IPlatformBitmap* a, IPlatformBitmap* b, const CRect& r) {
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
                if (a->getPixel(x, y) != b->getPixel(x, y))
                    return true;
        return false;
    };
    const auto whole = picture();
    std::set<CView*> seen;
    for (const Drawn& d : kDrawn) {
        CView* v = d.view(e);
        // Skips a view already tested, so tempoDisplay is hidden once and not three times.
        if (!seen.insert(v).second)
            continue;
        SCOPED_TRACE(d.bitmap);
        v->setVisible(false);
        const auto without = picture();
        // The view is shown again before the next one is hidden, so every comparison is against
        // the full picture.
        v->setVisible(true);
        EXPECT_TRUE(differs(whole, without, v->getViewSize()));
    }

    // The controls still work: Ctrl-click on the cutoff knob restores 0.25.
    controller->setParamNormalized(3, 0.9);
    // Controller and knob both start at 0.9, so a value of 0.25 afterwards can only come from the
    // Ctrl-click.
    e.cutoffKnob->setValueNormalized(0.9f);
    clickAt(127, 193, kLButton | kControl);
    EXPECT_NEAR(controller->getParamNormalized(3), 0.25, 1e-6);
}

TEST_F(WindowTest, TheGeneratedSkinIsDrawnAtOneAndTwoTimes)
{
    // Points the data root at the built skins, so "Default" is the generated skin.
    useDataRoot(builtSkinRoot());
    for (const auto& [zoom, name] : {std::pair{1.0, "window_100.png"}, std::pair{2.0, "window_200.png"}}) {
        SCOPED_TRACE(name);
        TarvexEditor& e = openWindow("Default", zoom);
        for (const Drawn& d : kDrawn)
            EXPECT_NE(d.view(e), nullptr);
        EXPECT_FALSE(isBitmapMissing(e.getMainView()->getBackground()));
        // Three pictures per bitmap: 1x, 1.5x and 2x.
        EXPECT_EQ(e.getMainView()->getBackground()->getNumBitmaps(), 3u) << "1x, 1.5x and 2x";
        EXPECT_EQ(e.cutoffKnob->getBitmap()->getNumBitmaps(), 3u);
        const fs::path file = pictureDir() / name;
        ASSERT_TRUE(screen->savePNG(file.string()));
        auto saved = getPlatformFactory().createBitmapFromPath(file.c_str());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->getSize().x, 660 * zoom);
        // This expects 660 x 441 at 1x and 1320 x 882 at 2x.
        EXPECT_EQ(saved->getSize().y, 441 * zoom);
    }
}

} // namespace

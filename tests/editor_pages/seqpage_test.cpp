// The sequencer-parameter page: its layout, how it shows the processor's
// sequencer snapshot, the shape menu's lane actions, and the whole round
// trip of lane edits through a plug-in from the built module.
#include "editor_pages/pages_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace pagestest;
using tvk3::testhost::Direction;

namespace {

// Menu titles in lane order, so an entry's index is the lane number the page uses; entry 9,
// WAVEFORM, is the lane chosen in the round-trip test below.
const char* const kLaneTitles[15] = {"VOLUME", "TUNE",     "CUTOFF",    "RESO",     "MOD.ENV",
                                     "DECAY",  "ACCENT",   "GATE",      "SUB-OSC",  "WAVEFORM",
                                     "DRIVE",  "DELAYVOL", "DELAYTIME", "DELAYFDBK", "SEQSPEED"};
// Speed entries in menu order; the speed test below maps entry i to a lane speed of 0.0625 times 2
// to the power i, so 0.0625 is entry 0 and 2.0 is entry 5.
const char* const kSpeedTitles[6] = {" / 16", " / 8", " / 4", " / 2", " X 1", " X 2"};

// An open editor without controller: lane 0 is always the one shown.
class SeqPageView : public ::testing::Test {
protected:
    // Builds the page and marks the editor open, since a closed editor ignores every snapshot (see
    // OnlyAWholeSnapshotIsTakenAndNothingWhileClosed).
    void SetUp() override
    {
        editor.build();
        editor.openFlag = 1;
    }
    // Hands over the whole record with its exact size; a size even one byte short is refused, so
    // every test goes through this helper.
    void show(const SequencerSnapshot& s) { editor.updateSequencerView(&s, sizeof s); }
    // Reads the 32 step sliders in step order, so a whole lane display can be compared before and
    // after a refresh.
    std::vector<float> sliderValues() const
    {
        std::vector<float> v;
        for (Slider* s : editor.stepSliders)
            v.push_back(s->getValue());
        return v;
    }

    SkinFolder skin;
    // Declared after `skin`, and members are built in declaration order, so the skin folder exists
    // before the editor is built from its path.
    PagesEditor editor{nullptr, skin.path()};
};

} // namespace

TEST_F(SeqPageView, PageLayoutTagsAndControlTable)
{
    CViewContainer* page = editor.seqParamPage;
    ASSERT_NE(page, nullptr);
    // The page sits 236 pixels down the main view; the window-coordinate clicks in later tests add
    // this offset to positions inside the page.
    EXPECT_EQ(page->getViewSize(), CRect(0, 236, 660, 440));
    EXPECT_EQ(page->getParentView(), editor.main());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->getBackground(), nullptr);  // no "seqparam_screen" in this skin
    EXPECT_EQ(page->getBackgroundColor(), CColor(22, 22, 22, 255));

    SliderContainer* sliders = editor.sliderContainer;
    ASSERT_NE(sliders, nullptr);
    EXPECT_EQ(sliders->getViewSize(), CRect(14, 14, 644, 154));
    EXPECT_EQ(sliders->getParentView(), page);
    EXPECT_EQ(sliders->getBackgroundColor(), CColor(40, 40, 40, 255));
    ASSERT_EQ(sliders->getNbViews(), 32u);
    for (int32_t i = 0; i < 32; ++i) {
        Slider* s = editor.stepSliders[static_cast<size_t>(i)];
        ASSERT_EQ(sliders->getView(static_cast<uint32_t>(i)), s);
        // Step sliders carry tags 49 to 80 but are not registered as controls, so a parameter
        // change never moves them directly; they follow only the snapshot.
        EXPECT_EQ(s->getTag(), 49 + i);
        EXPECT_EQ(s->getListener(), &editor);
        // The container is 630 wide (14 to 644), split into 32 equal slots of 630 / 32 = 19.6875;
        // slider 1, for example, spans 19.6875 to 39.375.
        EXPECT_EQ(s->getViewSize(), CRect(i * 19.6875, 0, (i + 1) * 19.6875, 140));
        EXPECT_EQ(editor.getControl(49 + i), nullptr);  // step values are not parameters
    }

    COptionMenu* lanes = editor.lanes();
    ASSERT_NE(lanes, nullptr);
    EXPECT_EQ(lanes->getViewSize(), CRect(56, 170, 154, 190));
    EXPECT_EQ(lanes->getTag(), 47);
    EXPECT_EQ(editor.getControl(47), lanes);
    ASSERT_EQ(lanes->getNbEntries(), 15);
    for (int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(lanes->getEntry(i)->getTitle(), kLaneTitles[i]);
    EXPECT_EQ(lanes->getCurrentIndex(), 0);

    COptionMenu* speeds = editor.speeds();
    ASSERT_NE(speeds, nullptr);
    EXPECT_EQ(speeds->getViewSize(), CRect(196, 170, 272, 190));
    EXPECT_EQ(speeds->getTag(), 48);
    // The speed menu has a tag but is not a registered control, so only snapshots set it.
    EXPECT_EQ(editor.getControl(48), nullptr);
    ASSERT_EQ(speeds->getNbEntries(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(speeds->getEntry(i)->getTitle(), kSpeedTitles[i]);

    auto* interpolate = dynamic_cast<CCheckBox*>(editor.interpolateBox);
    ASSERT_NE(interpolate, nullptr);
    EXPECT_EQ(interpolate->getViewSize(), CRect(350, 164, 470, 194));
    EXPECT_EQ(interpolate->getTag(), 0x8000);
    EXPECT_EQ(interpolate->getTitle(), "interpolate");
    EXPECT_EQ(interpolate->getCheckMarkColor(), CColor(0, 0, 255, 255));
    auto* autoSelect = dynamic_cast<CCheckBox*>(editor.autoSelectBox);
    ASSERT_NE(autoSelect, nullptr);
    EXPECT_EQ(autoSelect->getViewSize(), CRect(470, 164, 590, 194));
    EXPECT_EQ(editor.getControl(82), autoSelect);
    EXPECT_EQ(autoSelect->getTitle(), "autoselect");

    ASSERT_NE(editor.seqRecallButton, nullptr);
    EXPECT_EQ(editor.seqRecallButton->getTag(), 81);
    EXPECT_EQ(editor.seqRecallButton->getListener(), &editor);
    EXPECT_TRUE(editor.seqRecallButton->isToggleMode());
    EXPECT_EQ(editor.getControl(81), editor.seqRecallButton);
    ASSERT_NE(editor.clearLaneButton, nullptr);
    EXPECT_EQ(editor.clearLaneButton->getParentView(), page);
    // No "clearseq_pressed" in this skin: the button has no size.
    EXPECT_EQ(editor.clearLaneButton->getViewSize(), CRect(320, 170, 320, 170));

    // The strip under the sliders.
    bool strip = false;
    // Any matching label sets the flag (`|=`), so the order of the page's children does not
    // matter.
    for (uint32_t i = 0; i < page->getNbViews(); ++i)
        if (auto* label = dynamic_cast<CTextLabel*>(page->getView(i)))
            strip |= label->getViewSize() == CRect(13, 154, 645, 198) &&
                     label->getBackColor() == CColor(61, 64, 68, 255);
    EXPECT_TRUE(strip);

    // The shape menu lives in the main view and draws nothing.
    COptionMenu* shapes = editor.shapes();
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->getParentView(), editor.main());
    EXPECT_EQ(shapes->getTag(), 16419);
    EXPECT_EQ(shapes->getStyle(), 72);
    // Zero height is why the menu draws nothing; it only supplies a popup for `chooseShape`.
    EXPECT_EQ(shapes->getViewSize(), CRect(0, 0, 200, 0));
}

TEST(SeqPageSkin, AccentColoursFollowTheSkinName)
{
    // Expected outline colour of the step sliders and frame colour of both menus for each skin
    // name.
    const struct {
        const char* skin;
        CColor slider;
        CColor menu;
    } cases[] = {
        {"", {0, 174, 239, 255}, {0, 174, 239, 255}},
        {"Default", {0, 174, 239, 255}, {0, 174, 239, 255}},
        {"Nocturnel", {200, 0, 0, 255}, {239, 20, 10, 255}},
        {"Fluxcollective", {57, 181, 74, 255}, {57, 181, 74, 255}},
    };
    SkinFolder skin;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        // A fresh editor per case, because the colours are picked in `build()`, so `skinName` must
        // be set before it.
        PagesEditor editor(nullptr, skin.path());
        editor.skinName = c.skin;
        editor.build();
        EXPECT_EQ(editor.stepSliders[0]->getOutlineColor(), c.slider);
        EXPECT_EQ(editor.stepSliders[31]->getOutlineColor(), c.slider);
        for (COptionMenu* menu : {editor.lanes(), editor.speeds()}) {
            EXPECT_EQ(menu->getFrameColor(), c.menu);
            // The back colour repeats the frame colour's RGB at alpha 96.
            EXPECT_EQ(menu->getBackColor(), CColor(c.menu.red, c.menu.green, c.menu.blue, 96));
        }
    }
}

TEST(SeqPageSkin, SkinBitmapsOfThePage)
{
    SkinFolder skin;
    // Each strip gives the named element its image; the clear button's pressed image is
    // deliberately larger than its normal one to show which one sets the button's size.
    skin.writeSkinStrip("seqparam_screen", SkinNameStyle::kInfix, 660, 204, 1);
    skin.writeSkinStrip("clearseq", SkinNameStyle::kSuffix, 24, 18, 1);
    skin.writeSkinStrip("clearseq_pressed", SkinNameStyle::kSuffix, 26, 20, 1);
    skin.writeSkinStrip("recall", SkinNameStyle::kSuffix, 30, 16, 1);
    skin.writeSkinStrip("recall_on", SkinNameStyle::kSuffix, 30, 16, 1);
    PagesEditor editor(nullptr, skin.path());
    editor.build();

    ASSERT_NE(editor.seqParamPage->getBackground(), nullptr);
    EXPECT_EQ(editor.seqParamPage->getBackground()->getNumBitmaps(), 3u);
    // The clear button takes the size of its pressed image.
    PushButton* clear = editor.clearLaneButton;
    // 320 + 26 = 346 and 170 + 20 = 190: the rect is the 26 by 20 pressed image, not the 24 by 18
    // normal one.
    EXPECT_EQ(clear->getViewSize(), CRect(320, 170, 346, 190));
    ASSERT_NE(clear->normalBitmap, nullptr);
    EXPECT_EQ(clear->currentBitmap, clear->normalBitmap);
    EXPECT_EQ(clear->pressedBitmap, clear->onBitmap);
    EXPECT_EQ(clear->pressedBitmap->getNumBitmaps(), 3u);
    Button* recall = editor.seqRecallButton;
    EXPECT_EQ(recall->getViewSize(), CRect(620, 170, 650, 186));
    // The recall button shows the same image pressed and unpressed and has a separate image for
    // its on state.
    EXPECT_EQ(recall->normalBitmap, recall->pressedBitmap);
    ASSERT_NE(recall->onBitmap, nullptr);
    EXPECT_NE(recall->onBitmap, recall->normalBitmap);
}

TEST_F(SeqPageView, FullRefreshShowsTheLaneItsSpeedAndWhetherItPlays)
{
    // A snapshot the page takes as a full refresh; lane 0 is filled by hand below.
    SequencerSnapshot s = freshSnapshot(2);
    LaneSnapshot& lane = s.lanes[0];
    // Values run from 0 at step 0 to 1 at step 31.
    for (int32_t i = 0; i < 32; ++i)
        lane.values[i] = i / 31.0;
    lane.speed = 0.5;
    lane.active = 1;
    lane.empty = 0;
    lane.interpolate = 1;
    lane.position = 7;
    show(s);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(editor.stepSliders[static_cast<size_t>(i)]->getValue(), static_cast<float>(i / 31.0));
    // Speed 0.5 is entry 3, " / 2".
    EXPECT_EQ(editor.speeds()->getValue(), 3.f);
    EXPECT_EQ(editor.interpolateBox->getValue(), 1.f);
    // An active lane is drawn at full opacity.
    EXPECT_EQ(editor.sliderContainer->getAlphaValue(), 1.f);
    EXPECT_EQ(editor.seqRecallButton->getValue(), 0.f);
    // A full refresh leaves the playhead mark alone.
    EXPECT_FALSE(editor.stepSliders[7]->isCurrentStep());

    // The lane switched off while it holds data: dimmed sliders, recall lit.
    lane.active = 0;
    show(s);
    // An inactive lane holding data is dimmed to 0.375 and lights recall.
    EXPECT_FLOAT_EQ(editor.sliderContainer->getAlphaValue(), 0.375f);
    EXPECT_EQ(editor.seqRecallButton->getValue(), 1.f);
    // Recall follows any lane, not only the shown one.
    lane.active = 1;
    // Lane 12 is not the shown lane and is not active; holding data is enough to light recall.
    s.lanes[12].empty = 0;
    show(s);
    EXPECT_EQ(editor.sliderContainer->getAlphaValue(), 1.f);
    EXPECT_EQ(editor.seqRecallButton->getValue(), 1.f);
    s.lanes[12].empty = 1;
    show(s);
    EXPECT_EQ(editor.seqRecallButton->getValue(), 0.f);
}

TEST_F(SeqPageView, LaneMarkersShowTheLanesThatPlay)
{
    // The window's 15 markers (one is missing: it is skipped).
    for (int32_t n = 0; n < 15; ++n) {
        // Marker 4 stays null, yet lane 4 is switched on below, so the page must skip a missing
        // marker without failing.
        if (n == 4)
            continue;
        auto* marker = new CTextLabel(CRect(0, 0, 10, 10));
        marker->setVisible(false);
        editor.main()->addView(marker);
        editor.laneMarkers[static_cast<size_t>(n)] = marker;
    }
    SequencerSnapshot s = freshSnapshot(2);
    for (int32_t n : {2, 4, 9, 14})
        s.lanes[n].active = 1;
    show(s);
    for (int32_t n = 0; n < 15; ++n)
        if (CTextLabel* marker = editor.laneMarkers[static_cast<size_t>(n)]) {
            // Lane 4 is active but has no marker, so only 2, 9 and 14 show.
            EXPECT_EQ(marker->isVisible(), n == 2 || n == 9 || n == 14) << n;
        }

    // A playhead refresh leaves them as they are.
    SequencerSnapshot play = freshSnapshot(0);
    show(play);
    EXPECT_TRUE(editor.laneMarkers[9]->isVisible());
    s.lanes[9].active = 0;
    show(s);
    EXPECT_FALSE(editor.laneMarkers[9]->isVisible());
    EXPECT_TRUE(editor.laneMarkers[2]->isVisible());
}

TEST_F(SeqPageView, SpeedEntryOfEachLaneSpeed)
{
    const struct {
        double speed;
        float entry;
    } cases[] = {{0.0625, 0}, {0.125, 1}, {0.25, 2}, {0.5, 3}, {1.0, 4}, {2.0, 5}, {0.3, 0}, {4.0, 0}, {1.0, 4}};
    SequencerSnapshot s = freshSnapshot(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        s.lanes[0].speed = c.speed;
        show(s);
        EXPECT_EQ(editor.speeds()->getValue(), c.entry);
    }
}

TEST_F(SeqPageView, PlayheadRefreshMovesOnlyTheCurrentStepMark)
{
    SequencerSnapshot full = freshSnapshot(2);
    for (int32_t i = 0; i < 32; ++i)
        full.lanes[0].values[i] = (i % 4) / 4.0;
    // Speed 2.0 gives entry 5; the playhead snapshot below carries 0.125 (entry 1) yet the menu
    // still reads 5, which shows that speed is not taken in that mode.
    full.lanes[0].speed = 2.0;
    show(full);
    const std::vector<float> before = sliderValues();

    SequencerSnapshot play = freshSnapshot(0);
    // Step values, speed and the extra non-empty lane in this snapshot are all ignored; only the
    // position and the interpolate flag are used.
    for (double& v : play.lanes[0].values)
        v = 0.9;
    play.lanes[0].speed = 0.125;
    play.lanes[0].interpolate = 1;
    play.lanes[0].position = 5;
    play.lanes[3].empty = 0;  // would light recall in a full refresh
    show(play);
    EXPECT_EQ(sliderValues(), before);
    EXPECT_EQ(editor.speeds()->getValue(), 5.f);
    EXPECT_EQ(editor.interpolateBox->getValue(), 1.f);  // updated in every mode
    EXPECT_EQ(editor.seqRecallButton->getValue(), 0.f);
    // Exactly one slider carries the playhead mark, the one at `position`.
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(editor.stepSliders[static_cast<size_t>(i)]->isCurrentStep(), i == 5) << i;

    play.lanes[0].position = 6;
    play.lanes[0].interpolate = 0;
    show(play);
    EXPECT_FALSE(editor.stepSliders[5]->isCurrentStep());
    EXPECT_TRUE(editor.stepSliders[6]->isCurrentStep());
    EXPECT_EQ(editor.interpolateBox->getValue(), 0.f);

    // Another mode only runs the common steps.
    SequencerSnapshot other = play;
    // Mode 1 is neither full nor playhead: the mark stays at step 6 and the values stay as they
    // were, while the interpolate box still follows the snapshot.
    other.refreshMode = 1;
    other.lanes[0].position = 9;
    other.lanes[0].interpolate = 1;
    show(other);
    EXPECT_TRUE(editor.stepSliders[6]->isCurrentStep());
    EXPECT_EQ(sliderValues(), before);
    EXPECT_EQ(editor.interpolateBox->getValue(), 1.f);
}

TEST_F(SeqPageView, OnlyAWholeSnapshotIsTakenAndNothingWhileClosed)
{
    SequencerSnapshot s = freshSnapshot(2);
    for (double& v : s.lanes[0].values)
        v = 0.75;
    s.lanes[0].active = 1;
    s.lanes[0].empty = 0;

    // Shorter payloads and no payload are refused.
    editor.updateSequencerView(&s, sizeof s - 1);
    editor.updateSequencerView(nullptr, sizeof s);
    EXPECT_EQ(editor.stepSliders[0]->getValue(), 0.f);
    EXPECT_FLOAT_EQ(editor.sliderContainer->getAlphaValue(), 1.f);

    // A closed editor takes nothing.
    editor.openFlag = 0;
    show(s);
    EXPECT_EQ(editor.stepSliders[0]->getValue(), 0.f);
    editor.openFlag = 1;

    // A longer payload: the record's bytes count, the rest is not read.
    std::vector<uint8_t> longer(sizeof s + 64, 0xff);
    std::memcpy(longer.data(), &s, sizeof s);
    editor.updateSequencerView(longer.data(), static_cast<uint32_t>(longer.size()));
    EXPECT_EQ(sliderValues(), std::vector<float>(32, 0.75f));
}

// ---- lane actions through a plug-in from the built module ------------------------------

namespace {

class SeqPageModule : public PagesModule {
protected:
    // The values of the "SetStepValue" records sent since `from`, in order.
    std::vector<StepValue> stepValues(size_t from = 0)
    {
        std::vector<StepValue> out;
        const auto found = sent("SetStepValue");
        for (size_t i = from; i < found.size(); ++i)
            out.push_back(stepValueOf(*found[i]->binaryValue("SetStepValue")));
        return out;
    }
    // Only changes the display, through a full-refresh snapshot of lane 0; nothing is sent to the
    // processor.
    void showValues(const std::function<double(int32_t)>& value)
    {
        SequencerSnapshot s = freshSnapshot(2);
        for (int32_t i = 0; i < 32; ++i)
            s.lanes[0].values[i] = value(i);
        editor->updateSequencerView(&s, sizeof s);
    }
};

} // namespace

TEST_F(SeqPageModule, ShapesSendTheirStepValuesThenEditTheStepParameter)
{
    PagesEditor& e = openEditor();
    // Rounded through float so the values equal what the float sliders hold; step 3, for example,
    // is 0.175.
    auto shown = [](int32_t i) { return static_cast<double>(static_cast<float>(0.1 + 0.025 * i)); };
    const struct {
        int32_t entry;
        std::function<double(int32_t)> value;
    } cases[] = {
        {1, [](int32_t i) { return i / 31.0; }},
        {2, [](int32_t i) { return 1.0 - i / 31.0; }},
        {3, [](int32_t i) { return i < 16 ? i / 15.0 : 1.0 - (i - 16) / 15.0; }},
        {4, [](int32_t i) { return 0.5 + 0.5 * std::sin(i * 0.03125 * 2 * M_PI + 3 * M_PI / 2); }},
        {5, [](int32_t i) { return i < 16 ? 0.0 : 1.0; }},
        {6, [](int32_t i) { return i % 2 == 0 ? 1.0 : 0.0; }},
        {7, [&](int32_t i) { return 1.0 - shown(i); }},
        {8, [&](int32_t i) { return shown(31 - i); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        showValues(shown);
        // Parameter 49 is set to 0.5 before each shape, so reading 1.0 afterwards shows that the
        // shape itself wrote it.
        controller()->setParamNormalized(49, 0.5);
        messages().clear();
        e.chooseShape(c.entry);
        const auto values = stepValues();
        // One record for every step, with steps 0 to 31 sent in order.
        ASSERT_EQ(values.size(), 32u);
        for (int32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(values[static_cast<size_t>(i)].step, i);
            EXPECT_NEAR(values[static_cast<size_t>(i)].value, c.value(i), 1e-12) << i;
        }
        EXPECT_EQ(controller()->getParamNormalized(49), 1.0);
        // The sliders wait for the processor's snapshot.
        EXPECT_EQ(e.stepSliders[3]->getValue(), static_cast<float>(shown(3)));
    }
    // The triangle reaches 1 at steps 15 and 16 and 0 at both ends.
    messages().clear();
    e.chooseShape(3);
    const auto triangle = stepValues();
    // With i < 16 the triangle is i / 15, so step 15 gives 1; from step 16 it is 1 − (i − 16) /
    // 15, giving 1 at 16 and 0 at 31.
    EXPECT_EQ(triangle[0].value, 0.0);
    EXPECT_EQ(triangle[15].value, 1.0);
    EXPECT_EQ(triangle[16].value, 1.0);
    EXPECT_EQ(triangle[31].value, 0.0);
}

TEST_F(SeqPageModule, CopyPasteAndClearEntries)
{
    PagesEditor& e = openEditor();
    controller()->setParamNormalized(49, 0.5);
    messages().clear();

    // Nothing to paste yet; the title entry and unknown entries do nothing.
    for (int32_t entry : {11, 0, 12})
        e.chooseShape(entry);
    EXPECT_TRUE(messages().messages().empty());
    EXPECT_EQ(controller()->getParamNormalized(49), 0.5);

    // A pattern unlike the later all-0.5 display; step 5, for example, is (35 % 32) / 31 = 3/31.
    auto copied = [](int32_t i) { return static_cast<double>(static_cast<float>((i * 7 % 32) / 31.0)); };
    showValues(copied);
    e.chooseShape(10);  // copy: nothing goes out
    EXPECT_TRUE(messages().messages().empty());

    // The clipboard survives later changes of the sliders.
    showValues([](int32_t) { return 0.5; });
    // Paste sends the copied values, not the 0.5 now shown, so copying stored the values at the
    // moment it ran.
    e.chooseShape(11);
    const auto pasted = stepValues();
    ASSERT_EQ(pasted.size(), 32u);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(pasted[static_cast<size_t>(i)].value, copied(i));
    // Paste writes parameter 49 as the shapes do.
    EXPECT_EQ(controller()->getParamNormalized(49), 1.0);

    messages().clear();
    // Clear sends a single request carrying 1 and no step values.
    e.chooseShape(9);
    ASSERT_EQ(sent("clearcurrentautomation").size(), 1u);
    EXPECT_EQ(sent("clearcurrentautomation")[0]->intValue("clearcurrentautomation"), 1);
    EXPECT_TRUE(stepValues().empty());
}

TEST_F(SeqPageModule, ClicksReachThePageControlsUnderTheArrowsAndTheClearButton)
{
    skin.writeSkinStrip("clearseq", SkinNameStyle::kSuffix, 24, 18, 1);
    skin.writeSkinStrip("clearseq_pressed", SkinNameStyle::kSuffix, 24, 18, 1);
    PagesEditor& e = openEditor();
    e.seqParamPage->setVisible(true);
    host.show(e);
    // Window coordinates: the page's top (236) plus the button's place in the page (320,170), plus
    // 10,8 to land inside its 24 by 18 image.
    const CPoint button(320 + 10, 236 + 170 + 8);
    host.window->click(button);
    // A shift-click on the same button clears all lanes instead of the current one.
    host.window->click(button, CButtonState(kLButton | kShift));
    ASSERT_EQ(sent("clearcurrentautomation").size(), 1u);
    ASSERT_EQ(sent("clearallautomation").size(), 1u);
    EXPECT_EQ(sent("clearcurrentautomation")[0]->intValue("clearcurrentautomation"), 1);
    EXPECT_EQ(sent("clearallautomation")[0]->intValue("clearallautomation"), 1);

    // The arrow drawn over each menu lets the click through to the menu.
    for (COptionMenu* menu : {e.lanes(), e.speeds()}) {
        const CRect r = menu->getViewSize();
        // Six pixels inside the menu's right edge, where the arrow is drawn, offset by the page's
        // top of 236 into window coordinates.
        host.window->click(CPoint(r.right - 6, 236 + r.top + 10));
        EXPECT_TRUE(menu->isPopupOpen()) << menu->getTag();
        menu->closePopup();
    }
}

// The page shows the processor's lanes, edits and shapes the lane chosen
// in its menu, and clears it; the engine plays what was written.
TEST_F(SeqPageModule, LaneEditsRoundTripThroughTheProcessorAndPlay)
{
    skin.writeSkinStrip("clearseq", SkinNameStyle::kSuffix, 24, 18, 1);
    skin.writeSkinStrip("clearseq_pressed", SkinNameStyle::kSuffix, 24, 18, 1);
    transport().playing = false;
    transport().tempo = 240;
    startProcessing();
    // Blocks run before the editor opens, so the processor already has lanes to report.
    process(2);
    PagesEditor& e = openEditor();
    e.seqParamPage->setVisible(true);
    host.show(e);

    // The first full refresh shows the fresh lanes: 0.5 everywhere, switched off.
    e.requestSequencerDisplayUpdate();
    tick();
    EXPECT_EQ(messages().count(Direction::ToController, "UpdateSequencer") > 0, true);
    for (Slider* s : e.stepSliders)
        EXPECT_EQ(s->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(e.sliderContainer->getAlphaValue(), 0.375f);
    // Fresh lanes play at speed 1.0, entry 4, " X 1".
    EXPECT_EQ(e.speeds()->getValue(), 4.f);

    // Choose the WAVEFORM lane in the lane menu.
    e.lanes()->setValue(9.f);
    // Calls the listener as a menu pick does; the next block and tick bring the snapshot of lane
    // 9.
    e.valueChanged(e.lanes());
    process(1);
    tick();
    EXPECT_EQ(e.shownLane, 9);
    EXPECT_EQ(e.lanes()->getCurrentIndex(), 9);

    // Shape it, then edit one step as a slider move does.
    // The host keeps processing: each change reaches the page through the
    // view the next block publishes.
    e.chooseShape(1);  // ramp up
    process(1);
    tick();
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(e.stepSliders[static_cast<size_t>(i)]->getValue(), static_cast<float>(i / 31.0)) << i;
    EXPECT_EQ(e.sliderContainer->getAlphaValue(), 1.f);

    // Slider 5 moved to 0.25.
    Slider* five = e.stepSliders[5];
    five->setValue(0.25f);
    e.valueChanged(five);
    // The step edit goes out through parameter 49 with the slider's value.
    EXPECT_EQ(controller()->getParamNormalized(49), 0.25);
    // Resetting the slider makes the 0.25 read after the tick come only from the processor's
    // snapshot.
    five->setValue(0.f);  // what the page shows next comes from the processor
    process(1);
    tick();
    EXPECT_EQ(five->getValue(), 0.25f);

    // Play: the engine's waveform parameter follows the lane's steps.
    std::set<float> laneValues;
    // The values the lane can produce: the ramp, with step 5 replaced by the edited 0.25.
    for (int32_t i = 0; i < 32; ++i)
        laneValues.insert(i == 5 ? 0.25f : static_cast<float>(i / 31.0));
    transport().playing = true;
    std::set<float> played;
    std::vector<float> order;
    bool allFromLane = true;
    // Each block is followed by idle before parameter 45 is read, so every read sees what that
    // block produced.
    for (int block = 0; block < 90; ++block) {
        process(1);
        idle(11);
        const auto v = static_cast<float>(controller()->getParamNormalized(45));
        allFromLane = allFromLane && laneValues.count(v) > 0;
        // `order` keeps only changes, so a value held over several blocks counts once.
        if (order.empty() || order.back() != v)
            order.push_back(v);
        played.insert(v);
    }
    EXPECT_TRUE(allFromLane);
    EXPECT_GE(played.size(), 24u);
    EXPECT_EQ(played.count(0.25f), 1u);  // the edited step plays too
    // Rising through the lane (the one edited step aside).
    int32_t rises = 0;
    for (size_t i = 1; i < order.size(); ++i)
        rises += order[i] > order[i - 1];
    // With n entries there are n − 1 transitions; at most three may fail to rise, leaving room for
    // the wrap from the top back to the start and for the dip to the edited step.
    EXPECT_GE(rises, static_cast<int32_t>(order.size()) - 4);

    // Clear it with the clear button: the lane stops playing and shows its
    // manual values, dimmed.
    host.window->click(CPoint(330, 236 + 170 + 8));
    process(1);
    tick();
    EXPECT_FLOAT_EQ(e.sliderContainer->getAlphaValue(), 0.375f);
    std::set<float> cleared;
    for (Slider* s : e.stepSliders)
        cleared.insert(s->getValue());
    // After clearing, every slider shows the same manual value.
    EXPECT_EQ(cleared.size(), 1u);
    process(1);
    idle(11);
    // Parameter 45 read after one block; twenty more blocks must leave it unchanged, which shows
    // the cleared lane no longer drives it.
    const double rest = controller()->getParamNormalized(45);
    for (int block = 0; block < 20; ++block)
        process(1);
    idle(11);
    EXPECT_EQ(controller()->getParamNormalized(45), rest);
}

TEST_F(SeqPageModule, RecallLightsWhenAKnobOverridesAPlayingLane)
{
    startProcessing();
    process(1);
    PagesEditor& e = openEditor();
    // Entry 5 writes a square to lane 0, the shown lane, and switches it on, so recall is dark and
    // the sliders are at full opacity.
    e.chooseShape(5);  // lane 0 (VOLUME) written and switched on
    tick();
    EXPECT_EQ(e.seqRecallButton->getValue(), 0.f);
    EXPECT_EQ(e.sliderContainer->getAlphaValue(), 1.f);

    // A host change of parameter 0 while the lane plays lights recall and dims the sliders.
    plugin().automate(0, 0.7);  // the volume knob takes over
    process(1);
    tick();
    EXPECT_EQ(e.seqRecallButton->getValue(), 1.f);
    EXPECT_FLOAT_EQ(e.sliderContainer->getAlphaValue(), 0.375f);
}

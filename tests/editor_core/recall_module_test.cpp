// The recall button through the built module: every press brings back the
// automation lanes a knob movement switched off, the second press too.
#include "engine/automation.h"
#include "platform/gui/vst3editor.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

#include <cstring>

namespace tvk3::test {
namespace {

constexpr ParamID kRecall = 81;
constexpr ParamID kCutoff = 3;       // lane 2
constexpr ParamID kLaneSelect = 47;
constexpr int32_t kCutoffLane = 2;

class RecallModule : public PluginFixture {
protected:
    void SetUp() override
    {
        // The window at 100 %: its pixels are the layout's.
        ASSERT_TRUE(storeEditorSize(0.0));
        PluginFixture::SetUp();
    }
    // Lane 2 (cutoff) holds data and plays.
    void fillCutoffLane()
    {
        plugin().automate(kLaneSelect, kCutoffLane / 14.0);
        process(1);
        uint8_t record[24] = {};
        const int32_t step = 3;
        const double value = 0.9;
        std::memcpy(record + 12, &step, sizeof step);
        std::memcpy(record + 16, &value, sizeof value);
        plugin().sendBinary(Direction::ToComponent, "SetStepValue", record, sizeof record);
        process(1);
    }

    // The processor's lane 2 as the sequencer page is shown it.
    bool cutoffLaneActive()
    {
        plugin().sendBinary(Direction::ToComponent, "needUpdateSequencerDisplay", "\0", 1);
        const auto* message = messages().last(Direction::ToController, "UpdateSequencer");
        if (!message) {
            ADD_FAILURE() << "no sequencer snapshot";
            return false;
        }
        const auto bytes = message->binaryValue("UpdateSequencer");
        if (!bytes || bytes->size() != sizeof(SequencerSnapshot)) {
            ADD_FAILURE() << "no sequencer snapshot";
            return false;
        }
        SequencerSnapshot snapshot;
        std::memcpy(&snapshot, bytes->data(), sizeof snapshot);
        return snapshot.lanes[kCutoffLane].active != 0;
    }

    // Moving the cutoff knob with recording off switches the lane off; the
    // editor's refresh then lights the recall button.
    void overrideCutoffLane(double value)
    {
        plugin().automate(kCutoff, value);
        process(2);
        EXPECT_FALSE(cutoffLaneActive());
        idle(400);
    }

    // A click on the main window's recall button (626, 32 .. 648, 52).
    void pressRecall(IOffscreenEditor& offscreen)
    {
        handler().clearHistory();
        ASSERT_EQ(offscreen.injectMouse(IOffscreenEditor::kMouseDown, 637, 42, 0x2), kResultOk);
        ASSERT_EQ(offscreen.injectMouse(IOffscreenEditor::kMouseUp, 637, 42, 0x2), kResultOk);
        process(2);
    }

    // The values the press edited parameter 81 to, in order.
    std::vector<double> recallEdits()
    {
        std::vector<double> values;
        for (const auto& e : handler().edits())
            if (e.kind == host::ComponentHandler::EditKind::Perform && e.id == kRecall)
                values.push_back(e.value);
        return values;
    }
};

TEST_F(RecallModule, EveryPressBringsTheLanesBackAsAChangeToOn)
{
    process(2);
    fillCutoffLane();
    ASSERT_TRUE(cutoffLaneActive());

    IPtr<IPlugView> view = owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<testhost::EditorPlugFrame> plugFrame = owned(new testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    idle(200);

    const double values[] = {0.3, 0.6, 0.2};
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        overrideCutoffLane(values[press]);
        pressRecall(*offscreen);
        EXPECT_TRUE(cutoffLaneActive());
        // Parameter 81 starts and rests at "ON" (0): each press steps through
        // "OFF", so that the host sees (and records) a change to "ON".
        EXPECT_EQ(recallEdits(), (std::vector<double>{1.0, 0.0}));
        EXPECT_EQ(controller()->getParamNormalized(kRecall), 0.0);
        idle(300);
    }

    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
}

} // namespace
} // namespace tvk3::test

// MidiAssignContainer: twenty rows at their places showing the controller
// numbers the controller maps, in boxes that take no mouse and no value.
#include "controls/midiassigncontainer.h"
#include "controls/spinbox.h"
#include "controls/controls_support.h"
#include "plugin/controller.h"
#include "platform/gui/ctextlabel.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/hostapplication.h"

using namespace ctltest;

namespace {

class MidiChartTest : public ControlFrameTest {
protected:
    RecordingEditor editor;
};

TEST_F(MidiChartTest, RowsAtTheirPlacesShowTheControllerNumbers)
{
    openFrame(660, 440);
    auto* chart = new MidiAssignContainer(CRect(320, 80, 640, 400));
    frame->addView(chart);
    EXPECT_TRUE(chart->getTransparency());
    // The chart's children alternate label then spin box, one pair per row, so 20 rows give 40
    // views: label i is view 2i and its box is view 2i + 1.
    ASSERT_EQ(chart->getNbViews(), 40u);
    const char* labels[] = {"VOLUME",       "TUNE",         "CUTOFF",       "RESONANCE",    "MOD. ENV.",
                            "DECAY",        "ACCENT",       "GATE",         "GROOVE",       "WAVEFORM",
                            "DISTO ON/OFF", "DISTO PARAM1", "DISTO PARAM2", "DELAY ON/OFF", "DELAY VOL",
                            "DLY TIME",     "DLY FEEDBACK", "DLY FILTER",   "DLY PING PONG", "DLY SYNC"};
    const int numbers[] = {7, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 102, 103, 104, 105, 106, 107, 108};
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        auto* label = dynamic_cast<CTextLabel*>(chart->getView(2 * i));
        SpinBox* box = chart->getSpinBox(i);
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(chart->getView(2 * i + 1), box);
        EXPECT_EQ(label->getTextString(), labels[i]);
        EXPECT_TRUE(label->getTransparency());
        EXPECT_EQ(label->getHoriAlign(), kLeftText);
        // Rows 0 to 9 fill the left column and rows 10 to 19 the right one, which sits 2 pixels
        // lower. For example, i = 12 gives y = 2 + 20 * 2 = 42, label x 164 and box x 262, while i
        // = 3 gives y = 60, label x 2 and box x 100.
        const CCoord y = i < 10 ? 20 * i : 2 + 20 * (i - 10);
        const CCoord lx = i < 10 ? 2 : 164, bx = i < 10 ? 100 : 262;
        EXPECT_EQ(label->getViewSize(), CRect(lx, y, lx + 180, y + 24));
        EXPECT_EQ(box->getViewSize(), CRect(bx, y, bx + 48, y + 20));
        EXPECT_EQ(box->getCurrent(), numbers[i]);
        EXPECT_EQ(box->getShownText(), std::to_string(numbers[i]));
        // Disabled, with tag 0 and no listener, a box has no way to send a change to the editor,
        // which the next test checks.
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(box->getTag(), 0);
        EXPECT_EQ(box->getListener(), nullptr);
    }
}

TEST_F(MidiChartTest, ClicksAndValuesChangeNothing)
{
    openFrame(660, 440);
    auto* chart = new MidiAssignContainer(CRect(320, 80, 640, 400));
    frame->addView(chart);
    SpinBox* cutoff = chart->getSpinBox(2);
    const CRect r = cutoff->getViewSize();
    // Sizes are relative to the chart, so its origin (320, 80) is added back to get window points.
    // The points sit 3 pixels inside the top and bottom edges of the cutoff box, pressing near
    // both ends.
    const CPoint upper(320 + r.left + 10, 80 + r.top + 3), lower(320 + r.left + 10, 80 + r.bottom - 3);
    window->click(win(upper.x, upper.y));
    window->mouseDown(win(lower.x, lower.y));
    window->mouseUp(win(lower.x, lower.y));
    // Even a direct value leaves the box showing the mapped number 21.
    cutoff->setValue(0.5f);
    EXPECT_EQ(cutoff->getCurrent(), 21);
    EXPECT_FALSE(cutoff->isEditing());
    EXPECT_TRUE(editor.log.empty());
}

// The chart names the numbers the controller's own mapping answers.
TEST_F(MidiChartTest, ChartMatchesTheControllersMapping)
{
    // params[i] is the parameter ID expected for row i's controller number, in row order. For
    // example, row 0 (controller 7) maps to parameter 0 and row 9 (controller 28) to parameter 1.
    const int32_t params[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 1, 22, 24, 25, 15, 19, 18, 20, 21, 17, 16};
    tvk3::os::Settings::useMemoryBackend();
    auto app = Steinberg::owned(new Steinberg::Vst::host::HostApplication(u"Test Host"));
    auto controller = Steinberg::owned(new Steinberg::Vst::TarvexController());
    ASSERT_EQ(controller->initialize(static_cast<Steinberg::Vst::IHostApplication*>(app.get())), Steinberg::kResultOk);
    controller->setParamNormalized(40, 1.0);  // ACTIVATE MIDI CC
    for (int32_t i = 0; i < MidiAssignContainer::kRowCount; ++i) {
        // Starting from 0xFFFFFFFF, an ID the call never writes matches no expected entry.
        Steinberg::Vst::ParamID id = 0xFFFFFFFF;
        // Each row is looked up on bus 0, channel 0, using the controller number listed in kRows.
        EXPECT_EQ(controller->getMidiControllerAssignment(0, 0, MidiAssignContainer::kRows[static_cast<size_t>(i)].controller, id),
                  Steinberg::kResultOk)
            << i;
        EXPECT_EQ(static_cast<int32_t>(id), params[i]) << MidiAssignContainer::kRows[static_cast<size_t>(i)].label;
    }
    controller->terminate();
}

} // namespace

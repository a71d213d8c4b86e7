// A processor and a controller linked in this process and connected as a host
// connects them, an editor on the controller with its step grid built into
// an offscreen frame, and helpers to click the grid, run the processor's
// status timer and blocks, and read the engine's patterns back through the
// saved state.
#pragma once

#include "controls/controls_support.h"

#include "controls/fader.h"
#include "controls/notebox.h"
#include "controls/pushbutton.h"
#include "controls/spinbox.h"
#include "controls/switch2.h"
#include "editor/tarvexeditor.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/hostmessage.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "platform/gui/vst3editor.h"
#include "support/plugin_fixture.h"
#include "platform/vst3/streams.h"
#include "plugin/controller.h"
#include "plugin/processor.h"
#include "plugin/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gridtest {

using namespace VSTGUI;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;
constexpr double kRate = 44100.0;

// Centre of a view, in window points (the frame is at 100 %).
inline CPoint centre(const CView* v)
{
    const CRect& r = v->getViewSize();
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class GridRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvk3::os::Settings::useMemoryBackend();
        const char* old = std::getenv("TVK3_DATA_DIR");
        hadDataDir = old != nullptr;
        oldDataDir = old ? old : "";
        // Skins and the default pattern are looked for here.
        setenv("TVK3_DATA_DIR", dataDir().c_str(), 1);

        app = Steinberg::owned(new host::HostApplication(u"Tvk3 Test Host"));
        proc = Steinberg::owned(new Tarvex());
        ctrl = Steinberg::owned(new TarvexController());
        ASSERT_EQ(proc->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        ASSERT_EQ(ctrl->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        ASSERT_EQ(proc->connect(ctrl), kResultOk);
        ASSERT_EQ(ctrl->connect(proc), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        proc->setupProcessing(setup);
        proc->setActive(true);

        editor = Steinberg::owned(new TarvexEditor(ctrl.get(), ViewRect(0, 0, 660, 441)));
        plugFrame = Steinberg::owned(new host::PlugFrame(loop.get()));
        editor->setFrame(plugFrame);
        // At 100 %: the window's coordinates are the layout's.
        setHiddenParamValue(ctrl->getHiddenParamTable(), 0, 0.0);
        openView();
    }

    void TearDown() override
    {
        if (editor) {
            if (editor->isOpen())
                editor->removed();
            editor->setFrame(nullptr);
            editor = nullptr;
        }
        if (ctrl) {
            ctrl->disconnect(proc);
            proc->disconnect(ctrl);
            proc->setActive(false);
            ctrl->terminate();
            proc->terminate();
        }
        tvk3::os::Settings::reset();
        if (hadDataDir)
            setenv("TVK3_DATA_DIR", oldDataDir.c_str(), 1);
        else
            unsetenv("TVK3_DATA_DIR");
    }

    // The application-data folder of the test (no skin, no default pattern).
    virtual std::string dataDir() const { return tvk3::test::scratchDir(); }

    // Opens the editor without a window, as the test host does.
    void openView()
    {
        ASSERT_EQ(editor->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        window = COffscreenPlatformFrame::of(editor->getFrame());
        ASSERT_NE(window, nullptr);
        if (frameZoom != 1.) {
            ASSERT_TRUE(editor->getFrame()->setZoom(frameZoom));
        }
    }

    TarvexSynth& engine() { return *proc->getEngine(); }
    Pattern& current() { return *engine().bank->getPattern(engine().currentIndex); }
    TarvexEditor& ed() { return *editor; }

    // The processor's status timer: sends "PatternData" when the pattern changed.
    void tick() { proc->onTimer(nullptr); }
    // What a host does meanwhile: audio blocks (the engine notices changed
    // steps there) and timer ticks.
    void settle()
    {
        for (int i = 0; i < 2; ++i) {
            processBlock(false);
            tick();
        }
    }

    // A click on a view (with modifiers), then blocks and ticks.
    void click(const CView* v, int32_t buttons = kLButton)
    {
        window->mouseDown(centre(v), buttons);
        window->mouseUp(centre(v), buttons);
        settle();
    }
    // Wheel notches on a box: each one step up (+) or down (-).
    void wheel(const CView* v, int notches, int32_t modifiers = 0)
    {
        for (int i = 0; i < std::abs(notches); ++i)
            window->wheel(centre(v), notches > 0 ? 1.f : -1.f, kMouseWheelAxisY, modifiers);
        settle();
    }

    // Sets the engine's current pattern directly (as a restored state would)
    // and has the grid fetch it.
    void setPattern(int32_t length, const std::vector<int32_t>& notes)
    {
        Pattern& p = current();
        p.length = length;
        for (int32_t i = 0; i < Pattern::kMaxSteps; ++i) {
            PatternStep& s = p.steps[size_t(i)];
            s.note = i < int32_t(notes.size()) ? notes[size_t(i)] : 25;
            if (s.note)
                s.lastNote = s.note;
            s.slide = s.accent = 0;
            s.fineTime = s.fineTune = s.pan = 0.5;
        }
        ed().requestDisplayUpdate();
    }

    // The engine's saved state read into a fresh processor: its current pattern.
    const Pattern& readBack()
    {
        auto stream = Steinberg::owned(new MemoryStream());
        EXPECT_EQ(proc->getState(stream), kResultOk);
        stream->seek(0, IBStream::kIBSeekSet);
        restored = Steinberg::owned(new Tarvex());
        restored->initialize(nullptr);
        EXPECT_EQ(restored->setState(stream), kResultOk);
        TarvexSynth& e = *restored->getEngine();
        return *e.bank->getPattern(e.currentIndex);
    }

    // One block with the host's transport (playing or not).
    void processBlock(bool playing)
    {
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numOutputs = 1;
        data.outputs = &bus;
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                        (playing ? ProcessContext::kPlaying : 0);
        context.sampleRate = kRate;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        data.processContext = &context;
        ASSERT_EQ(proc->process(data), kResultOk);
        if (playing) {
            context.projectTimeSamples += kBlock;
            context.projectTimeMusic += kBlock / kRate * context.tempo / 60.0;
        }
    }

    // A "PatternData" block as the processor sends it.
    static PatternDataBlock block(int32_t count, int32_t position, int32_t pattern = 0)
    {
        PatternDataBlock b;
        b.pattern = pattern;
        b.stepCount = count;
        b.playPosition = position;
        for (int32_t i = 0; i < PatternDataBlock::kSteps; ++i)
            b.steps[i].note = i % 60 + 1;
        return b;
    }
    void apply(const PatternDataBlock& b) { ed().updateStepGrid(reinterpret_cast<const uint8_t*>(&b)); }

    // The column whose step button is marked as playing, or -1.
    int32_t markedColumn()
    {
        int32_t found = -1;
        for (int32_t i = 0; i < TarvexEditor::kStepColumns; ++i)
            if (ed().stepButtons[size_t(i)]->highlight) {
                EXPECT_EQ(found, -1) << "two marked columns";
                found = i;
            }
        return found;
    }

    double frameZoom = 1.;
    COffscreenPlatformFrame* window = nullptr;
    bool hadDataDir = false;
    std::string oldDataDir;
    IPtr<host::RunLoop> loop = Steinberg::owned(new host::RunLoop());
    IPtr<host::PlugFrame> plugFrame;
    IPtr<host::HostApplication> app;
    IPtr<Tarvex> proc;
    IPtr<TarvexController> ctrl;
    IPtr<Tarvex> restored;
    IPtr<TarvexEditor> editor;
    ProcessContext context{};
    AudioBusBuffers bus{};
    float left[kBlock] = {};
    float right[kBlock] = {};
    float* channels[2] = {left, right};
};

} // namespace gridtest

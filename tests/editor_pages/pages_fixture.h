// An editor that builds only the pattern selector, the keyboard page and the
// sequencer-parameter page into its own main view, with its skin read from a
// test folder; and a fixture that puts it over a plug-in instance loaded from
// the built module, as the controller holds an open editor.
#pragma once

#include "controls/controls_support.h"
#include "support/plugin_fixture.h"

#include "controls/button.h"
#include "controls/fader.h"
#include "controls/keyboard.h"
#include "controls/minislider.h"
#include "controls/patternselector.h"
#include "controls/pushbutton.h"
#include "editor/tarvexeditor.h"
#include "engine/automation.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"
#include "plugin/controller.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pagestest {

using namespace VSTGUI;
using ctltest::SkinFolder;

class PagesEditor : public TarvexEditor {
public:
    PagesEditor(Steinberg::Vst::TarvexController* controller, std::string skinDir)
        : TarvexEditor(controller, Steinberg::ViewRect(0, 0, kDefaultWidth, kDefaultHeight)),
          skinDir(std::move(skinDir))
    {
    }
    std::string skinFolderOf(const std::string&) const override { return skinDir; }

    // The three builders in the window's order, into a fresh main view.
    void build()
    {
        mainView = new CViewContainer(CRect(0, 0, kDefaultWidth, kDefaultHeight));
        createPatternSelector();
        createKeyboardPage();
        createSeqParamPage();
    }
    CViewContainer* main() const { return mainView; }
    COptionMenu* lanes() const { return dynamic_cast<COptionMenu*>(laneMenu); }
    COptionMenu* speeds() const { return dynamic_cast<COptionMenu*>(speedMenu); }
    COptionMenu* shapes() const { return dynamic_cast<COptionMenu*>(shapeMenu); }

    // Chooses entry `entry` of the shape menu, as its popup reports it to
    // the editor.
    void chooseShape(int32_t entry)
    {
        shapes()->removeAllEntry();
        for (int32_t i = 0; i < 12; ++i)
            shapes()->addEntry(("entry " + std::to_string(i)).c_str());
        shapes()->setValue(static_cast<float>(entry));
        valueChanged(shapeMenu);
    }

    std::string skinDir;
};

// An offscreen window showing an editor's main view at 100 %.
class WindowHost {
public:
    ~WindowHost() { close(); }
    void show(PagesEditor& editor)
    {
        close();
        frame = new CFrame(CRect(0, 0, TarvexEditor::kDefaultWidth, TarvexEditor::kDefaultHeight), nullptr);
        frame->setBackgroundColor(kBlackCColor);
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        window = COffscreenPlatformFrame::of(frame);
        ASSERT_NE(window, nullptr);
        editor.main()->remember();  // the frame takes one reference, the editor keeps its own
        frame->addView(editor.main());
    }
    void close()
    {
        if (!frame)
            return;
        frame->close();
        frame->forget();
        frame = nullptr;
        window = nullptr;
    }
    CColor pixel(int32 x, int32 y)
    {
        window->redrawAll();
        return window->getPixel(x, y);
    }

    CFrame* frame = nullptr;
    COffscreenPlatformFrame* window = nullptr;
};

// A "UpdateSequencer" payload with the processor's fresh lane records.
inline SequencerSnapshot freshSnapshot(int32_t mode)
{
    SequencerSnapshot s{};
    initSequencerSnapshot(s.lanes);
    s.refreshMode = mode;
    return s;
}

// The step index and value of a "SetStepValue" record.
struct StepValue {
    int32_t step;
    double value;
};
inline StepValue stepValueOf(const std::vector<uint8_t>& bytes)
{
    StepValue v{-1, -1};
    if (bytes.size() != 24)
        return v;
    std::memcpy(&v.step, bytes.data() + 12, 4);
    std::memcpy(&v.value, bytes.data() + 16, 8);
    return v;
}

// A plug-in instance from the built module with a pages editor over its
// controller, registered with the controller as an open editor.
class PagesModule : public tvk3::test::PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        if (HasFatalFailure())
            return;
        controllerObject = static_cast<Steinberg::Vst::TarvexController*>(controller());
        // Editor views open at 100 %: window pixels are the layout's.
        setHiddenParamValue(controllerObject->getHiddenParamTable(), 0, 0.0);
    }
    void TearDown() override
    {
        host.close();
        closeEditor();
        PluginFixture::TearDown();
    }

    // Builds the pages as `open` does and lets the controller forward the
    // processor's messages to them.
    PagesEditor& openEditor()
    {
        editor = std::make_unique<PagesEditor>(controllerObject, skin.path());
        controllerObject->setEditor(editor.get());
        editor->build();
        editor->openFlag = 1;
        return *editor;
    }
    void closeEditor()
    {
        host.close();
        if (!editor)
            return;
        editor->openFlag = 0;
        controllerObject->setEditor(nullptr);
        editor.reset();
    }

    // Serves the processor's timer until it has had time to tick.
    void tick() { idle(40); }

    // The messages the editor sent to the processor with this key.
    std::vector<const tvk3::testhost::RecordedMessage*> sent(const std::string& key)
    {
        return messages().find(tvk3::testhost::Direction::ToComponent, key);
    }

    WindowHost host;
    SkinFolder skin;
    Steinberg::Vst::TarvexController* controllerObject = nullptr;
    std::unique_ptr<PagesEditor> editor;
};

} // namespace pagestest

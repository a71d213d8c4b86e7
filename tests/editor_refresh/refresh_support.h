// An in-process controller under a named host with a recording peer in
// place of the processor, and an editor whose main container sits in an
// offscreen frame, driven by a fake clock.
#pragma once

#include "controller/controller_fixture.h"
#include "editor/tarvexeditor.h"
#include "gui/gui_test_support.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace refreshtest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTGUI;
using guitest::FakeClock;

class TestEditor : public TarvexEditor {
public:
    explicit TestEditor(TarvexController* controller)
        : TarvexEditor(controller, ViewRect(0, 0, kDefaultWidth, kDefaultHeight))
    {
    }
    void setMainView(CViewContainer* view) { mainView = view; }
    // The editor takes the frame as its own (and closes it when it goes).
    void adoptFrame(CFrame* f) { frame = f; }
    ViewRect& viewRect() { return rect; }
};

class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvk3::os::Settings::useMemoryBackend();
        FakeClock::install();
    }
    void TearDown() override
    {
        closeWindow();
        if (controller) {
            controller->setEditor(nullptr);
            controller->terminate();
        }
        controller = nullptr;
        tvk3::os::Settings::reset();
    }

    // A controller under a host of that name, connected to the peer.
    void init(const std::u16string& hostName = u"Test Host")
    {
        app = Steinberg::owned(new host::HostApplication(hostName));
        controller = Steinberg::owned(new TarvexController());
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        handler = Steinberg::owned(new host::ComponentHandler());
        controller->setComponentHandler(handler);
        controller->connect(&peer);
    }

    // The editor with an empty main container in an open offscreen frame.
    void openWindow()
    {
        editor = Steinberg::owned(new TestEditor(controller));
        frame = new CFrame(CRect(0, 0, TarvexEditor::kDefaultWidth, TarvexEditor::kDefaultHeight), editor.get());
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        mainView = new CViewContainer(CRect(0, 0, TarvexEditor::kDefaultWidth, TarvexEditor::kDefaultHeight));
        frame->addView(mainView);
        editor->adoptFrame(frame);
        editor->setMainView(mainView);
        if (controller)
            controller->setEditor(editor.get());
        editor->openFlag = 1;
    }
    void closeWindow()
    {
        if (editor) {
            editor->openFlag = 0;
            editor->clearControls();
        }
        if (controller)
            controller->setEditor(nullptr);
        editor = nullptr; // closes the frame with the window's views
        frame = nullptr;
        mainView = nullptr;
    }

    // A parameter change as the host makes it, shown by the editor.
    void hostSets(int32_t id, double value)
    {
        controller->setParamNormalized(static_cast<ParamID>(id), value);
        editor->updateControlFromParameter(id, controller->getParamNormalized(static_cast<ParamID>(id)));
    }
    double param(int32_t id) { return controller->getParamNormalized(static_cast<ParamID>(id)); }

    // Registers a control as the window builders do.
    template <typename T>
    T* add(T* control, CViewContainer* parent = nullptr)
    {
        (parent ? parent : mainView)->addView(control);
        editor->registerControl(control);
        return control;
    }

    // How many messages with that key went to the processor.
    int sent(const char* key)
    {
        int n = 0;
        for (auto& r : peer.received) {
            int64 i = 0;
            double d = 0;
            const void* data = nullptr;
            uint32 size = 0;
            if (r.attributes && (r.attributes->getInt(key, i) == kResultOk ||
                                 r.attributes->getFloat(key, d) == kResultOk ||
                                 r.attributes->getBinary(key, data, size) == kResultOk))
                ++n;
        }
        return n;
    }

    IPtr<host::HostApplication> app;
    IPtr<TarvexController> controller;
    IPtr<host::ComponentHandler> handler;
    ctrltest::RecordingPeer peer;
    IPtr<TestEditor> editor;
    CFrame* frame{nullptr};
    CViewContainer* mainView{nullptr};
};

} // namespace refreshtest

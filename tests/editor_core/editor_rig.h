// An editor on a controller and a processor linked into the test and
// connected to each other as a host connects them, with a run loop and a host
// frame, opened without a window. Settings live in memory; skins are looked
// for under a scratch application-data folder.
#pragma once

#include "editor/tarvexeditor.h"
#include "editor/textutils.h"
#include "platform/gui/vst3editor.h"
#include "tests/support/scoped_env.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/componenthandler.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "plugin/controller.h"
#include "plugin/processor.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace editortest {

using namespace Steinberg;
using namespace Steinberg::Vst;

using tvk3::test::ScopedEnv;

// Records what reaches the editor's parameter refresh.
class RecordingEditor : public TarvexEditor {
public:
    explicit RecordingEditor(TarvexController* controller)
        : TarvexEditor(controller, ViewRect(0, 0, kDefaultWidth, kViewHeight))
    {
    }
    void updateControlFromParameter(int32_t id, double value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        updates.emplace_back(id, value);
        threads.push_back(std::this_thread::get_id());
        TarvexEditor::updateControlFromParameter(id, value);
    }
    std::vector<std::pair<int32_t, double>> takeUpdates()
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.clear();
        return std::exchange(updates, {});
    }
    // The calls for parameters 0..8 only (the processor's timer reports
    // the tempo and open sets the oscilloscope mode meanwhile).
    std::vector<std::pair<int32_t, double>> synthUpdates()
    {
        std::vector<std::pair<int32_t, double>> out;
        for (const auto& u : takeUpdates())
            if (u.first <= 8)
                out.push_back(u);
        return out;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, double>> updates;
    std::vector<std::thread::id> threads;
};

class EditorRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvk3::os::Settings::useMemoryBackend();
        dataDir = std::make_unique<ScopedEnv>("TVK3_DATA_DIR", tvk3::test::scratchDir());
        app = Steinberg::owned(new host::HostApplication(u"Editor Test Host"));
        makePlugin();
    }
    void TearDown() override
    {
        closeView();
        shutdownPlugin();
        tvk3::os::Settings::reset();
    }

    void makePlugin()
    {
        processor = Steinberg::owned(new Tarvex());
        ASSERT_EQ(processor->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        controller = Steinberg::owned(new TarvexController());
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        handler = Steinberg::owned(new host::ComponentHandler());
        controller->setComponentHandler(handler);
        controller->connect(processor.get());
        processor->connect(controller.get());
    }
    void shutdownPlugin()
    {
        if (!controller)
            return;
        controller->disconnect(processor.get());
        processor->disconnect(controller.get());
        controller->terminate();
        processor->terminate();
        controller = nullptr;
        processor = nullptr;
        handler = nullptr;
    }

    // A new view from the controller, opened offscreen in the host frame.
    RecordingEditor& openView()
    {
        if (!editor) {
            editor = Steinberg::owned(new RecordingEditor(controller.get()));
            plugFrame = Steinberg::owned(new host::PlugFrame(loop.get()));
            editor->setFrame(plugFrame);
        }
        // At 100 %: the window's coordinates are the layout's.
        if (controller)
            controller->getHiddenParamTable().values[0] = 0.0;
        EXPECT_EQ(editor->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        return *editor;
    }
    void removeView()
    {
        if (editor && editor->isOpen())
            editor->removed();
    }
    void closeView()
    {
        if (!editor)
            return;
        removeView();
        editor->setFrame(nullptr);
        editor = nullptr;
        plugFrame = nullptr;
    }

    TarvexSynth& engine() { return *processor->getEngine(); }

    // The number of dependents of every parameter the controller has.
    std::vector<int32> dependentCounts()
    {
        std::vector<int32> counts;
        for (ParamID id = 0; id < 136; ++id)
            if (Parameter* p = controller->getParameterObject(id))
                counts.push_back(p->countDependents());
        return counts;
    }

    static double storedDouble(const char* name, uint32_t* sizeOut = nullptr)
    {
        tvk3::os::SettingsKey key;
        if (tvk3::os::Settings::openKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key) !=
            tvk3::os::SettingsStatus::Ok)
            return -1;
        double value = -1;
        uint32_t size = sizeof value;
        if (key.queryValue(name, nullptr, &value, &size) != tvk3::os::SettingsStatus::Ok)
            return -1;
        if (sizeOut)
            *sizeOut = size;
        return value;
    }

    std::unique_ptr<ScopedEnv> dataDir;
    IPtr<host::HostApplication> app;
    IPtr<host::RunLoop> loop = Steinberg::owned(new host::RunLoop());
    IPtr<Tarvex> processor;
    IPtr<TarvexController> controller;
    IPtr<host::ComponentHandler> handler;
    IPtr<RecordingEditor> editor;
    IPtr<host::PlugFrame> plugFrame;
};

} // namespace editortest

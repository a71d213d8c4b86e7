// A processor and a controller linked in this process and connected as a host
// connects them, an editor on the controller, private data, settings and
// temporary folders, and the host run loop that ends file dialogs.
#pragma once

#include "support/scratch_folder.h"
#include "editor/tarvexeditor.h"
#include "engine/tarvexsynth.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/fileselector.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/runloop.h"
#include "platform/vst3/timer.h"
#include "plugin/controller.h"
#include "plugin/processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace menutest {

// A processor and a controller connected in this process, and an editor on
// the controller.
struct PluginPair {
    bool make()
    {
        using namespace Steinberg;
        app = owned(new Vst::host::HostApplication(u"Tvk3 Test Host"));
        proc = owned(new Vst::Tarvex());
        ctrl = owned(new Vst::TarvexController());
        if (proc->initialize(static_cast<Vst::IHostApplication*>(app.get())) != kResultOk ||
            ctrl->initialize(static_cast<Vst::IHostApplication*>(app.get())) != kResultOk ||
            proc->connect(ctrl) != kResultOk || ctrl->connect(proc) != kResultOk)
            return false;
        return true;
    }
    void release()
    {
        if (!ctrl)
            return;
        ctrl->setEditor(nullptr);
        ctrl->disconnect(proc);
        proc->disconnect(ctrl);
        ctrl->terminate();
        proc->terminate();
        ctrl = nullptr;
        proc = nullptr;
    }
    Steinberg::IPtr<Steinberg::Vst::host::HostApplication> app;
    Steinberg::IPtr<Steinberg::Vst::Tarvex> proc;
    Steinberg::IPtr<Steinberg::Vst::TarvexController> ctrl;
};

// The editor with the window-building side done by the test: the test
// supplies the main container.
class TestEditor : public TarvexEditor {
public:
    using TarvexEditor::TarvexEditor;
    ~TestEditor() override { setMain(nullptr); }

    void setMain(VSTGUI::CViewContainer* view)
    {
        if (mainView)
            mainView->forget();
        mainView = view;
    }
    // The frame that held the main container is gone.
    void releaseMain()
    {
        forgetWindowViews();
        mainView = nullptr;
    }
    // The file list rebuilt from scratch.
    void rescan()
    {
        patternFiles.clear();
        scanDefaultPatterns();
    }
};

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = tvk3::test::scratchFolderOf(info).string() + "/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "tmp");
        std::filesystem::create_directories(root + "data");
        saveEnv("TMPDIR", root + "tmp/");
        saveEnv("TVK3_DATA_DIR", root + "data");
        // The editor opens a dialog only when a dialog program exists; the
        // scripted results answer in its place, so a stand-in that is never
        // run is enough.
        std::filesystem::create_directories(root + "bin");
        std::ofstream(root + "bin/zenity") << "#!/bin/sh\nexit 1\n";
        std::filesystem::permissions(root + "bin/zenity", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        saveEnv("PATH", root + "bin" + (path ? std::string(":") + path : std::string()));
        tvk3::os::Settings::useMemoryBackend();

        loop = Steinberg::owned(new Steinberg::Vst::host::RunLoop());
        Steinberg::TimerRegistry::attachRunLoop(loop);

        ASSERT_TRUE(pair.make());
        proc = pair.proc;
        ctrl = pair.ctrl;
        editor = std::make_unique<TestEditor>(ctrl.get(), Steinberg::ViewRect(0, 0, 660, 440));
        ctrl->setEditor(editor.get());
    }

    void TearDown() override
    {
        VSTGUI::FileSelectorTesting::clearScriptedResult();
        proc = nullptr;
        ctrl = nullptr;
        pair.release();
        editor.reset();
        Steinberg::TimerRegistry::detachRunLoop(loop);
        loop = nullptr;
        tvk3::os::Settings::reset();
        for (auto& [name, value] : savedEnv) {
            if (value.second)
                setenv(name.c_str(), value.first.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void saveEnv(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        savedEnv[name] = {old ? old : "", old != nullptr};
        setenv(name.c_str(), value.c_str(), 1);
    }

    TarvexSynth& engine() { return *proc->getEngine(); }
    Pattern& pattern(int32_t slot) { return *engine().bank->getPattern(slot); }
    Pattern& current() { return pattern(engine().currentIndex); }
    std::string factoryFolder() const { return root + "data/Sorvell/Tvk3/Patterns"; }

    // Serves the run loop until `done` holds (false after `timeoutMs`).
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const uint64_t end = Steinberg::Vst::host::RunLoop::nowMs() + uint64_t(timeoutMs);
        while (!done()) {
            if (Steinberg::Vst::host::RunLoop::nowMs() >= end)
                return false;
            loop->runOnce(5);
        }
        return true;
    }
    // Runs the dialog that `open` starts with the scripted result `paths`
    // until it ended.
    template <class Open>
    bool runDialog(std::vector<std::string> paths, Open open)
    {
        VSTGUI::FileSelectorTesting::setScriptedResult(std::move(paths));
        const int runs = VSTGUI::FileSelectorTesting::runCount();
        open();
        if (VSTGUI::FileSelectorTesting::runCount() != runs + 1)
            return false;
        return pumpUntil([&] { return !editor->importSelector && !editor->exportSelector; });
    }

    // A pattern with a recognisable first steps.
    void mark(int32_t slot, const std::string& name, int32_t note, int32_t length = 16)
    {
        Pattern& p = pattern(slot);
        p.name = name;
        p.length = length;
        p.steps[0].note = note;
        p.steps[1].note = note + 2;
        p.steps[1].accent = 1;
        p.steps[2].slide = 1;
    }

    std::string root;
    std::map<std::string, std::pair<std::string, bool>> savedEnv;
    Steinberg::IPtr<Steinberg::Vst::host::RunLoop> loop;
    PluginPair pair;
    Steinberg::IPtr<Steinberg::Vst::Tarvex> proc;
    Steinberg::IPtr<Steinberg::Vst::TarvexController> ctrl;
    std::unique_ptr<TestEditor> editor;
};

inline void touch(const std::string& path, const std::string& text = "x")
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

} // namespace menutest

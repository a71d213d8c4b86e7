// A controller initialised with an in-process host context, a recording peer
// standing in for the processor, a component handler and a fake editor.
#pragma once

#include "controls/keyboard.h"
#include "controls/oscilloscope.h"
#include "controls/randomflagcontainer.h"
#include "editor/tarvexeditor.h"
#include "editor/textutils.h"
#include "platform/os/settings.h"
#include "platform/vst3/host/componenthandler.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/hostmessage.h"
#include "plugin/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ctrltest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Records every message the controller sends to its peer, but the one that
// tells the peer the controller's thread (a processor follows it).
class RecordingPeer : public IConnectionPoint {
public:
    // One recorded message: its id and a clone of its attribute list, so the values stay readable
    // after the message is released.
    struct Received {
        std::string id;
        IPtr<host::HostAttributeList> attributes;
    };

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // Answers only IConnectionPoint and FUnknown, adding a reference for the caller.
        if (iidEqual(iid, IConnectionPoint::iid) || iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }  // lives on the stack
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage* message) override
    {
        Received r;
        // A message with no id is recorded with an empty id.
        r.id = message->getMessageID() ? message->getMessageID() : "";
        if (r.id == "UiThread")
            return kResultOk;
        // Attributes are kept only when they are a host::HostAttributeList; otherwise `attributes`
        // stays null.
        if (auto* list = host::HostAttributeList::fromInterface(message->getAttributes()))
            r.attributes = owned(list->clone());
        received.push_back(std::move(r));
        return kResultOk;
    }

    std::vector<Received> received;
    // Starts at 1 for the owning fixture. The count is only tracked, and reaching zero frees
    // nothing.
    uint32 refs = 1;
};

class FakeKeyboard : public Keyboard {
public:
    // Each showNote call is recorded as a (status, note) pair.
    FakeKeyboard() : Keyboard(VSTGUI::CRect(0, 0, 640, 156), nullptr, 0, nullptr, nullptr, nullptr) {}
    void showNote(int32_t status, int32_t note) override { calls.emplace_back(status, note); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

class FakeOscilloscope : public Oscilloscope {
public:
    FakeOscilloscope() : Oscilloscope(VSTGUI::CRect(0, 0, 200, 60)) {}
    // Copies the count bytes of each call into a block of its own, so a zero count records an
    // empty block.
    void addSamples(const int8_t* samples, int32_t count) override
    {
        blocks.emplace_back(samples, samples + count);
    }
    std::vector<std::vector<int8_t>> blocks;
};

class FakeEditor : public TarvexEditor {
public:
    // The editor's keyboard, oscilloscope and random-flag container are pointed at these members,
    // so controller messages that reach the editor land in the recordings.
    explicit FakeEditor(TarvexController* controller)
        : TarvexEditor(controller, ViewRect(0, 0, kDefaultWidth, kDefaultHeight))
    {
        keyboard = &fakeKeyboard;
        oscilloscope = &fakeScope;
        randomFlagContainer = &flags;
    }
    // Copies 2608 bytes, the size of a PatternDataBlock (name at 2576 plus 32 bytes).
    void updateStepGrid(const uint8_t* block) override { stepGrids.emplace_back(block, block + 2608); }
    void updateSequencerView(const void*, uint32_t size) override { sequencerSizes.push_back(size); }
    void onSkinNameUpdate(std::string name) override { skinUpdates.push_back(std::move(name)); }
    void updateControlFromParameter(int32_t id, double value) override { controls.emplace_back(id, value); }

    FakeKeyboard fakeKeyboard;
    FakeOscilloscope fakeScope;
    // Members are built after the base editor, so the container exists before the constructor body
    // stores its address.
    RandomFlagContainer flags{VSTGUI::CRect(14, 46, 214, 446), this};
    std::vector<std::vector<uint8_t>> stepGrids;
    std::vector<uint32_t> sequencerSizes;
    std::vector<std::string> skinUpdates;
    std::vector<std::pair<int32_t, double>> controls;
};

class ControllerTest : public ::testing::Test {
protected:
    // Settings go to the memory backend, and TearDown resets it, so each test starts with no
    // stored values.
    void SetUp() override { tvk3::os::Settings::useMemoryBackend(); }
    void TearDown() override
    {
        // The editor is detached before terminate, and the controller is released before the
        // settings are reset.
        if (controller) {
            controller->setEditor(nullptr);
            controller->terminate();
        }
        controller = nullptr;
        tvk3::os::Settings::reset();
    }

    // Creates and initialises the controller under a host of that name.
    void init(const std::u16string& hostName = u"Test Host", bool connect = true)
    {
        app = owned(new host::HostApplication(hostName));
        controller = owned(new TarvexController());
        // initialize reads the settings, so anything written with writeSetting must come before
        // this call.
        ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
        handler = owned(new host::ComponentHandler());
        controller->setComponentHandler(handler);
        // With connect false the controller stays unconnected, so a test can connect it later.
        if (connect)
            controller->connect(&peer);
    }

    // Creates the key under the current user at kSettingsKeyPath and writes a binary value. A
    // failed assertion returns only from this helper.
    void writeSetting(const char* name, const void* data, uint32_t size)
    {
        tvk3::os::SettingsKey key;
        ASSERT_EQ(tvk3::os::Settings::createKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key),
                  tvk3::os::SettingsStatus::Ok);
        key.setBinary(name, data, size);
    }

    IPtr<IMessage> message(const char* id)
    {
        // Messages here are HostMessage objects made directly, with no host application involved.
        auto m = owned(static_cast<IMessage*>(new host::HostMessage()));
        m->setMessageID(id);
        return m;
    }
    tresult sendBinary(const char* key, const void* data, uint32 size)
    {
        auto m = message("BinaryMessage");
        m->getAttributes()->setBinary(key, data, size);
        return controller->notify(m);
    }
    tresult sendInt(const char* key, int64 value)
    {
        auto m = message("IntMessage");
        m->getAttributes()->setInt(key, value);
        return controller->notify(m);
    }
    tresult sendDouble(const char* key, double value)
    {
        auto m = message("DoubleMessage");
        m->getAttributes()->setFloat(key, value);
        return controller->notify(m);
    }

    // An open editor registered with the controller.
    FakeEditor& openEditor()
    {
        // Any earlier editor is replaced. openFlag is set before registration, so the controller
        // sees an open editor from the start.
        editor = std::make_unique<FakeEditor>(controller.get());
        editor->openFlag = 1;
        controller->setEditor(editor.get());
        return *editor;
    }

    std::string text(ParamID id, double value)
    {
        String128 s{};
        if (controller->getParamStringByValue(id, value, s) != kResultOk)
            return "<none>";
        return toUtf8(s);
    }

    IPtr<host::HostApplication> app;
    IPtr<TarvexController> controller;
    IPtr<host::ComponentHandler> handler;
    RecordingPeer peer;
    std::unique_ptr<FakeEditor> editor;
};

}  // namespace ctrltest

// The editor's open/close life, its listener on every parameter, parameter
// changes from the host (on and off the UI thread) and the gestures of its
// controls, on a controller and a processor connected as a host connects them.
#include "editor_core/editor_rig.h"

#include "platform/gui/ccheckbox.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/cvstguitimer.h"

#include "platform/vst3/timer.h"

#include <thread>

namespace editortest {
namespace {

using namespace VSTGUI;

using EditorCore = EditorRig;

TEST_F(EditorCore, OpenBindsTheEditorAndListensToEveryParameter)
{
    const std::vector<int32> before = dependentCounts();
    ASSERT_FALSE(before.empty());
    RecordingEditor& ed = openView();
    ViewRect size;
    ASSERT_EQ(ed.getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 660);
    EXPECT_EQ(size.getHeight(), 440);
    EXPECT_TRUE(ed.openFlag);
    EXPECT_EQ(controller->getEditor(), &ed);
    ASSERT_NE(ed.getFrame(), nullptr);
    EXPECT_TRUE(ed.getFrame()->isOpen());
    ASSERT_NE(ed.getMainView(), nullptr);
    EXPECT_EQ(ed.getMainView()->getParentView(), ed.getFrame());
    EXPECT_EQ(ed.getMainView()->getDropTarget(), &ed);

    const std::vector<int32> open = dependentCounts();
    ASSERT_EQ(open.size(), before.size());
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(open[i], before[i] + 1) << "parameter #" << i;

    removeView();
    EXPECT_FALSE(ed.openFlag);
    EXPECT_EQ(controller->getEditor(), nullptr);
    EXPECT_EQ(ed.getFrame(), nullptr);
    EXPECT_EQ(ed.getMainView(), nullptr);
    EXPECT_EQ(dependentCounts(), before);
}

TEST_F(EditorCore, TenOpenCloseCyclesLeaveNoListenerOrTimerBehind)
{
    const std::vector<int32> before = dependentCounts();
    const int timersBefore = TimerRegistry::count();
    RecordingEditor& ed = openView();
    const int timersOpen = TimerRegistry::count();
    EXPECT_GT(timersOpen, timersBefore);
    removeView();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        openView();
        ASSERT_TRUE(ed.openFlag);
        EXPECT_EQ(TimerRegistry::count(), timersOpen);
        loop->runFor(120);
        removeView();
        EXPECT_EQ(TimerRegistry::count(), timersBefore);
        EXPECT_EQ(dependentCounts(), before);
        EXPECT_EQ(controller->getEditor(), nullptr);
    }
    closeView();
    EXPECT_EQ(TimerRegistry::count(), timersBefore);
}

TEST_F(EditorCore, HostChangesReachTheEditorOnlyWhileItIsOpenAndOnlyOnItsThread)
{
    RecordingEditor& ed = openView();
    ed.takeUpdates();

    // On the UI thread: at once.
    controller->setParamNormalized(3, 0.25);
    EXPECT_EQ(ed.takeUpdates(), (std::vector<std::pair<int32_t, double>>{{3, 0.25}}));

    // From another thread (a host's audio or worker thread): recorded only,
    // shown by the next tick on the UI thread.
    std::thread([&] {
        controller->setParamNormalized(4, 0.75);
        controller->setParamNormalized(4, 0.5);
        controller->setParamNormalized(5, 1.0);
    }).join();
    EXPECT_TRUE(ed.takeUpdates().empty());
    ed.notify(nullptr, CVSTGUITimer::kMsgTimer);
    {
        std::lock_guard<std::mutex> lock(ed.mutex);
        for (auto id : ed.threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_EQ(ed.takeUpdates(), (std::vector<std::pair<int32_t, double>>{{4, 0.5}, {5, 1.0}}));
    ed.notify(nullptr, CVSTGUITimer::kMsgTimer);
    EXPECT_TRUE(ed.takeUpdates().empty());

    // The idle timer on the host's run loop does the same.
    std::thread([&] { controller->setParamNormalized(6, 0.125); }).join();
    loop->runFor(250);
    EXPECT_EQ(ed.synthUpdates(), (std::vector<std::pair<int32_t, double>>{{6, 0.125}}));

    // Closed: nothing reaches it, from any thread.
    removeView();
    ed.takeUpdates();
    controller->setParamNormalized(3, 0.5);
    std::thread([&] { controller->setParamNormalized(4, 0.25); }).join();
    ed.notify(nullptr, CVSTGUITimer::kMsgTimer);
    EXPECT_TRUE(ed.takeUpdates().empty());

    // A change recorded off-thread just before closing is not shown after
    // the next opening either: the opening starts from the current values.
    openView();
    loop->runFor(150);
    EXPECT_TRUE(ed.synthUpdates().empty());
}

TEST_F(EditorCore, AControlsGestureAndEditReachTheProcessor)
{
    RecordingEditor& ed = openView();
    // A control that shows the cutoff (3), as the window's builders add them.
    auto* box = new CCheckBox(CRect(100, 100, 120, 120), &ed, 3, "");
    ed.getMainView()->addView(box);
    ed.registerControl(box);
    ASSERT_EQ(ed.getControl(3), box);
    // A control with a tag beyond the parameters is not registered.
    auto* other = new CCheckBox(CRect(200, 100, 220, 120), &ed, 136, "");
    ed.getMainView()->addView(other);
    ed.registerControl(other);
    EXPECT_EQ(ed.getControl(136), nullptr);
    controller->setParamNormalized(82, 0.0); // no lane autoselect
    handler->clearHistory();

    FUnknownPtr<IOffscreenEditor> offscreen(static_cast<IPlugView*>(&ed));
    ASSERT_TRUE(offscreen);
    ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseDown, 110, 110, kLButton), kResultOk);
    EXPECT_EQ(engine().beingEdited[3].load(), 1);
    ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseUp, 110, 110, kLButton), kResultOk);
    EXPECT_EQ(engine().beingEdited[3].load(), 0);
    EXPECT_EQ(controller->getParamNormalized(3), 1.0);
    // The host hears the same gesture around the edit.
    using Kind = host::ComponentHandler::EditKind;
    auto edits = handler->edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, Kind::Begin);
    EXPECT_EQ(edits[1].kind, Kind::Perform);
    EXPECT_EQ(edits[1].value, 1.0);
    EXPECT_EQ(edits[2].kind, Kind::End);
    for (const auto& e : edits)
        EXPECT_EQ(e.id, 3u);

    // The other control's gesture does not go out, to the processor or the host.
    handler->clearHistory();
    ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseDown, 210, 110, kLButton), kResultOk);
    for (size_t id = 0; id < engine().beingEdited.size(); ++id)
        EXPECT_EQ(engine().beingEdited[id].load(), 0) << id;
    offscreen->injectMouse(IOffscreenEditor::kMouseUp, 210, 110, kLButton);
    for (const auto& e : handler->edits())
        EXPECT_EQ(e.kind, Kind::Perform);

    // Closing forgets every control.
    removeView();
    EXPECT_EQ(ed.getControl(3), nullptr);
}

TEST_F(EditorCore, ClosingStoresTheSizeOnceAsOneDouble)
{
    RecordingEditor& ed = openView();
    ASSERT_TRUE(controller->getHiddenParamTable().count > 0);
    controller->getHiddenParamTable().values[0] = 0.5;
    // The browser index goes back to the processor.
    ed.currentPresetIndex = 4;
    removeView();
    uint32_t bytes = 0;
    EXPECT_EQ(storedDouble("size", &bytes), 0.5);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(engine().currentPresetIndex, 4);

    // A second close writes nothing.
    tvk3::os::SettingsKey key;
    ASSERT_EQ(tvk3::os::Settings::openKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key),
              tvk3::os::SettingsStatus::Ok);
    key.deleteValue("size");
    ed.close();
    EXPECT_EQ(storedDouble("size"), -1);

    // A new controller starts from the stored size.
    openView();
    controller->getHiddenParamTable().values[0] = 2.0 / 3.0;
    removeView();
    closeView();
    shutdownPlugin();
    makePlugin();
    EXPECT_EQ(controller->getHiddenParamTable().values[0], 2.0 / 3.0);
}

TEST_F(EditorCore, AViewThatCannotOpenLeavesNothingBound)
{
    const std::vector<int32> before = dependentCounts();
    editor = Steinberg::owned(new RecordingEditor(controller.get()));
    // No window given for a windowed platform type: the frame cannot open.
    EXPECT_FALSE(editor->open(nullptr, PlatformType::kX11EmbedWindowID));
    EXPECT_FALSE(editor->openFlag);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(controller->getEditor(), nullptr);
    EXPECT_EQ(dependentCounts(), before);
    editor->close();
    EXPECT_EQ(storedDouble("size"), -1) << "a view that never opened stores nothing";
}

TEST_F(EditorCore, AnEditorWithoutControllerOpensAndCloses)
{
    editor = Steinberg::owned(new RecordingEditor(nullptr));
    plugFrame = Steinberg::owned(new host::PlugFrame(loop.get()));
    editor->setFrame(plugFrame);
    ASSERT_EQ(editor->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    EXPECT_TRUE(editor->openFlag);
    loop->runFor(120);
    editor->removed();
    EXPECT_FALSE(editor->openFlag);
    // Size 0 is stored without a controller.
    EXPECT_EQ(storedDouble("size"), 0.0);
}

} // namespace
} // namespace editortest

// The editor as the controls' listener, on a real controller: a button's
// change edits its parameter between the "beginedit" and "endedit" messages
// that carry its gesture to the processor, and "autoselect" picks the
// automation lane first.
#include "controller/controller_fixture.h"
#include "controls/button.h"

namespace {

using namespace ctrltest;

// A peer that also writes down, in order, the host edits made before each
// message: one timeline of gestures and edits.
class TimelinePeer : public RecordingPeer {
public:
    // Catching up before recording the message puts the host edits made before it ahead of it in
    // the timeline. The message then goes on to RecordingPeer, which keeps it in received.
    tresult PLUGIN_API notify(IMessage* message) override
    {
        catchUp();
        int64 v = 0;
        if (auto* attributes = message->getAttributes()) {
            // A message is checked for both keys, begin first, so one message carrying both is
            // written in that order.
            if (attributes->getInt("beginedit", v) == kResultOk)
                timeline.push_back("beginedit " + std::to_string(v));
            if (attributes->getInt("endedit", v) == kResultOk)
                timeline.push_back("endedit " + std::to_string(v));
        }
        return RecordingPeer::notify(message);
    }
    // The host edits made since the last look.
    void catchUp()
    {
        // Until initTimeline sets handler there is no edit list to read.
        if (!handler)
            return;
        const auto& edits = handler->edits();
        // seen indexes handler->edits(), so each edit enters the timeline once; only Perform edits
        // are written.
        for (; seen < edits.size(); ++seen)
            if (edits[seen].kind == host::ComponentHandler::EditKind::Perform)
                timeline.push_back("perform " + std::to_string(edits[seen].id));
    }
    void clear()
    {
        // Catching up first marks the edits already made as seen, so they do not turn up again
        // after the clear.
        catchUp();
        timeline.clear();
    }
    host::ComponentHandler* handler = nullptr;
    size_t seen = 0;
    std::vector<std::string> timeline;
};

class EditorContractTest : public ControllerTest {
protected:
    void initTimeline()
    {
        init(u"Test Host", false);
        // The peer reads the same handler the fixture inspects, so its timeline and performed()
        // see one edit list.
        timelinePeer.handler = handler.get();
        controller->connect(&timelinePeer);
    }
    std::vector<std::string> timeline()
    {
        timelinePeer.catchUp();
        return timelinePeer.timeline;
    }
    std::vector<std::pair<ParamID, double>> performed()
    {
        std::vector<std::pair<ParamID, double>> out;
        for (const auto& e : handler->edits())
            if (e.kind == host::ComponentHandler::EditKind::Perform)
                out.emplace_back(e.id, e.value);
        return out;
    }
    void click(VSTGUI::CControl* c, int32_t state = VSTGUI::kLButton)
    {
        VSTGUI::CPoint p(5, 5);
        // The release only follows a handled press, as with a real mouse.
        if (c->onMouseDown(p, state) == VSTGUI::kMouseEventHandled)
            c->onMouseUp(p, state);
    }
    TimelinePeer timelinePeer;
};

// With autoselect (parameter 82) on, a registered control's click first performs parameter 47 with
// 2/14, then edits parameter 3 between "beginedit 3" and "endedit 3". With autoselect off, the 47
// edit is gone. An unregistered control still performs 3 but sends no gesture messages. The
// expected 2/14 is the float quotient widened to double, and the comparison is exact.
TEST_F(EditorContractTest, AButtonEditsItsParameterInsideItsGesture)
{
    initTimeline();
    TarvexEditor editor(controller.get(), ViewRect(0, 0, 660, 440));
    struct {
        const char* what;
        bool autoselect;
        bool registered;
        std::vector<std::pair<ParamID, double>> edits;
        std::vector<std::string> timeline;
    } cases[] = {
        {"autoselect on", true, true, {{47, static_cast<double>(2.f / 14.f)}, {3, 1.0}},
         {"perform 47", "beginedit 3", "perform 3", "endedit 3"}},
        {"autoselect off", false, true, {{3, 1.0}}, {"beginedit 3", "perform 3", "endedit 3"}},
        {"not a parameter's control", true, false, {{3, 1.0}}, {"perform 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setParamNormalized(82, c.autoselect ? 1.0 : 0.0);
        auto b = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 3));
        b->setToggleMode();
        // clearControls drops the previous case's registration, so only c.registered decides.
        editor.clearControls();
        if (c.registered)
            editor.registerControl(b);
        timelinePeer.clear();
        handler->clearHistory();
        // clearHistory empties the list that seen indexes, so seen must restart at 0.
        timelinePeer.seen = 0;
        click(b);
        EXPECT_EQ(performed(), c.edits);
        EXPECT_EQ(timeline(), c.timeline);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(3), 1.0);
        // Resetting parameter 3 to 0 lets the next case's click turn it on again.
        controller->setParamNormalized(3, 0.0);
    }
}

// Of the tags 135, 136, 32768 and -1, only 135 is found after registration. No id from 0 to 134
// picked up any of them either.
TEST_F(EditorContractTest, TheControlTableHoldsParameterIdsOnly)
{
    init();
    TarvexEditor editor(controller.get(), ViewRect(0, 0, 660, 440));
    auto a = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 135));
    auto b = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 136));
    auto c = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 32768));
    auto d = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, -1));
    for (auto* x : {a.get(), b.get(), c.get(), d.get()})
        editor.registerControl(x);
    EXPECT_EQ(editor.getControl(135), a.get());
    EXPECT_EQ(editor.getControl(136), nullptr);
    EXPECT_EQ(editor.getControl(-1), nullptr);
    // The other tags took no place of a parameter's.
    for (int32_t id = 0; id < 135; ++id)
        EXPECT_EQ(editor.getControl(id), nullptr) << id;
}

// Though set to toggle mode, the control for parameter 81 performs only 81 = 1, with no second
// edit, and is back at 0 after the click.
TEST_F(EditorContractTest, TheRecallButtonActsAsAMomentaryTrigger)
{
    initTimeline();
    TarvexEditor editor(controller.get(), ViewRect(0, 0, 660, 440));
    auto recall = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 81));
    recall->setToggleMode();
    editor.registerControl(recall);
    handler->clearHistory();
    click(recall);
    EXPECT_EQ(performed(), (std::vector<std::pair<ParamID, double>>{{81, 1.0}}));
    EXPECT_FLOAT_EQ(recall->getValue(), 0.f);
}

// An editor made without a controller edits and sends nothing: the
// controller of this process hears of none of its clicks.
TEST_F(EditorContractTest, WithoutControllerNothingIsEditedOrSent)
{
    initTimeline();
    TarvexEditor editor(nullptr, ViewRect(0, 0, 660, 440));
    auto b = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 3));
    editor.registerControl(b);
    timelinePeer.clear();
    handler->clearHistory();
    const double before = controller->getParamNormalized(3);
    click(b); // momentary: press and release report, nothing to reach
    // The momentary button returns to 0 and ends its edit, yet the handler holds no edits, the
    // peer received no message and parameter 3 is unchanged.
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
    EXPECT_FALSE(b->isEditing());
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_TRUE(timelinePeer.received.empty());
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(3), before);
}

} // namespace

// The editor as the controls' listener, on a real controller: a button's
// change edits its parameter, its gesture reaches the processor as
// "beginedit"/"endedit", and "autoselect" picks the automation lane first.
#include "controller/controller_fixture.h"
#include "controls/button.h"

namespace {

using namespace ctrltest;

class EditorContractTest : public ControllerTest {
protected:
    // The messages sent to the processor, as "key value".
    std::vector<std::string> gestures()
    {
        std::vector<std::string> out;
        for (const auto& r : peer.received) {
            int64 v = 0;
            if (r.id == "IntMessage" && r.attributes) {
                if (r.attributes->getInt("beginedit", v) == kResultOk)
                    out.push_back("beginedit " + std::to_string(v));
                if (r.attributes->getInt("endedit", v) == kResultOk)
                    out.push_back("endedit " + std::to_string(v));
            }
        }
        return out;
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
        if (c->onMouseDown(p, state) == VSTGUI::kMouseEventHandled)
            c->onMouseUp(p, state);
    }
};

TEST_F(EditorContractTest, AButtonEditsItsParameterInsideItsGesture)
{
    init();
    TarvexEditor editor(controller.get(), ViewRect(0, 0, 660, 440));
    struct {
        const char* what;
        bool autoselect;
        bool registered;
        std::vector<std::pair<ParamID, double>> edits;
        std::vector<std::string> messages;
    } cases[] = {
        {"autoselect on", true, true, {{47, static_cast<double>(2.f / 14.f)}, {3, 1.0}}, {"beginedit 3", "endedit 3"}},
        {"autoselect off", false, true, {{3, 1.0}}, {"beginedit 3", "endedit 3"}},
        {"not a parameter's control", true, false, {{3, 1.0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setParamNormalized(82, c.autoselect ? 1.0 : 0.0);
        auto b = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 3));
        b->setToggleMode();
        editor.clearControls();
        if (c.registered)
            editor.registerControl(b);
        handler->clearHistory();
        peer.received.clear();
        click(b);
        EXPECT_EQ(performed(), c.edits);
        EXPECT_EQ(gestures(), c.messages);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(3), 1.0);
        controller->setParamNormalized(3, 0.0);
    }
}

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
}

TEST_F(EditorContractTest, TheRecallButtonActsAsAMomentaryTrigger)
{
    init();
    TarvexEditor editor(controller.get(), ViewRect(0, 0, 660, 440));
    auto recall = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 81));
    recall->setToggleMode();
    editor.registerControl(recall);
    handler->clearHistory();
    click(recall);
    EXPECT_EQ(performed(), (std::vector<std::pair<ParamID, double>>{{81, 1.0}}));
    EXPECT_FLOAT_EQ(recall->getValue(), 0.f);
}

TEST_F(EditorContractTest, WithoutControllerNothingIsEditedOrSent)
{
    TarvexEditor editor(nullptr, ViewRect(0, 0, 660, 440));
    auto b = VSTGUI::owned(new Button(VSTGUI::CRect(0, 0, 10, 10), &editor, 3));
    editor.registerControl(b);
    click(b); // momentary: press and release report, nothing to reach
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
    EXPECT_FALSE(b->isEditing());
}

} // namespace

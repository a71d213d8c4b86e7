// A controller with its recording host (component handler and processor
// peer), an editor on it and an offscreen frame to place the panels in.
#pragma once

#include "controller/controller_fixture.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"

#include <string>
#include <utility>
#include <vector>

namespace fxtest {

using namespace ctrltest;
using Edits = std::vector<std::pair<Steinberg::Vst::ParamID, double>>;
using Log = std::vector<std::string>;

class FxTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        init();
        editor = std::make_unique<TarvexEditor>(controller.get(), ViewRect(0, 0, 660, 440));
    }
    void TearDown() override
    {
        if (frame) {
            frame->close();
            frame->forget();
        }
        editor.reset();
        ControllerTest::TearDown();
    }

    // An offscreen frame of 660 x 440 points; `view` is added to it.
    void show(VSTGUI::CView* view)
    {
        frame = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, 660, 440), nullptr);
        ASSERT_TRUE(frame->open(nullptr, VSTGUI::PlatformType::kOffscreen));
        window = VSTGUI::COffscreenPlatformFrame::of(frame);
        frame->addView(view);
    }

    // Everything the host and the processor heard since the last clear:
    // performed edits, and "beginedit"/"endedit" messages as "key id".
    Edits performed() const
    {
        Edits out;
        for (const auto& e : handler->edits())
            if (e.kind == host::ComponentHandler::EditKind::Perform)
                out.emplace_back(e.id, e.value);
        return out;
    }
    Log gestures() const
    {
        Log out;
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
    void clearHistory()
    {
        handler->clearHistory();
        peer.received.clear();
    }

    // The centre of `view` in frame coordinates.
    static VSTGUI::CPoint centre(VSTGUI::CView* view)
    {
        VSTGUI::CPoint p = view->getViewSize().getCenter();
        if (auto* parent = view->getParentView())
            parent->localToFrame(p);
        return p;
    }

    std::unique_ptr<TarvexEditor> editor;
    VSTGUI::CFrame* frame{nullptr};
    VSTGUI::COffscreenPlatformFrame* window{nullptr};
};

} // namespace fxtest

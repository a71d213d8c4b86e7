// Every fixed text of the window fits its box: the labels, check box titles,
// button captions and tab titles of the main window, the effect rack and the
// settings page, measured with the faces that draw them, at every window size.
#include "editor_window/window_support.h"

#include "controls/button.h"
#include "controls/pushbutton.h"
#include "controls/settingsview.h"
#include "controls/tabview.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coffscreencontext.h"
#include "platform/gui/ctextlabel.h"

#include <sstream>

namespace wintest {
namespace {

struct FixedText {
    CView* view;
    std::string text;
    CFontRef font;
    CCoord room; // the width the text is drawn into
};

// The fixed texts under `view` (hidden pages included).
void collect(CView* view, std::vector<FixedText>& out)
{
    if (auto* label = dynamic_cast<CTextLabel*>(view)) {
        if (!label->getTextString().empty())
            out.push_back({view, label->getTextString(), label->getFont(),
                           view->getViewSize().getWidth() - 2 * label->getTextInset().x});
    } else if (auto* box = dynamic_cast<CCheckBox*>(view)) {
        if (!box->getTitle().empty())
            out.push_back({view, box->getTitle(), box->getFont() ? box->getFont() : kSystemFont,
                           view->getViewSize().right - box->getBoxRect().right - 4});
    } else if (auto* button = dynamic_cast<Button*>(view)) {
        for (const std::string* caption : {&button->offCaption, &button->onCaption})
            if (!caption->empty())
                out.push_back({view, *caption, button->captionFont, view->getViewSize().getWidth()});
    } else if (auto* push = dynamic_cast<PushButton*>(view)) {
        for (const std::string* caption : {&push->offCaption, &push->onCaption})
            if (!caption->empty())
                out.push_back({view, *caption, push->captionFont, view->getViewSize().getWidth()});
    } else if (auto* tab = dynamic_cast<TabButton*>(view)) {
        if (!tab->getTitle().empty())
            out.push_back({view, tab->getTitle(), tab->font ? tab->font : kSystemFont,
                           view->getViewSize().getWidth()});
    }
    if (auto* container = dynamic_cast<CViewContainer*>(view))
        for (uint32 i = 0; i < container->getNbViews(); ++i)
            collect(container->getView(i), out);
}

TEST_F(WindowTest, EveryFixedTextFitsItsBoxAtEverySize)
{
    useDataRoot(builtSkinRoot());
    TarvexEditor& editor = openWindow();
    auto settings = owned(new SettingsView2(CRect(0, 0, 660, 441), &editor));
    std::vector<FixedText> texts;
    collect(editor.getMainView(), texts);
    collect(settings, texts);
    ASSERT_GT(texts.size(), 60u);
    // The effect rack's bypass boxes are among them.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const FixedText& t) { return t.text == "bypass"; }));

    auto measure = COffscreenContext::create(CPoint(1, 1));
    ASSERT_TRUE(measure);
    for (double zoom : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(zoom);
        std::ostringstream clipped;
        for (const FixedText& t : texts) {
            auto scaled = owned(new CFontDesc(*t.font));
            scaled->setSize(t.font->getSize() * zoom);
            measure->setFont(scaled);
            const CCoord width = measure->getStringWidth(t.text.c_str());
            if (width > t.room * zoom + 0.01)
                clipped << "\"" << t.text << "\" (" << t.font->getName() << " " << t.font->getSize() << " as "
                        << scaled->getPlatformFamily() << "): " << width << " > " << t.room * zoom << "\n";
        }
        EXPECT_EQ(clipped.str(), "");
    }
}

} // namespace
} // namespace wintest

// RandomFlagContainer: the boxes show the mask's bits, clicks send the new
// mask (with the bits above the boxes kept), nothing is sent without a
// callback.
#include "controls/randomflagcontainer.h"
#include "controls/controls_support.h"

using namespace ctltest;

namespace {

using Log = std::vector<std::string>;

// Each test gets a 660x440 frame and a RecordingEditor. Callback output from the container lands
// in editor.log, so tests compare plain strings.
class RandomFlagsTest : public ControlFrameTest {
protected:
    // The container sits at (14, 46) in the frame. boxPoint adds those same offsets, so moving the
    // container here means changing boxPoint too.
    RandomFlagContainer* build()
    {
        openFrame(660, 440);
        auto* c = new RandomFlagContainer(CRect(14, 46, 214, 446), &editor);
        frame->addView(c);
        return c;
    }
    static void bindRecorder(RandomFlagContainer* c)
    {
        // The mask is written in decimal, so expected strings use decimal values. For example,
        // mask 0x405 is logged as "flags 1029".
        c->setFlagsCallback([](TarvexEditor& e, int32_t mask) { rec(e).log.push_back("flags " + std::to_string(mask)); });
    }
    static std::vector<std::string> ticked(RandomFlagContainer* c)
    {
        // Titles are collected in box order, from bit 0 upward, so expected vectors must list
        // captions in that order.
        std::vector<std::string> out;
        for (int32_t i = 0; i < RandomFlagContainer::kBoxCount; ++i)
            if (c->getBox(i)->isChecked())
                out.push_back(c->getBox(i)->getTitle());
        return out;
    }
    // The middle of box `bit` in frame coordinates.
    CPoint boxPoint(RandomFlagContainer* c, int32_t bit) const
    {
        const CRect r = c->getBox(bit)->getBoxRect();
        // 14 and 46 are the container's origin from build(), added to the centre of the box
        // rectangle.
        return CPoint(14 + (r.left + r.right) / 2, 46 + (r.top + r.bottom) / 2);
    }
    RecordingEditor editor;
};

// Boxes are stacked 20 pixels apart, and each box's tag equals its bit number. For example, box 10
// ("NB STEP") spans y 200..220 and x 2..158.
TEST_F(RandomFlagsTest, BoxesAtTheirPlacesWithTheirCaptions)
{
    RandomFlagContainer* c = build();
    EXPECT_TRUE(c->getTransparency());
    const char* captions[] = {"NOTES", "SLIDES", "ACCENTS", "FINETUNE", "FINETIME", "PAN", "PARAMETERS",
                              "DISTORTION", "DELAY", "SCALE", "NB STEP"};
    for (int32_t i = 0; i < 11; ++i) {
        CCheckBox* b = c->getBox(i);
        EXPECT_EQ(b->getViewSize(), CRect(2, 20 * i, 158, 20 * i + 20));
        EXPECT_EQ(b->getTitle(), captions[i]);
        EXPECT_EQ(b->getTag(), i);
        EXPECT_EQ(b->getCheckMarkColor(), CColor(0, 0, 255, 255));
    }
    // A freshly built container has every box clear and reports mask 0.
    EXPECT_TRUE(ticked(c).empty());
    EXPECT_EQ(c->getFlags(), 0);
}

TEST_F(RandomFlagsTest, SetFlagsTicksExactlyTheMaskBitsAndSendsNothing)
{
    RandomFlagContainer* c = build();
    bindRecorder(c);
    // 0x405 sets bits 0, 2 and 10. 0xFFFFF800 sets only bits 11 and up, so no box ticks but
    // getFlags still returns the whole mask. 0x7FF sets all eleven box bits.
    struct {
        int32_t mask;
        std::vector<std::string> boxes;
    } cases[] = {
        {0x405, {"NOTES", "ACCENTS", "NB STEP"}},
        {7, {"NOTES", "SLIDES", "ACCENTS"}},
        {0, {}},
        {static_cast<int32_t>(0xFFFFF800u), {}},
        {0x7FF, {"NOTES", "SLIDES", "ACCENTS", "FINETUNE", "FINETIME", "PAN", "PARAMETERS", "DISTORTION", "DELAY",
                 "SCALE", "NB STEP"}},
    };
    for (const auto& cs : cases) {
        c->setFlags(cs.mask);
        EXPECT_EQ(ticked(c), cs.boxes) << cs.mask;
        EXPECT_EQ(c->getFlags(), cs.mask);
    }
    // The recorder is bound, yet setFlags never calls it.
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(RandomFlagsTest, ClicksSendTheNewMaskKeepingHigherBits)
{
    RandomFlagContainer* c = build();
    // Without a callback a click changes the box but sends nothing.
    window->click(boxPoint(c, 3));
    // The click on box 3 toggled it, but with no callback bound the log stays empty.
    EXPECT_TRUE(editor.log.empty());

    bindRecorder(c);
    c->setFlags(7);
    window->click(boxPoint(c, 1));  // uncheck SLIDES
    window->click(boxPoint(c, 10)); // check NB STEP
    // Mask 7 is bits 0..2. Unticking bit 1 gives 7 & ~2 = 5. Ticking bit 10 then gives 5 | 0x400 =
    // 1029.
    EXPECT_EQ(editor.log, (Log{"flags 5", "flags 1029"}));
    EXPECT_EQ(ticked(c), (std::vector<std::string>{"NOTES", "ACCENTS", "NB STEP"}));

    editor.log.clear();
    // 0x1000 is bit 12, above every box. Unticking bit 0 sends 0x1000 = 4096, which shows that the
    // high bit is carried through.
    c->setFlags(0x1000 | 1);
    window->click(boxPoint(c, 0));
    EXPECT_EQ(editor.log, (Log{"flags 4096"}));
}

} // namespace

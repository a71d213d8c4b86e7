// The waves as the editor shows them: names and samples read through the
// engine's wave-table reader, their 32 x 32 pictures, the waveform pop-up
// menu, and the two wave messages.
#include "window_support.h"

#include "engine/voice/wavetable.h"
#include "platform/gui/coptionmenu.h"

#include <cstring>
#include <vector>

namespace {

using namespace wintest;
using ctrltest::ControllerTest;

// The fixture adds nothing to ControllerTest; each test that needs the controller calls init()
// itself before building an editor on it.
class WaveformTest : public ControllerTest {};

TEST_F(WaveformTest, NamesAndSamplesComeFromTheEnginesWaveTable)
{
    init();
    TarvexEditor editor(controller.get(), Steinberg::ViewRect(0, 0, 660, 441));
    editor.loadWaveNames();
    const char* names[32] = {"QV2 SAW",      "QV2 SQUARE", "TB SAW",      "TB SQUARE",    "SOFT SAW",
                             "TB SQUARE2",   "FILTSAW",    "HARDBASS",    "BASS X",       "FILTSQUARE",
                             "SIN SQUARE",   "PURE SQUARE", "BELL SAW",   "NOIZ SQUARE",  "WOOD SAW",
                             "ROCKET",       "SAW SQUARE", "BASE69",      "PULSAW",       "SCIFI SQUARE",
                             "WHISTLE",      "BROKEN",     "ALIEN",       "CHIP SQUARE",  "TRACKER",
                             "ROUNDSQUARE",  "SAW IN A CAN", "SPRING",    "CHASE",        "OGGY SAW",
                             "TECH SQUARE",  "TRANCER"};
    // The reader fills this 1024-float buffer; memcmp below compares sizeof entry.samples bytes,
    // so an entry's samples must fit inside it.
    std::vector<float> wave(1024);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        // Entry i must hold wave i, so the editor keeps the table's order with no sorting or gaps.
        const auto& entry = editor.waveEntries[i];
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.waveIndex, i);
        EXPECT_STREQ(TarvexEditor::waveName(i), names[i]);
        ASSERT_TRUE(tvk3::voice::readWavetableWave(i, wave.data()));
        // A byte comparison, so the stored samples must be bit-for-bit what the engine's reader
        // returns, not merely close.
        EXPECT_EQ(std::memcmp(entry.samples, wave.data(), sizeof entry.samples), 0);
    }
    // Wave indices are 0..31 only.
    EXPECT_STREQ(TarvexEditor::waveName(-1), "");
    // One past the last index gives the empty name, the same as a negative index.
    EXPECT_STREQ(TarvexEditor::waveName(32), "");
}

// The picture's pixel, as the menu draws it.
CColor iconPixel(CBitmap* icon, int x, int y)
{
    // Reads the platform bitmap, i.e. the pixels the icon actually holds after drawing.
    return icon->getPlatformBitmap()->getPixel(x, y);
}

TEST_F(WaveformTest, APictureShowsEveryThirtySecondSampleInGreenOnBlack)
{
    // Samples left unset here are expected to draw the flat line at y 16 that is checked at (20,
    // 16).
    TarvexEditor::WaveDisplayEntry entry;
    // Column 1 at the lowest sample (y 4), column 2 just below the highest
    // (y 27); samples between the picture's points are not drawn.
    entry.samples[32] = -1.f;
    // Points are taken every 32 samples: sample 32 is column 1 and sample 64 is column 2. Samples
    // 65..95 are all -1, but column 3 shows sample 96, so no -1 may appear there.
    entry.samples[64] = 32767.f / 32768.f;
    for (int j = 65; j < 96; ++j)
        entry.samples[j] = -1.f;
    auto icon = owned(TarvexEditor::drawWaveIcon(entry));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->getWidth(), 32);
    EXPECT_EQ(icon->getHeight(), 32);
    EXPECT_EQ(iconPixel(icon, 20, 2), CColor(0, 0, 0, 255)) << "black field";
    EXPECT_EQ(iconPixel(icon, 31, 31), CColor(0, 0, 0, 255));
    // Any green above 60 counts, so a pixel only partly covered by the line still counts as lit;
    // any red or blue fails.
    auto greenAt = [&](int x, int y) {
        const CColor c = iconPixel(icon, x, y);
        return c.green > 60 && c.red == 0 && c.blue == 0;
    };
    EXPECT_TRUE(greenAt(20, 16)) << "the flat part at y 16";
    // Points lie on pixel corners: a line reaching y 4 lights row 4 and not
    // row 3; one reaching y 27 lights row 26 and not row 27.
    EXPECT_TRUE(greenAt(1, 4)) << "sample -1 at y 4";
    EXPECT_FALSE(greenAt(1, 3));
    EXPECT_TRUE(greenAt(2, 26)) << "a sample just below 1 at y 27";
    EXPECT_FALSE(greenAt(2, 27));
    EXPECT_FALSE(greenAt(3, 6)) << "the samples between points are skipped";
}

TEST_F(WaveformTest, TheMenuListsTheWavesAndChecksTheCurrentOne)
{
    init();
    // The waveform parameter spans 32 steps, so 5/31 selects index 5, "TB SQUARE2", which must be
    // the only checked entry.
    controller->setParamNormalized(45, 5.0 / 31.0);
    TarvexEditor editor(controller.get(), Steinberg::ViewRect(0, 0, 660, 441));
    editor.buildMainWindow();  // the editor releases a window it never showed
    COptionMenu* menu = editor.waveformMenu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), 16420);
    EXPECT_FALSE(menu->isVisible());
    // 32 entries at 16 per column give two columns.
    EXPECT_EQ(menu->getNbItemsPerColumn(), 16);
    EXPECT_EQ(menu->getStyle() & kCheckStyle, kCheckStyle);
    ASSERT_EQ(menu->getNbEntries(), 32);
    for (int32 i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu->getEntry(i)->getTitle(), TarvexEditor::waveName(i));
        ASSERT_NE(menu->getEntry(i)->getIcon(), nullptr);
        EXPECT_EQ(menu->getEntry(i)->getIcon()->getWidth(), 32);
        EXPECT_EQ(menu->isCheckEntry(i), i == 5);
    }
    EXPECT_EQ(menu->getCurrent()->getTitle(), "TB SQUARE2");
}

TEST_F(WaveformTest, WaveMessagesReachTheProcessor)
{
    init();
    TarvexEditor editor(controller.get(), Steinberg::ViewRect(0, 0, 660, 441));
    // Messages sent while the editor was built are dropped, so exactly the two sent below are
    // counted.
    peer.received.clear();
    editor.requestWaveform();
    editor.sendImportWavetable("/home/user/waves/acid saw.wav");
    ASSERT_EQ(peer.received.size(), 2u);

    double value = 0;
    EXPECT_EQ(peer.received[0].id, "FloatMessage");
    ASSERT_EQ(peer.received[0].attributes->getFloat("getwaveform", value), Steinberg::kResultOk);
    // The request carries the value 1.0 under "getwaveform".
    EXPECT_EQ(value, 1.0);

    const void* data = nullptr;
    Steinberg::uint32 size = 0;
    EXPECT_EQ(peer.received[1].id, "BinaryMessage");
    ASSERT_EQ(peer.received[1].attributes->getBinary("ImportWavtable", data, size), Steinberg::kResultOk);
    // The 29 bytes compared are the path's characters and nothing more, because size sets the
    // string length.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "/home/user/waves/acid saw.wav")
        << "the path's bytes, no terminator";
}

} // namespace

// The generated "Default" skin and the label image: every bitmap of the
// manifest in all its resolutions, loaded the way the editor loads skin files,
// from an application-data root that holds a copy of the built skin.
#include "platform/gui/cbitmap.h"
#include "platform/os/paths.h"
#include "platform/os/resources.h"
#include "support/plugin_fixture.h"
#include "tools/skingen/skin_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tvk3::skin;
using VSTGUI::CBitmap;
using VSTGUI::getPlatformFactory;
using VSTGUI::IPlatformBitmap;
using VSTGUI::SharedPointer;

// Points the application-data root at a fresh folder holding the built skin.
class SkinFolder : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("TVK3_DATA_DIR");
    if (old) saved_ = old;
    const fs::path built = fs::path(TVK3_BINARY_DIR) / "skin-root/Sorvell/Tvk3/Assets/Default";
    ASSERT_TRUE(fs::is_directory(built)) << "build the tvk3_skin target first: " << built;
    const fs::path root = fs::path(tvk3::test::scratchDir()) / "data";
    const fs::path target = root / "Sorvell/Tvk3/Assets/Default";
    fs::create_directories(target);
    fs::copy(built, target, fs::copy_options::recursive);
    setenv("TVK3_DATA_DIR", root.c_str(), 1);
    auto folder = tvk3::os::appDataPath("\\Sorvell\\Tvk3\\Assets\\Default\\");
    ASSERT_TRUE(folder);
    folder_ = *folder;
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("TVK3_DATA_DIR");
    else
      setenv("TVK3_DATA_DIR", saved_.c_str(), 1);
  }

  SharedPointer<IPlatformBitmap> load(const std::string& file) const {
    return getPlatformFactory().createBitmapFromPath((folder_ + file).c_str());
  }

  std::string folder_;  // ends in '/', as skin folders do
  std::string saved_;
};

TEST_F(SkinFolder, EveryManifestBitmapExistsInAllItsResolutionsAtExactMultiples) {
  std::set<std::string> expectedFiles;
  for (const SkinBitmap& b : skinManifest()) {
    SCOPED_TRACE(b.name);
    // The strip is the frame count times the frame along its direction.
    ASSERT_GE(b.frames, 1);
    EXPECT_EQ(b.frames == 1, b.strip == Strip::None);
    EXPECT_EQ(b.frameWidth % 2, 0) << "an odd size has no exact 1.5x";
    EXPECT_EQ(b.frameHeight % 2, 0) << "an odd size has no exact 1.5x";

    auto base = load(skinFileName(b, 0));
    ASSERT_TRUE(base) << skinFileName(b, 0);
    EXPECT_EQ(base->getSize().x,
              b.strip == Strip::Horizontal ? b.frames * b.frameWidth : b.frameWidth);
    EXPECT_EQ(base->getSize().y,
              b.strip == Strip::Vertical ? b.frames * b.frameHeight : b.frameHeight);
    expectedFiles.insert(skinFileName(b, 0));

    // The further files join the bitmap as the editor adds them: scale = pixel
    // width / base width, kept only when both axes follow that scale exactly.
    auto bitmap = VSTGUI::owned(new CBitmap(base));
    for (int r = 1; r < resolutionCount(b); ++r) {
      const std::string file = skinFileName(b, r);
      expectedFiles.insert(file);
      auto variant = load(file);
      ASSERT_TRUE(variant) << file;
      EXPECT_EQ(variant->getSize().x, scaledPixels(b.width(), r)) << file;
      EXPECT_EQ(variant->getSize().y, scaledPixels(b.height(), r)) << file;
      variant->setScaleFactor(variant->getSize().x / base->getSize().x);
      EXPECT_EQ(variant->getScaleFactor(), kResolutions[r].scale()) << file;
      EXPECT_TRUE(bitmap->addBitmap(variant)) << file;
    }
    EXPECT_EQ(bitmap->getNumBitmaps(), uint32_t(resolutionCount(b)));
  }
  // Nothing else lies in the folder: a name the generator drew but the
  // manifest does not list would be a typo somewhere.
  std::set<std::string> files;
  for (const std::string& f : tvk3::os::listFiles(folder_)) files.insert(f);
  EXPECT_EQ(files, expectedFiles);
}

// The names, frame counts and view sizes the editor's layout gives; the
// manifest must agree with every one.
TEST(SkinManifest, HoldsEveryBitmapTheEditorLoadsAtItsViewSize) {
  struct Expect {
    std::string name;
    int frames, w, h;
    NameStyle style;
  };
  const NameStyle I = NameStyle::Infix, S = NameStyle::Suffix;
  std::vector<Expect> table = {
      {"background", 1, 660, 440, I},        {"knob_volume", kKnobFrames, 44, 44, I},
      {"ctrl_back", 3, 32, 32, I},           {"ctrl_play", 3, 30, 32, I},
      {"ctrl_stop", 3, 30, 32, I},           {"ctrl_rec", 3, 30, 32, I},
      {"ctrl_fwd", 3, 30, 32, I},            {"total_recall", 3, 22, 20, I},
      {"switch_host", 4, 88, 50, I},         {"burger_menu", 2, 36, 30, I},
      {"select_on", 2, 10, 12, I},           {"select_off", 2, 10, 12, I},
      {"push_distortion", 3, 18, 20, I},     {"push_delay", 3, 18, 20, I},
      {"push_pingpong", 3, 18, 20, I},       {"push_delay_sync", 3, 18, 20, I},
      {"disto_label", 7, 132, 14, I},        {"switch_destroyer", 2, 26, 40, I},
      {"clear", 3, 20, 20, I},               {"randomize", 3, 20, 20, I},
      {"push_copy", 3, 20, 22, I},           {"push_paste", 3, 20, 22, I},
      {"push_import", 3, 20, 22, I},         {"push_export", 3, 20, 22, I},
      {"push_stepshift_left", 3, 20, 22, I}, {"push_stepshift_right", 3, 20, 22, I},
      {"push_transpose_down", 3, 20, 22, I}, {"push_transpose_up", 3, 20, 22, I},
      {"steps1", 3, 20, 22, I},              {"steps2", 3, 18, 22, I},
      {"steps3", 3, 18, 22, I},              {"steps4", 3, 18, 22, I},
      {"push_edit", 3, 22, 22, I},           {"stepper", 4, 74, 10, I},
      {"fxedit", 3, 22, 24, I},              {"seqparam_screen", 1, 660, 204, I},
      {"select_pavnum", 36, 94, 70, I},      {"background_keyboard", 1, 660, 204, I},
      {"whitekey", 2, 20, 160, S},           {"blackkey", 2, 12, 100, S},
      {"clearseq", 1, 20, 20, S},            {"clearseq_pressed", 1, 20, 20, S},
      {"recall", 1, 20, 20, S},              {"recall_on", 1, 20, 20, S},
      {"quit", 1, 24, 24, S},                {"quit_pressed", 1, 24, 24, S},
      {"help", 1, 24, 24, S},                {"help_pressed", 1, 24, 24, S},
      {"checkbox", 1, 32, 32, I},            {"toggle_blue", 1, 22, 22, NameStyle::Single},
      {"toggle_blue_pressed", 1, 22, 22, NameStyle::Single},
  };
  for (const char* k : {"knob_drive", "knob_dry", "knob_delay_volume", "knob_delay_time",
                        "knob_delay_feedback", "knob_delay_filter", "knob_subosc", "knob_groove",
                        "knob_gate", "knob_accent", "knob_decay", "knob_menv", "knob_res",
                        "knob_cutoff", "knob_tune"})
    table.push_back({k, kKnobFrames, 50, 50, I});
  // The tempo digits: ten digits each, one display cell (26 high) together.
  table.push_back({"led1", 10, 16, 26, I});
  table.push_back({"led2", 10, 16, 26, I});
  table.push_back({"led3", 10, 18, 26, I});
  for (const char* row : {"accent", "randomize_accent", "clear_accent", "slide",
                          "randomize_slide", "clear_slide", "randomize_note", "clear_note",
                          "randomize_octave", "clear_octave", "randomize_step", "clear_step"}) {
    if (std::string(row) == "accent" || std::string(row) == "slide") {
      for (int i = 1; i <= 16; ++i) table.push_back({row + std::to_string(i), 3, 20, 18, I});
    } else {
      table.push_back({row, 3, 20, 18, I});
    }
  }
  for (const char* row : {"finetune", "finetime", "pan"}) {
    table.push_back({std::string("randomize_") + row, 3, 12, 10, I});
    table.push_back({std::string("clear_") + row, 3, 12, 10, I});
    for (int i = 1; i <= 16; ++i)
      table.push_back({row + std::to_string(i), kFaderFrames, 32, 10, I});
  }
  for (int i = 1; i <= 16; ++i) table.push_back({"step" + std::to_string(i), 4, 32, 36, I});
  table.push_back({"halo_knob", 1, 50, 28, I});

  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    const SkinBitmap* b = findSkinBitmap(e.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->frames, e.frames);
    EXPECT_EQ(b->frameWidth, e.w);
    EXPECT_EQ(b->frameHeight, e.h);
    EXPECT_EQ(b->style, e.style);
    if (b->frames > 1) { EXPECT_EQ(b->strip, Strip::Vertical); }
  }
  // 171 bitmaps of the main window and its pages, 11 of the overlays.
  EXPECT_EQ(table.size(), skinManifest().size());
  std::set<std::string> unique;
  for (const SkinBitmap& b : skinManifest()) EXPECT_TRUE(unique.insert(b.name).second) << b.name;
}

TEST(LabelImage, IsCompiledIntoTheModuleInThreeResolutions) {
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(kLabelResourceNames[r]);
    ASSERT_NE(tvk3::os::findResource(kLabelResourceNames[r], "PNG"), nullptr);
    auto bitmap = VSTGUI::owned(new CBitmap(VSTGUI::CResourceDescription(kLabelResourceNames[r])));
    EXPECT_EQ(bitmap->getWidth(), scaledPixels(kLabelsWidth, r));
    EXPECT_EQ(bitmap->getHeight(), scaledPixels(kLabelsHeight, r));
  }
  // The editor asks for it by this name; resource names ignore case.
  auto labels = VSTGUI::owned(new CBitmap(VSTGUI::CResourceDescription("labels.png")));
  EXPECT_EQ(labels->getWidth(), kLabelsWidth);
}

TEST(SkinGenerator, WritesAContactSheetOfTheWholeSkin) {
  const std::string sheet = tvk3::test::scratchDir() + "/sheet.png";
  const std::string cmd =
      std::string(TVK3_BINARY_DIR) + "/tools/tvk3_skingen --contact-sheet '" + sheet + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto picture = getPlatformFactory().createBitmapFromPath(sheet.c_str());
  ASSERT_TRUE(picture);
  // At least the assembled window and the skin's largest picture.
  EXPECT_GE(picture->getSize().x, 660 * 2);
  EXPECT_GE(picture->getSize().y, 440 * 2);
  EXPECT_NE(std::system((std::string(TVK3_BINARY_DIR) + "/tools/tvk3_skingen --bogus x").c_str()),
            0);
}

}  // namespace

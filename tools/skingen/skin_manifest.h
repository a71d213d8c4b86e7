// The bitmaps of a skin folder: one row per base name with its frame count,
// strip direction, the size of one frame at 100 % and the naming style of its
// scaled files. The skin generator draws exactly this list; the editor and the
// tests read the same list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvk3::skin {

// How the files of one base name are called.
//   Infix:  name.png, name_x1.5.png, name_x2.png
//   Suffix: name.png, name_1.5x.png, name_2x.png
//   Single: name.png only
enum class NameStyle { Infix, Suffix, Single };

// How the frames of a strip are laid out in the file.
enum class Strip { None, Vertical, Horizontal };

struct SkinBitmap {
  std::string name;  // base name, without extension
  int frames;        // 1 for a plain picture
  Strip strip;       // None when frames is 1
  int frameWidth;    // one frame at 100 %, in pixels
  int frameHeight;
  NameStyle style;

  // Size of the whole 1x file.
  int width() const { return strip == Strip::Horizontal ? frameWidth * frames : frameWidth; }
  int height() const { return strip == Strip::Vertical ? frameHeight * frames : frameHeight; }
};

// One resolution of a skin file: its scale as a fraction and its two suffixes.
struct Resolution {
  int numerator;
  int denominator;
  const char* infixSuffix;   // "_x1.5.png"
  const char* suffixSuffix;  // "_1.5x.png"
  double scale() const { return double(numerator) / denominator; }
};

inline constexpr Resolution kResolutions[3] = {
    {1, 1, ".png", ".png"},
    {3, 2, "_x1.5.png", "_1.5x.png"},
    {2, 1, "_x2.png", "_2x.png"},
};

// The resolutions a bitmap has: all three, or only the first for Single.
inline int resolutionCount(const SkinBitmap& b) { return b.style == NameStyle::Single ? 1 : 3; }

// File name of a bitmap at resolution index r (0 = 1x, 1 = 1.5x, 2 = 2x).
inline std::string skinFileName(const SkinBitmap& b, int r) {
  const Resolution& res = kResolutions[r];
  return b.name + (b.style == NameStyle::Suffix ? res.suffixSuffix : res.infixSuffix);
}

// Pixel size of a bitmap's file at resolution index r; every 1x size is even,
// so 1.5x is exact.
inline int scaledPixels(int points, int r) {
  return points * kResolutions[r].numerator / kResolutions[r].denominator;
}

// Frames of the knob filmstrips: one per step of the knob's 100-step travel.
inline constexpr int kKnobFrames = 101;
// Frames of the step faders and of the pattern selector.
inline constexpr int kFaderFrames = 32;
inline constexpr int kPatternSelectorFrames = 36;

inline const std::vector<SkinBitmap>& skinManifest() {
  static const std::vector<SkinBitmap> list = [] {
    std::vector<SkinBitmap> v;
    constexpr auto V = Strip::Vertical;
    constexpr auto N = Strip::None;
    constexpr auto I = NameStyle::Infix;
    constexpr auto S = NameStyle::Suffix;
    auto add = [&](std::string name, int frames, Strip strip, int w, int h,
                   NameStyle style = NameStyle::Infix) {
      v.push_back({std::move(name), frames, strip, w, h, style});
    };
    auto column = [&](std::string_view prefix, int frames, int w, int h) {
      for (int i = 1; i <= 16; ++i) add(std::string(prefix) + std::to_string(i), frames, V, w, h);
    };

    // Main window.
    add("background", 1, N, 660, 440);
    add("knob_volume", kKnobFrames, V, 44, 44);
    for (const char* k : {"knob_drive", "knob_dry", "knob_delay_volume", "knob_delay_time",
                          "knob_delay_feedback", "knob_delay_filter", "knob_subosc",
                          "knob_groove", "knob_gate", "knob_accent", "knob_decay", "knob_menv",
                          "knob_res", "knob_cutoff", "knob_tune"})
      add(k, kKnobFrames, V, 50, 50);
    add("ctrl_back", 3, V, 32, 32);
    for (const char* k : {"ctrl_play", "ctrl_stop", "ctrl_rec", "ctrl_fwd"}) add(k, 3, V, 30, 32);
    add("switch_host", 4, V, 88, 50);
    add("led1", 10, V, 16, 26);
    add("led2", 10, V, 16, 26);
    add("led3", 10, V, 18, 26);
    add("burger_menu", 2, V, 36, 30);
    add("select_off", 2, V, 10, 12);
    add("select_on", 2, V, 10, 12);
    for (const char* k : {"push_distortion", "push_delay", "push_pingpong", "push_delay_sync"})
      add(k, 3, V, 18, 20);
    column("accent", 3, 20, 18);
    for (const char* k : {"randomize_accent", "clear_accent", "randomize_slide", "randomize_note",
                          "randomize_octave", "randomize_step", "clear_slide", "clear_note",
                          "clear_octave", "clear_step"})
      add(k, 3, V, 20, 18);
    for (const char* k : {"randomize_finetune", "randomize_finetime", "randomize_pan",
                          "clear_finetune", "clear_finetime", "clear_pan"})
      add(k, 3, V, 12, 10);
    add("randomize", 3, V, 20, 20);
    add("clear", 3, V, 20, 20);
    column("slide", 3, 20, 18);
    column("step", 4, 32, 36);
    column("finetune", kFaderFrames, 32, 10);
    column("finetime", kFaderFrames, 32, 10);
    column("pan", kFaderFrames, 32, 10);
    for (const char* k : {"push_copy", "push_paste", "push_import", "push_export",
                          "push_stepshift_left", "push_stepshift_right", "push_transpose_down",
                          "push_transpose_up"})
      add(k, 3, V, 20, 22);
    add("steps1", 3, V, 20, 22);
    for (const char* k : {"steps2", "steps3", "steps4"}) add(k, 3, V, 18, 22);
    add("push_edit", 3, V, 22, 22);
    add("switch_destroyer", 2, V, 26, 40);
    add("stepper", 4, V, 74, 10);
    add("fxedit", 3, V, 22, 24);
    add("total_recall", 3, V, 22, 20);
    add("disto_label", 7, V, 132, 14);
    add("seqparam_screen", 1, N, 660, 204);
    add("halo_knob", 1, N, 50, 28);

    // Pattern selector and keyboard page.
    add("select_pavnum", kPatternSelectorFrames, V, 94, 70);
    add("background_keyboard", 1, N, 660, 204);
    add("whitekey", 2, V, 20, 160, S);
    add("blackkey", 2, V, 12, 100, S);

    // Sequencer-parameter page.
    for (const char* k : {"clearseq", "clearseq_pressed", "recall", "recall_on"})
      add(k, 1, N, 20, 20, S);

    // Settings page.
    for (const char* k : {"quit", "quit_pressed", "help", "help_pressed"}) add(k, 1, N, 24, 24, S);
    add("checkbox", 1, N, 32, 32, I);
    add("toggle_blue", 1, N, 22, 22, NameStyle::Single);
    add("toggle_blue_pressed", 1, N, 22, 22, NameStyle::Single);
    return v;
  }();
  return list;
}

// The row of a base name, or nullptr.
inline const SkinBitmap* findSkinBitmap(std::string_view name) {
  for (const SkinBitmap& b : skinManifest())
    if (b.name == name) return &b;
  return nullptr;
}

// The label image compiled into the module (resource type "PNG"), 660 x 440 at
// 100 %: the panel's printed labels on a transparent ground.
inline constexpr int kLabelsWidth = 660;
inline constexpr int kLabelsHeight = 440;
inline constexpr const char* kLabelResourceNames[3] = {"LABELS.PNG", "LABELS_1.5X.PNG",
                                                       "LABELS_2X.PNG"};

}  // namespace tvk3::skin

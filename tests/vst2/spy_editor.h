// An editor of the VST2 build that records what the plug-in object tells it
// (the dispatcher's answers, the idle refresh), bound to one plug-in object.
#pragma once

#include "controls/keyboard.h"
#include "controls/oscilloscope.h"
#include "controls/randomflagcontainer.h"
#include "editor/tarvexeditor.h"
#include "vst2/pluginlink.h"
#include "vst2_fixture.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvk3::test {

// The editor as the dispatcher sees it, recording what it is told.
class SpyEditor : public TarvexEditor {
 public:
  // Records every note the dispatcher asks the keyboard to show, after the base keyboard has
  // handled it.
  class Keys : public Keyboard {
   public:
    explicit Keys(TarvexEditor* owner)
        : Keyboard(VSTGUI::CRect(0, 0, 400, 60), nullptr, 0, owner, nullptr, nullptr) {}
    // The base call comes first so the keyboard still draws. Each call then appends its (status,
    // note) pair in arrival order, with no merging of repeats.
    void showNote(int32_t status, int32_t note) override {
      Keyboard::showNote(status, note);
      shown.emplace_back(status, note);
    }
    std::vector<std::pair<int32_t, int32_t>> shown;
  };
  // `received` adds up the sample counts of every `addSamples` call. For example, calls of 64 and
  // 32 samples leave it at 96.
  class Scope : public Oscilloscope {
   public:
    Scope() : Oscilloscope(VSTGUI::CRect(0, 0, 200, 100)) {}
    void addSamples(const int8_t* samples, int32_t count) override {
      Oscilloscope::addSamples(samples, count);
      received += count;
    }
    int32_t received = 0;
  };

  class Flags : public RandomFlagContainer {
   public:
    explicit Flags(TarvexEditor* owner) : RandomFlagContainer(VSTGUI::CRect(0, 0, 200, 100), owner) {}
    // `shown` stays empty until the first call and then holds only the latest mask.
    void setFlags(int32_t mask) override {
      RandomFlagContainer::setFlags(mask);
      shown = mask;
    }
    std::optional<int32_t> shown;
  };

  // Installs the three spies in the editor's own `randomFlagContainer`, `oscilloscope` and
  // `keyboard` slots, so the plug-in's messages reach them.
  explicit SpyEditor(Tarvex& plugin)
      : TarvexEditor(std::make_unique<Vst2PluginLink>(&plugin), Steinberg::ViewRect{0, 0, 660, 440}) {
    flags = new Flags(this);
    randomFlagContainer = flags;
    scope = new Scope;
    oscilloscope = scope;
    keys = new Keys(this);
    keyboard = keys;
    openFlag = 1;
  }
  // Each base pointer is cleared before the spy it held is released with `forget()`.
  ~SpyEditor() override {
    randomFlagContainer = nullptr;
    flags->forget();
    oscilloscope = nullptr;
    scope->forget();
    keyboard = nullptr;
    keys->forget();
  }

  // Copies exactly `sizeof(PatternDataBlock)` bytes, so `block` must hold at least that many. The
  // `memcpy` also avoids reading through a possibly misaligned pointer.
  void updateStepGrid(const uint8_t* block) override {
    PatternDataBlock b;
    std::memcpy(&b, block, sizeof b);
    grid = b;
  }
  // A payload of any other size is ignored, leaving the last snapshot in place, or none.
  void updateSequencerView(const void* payload, uint32_t size) override {
    if (size != sizeof(SequencerSnapshot)) return;
    SequencerSnapshot s;
    std::memcpy(&s, payload, sizeof s);
    sequencer = s;
  }
  // Every update is kept in call order, so repeated ids appear once per call.
  void updateControlFromParameter(int32_t id, double value) override { shown.emplace_back(id, value); }
  void onSkinNameUpdate(std::string name) override { skinUpdates.push_back(std::move(name)); }

  std::optional<PatternDataBlock> grid;
  std::optional<SequencerSnapshot> sequencer;
  std::vector<std::pair<int32_t, double>> shown;
  std::vector<std::string> skinUpdates;
  Flags* flags = nullptr;
  Scope* scope = nullptr;
  Keys* keys = nullptr;
};


}  // namespace tvk3::test

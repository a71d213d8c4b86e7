// The page map an NKS host receives: the plug-in's main parameters in four
// pages of eight slots, as one MessagePack document. The bytes are built at
// compile time by a small writer that uses only the shortest forms
// (fixmap, fixarray, fixstr, positive fixint, true and false), so the
// document is the same 994 bytes in every build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nks {

constexpr size_t kPageMapSize = 994;

namespace pagemap {

// One slot: a parameter id and the name the host shows; id < 0 is an empty slot.
struct Slot {
  int32_t id = -1;
  std::string_view name;
};

struct Page {
  std::string_view section;
  bool autoname = true;  // of the filled slots; empty slots always say true
  std::array<Slot, 8> slots;
};

constexpr std::array<Page, 4> kPages = {{
    {"Synthesis",
     true,
     {{{3, "CutOff"}, {4, "Resonance"}, {5, "Env Mod"}, {6, "Decay"}, {1, "Waveform"}, {2, "Tuning"}, {0, "Volume"}, {}}}},
    {"Seq Params", true, {{{7, "Accent"}, {8, "Gate"}, {9, "Groove"}, {}, {}, {}, {}, {}}}},
    {"Distortion", false, {{{22, "On/Off"}, {24, "Amount"}, {25, "Para 2"}, {23, "Type"}, {}, {}, {}, {}}}},
    {"Delay",
     false,
     {{{15, "On/Off"}, {19, "Volume"}, {18, "Time"}, {20, "Feedback"}, {21, "Filter"}, {17, "Ping Pong"}, {16, "Sync"}, {}}}},
}};

// Writes MessagePack's short forms; a value outside them, or a document of
// another length, stops the compile-time evaluation.
struct Writer {
  std::array<uint8_t, kPageMapSize> bytes{};
  size_t size = 0;

  constexpr void byte(uint32_t b) {
    if (size >= bytes.size()) throw "page map longer than its size";
    bytes[size++] = uint8_t(b);
  }
  constexpr void map(size_t entries) {
    if (entries > 15) throw "not a fixmap";
    byte(0x80u | uint32_t(entries));
  }
  constexpr void array(size_t entries) {
    if (entries > 15) throw "not a fixarray";
    byte(0x90u | uint32_t(entries));
  }
  constexpr void text(std::string_view s) {
    if (s.size() > 31) throw "not a fixstr";
    byte(0xA0u | uint32_t(s.size()));
    for (char c : s) byte(uint8_t(c));
  }
  constexpr void integer(int32_t v) {
    if (v < 0 || v > 127) throw "not a positive fixint";
    byte(uint32_t(v));
  }
  constexpr void boolean(bool b) { byte(b ? 0xC3u : 0xC2u); }
};

constexpr std::array<uint8_t, kPageMapSize> build() {
  Writer w;
  w.map(1);
  w.text("ni8");
  w.array(kPages.size());
  for (const Page& page : kPages) {
    w.array(page.slots.size());
    for (size_t i = 0; i < page.slots.size(); ++i) {
      const Slot& slot = page.slots[i];
      if (slot.id < 0) {
        w.map(2);
        w.text("autoname");
        w.boolean(true);
        w.text("vflag");
        w.boolean(false);
        continue;
      }
      const bool first = i == 0;
      w.map(first ? 5 : 4);
      w.text("autoname");
      w.boolean(page.autoname);
      w.text("id");
      w.integer(slot.id);
      w.text("name");
      w.text(slot.name);
      if (first) {
        w.text("section");
        w.text(page.section);
      }
      w.text("vflag");
      w.boolean(false);
    }
  }
  if (w.size != kPageMapSize) throw "page map shorter than its size";
  return w.bytes;
}

}  // namespace pagemap

inline constexpr std::array<uint8_t, kPageMapSize> NksPageMap = pagemap::build();

}  // namespace nks

// Command-line VST2 test host: loads a Linux VST2 plug-in through its entry,
// prints its identity and parameters, renders audio with a host transport,
// MIDI notes and parameter values into a WAV file, saves or loads its chunk,
// and shows its editor in an X11 window.
#include "tools/host/mousescript.h"
#include "tools/host/wavfile.h"
#include "tools/vst2host/editorwindow.h"
#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace tvk3::vst2host;

namespace {

const char* kUsage = R"(usage: tvk3-vst2-host [options]

Loads a VST2 plug-in (a Linux .so) as a host does and renders audio through it.

  --plugin PATH         the plug-in (default ~/.vst/Tvk3NKS.so)
  --host-vendor TEXT    vendor string the host reports (default "Tvk3")
  --host-product TEXT   product string the host reports (default "Tvk3 VST2 Test Host")
  --info                print identity, capabilities and flags, then exit
  --list-params         print every parameter (name, value, display, label), then exit
  --rate HZ             sample rate (default 44100)
  --block N             samples per block (default 512)
  --seconds S           length to render in seconds
  --bars B              length to render in bars (default 4)
  --tempo BPM           host tempo (default 120)
  --play | --stop       host transport playing (default) or stopped
  --note-on T:PITCH:VEL note on at T seconds, pitch 0..127, velocity 1..127
  --note-off T:PITCH    note off at T seconds
  --param ID=VALUE      parameter value (normalised 0..1) before rendering
  --load-chunk FILE     load a chunk before rendering
  --save-chunk FILE     save the chunk after rendering
  --out FILE.wav        write the rendered audio (32-bit float)
  --midi                print the plug-in's MIDI output
  --editor MS           after rendering, open the editor in a window on $DISPLAY
                        and serve it (idle calls every 20 ms) for MS milliseconds
  --editor-shot FILE    with --editor or --mouse: write what the window shows as
                        PNG (with --mouse, after the last action before "close")
  --mouse ACTIONS       after rendering, open the editor in a window on $DISPLAY and
                        play mouse input on it through XTest: comma-separated
                        "down X Y", "move X Y", "up X Y" (left button, window
                        pixels), "wait MS", and "close" (the editor closes there,
                        a button still held or not)
  --gestures            print the edit gestures and automation the host received:
                        "begin INDEX" (43), "edit INDEX VALUE" (automate), "end INDEX" (44)
  --refuse-size         the host refuses the editor's window size requests
  --help                this text
)";

// One --note-on or --note-off event. time stays in seconds until scheduling turns it into a
// sample, and velocity stays 0 for a note off.
struct Note {
  double time = 0;
  int pitch = 0;
  int velocity = 0;
  bool on = true;
};

// Succeeds only when strtod consumes the whole string and the result is finite with errno clear.
// "12abc" fails at the letter, "1e999" fails with ERANGE, and "inf" fails the finiteness test. The
// empty check matters because strtod on "" leaves end on the terminator, which would pass as 0.
bool parseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  return errno == 0 && end && *end == 0 && std::isfinite(out);
}

// Keeps empty fields, so "0.5::100" split on ':' gives three parts with an empty middle; callers
// check the count, and parseDouble rejects the empty parts.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Returns 1 so that main can return its result as the exit status.
int fail(const std::string& msg) {
  std::fprintf(stderr, "tvk3-vst2-host: %s\n", msg.c_str());
  return 1;
}

}  // namespace

// Every option is parsed before the plug-in loads. --info and --list-params exit without starting
// it; otherwise start, chunk, parameters, render, MIDI print, chunk save, editor, mouse script and
// gestures follow in that order.
int main(int argc, char** argv) {
  std::string path;
  if (const char* home = std::getenv("HOME")) path = std::string(home) + "/.vst/Tvk3NKS.so";
  HostOptions hostOptions;
  bool info = false, listParams = false, printMidi = false, playing = true;
  double rate = 44100.0, tempo = 120.0;
  int block = 512;
  std::optional<double> seconds, bars;
  std::vector<Note> notes;
  std::vector<std::pair<int, double>> params;
  std::optional<std::string> loadChunk, saveChunk, out, editorShot;
  std::optional<double> editorMs;
  std::vector<tvk3::testhost::MouseAction> mouse;
  bool gestures = false;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument by advancing i, so the loop skips it; returns false when the option
    // is the last argument.
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    double d = 0;
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--info") {
      info = true;
    } else if (a == "--list-params") {
      listParams = true;
    } else if (a == "--midi") {
      printMidi = true;
    } else if (a == "--gestures") {
      gestures = true;
    } else if (a == "--refuse-size") {
      hostOptions.acceptSizeWindow = false;
    } else if (a == "--play" || a == "--stop") {
      playing = a == "--play";
    } else if (!value(v)) {
      return fail("unknown option or missing value: " + a + " (see --help)");
    } else if (a == "--plugin") {
      path = v;
    } else if (a == "--host-vendor") {
      hostOptions.vendor = v;
    } else if (a == "--host-product") {
      hostOptions.product = v;
    } else if (a == "--rate" && parseDouble(v, d) && d > 0) {
      rate = d;
    } else if (a == "--block" && parseDouble(v, d) && d >= 1 && d <= 65536) {
      block = int(d);
    } else if (a == "--seconds" && parseDouble(v, d) && d >= 0) {
      seconds = d;
    } else if (a == "--bars" && parseDouble(v, d) && d >= 0) {
      bars = d;
    } else if (a == "--tempo" && parseDouble(v, d) && d > 0) {
      tempo = d;
    } else if (a == "--note-on" || a == "--note-off") {
      const std::vector<std::string> p = split(v, ':');
      Note n;
      n.on = a == "--note-on";
      double pitch = 0, velocity = 0;
      // A note on needs exactly three fields and a note off two. Pitch and velocity are
      // range-checked as doubles and then truncated, so "1:60.9:100" is pitch 60 at one second.
      if (p.size() != (n.on ? 3u : 2u) || !parseDouble(p[0], n.time) || n.time < 0 || !parseDouble(p[1], pitch) ||
          pitch < 0 || pitch > 127 || (n.on && (!parseDouble(p[2], velocity) || velocity < 1 || velocity > 127)))
        return fail("bad note: " + v);
      n.pitch = int(pitch);
      n.velocity = int(velocity);
      notes.push_back(n);
    } else if (a == "--param") {
      const std::vector<std::string> p = split(v, '=');
      double id = 0, value = 0;
      if (p.size() != 2 || !parseDouble(p[0], id) || id < 0 || !parseDouble(p[1], value) || value < 0 || value > 1)
        return fail("bad parameter: " + v);
      params.emplace_back(int(id), value);
    } else if (a == "--load-chunk") {
      loadChunk = v;
    } else if (a == "--save-chunk") {
      saveChunk = v;
    } else if (a == "--out") {
      out = v;
    } else if (a == "--editor" && parseDouble(v, d) && d >= 0) {
      editorMs = d;
    } else if (a == "--editor-shot") {
      editorShot = v;
    } else if (a == "--mouse") {
      std::string error;
      if (!tvk3::testhost::parseMouseScript(v, mouse, error)) return fail(error);
    } else {
      return fail("bad value for " + a + ": " + v);
    }
  }

  std::string error;
  std::unique_ptr<Vst2Plugin> plugin = Vst2Plugin::load(path, hostOptions, error);
  if (!plugin) return fail(error);
  const vst2::AEffect* e = plugin->effect();

  // effOpen is sent before the queries, but the plug-in is never resumed on this path; returning
  // destroys the plug-in object, whose destructor closes it.
  if (info) {
    plugin->dispatch(vst2::effOpen);
    const uint32_t id = uint32_t(e->uniqueID);
    std::printf("name:      %s\nvendor:    %s\nproduct:   %s\nversion:   %d (vendor %d)\n",
                plugin->effectName().c_str(), plugin->vendorString().c_str(), plugin->productString().c_str(),
                e->version, plugin->vendorVersion());
    // Shown as four characters, most significant byte first, so 0x41424344 prints 'ABCD'.
    std::printf("unique id: '%c%c%c%c' (%d)\n", char(id >> 24), char(id >> 16), char(id >> 8), char(id),
                e->uniqueID);
    std::printf("flags:     0x%x\ninputs:    %d\noutputs:   %d\nprograms:  %d\nparams:    %d\ncategory:  %d\n",
                unsigned(e->flags), e->numInputs, e->numOutputs, e->numPrograms, e->numParams,
                int(plugin->dispatch(vst2::effGetPlugCategory)));
    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
      std::printf("canDo %-20s %d\n", text, int(plugin->canDo(text)));
    return 0;
  }
  // Read right after effOpen, so the values show the plug-in's state before any chunk or --param
  // is applied.
  if (listParams) {
    plugin->dispatch(vst2::effOpen);
    for (int32_t i = 0; i < plugin->numParams(); ++i)
      std::printf("%3d %-12s %8.4f  %s %s%s\n", i, plugin->parameterName(i).c_str(), plugin->getParameter(i),
                  plugin->parameterDisplay(i).c_str(), plugin->parameterLabel(i).c_str(),
                  plugin->canBeAutomated(i) ? "" : "  (not automatable)");
    return 0;
  }

  plugin->transport().tempo = tempo;
  plugin->transport().playing = playing;
  plugin->start(rate, block);
  // The chunk goes in after start and before the --param values, so those values override what the
  // chunk sets.
  if (loadChunk && !plugin->loadChunk(*loadChunk, error)) return fail(error);
  for (const auto& [id, value] : params) plugin->setParameter(id, float(value));

  // Seconds to samples rounded to the nearest, as the VST3 test host does, so
  // that both hosts render the same notes at the same samples.
  auto toSamples = [&](double t) { return int64_t(std::llround(t * rate)); };
  // --seconds wins over --bars, and a bar counts four beats: the default 4 bars at 120 BPM last 8
  // s, which is 352800 frames at 44100 Hz.
  const int64_t frames = toSamples(seconds ? *seconds : (bars ? *bars : 4.0) * 4.0 * 60.0 / tempo);
  // Notes due at the same sample keep the order they were given in.
  std::stable_sort(notes.begin(), notes.end(),
                   [&](const Note& a, const Note& b) { return toSamples(a.time) < toSamples(b.time); });

  std::unique_ptr<tvk3::testhost::WavWriter> wav;
  if (out) {
    // Two float channels at the sample rate truncated to an integer; only outputs 0 and 1 are
    // written.
    wav = tvk3::testhost::WavWriter::open(*out, 2, int(rate), tvk3::testhost::WavFormat::Float32, error);
    if (!wav) return fail(error);
  }
  size_t next = 0;
  // Renders in blocks of at most --block frames, the last one shorter: 1000 frames with a block of
  // 512 render as 512 and then 488.
  for (int64_t done = 0; done < frames;) {
    const int32_t n = int32_t(std::min<int64_t>(block, frames - done));
    // Notes are queued before the block that contains their sample, with a delta from the block's
    // first sample. At 44100 Hz a note at 0.5 s lands on sample 22050, inside the block starting
    // at 22016, so its delta is 34. Notes at or past the last frame are never sent.
    while (next < notes.size() && toSamples(notes[next].time) < done + n) {
      const Note& note = notes[next++];
      const int32_t delta = int32_t(std::max<int64_t>(toSamples(note.time) - done, 0));
      if (note.on)
        plugin->noteOn(delta, note.pitch, note.velocity);
      else
        plugin->noteOff(delta, note.pitch);
    }
    plugin->processBlock(n);
    if (wav) {
      const float* channels[2] = {plugin->output(0), plugin->output(1)};
      wav->write(channels, n);
    }
    done += n;
  }
  if (wav && !wav->close(error)) return fail(error);
  // Prints the absolute sample (block start plus delta), the status byte in hex, then the two data
  // bytes.
  if (printMidi)
    for (const SentMidi& m : plugin->midiOut())
      std::printf("%lld %02x %d %d\n", static_cast<long long>(m.blockStart + m.deltaFrames), m.bytes[0], m.bytes[1],
                  m.bytes[2]);
  if (saveChunk && !plugin->saveChunk(*saveChunk, error)) return fail(error);
  // The window lives only in this block; its destructor closes the editor if it is still open and
  // then the X connection. The printed size includes any resizes the plug-in asked for while
  // idling.
  if (editorMs) {
    EditorWindow window(*plugin);
    if (!window.valid()) return fail("no X display for the editor");
    if (!window.open(error)) return fail(error);
    window.idleFor(int(*editorMs));
    std::printf("editor: %d x %d, %zu size request(s)\n", window.width(), window.height(),
                plugin->sizeRequests().size());
    if (editorShot && !window.screenshot(*editorShot)) return fail("cannot write " + *editorShot);
    window.close();
  }
  // Uses a second, separate window; 300 ms of idle calls let the editor draw before any input
  // arrives.
  if (!mouse.empty()) {
    using tvk3::testhost::MouseAction;
    EditorWindow window(*plugin);
    if (!window.valid()) return fail("no X display for the editor");
    if (!window.open(error)) return fail(error);
    window.idleFor(300);
    std::printf("editor: %d x %d\n", window.width(), window.height());
    // Rounds to the nearest pixel, halves up for non-negative values, so 10.5 gives 11.
    auto at = [](double v) { return int(v + 0.5); };
    bool held = false;
    int lastX = 0, lastY = 0;
    for (const MouseAction& m : mouse) {
      // Actions after the first close are ignored.
      if (m.kind == MouseAction::Close) break;
      if (m.kind == MouseAction::Wait) {
        window.idleFor(m.ms);
        continue;
      }
      // Only pointer actions update the last position, so the release after close happens where
      // the pointer last went.
      lastX = at(m.x);
      lastY = at(m.y);
      const bool ok = m.kind == MouseAction::Down ? window.press(lastX, lastY)
                      : m.kind == MouseAction::Up ? window.release(lastX, lastY)
                                                  : window.moveTo(lastX, lastY);
      if (!ok) return fail("no XTest for the mouse input");
      // A press sets it, moves keep it and a release clears it: "down, move, move" leaves the
      // button held, while "down, up, move" does not.
      held = m.kind == MouseAction::Down || (held && m.kind == MouseAction::Move);
    }
    if (editorShot && !window.screenshot(*editorShot)) return fail("cannot write " + *editorShot);
    window.close();
    // The server's button goes up again once the editor is gone.
    if (held) window.release(lastX, lastY);
  }
  // Replays the recorded host calls in the order the plug-in made them, printing only begin edit,
  // automate (with its float argument) and end edit.
  if (gestures)
    for (const HostCall& c : plugin->calls()) {
      if (c.opcode == vst2::audioMasterBeginEdit)
        std::printf("gesture: begin %d\n", c.index);
      else if (c.opcode == vst2::audioMasterAutomate)
        std::printf("gesture: edit %d %.6f\n", c.index, double(c.opt));
      else if (c.opcode == vst2::audioMasterEndEdit)
        std::printf("gesture: end %d\n", c.index);
    }
  // The destructor's later close finds the effect already cleared and does nothing.
  plugin->close();
  if (out) std::printf("rendered %lld frames into %s\n", static_cast<long long>(frames), out->c_str());
  return 0;
}

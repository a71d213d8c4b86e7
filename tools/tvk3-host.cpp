// Command-line VST3 test host: loads a bundle through its exports, renders
// audio with a host transport, notes and parameter changes into a WAV file,
// and saves or loads the component state.
#include "platform/vst3/strings.h"
#include "tools/host/editor_host.h"
#include "tools/host/plugin.h"
#include "tools/host/realtime.h"
#include "tools/host/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace tvk3::testhost;

namespace {

const char* kUsage = R"(usage: tvk3-host [options]

Loads a VST3 bundle as a host does and renders audio through it.

  --bundle PATH         bundle folder NAME.vst3 or its .so (default ~/.vst3/Tvk3.vst3)
  --host-name NAME      name the host reports to the plug-in (default "Tvk3 Test Host")
  --list                print the factory and its classes, then exit
  --list-params         print the controller's parameters, then exit
  --rate HZ             sample rate (default 44100)
  --block N             samples per process block (default 512)
  --seconds S           length to render in seconds
  --bars B              length to render in bars (default 4)
  --tempo BPM           host tempo (default 120)
  --timesig N/D         time signature (default 4/4)
  --play | --stop       host transport playing (default) or stopped
  --cycle START:END     loop the transport between two positions in beats
  --note-on T:PITCH:VEL note on at time T (seconds, or beats with a "b" suffix),
                        pitch 0..127, velocity 1..127
  --note-off T:PITCH    note off at time T
  --param ID=VALUE[@T]  parameter change (normalised 0..1) at time T (default 0)
  --mono                mono output (default stereo)
  --format float|pcm24  WAV sample format (default float)
  --load-state FILE     load the component state before rendering
  --save-state FILE     save the component state after rendering
  --out FILE.wav        write the rendered audio
  --midi                print the plug-in's MIDI output events
  --demo                8 bars at 120 BPM, transport playing, 44.1 kHz, volume
                        0.8 unless --param 0 is given, into --out (default demo.wav)
  --editor              open the plug-in's editor in a window of its own ($DISPLAY)
                        and serve it until the window is closed; blocks run in
                        real time meanwhile (transport stopped unless --play)
  --editor-ms MS        the same, closing the window after MS milliseconds
  --screenshot FILE     open the editor without a window and save what it shows
                        as a PNG file (blocks run in real time meanwhile, as
                        with --editor); with --mouse, after its last action
  --editor-width W      width asked of the editor before --screenshot or --mouse
                        (its zoom)
  --mouse ACTIONS       open the editor without a window and play mouse input on
                        it: comma-separated "down X Y", "move X Y", "up X Y"
                        (left button, window pixels), "wait MS", and "close"
                        (the window goes there, a button still held or not)
  --gestures            print the edit gestures the host received from the
                        controller: "begin ID", "edit ID VALUE", "end ID"
                        With --editor, --screenshot or --mouse nothing is
                        rendered unless --out, --seconds, --bars or --demo is given.
  --help                this text
)";

struct TimeSpec {
    double value = 0;
    bool beats = false;
};

struct NoteSpec {
    TimeSpec time;
    int pitch = 0;
    int velocity = 0;
    bool on = true;
};

struct ParamSpec {
    uint32_t id = 0;
    double value = 0;
    TimeSpec time;
};

struct Options {
    std::optional<std::string> bundle;
    std::string hostName = "Tvk3 Test Host";
    bool list = false;
    bool listParams = false;
    std::optional<double> rate;
    int block = 512;
    std::optional<double> seconds;
    std::optional<double> bars;
    std::optional<double> tempo;
    int sigNum = 4;
    int sigDen = 4;
    std::optional<bool> playing;
    std::optional<std::pair<double, double>> cycle;
    std::vector<NoteSpec> notes;
    std::vector<ParamSpec> params;
    bool mono = false;
    WavFormat format = WavFormat::Float32;
    std::optional<std::string> loadState;
    std::optional<std::string> saveState;
    std::optional<std::string> out;
    bool printMidi = false;
    bool demo = false;
    bool editor = false;
    std::optional<int> editorMs;
    std::optional<std::string> screenshot;
    int editorWidth = 0;
    std::vector<MouseAction> mouse;
    bool gestures = false;
};

// Accepts a string only when strtod consumes all of it without a range error and the result is
// finite. So "1.5x", "inf", "nan" and "1e999" all fail. The empty check is needed because strtod
// on "" converts nothing and leaves end at the terminator, which would otherwise pass as 0.
bool parseDouble(const std::string& s, double& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    // errno must be cleared first because strtod only sets it on failure, so a stale ERANGE from
    // an earlier call would reject a good value.
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == 0 && std::isfinite(out);
}

// Same whole-string rule in base 10. A value outside long long sets ERANGE and fails; each caller
// checks its own bounds afterwards.
bool parseInt(const std::string& s, long long& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

// A trailing 'b' marks beats and is stripped before parsing, so "2.5b" is 2.5 beats and "0.25" is
// a quarter second. Negative times are refused, and a lone "b" becomes empty and fails in
// parseDouble. The string is taken by value, so pop_back leaves the caller's copy alone.
bool parseTime(std::string s, TimeSpec& t) {
    t.beats = !s.empty() && s.back() == 'b';
    if (t.beats)
        s.pop_back();
    return parseDouble(s, t.value) && t.value >= 0;
}

// Splits on every separator and keeps empty fields, so "a::b" gives three parts and "" gives one
// empty part. Callers rely on the part count to reject missing or extra fields.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Returns 0 when parsed, 2 on a usage error, -1 for --help.
int parseArgs(int argc, char** argv, Options& o) {
    // Prints the message to stderr and returns 2, so each check can be written as a single return
    // fail(...).
    auto fail = [](const std::string& msg) {
        std::fprintf(stderr, "tvk3-host: %s (see --help)\n", msg.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argv entry as this option's value by advancing i, so the outer loop does
        // not see it again. Returns false when the option is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        double d = 0;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            return -1;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--list-params") {
            o.listParams = true;
        } else if (a == "--play") {
            o.playing = true;
        } else if (a == "--stop") {
            o.playing = false;
        } else if (a == "--mono") {
            o.mono = true;
        } else if (a == "--midi") {
            o.printMidi = true;
        } else if (a == "--editor") {
            o.editor = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--gestures") {
            o.gestures = true;
        } else if (a == "--bundle" || a == "--host-name" || a == "--rate" || a == "--block" || a == "--seconds" ||
                   a == "--bars" || a == "--tempo" || a == "--timesig" || a == "--cycle" || a == "--note-on" ||
                   a == "--note-off" || a == "--param" || a == "--format" || a == "--load-state" ||
                   a == "--save-state" || a == "--out" || a == "--editor-ms" || a == "--screenshot" ||
                   a == "--editor-width" || a == "--mouse") {
            // Every option in the condition above takes a value, fetched once here. The chain
            // below must name the same options; one listed above but missing below would have its
            // value consumed and then ignored.
            if (!value(v))
                return fail(a + " needs a value");
            if (a == "--bundle") {
                o.bundle = v;
            } else if (a == "--host-name") {
                o.hostName = v;
            } else if (a == "--rate") {
                // A sample rate outside 8000..384000 is refused here, so main never builds a
                // ProcessConfig with one.
                if (!parseDouble(v, d) || d < 8000 || d > 384000)
                    return fail("--rate must be 8000..384000");
                o.rate = d;
            } else if (a == "--block") {
                if (!parseInt(v, n) || n < 1 || n > 8192)
                    return fail("--block must be 1..8192");
                o.block = int(n);
            } else if (a == "--seconds") {
                // Zero is allowed and yields a render of zero frames.
                if (!parseDouble(v, d) || d < 0 || d > 3600)
                    return fail("--seconds must be 0..3600");
                o.seconds = d;
            } else if (a == "--bars") {
                if (!parseDouble(v, d) || d < 0 || d > 10000)
                    return fail("--bars must be 0..10000");
                o.bars = d;
            } else if (a == "--tempo") {
                if (!parseDouble(v, d) || d < 1 || d > 999)
                    return fail("--tempo must be 1..999");
                o.tempo = d;
            } else if (a == "--timesig") {
                auto p = split(v, '/');
                long long num = 0, den = 0;
                // The denominator must be a power of two from 1 to 32. For example 6/8 passes, 3/5
                // fails, and "4/4/4" fails on the part count.
                if (p.size() != 2 || !parseInt(p[0], num) || !parseInt(p[1], den) || num < 1 || num > 64 ||
                    (den != 1 && den != 2 && den != 4 && den != 8 && den != 16 && den != 32))
                    return fail("--timesig must be N/D, e.g. 3/4");
                o.sigNum = int(num);
                o.sigDen = int(den);
            } else if (a == "--cycle") {
                auto p = split(v, ':');
                double s = 0, e = 0;
                // Both bounds are in beats and END must exceed START, so "0:0" and "4:2" fail.
                if (p.size() != 2 || !parseDouble(p[0], s) || !parseDouble(p[1], e) || s < 0 || e <= s)
                    return fail("--cycle must be START:END in beats with END > START");
                o.cycle = std::pair{s, e};
            } else if (a == "--note-on") {
                auto p = split(v, ':');
                NoteSpec ns;
                long long pitch = 0, vel = 0;
                // Velocity 0 is refused here; a note off is given with --note-off instead.
                if (p.size() != 3 || !parseTime(p[0], ns.time) || !parseInt(p[1], pitch) || !parseInt(p[2], vel) ||
                    pitch < 0 || pitch > 127 || vel < 1 || vel > 127)
                    return fail("--note-on must be TIME:PITCH:VEL (pitch 0..127, velocity 1..127)");
                ns.pitch = int(pitch);
                ns.velocity = int(vel);
                o.notes.push_back(ns);
            } else if (a == "--note-off") {
                auto p = split(v, ':');
                NoteSpec ns;
                ns.on = false;
                long long pitch = 0;
                if (p.size() != 2 || !parseTime(p[0], ns.time) || !parseInt(p[1], pitch) || pitch < 0 || pitch > 127)
                    return fail("--note-off must be TIME:PITCH (pitch 0..127)");
                ns.pitch = int(pitch);
                o.notes.push_back(ns);
            } else if (a == "--param") {
                ParamSpec ps;
                // The ID is everything before the first '=', and an '@' in the rest splits off the
                // time. "3=0.5@1b" gives id 3, value 0.5 at beat 1. Without '@', ps.time keeps its
                // zero default, the first rendered sample.
                const size_t eq = v.find('=');
                if (eq == std::string::npos)
                    return fail("--param must be ID=VALUE[@TIME]");
                std::string val = v.substr(eq + 1), when;
                if (const size_t atPos = val.find('@'); atPos != std::string::npos) {
                    when = val.substr(atPos + 1);
                    val = val.substr(0, atPos);
                }
                long long id = 0;
                // The 0xFFFFFFFF bound keeps the later cast to uint32_t from dropping bits. An
                // empty time after '@' is accepted and leaves the time at zero.
                if (!parseInt(v.substr(0, eq), id) || id < 0 || id > 0xFFFFFFFFLL || !parseDouble(val, ps.value) ||
                    ps.value < 0 || ps.value > 1 || (!when.empty() && !parseTime(when, ps.time)))
                    return fail("--param must be ID=VALUE[@TIME] with VALUE in 0..1");
                ps.id = uint32_t(id);
                o.params.push_back(ps);
            } else if (a == "--format") {
                if (v == "float")
                    o.format = WavFormat::Float32;
                else if (v == "pcm24")
                    o.format = WavFormat::Pcm24;
                else
                    return fail("--format must be float or pcm24");
            } else if (a == "--load-state") {
                o.loadState = v;
            } else if (a == "--save-state") {
                o.saveState = v;
            } else if (a == "--editor-ms") {
                // Also sets editor, so --editor-ms alone opens the window and then closes it after
                // MS milliseconds.
                if (!parseInt(v, n) || n < 0 || n > 3600000)
                    return fail("--editor-ms must be 0..3600000");
                o.editor = true;
                o.editorMs = int(n);
            } else if (a == "--screenshot") {
                o.screenshot = v;
            } else if (a == "--editor-width") {
                if (!parseInt(v, n) || n < 1 || n > 8192)
                    return fail("--editor-width must be 1..8192");
                o.editorWidth = int(n);
            } else if (a == "--out") {
                o.out = v;
            } else if (a == "--mouse") {
                std::string error;
                // The parser's own error text is passed unchanged to fail.
                if (!parseMouseScript(v, o.mouse, error))
                    return fail(error);
            }
        } else {
            // Anything not listed, including a bare positional argument, is a usage error.
            return fail("unknown option " + a);
        }
    }
    // Checked after the loop, so the conflict is caught whichever of the two comes first.
    if (o.seconds && o.bars)
        return fail("give --seconds or --bars, not both");
    return 0;
}

// The component handler's record of the controller's edits, in order.
void printGestures(const host::ComponentHandler& handler) {
    // One line per recorded edit, in the order the handler holds them, in the "begin ID", "edit ID
    // VALUE", "end ID" form that --help describes.
    for (const auto& e : handler.edits()) {
        switch (e.kind) {
        case host::ComponentHandler::EditKind::Begin:
            std::printf("gesture: begin %u\n", unsigned(e.id));
            break;
        case host::ComponentHandler::EditKind::Perform:
            std::printf("gesture: edit %u %.6f\n", unsigned(e.id), e.value);
            break;
        case host::ComponentHandler::EditKind::End:
            std::printf("gesture: end %u\n", unsigned(e.id));
            break;
        }
    }
}

// Falls back to "." when HOME is unset, giving ./.vst3/Tvk3.vst3.
std::string defaultBundle() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.vst3/Tvk3.vst3";
}

// Converts an amplitude to dB full scale: 1.0 gives 0 dB and 0.5 about -6.0 dB. Zero, from silence
// or from no counted samples, gives -infinity, which printf shows as -inf.
double dbfs(double v) { return v > 0 ? 20.0 * std::log10(v) : -INFINITY; }

// The plug-in's MIDI output, times counted from `start`.
void printMidi(const std::vector<MidiOutEvent>& events, int64_t start) {
    for (const auto& m : events) {
        const auto& e = m.event;
        // Times are relative to start. The editor session passes 0, so there the plug-in's raw
        // sample times are printed.
        const long long time = (long long)(m.sampleTime - start);
        // Note events show pitch and velocity; any other event type is shown only by its numeric
        // type.
        if (e.type == Event::kNoteOnEvent)
            std::printf("  %10lld  note on   %3d  vel %.3f\n", time, e.noteOn.pitch, e.noteOn.velocity);
        else if (e.type == Event::kNoteOffEvent)
            std::printf("  %10lld  note off  %3d  vel %.3f\n", time, e.noteOff.pitch, e.noteOff.velocity);
        else
            std::printf("  %10lld  event type %u\n", time, unsigned(e.type));
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // A negative result means --help, which prints the usage to stdout and exits 0. A usage error
    // exits with the 2 parseArgs returned.
    if (int r = parseArgs(argc, argv, o); r != 0) {
        if (r < 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return r;
    }
    // The demo fills in only options left unset, so an explicit --bars, --seconds, --tempo,
    // --stop, --rate or --out still wins.
    if (o.demo) {
        // Bars default to 8 only when neither length was given; with --seconds the demo keeps that
        // length.
        if (!o.bars && !o.seconds)
            o.bars = 8;
        if (!o.tempo)
            o.tempo = 120;
        if (!o.playing)
            o.playing = true;
        if (!o.rate)
            o.rate = 44100;
        if (!o.out)
            o.out = "demo.wav";
        // The accented voice drives its soft clip to about full scale; the
        // demo plays it a little below, so that it stays under 0 dBFS.
        const bool volumeGiven =
            std::any_of(o.params.begin(), o.params.end(), [](const ParamSpec& p) { return p.id == 0; });
        // Any --param for id 0, at any time, suppresses this default. It is scheduled at time zero
        // like any other change.
        if (!volumeGiven)
            o.params.push_back(ParamSpec{0, 0.8, TimeSpec{}});
    }
    const std::string bundle = o.bundle.value_or(defaultBundle());
    std::string error;

    // --list needs only the module's factory, so it loads no plug-in and returns before every
    // other option takes effect.
    if (o.list) {
        auto module = Module::load(bundle, error);
        if (!module) {
            std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
            return 1;
        }
        std::fputs(module->describe().c_str(), stdout);
        return 0;
    }

    PluginOptions popts;
    popts.recordMessages = false; // nothing reads them here
    auto plugin = Plugin::load(bundle, o.hostName, popts, error);
    if (!plugin) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }
    // The mutable lambda keeps its own shown counter between calls, so each call prints only
    // warnings added since the last one. It runs after the editor session and again after
    // rendering without repeating lines.
    auto reportWarnings = [&, shown = size_t(0)]() mutable {
        const auto& w = plugin->warnings();
        for (; shown < w.size(); ++shown)
            std::fprintf(stderr, "tvk3-host: warning: %s\n", w[shown].c_str());
    };

    // Parameters are walked by index; an index the plug-in refuses to describe is skipped. This
    // returns before any state is loaded or processing starts.
    if (o.listParams) {
        const int32 count = plugin->parameterCount();
        std::printf("%d parameters\n", count);
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (!plugin->parameterInfo(i, info))
                continue;
            std::printf("  %5u  %-28s steps %-4d default %.6f flags 0x%x  units \"%s\"\n", info.id,
                        Steinberg::toUtf8(info.title).c_str(), info.stepCount, info.defaultNormalizedValue, info.flags,
                        Steinberg::toUtf8(info.units).c_str());
        }
        return 0;
    }

    // The state is loaded before processing starts, so the editor session and the render both
    // begin from it.
    if (o.loadState && !plugin->loadState(*o.loadState, error)) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }

    ProcessConfig config;
    config.sampleRate = o.rate.value_or(44100);
    config.maxBlockSize = o.block;
    config.outputChannels = o.mono ? 1 : 2;
    // A reference, so the settings below change the plug-in's own transport that both the
    // real-time and the offline blocks use.
    Transport& t = plugin->transport();
    t.tempo = o.tempo.value_or(120);
    t.timeSigNumerator = o.sigNum;
    t.timeSigDenominator = o.sigDen;
    if (o.cycle) {
        t.cycleActive = true;
        t.cycleStartBeats = o.cycle->first;
        t.cycleEndBeats = o.cycle->second;
    }

    if (o.screenshot || o.editor || !o.mouse.empty()) {
        // The editor shows what a host shows: blocks run in real time on an
        // audio thread while it is open, the transport stopped unless --play.
        t.playing = o.playing.value_or(false);
        // Processing must be started before the audio thread so its first block finds the plug-in
        // ready.
        if (!plugin->startProcessing(config, error)) {
            std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
            return 1;
        }
        // Stopped below before stopProcessing, the reverse of the start order.
        RealtimeAudio audio(*plugin);
        if (!audio.start(error)) {
            std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
            return 1;
        }
        // Stays true when only --editor is given, so the window below still opens.
        bool shown = true;
        EditorScreenshotOptions so;
        so.width = o.editorWidth;
        // --screenshot alone takes one picture. --mouse, with or without --screenshot, plays the
        // script, passing an empty path when no picture was asked for.
        if (o.screenshot && o.mouse.empty()) {
            shown = screenshotEditor(plugin->controller(), plugin->runLoop(), *o.screenshot, so, error);
        } else if (!o.mouse.empty()) {
            // With --screenshot, the picture shows the editor after the input.
            shown = driveEditor(plugin->controller(), plugin->runLoop(), o.mouse, so, o.screenshot.value_or(""), error);
        }
        if (shown && o.screenshot)
            std::printf("Editor picture -> %s\n", o.screenshot->c_str());
        // The window opens after a picture or mouse script only when those succeeded.
        if (shown && o.editor) {
            EditorWindowOptions wo;
            wo.runMs = o.editorMs.value_or(-1);
            shown = runEditorWindow(plugin->controller(), plugin->runLoop(), wo, error);
        }
        // The audio thread and processing are stopped before the failure check, so an error exit
        // still stops them in order.
        audio.stop();
        plugin->stopProcessing();
        if (!shown) {
            std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
            return 1;
        }
        // Only --editor reports the real-time statistics; a screenshot or mouse script alone
        // prints none.
        if (o.editor) {
            std::printf("Real-time audio while the editor was open: %lld blocks (%s), MIDI out %zu events\n",
                        (long long)audio.blocks(), t.playing ? "playing" : "stopped", plugin->midiOut().size());
            if (o.printMidi)
                printMidi(plugin->midiOut(), 0);
        }
        // Cleared so that the render below counts and lists only its own MIDI output.
        plugin->clearMidiOut();
        if (o.gestures)
            printGestures(plugin->componentHandler());
        reportWarnings();
        // With no render asked for, the state is saved here and the program ends. Otherwise
        // processing was stopped above and is restarted below for the render.
        if (!o.out && !o.demo && !o.seconds && !o.bars) {
            if (o.saveState && !plugin->saveState(*o.saveState, error)) {
                std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
                return 1;
            }
            // The plug-in is released before returning, as at the end of main.
            plugin.reset();
            return 0;
        }
    }

    // Rendering starts at the song's start, the transport playing unless --stop.
    t.locate(0, config.sampleRate);
    // Unlike the editor session, rendering defaults to a playing transport.
    t.playing = o.playing.value_or(true);
    // Processing starts again here, whether or not the editor session ran first.
    if (!plugin->startProcessing(config, error)) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }

    // Times of notes and changes count from where this rendering starts.
    const int64_t start = plugin->samplePosition();
    const double spb = t.samplesPerBeat(config.sampleRate);
    // Beats count from the start of the render at the fixed tempo, not through any cycle. If spb
    // is 22050 (120 BPM at 44100 Hz), "1.5b" lands at start + 33075.
    auto toSamples = [&](const TimeSpec& ts) {
        return start + int64_t(std::llround(ts.beats ? ts.value * spb : ts.value * config.sampleRate));
    };
    // Events are scheduled in command-line order. Velocity 1..127 is scaled to 0..1 by dividing by
    // 127, so 64 becomes about 0.504.
    for (const auto& n : o.notes) {
        if (n.on)
            plugin->scheduleNoteOn(toSamples(n.time), int16_t(n.pitch), float(n.velocity) / 127.f);
        else
            plugin->scheduleNoteOff(toSamples(n.time), int16_t(n.pitch));
    }
    for (const auto& p : o.params)
        plugin->scheduleParameter(toSamples(p.time), p.id, p.value);

    // Length in bars is bars × beatsPerBar × 60 / tempo. If beatsPerBar gives 4 for 4/4, the
    // default 4 bars at 120 BPM is 8 s and the demo's 8 bars is 16 s.
    const double seconds = o.seconds ? *o.seconds : o.bars.value_or(4) * t.beatsPerBar() * 60.0 / t.tempo;
    // Rounded to whole frames: 8 s at 44100 Hz gives 352800 frames.
    const int64_t frames = int64_t(std::llround(seconds * config.sampleRate));

    std::unique_ptr<WavWriter> wav;
    if (o.out) {
        // The channel count comes from the plug-in rather than config, and the rate is rounded to
        // whole hertz for the header.
        wav = WavWriter::open(*o.out, plugin->outputChannels(), int(std::lround(config.sampleRate)), o.format, error);
        if (!wav) {
            std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
            return 1;
        }
    }
    double peak = 0, sumSquares = 0;
    int64_t counted = 0;
    bool nonFinite = false;
    // The callback gets each block's channels as they are produced, and its result is the WAV
    // write's success, or true without --out.
    const bool ok = plugin->render(
        frames,
        [&](const float* const* ch, int32 numChannels, int32 numSamples) {
            for (int32 c = 0; c < numChannels; ++c)
                for (int32 i = 0; i < numSamples; ++i) {
                    const double s = ch[c][i];
                    // Non-finite samples are left out of peak and RMS but flagged for the exit
                    // status. They still reach the WAV file, because ch is written unchanged.
                    if (!std::isfinite(s)) {
                        nonFinite = true;
                        continue;
                    }
                    peak = std::max(peak, std::fabs(s));
                    sumSquares += s * s;
                    ++counted;
                }
            return !wav || wav->write(ch, numSamples);
        },
        error);
    // Warnings are printed before the failure check so they appear even when rendering failed.
    reportWarnings();
    if (!ok) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }
    // Closing can fail on its own, separately from the writes, so it is checked before any success
    // is reported.
    if (wav && !wav->close(error)) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }

    const char* layout = plugin->outputChannels() == 1 ? "mono" : "stereo";
    std::printf("Rendered %lld frames (%.3f s) at %.0f Hz, %s", (long long)frames, double(frames) / config.sampleRate,
                config.sampleRate, layout);
    if (o.out)
        std::printf(", %s -> %s", o.format == WavFormat::Float32 ? "32-bit float" : "24-bit PCM", o.out->c_str());
    // RMS is taken over all counted samples of all channels together; with none counted it prints
    // as -inf.
    std::printf("\nPeak %.1f dBFS, RMS %.1f dBFS, MIDI out %zu events%s\n", dbfs(peak),
                dbfs(counted ? std::sqrt(sumSquares / double(counted)) : 0.0), plugin->midiOut().size(),
                nonFinite ? ", NON-FINITE SAMPLES" : "");
    // MIDI times are printed relative to where this render started.
    if (o.printMidi)
        printMidi(plugin->midiOut(), start);

    // The state is saved after rendering, so it is taken once the scheduled changes have been
    // processed.
    if (o.saveState && !plugin->saveState(*o.saveState, error)) {
        std::fprintf(stderr, "tvk3-host: %s\n", error.c_str());
        return 1;
    }
    plugin.reset();
    // Exits 1 when any non-finite sample was produced, even though the file and report were
    // completed.
    return nonFinite ? 1 : 0;
}

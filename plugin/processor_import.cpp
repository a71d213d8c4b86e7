// Imports the processor reads itself (UI thread, from the command receiver):
// old bank files of version 0..2 and NKS presets with their plug-in chunk,
// and the loads of a whole state or plug-in chunk that a host's setState and
// the editor's imports share. Every file is checked whole by its reader
// before anything is applied.
#include "plugin/processor.h"

#include "files/bankfile.h"
#include "files/fileio.h"
#include "files/statechunk.h"
#include "plugin/paramtable.h"

#include <vector>

namespace Steinberg {
namespace Vst {

namespace {

// An NKS preset carries small metadata chunks before its plug-in chunk;
// more than this is never read.
constexpr size_t kMaxNksFileBytes = 16u << 20;

}  // namespace

int32 Tarvex::readLegacyBank(const uint8_t* bytes, size_t size) {
    const std::optional<BankImport> bank = readBankV0to2(bytes, size, false);
    if (!bank)
        return 1;
    // The values it changed, the current pattern's new length among them (the
    // file holds no "Nb Step"), reach the host as the editor's edits.
    changeForEditor([&](TarvexSynth& e) { e.applyBankImport(*bank); });
    return 0;
}

bool Tarvex::readNksFile(const std::string& path, std::vector<uint8_t>& bytes) {
    return !path.empty() && readFileHead(path, kMaxNksFileBytes, bytes) && !bytes.empty();
}

void Tarvex::importNks(const std::vector<uint8_t>& bytes) {
    if (const std::optional<ByteSpan> chunk = findNksPluginChunk(bytes.data(), bytes.size()))
        applyPresetPayload(bytes.data() + chunk->offset, chunk->size, LoadFrom::Editor);
}

bool Tarvex::applyPresetPayload(const uint8_t* bytes, size_t length, LoadFrom from) {
    if (!bytes || length == 0)
        return false;
    // Whatever the load needs is made first: out of memory, it changes
    // nothing. (Outside the engine's hold onEngine makes it, as for every step.)
    if (engine->ownership.engineHeld())
        engine->prepareLoad();
    switch (bytes[0]) {
        case 3:
            return applyPluginChunk(bytes, length, from);
        case 1: {  // a whole state, as hosts store it; it asks for a sync itself
            if (length > size_t(INT32_MAX))
                return false;
            std::unique_ptr<StateChunk> chunk = TarvexSynth::readStateChunk(bytes, int32(length));
            if (!chunk)
                return false;
            bool applied = false;
            const auto load = [&](TarvexSynth& e) {
                applied = e.applyStateChunk(*chunk);
                if (!applied)
                    return;
                countLoad();
                // The timer's next look (the values it passes on to the
                // controller) is at the loaded state, not at a view from
                // before it.
                e.publishView();
            };
            loadStep(from, load);
            return applied;
        }
        default:
            return false;
    }
}

bool Tarvex::applyPluginChunk(const uint8_t* bytes, size_t length, LoadFrom from) {
    const std::optional<BankImport> chunk = readPluginChunk(bytes, length);
    if (!chunk)
        return false;
    const auto load = [&](TarvexSynth& e) {
        e.applyBankImport(*chunk);
        e.stepTimesDirty = 1;
        countLoad();
        e.publishView();
    };
    loadStep(from, load);
    // The chunk is loaded; a message that cannot be made now (out of memory)
    // does not make the load a refusal.
    try {
        sendControllerParams(chunk->extraValue);
    } catch (...) {
    }
    return true;
}

void Tarvex::sendControllerParams(double extra) {
    const EngineView& v = currentView();
    double values[kNumParams + 1];
    static_assert(sizeof values == 1096);
    for (int32 id = 0; id < kNumParams; ++id)
        values[id] = v.params[size_t(id)];
    values[tvk3::kParamHostPlaying] = v.hostPlaying ? 1.0 : 0.0;
    values[tvk3::kParamInternalPlaying] = v.internalPlaying ? 1.0 : 0.0;
    values[tvk3::kParamHostTempo] = static_cast<float>(v.tempo / 2000.0);
    values[kNumParams] = extra;
    sendBinary("UpdateControllerParams", values, sizeof values);
}

}  // namespace Vst
}  // namespace Steinberg

// The plug-in object's chunks and the imports that reuse them (UI thread):
// NKS presets (".nksf"), VST2 bank files (".fxb") and bank files that hold a
// whole state (".b303").
#include "vst2/tarvex.h"

#include "files/bankfile.h"
#include "files/fileio.h"
#include "files/statechunk.h"

#include <climits>

namespace {

// An NKS preset carries small metadata chunks before its plug-in chunk;
// more than this is never read.
constexpr size_t kMaxNksfFileBytes = 16u << 20;

}  // namespace

int32_t Tarvex::getChunk(void** data, bool /*isPreset*/) {
  if (!data) return 0;
  *data = nullptr;
  // Each thread gets room of its own: what it got stays as it was until it
  // asks again, whatever other threads ask meanwhile. The room is written
  // before it is let go.
  const size_t need = TarvexSynth::maxChunkBytes();
  // The room is let go (Held) after it was read.
  auto handOut = [&](ChunkRooms::Room* room, int32_t size) {
    void* bytes = size > 0 && !room->bytes.empty() ? room->bytes.data() : nullptr;
    if (!bytes) return int32_t(0);
    *data = bytes;
    return size;
  };
  const BlockCall call(*this);
  if (engine->ownership.inBlockHere()) {
    // Asked from inside a block (a host answering one of the block's own
    // calls): the engine is this thread's, and the state goes into room made
    // before. No lock, no allocation, no wait for the UI side.
    ChunkRooms::Room* room = chunkRooms_.claim(need, true);
    const ChunkRooms::Held held(chunkRooms_, room);
    if (!room) return 0;
    int32_t size = 0;
    onEngine([&](TarvexSynth& e) { size = e.writeChunk(room->bytes); });
    return handOut(room, size);
  }
  // The state between two blocks, into room made here (writing it then
  // allocates nothing, so the audio thread may do it).
  UiSession session(*this, false);
  releaseRetired();
  ChunkRooms::Room* room = chunkRooms_.claim(need, false);
  const ChunkRooms::Held held(chunkRooms_, room);
  chunkRooms_.reserveSpare(need, kSpareChunkRooms);
  if (!room) return 0;
  int32_t size = 0;
  readOnEngine(session.detached(), [&](TarvexSynth& e) { return (size = e.writeChunk(room->bytes)) > 0; });
  return handOut(room, size);
}

// The payload's first byte names its kind, as in every build: 1 a whole
// state, 3 a plug-in chunk (parameters, patterns and random flags). Read and
// checked here; only the prepared result is applied between two blocks. The
// host sets its own values around its call: it is told nothing.
int32_t Tarvex::setChunk(void* data, int32_t byteSize, bool /*isPreset*/) {
  if (!data || byteSize <= 0) return 0;
  return loadChunk(static_cast<const uint8_t*>(data), byteSize, nullptr) ? 1 : 0;
}

bool Tarvex::loadChunk(const uint8_t* bytes, int32_t byteSize, CommandEdits* edits) {
  if (!bytes || byteSize <= 0) return false;
  bool applied = false;
  UiSession session(*this, false);
  // From inside a block while another UI-side operation runs: the engine is
  // this thread's, but the spare patterns and the retire list belong to that
  // operation, so the load makes and keeps its own (EngineLoad). Refused only
  // while that operation loads a state itself: which of the two loads came
  // later is not known.
  if (session.detached() && loadingState_.load() > 0) return false;
  struct Loading {
    Tarvex& t;
    bool counted;
    ~Loading() {
      if (counted) t.loadingState_.fetch_sub(1);
    }
  } loading{*this, !session.detached()};
  if (loading.counted) loadingState_.fetch_add(1);
  if (!engine->ownership.inBlockHere()) releaseRetired();
  TarvexSynth::DetachedLoad detachedLoad(*engine, session.detached());
  // Whatever the load needs is made first: out of memory, it changes nothing.
  engine->prepareLoad();
  if (bytes[0] == 3) {
    const std::optional<BankImport> chunk = readPluginChunk(bytes, size_t(byteSize));
    if (!chunk) return false;
    onEngine([&](TarvexSynth& e) {
      if (edits) edits->begin(e);
      e.applyBankImport(*chunk);
      e.stepTimesDirty = 1;
      if (edits) edits->end(e);
      refreshEditorParameters(false);
      applied = true;
    });
  } else if (bytes[0] == 1) {
    std::unique_ptr<StateChunk> chunk = TarvexSynth::readStateChunk(bytes, byteSize);
    if (!chunk) return false;
    onEngine([&](TarvexSynth& e) {
      if (edits) edits->begin(e);
      applied = e.applyStateChunk(*chunk);
      if (edits) edits->end(e);
      refreshEditorParameters(false);
    });
  }
  return applied;
}

bool Tarvex::loadForEditor(const uint8_t* bytes, size_t size) {
  if (size > size_t(INT32_MAX)) return false;
  CommandEdits edits;
  if (!loadChunk(bytes, int32_t(size), &edits)) return false;
  updateDisplay();
  tellHostEdits(edits);
  return true;
}

void Tarvex::importNksfPreset(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !readFileHead(path, kMaxNksfFileBytes, bytes) || bytes.empty()) return;
  const std::optional<ByteSpan> span = findNksPluginChunk(bytes.data(), bytes.size());
  if (span) loadForEditor(bytes.data() + span->offset, span->size);
}

void Tarvex::importFxbBank(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !readFileHead(path, kFxbHeaderBytes + kMaxFxbChunkBytes, bytes) || bytes.empty()) return;
  const std::optional<ByteSpan> span = findFxbChunk(bytes.data(), bytes.size());
  // An empty chunk holds nothing to load.
  if (span && span->size > 0) loadForEditor(bytes.data() + span->offset, span->size);
}

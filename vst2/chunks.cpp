// The plug-in object's chunks and the imports that reuse them (UI thread):
// NKS presets (".nksf") and VST2 bank files (".fxb").
#include "vst2/tarvex.h"

#include "files/bankfile.h"
#include "files/fileio.h"

#include <climits>

namespace {

// An NKS preset carries small metadata chunks before its plug-in chunk;
// more than this is never read.
constexpr size_t kMaxNksfFileBytes = 16u << 20;

}  // namespace

int32_t Tarvex::getChunk(void** data, bool /*isPreset*/) {
  if (!data) return 0;
  *data = nullptr;
  // The state between two blocks.
  UiSession session(*this);
  releaseRetired();
  const uint8_t* bytes = nullptr;
  const int32_t size = engine->getChunk(&bytes);
  if (size <= 0 || !bytes) return 0;
  // Our own copy: valid until the next getChunk, whatever else asks the engine.
  chunk_.assign(bytes, bytes + size);
  *data = chunk_.data();
  return size;
}

int32_t Tarvex::setChunk(void* data, int32_t byteSize, bool /*isPreset*/) {
  if (!data || byteSize <= 0) return 0;
  UiSession session(*this);
  releaseRetired();
  const int32_t accepted = engine->setChunk(static_cast<const uint8_t*>(data), byteSize);
  refreshEditorParameters(false);
  return accepted;
}

void Tarvex::importNksfPreset(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !readFileHead(path, kMaxNksfFileBytes, bytes) || bytes.empty()) return;
  const std::optional<ByteSpan> span = findNksPluginChunk(bytes.data(), bytes.size());
  if (!span || span->size > size_t(INT32_MAX)) return;
  if (setChunk(bytes.data() + span->offset, int32_t(span->size), false)) updateDisplay();
}

void Tarvex::importFxbBank(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !readFileHead(path, kFxbHeaderBytes + kMaxFxbChunkBytes, bytes) || bytes.empty()) return;
  const std::optional<ByteSpan> span = findFxbChunk(bytes.data(), bytes.size());
  if (!span) return;
  // An empty chunk is refused by the state reader (setChunk answers 0).
  if (span->size == 0) return;
  if (setChunk(bytes.data() + span->offset, int32_t(span->size), false)) updateDisplay();
}

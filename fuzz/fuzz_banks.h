// Entry functions of the bank and preset readers, shared by the libFuzzer
// targets (fuzz/fuzz_bank.cpp, fuzz_nks.cpp, fuzz_nksf.cpp, fuzz_fxb.cpp) and
// the test runs that replay their seed corpora (tests/banks, tests/vst2).
#pragma once

#include "files/bankfile.h"
#include "fuzz/fuzz_targets.h"

namespace tvk3::fuzz {

// A bank file of any version, as the engine's bank import reads it.
inline Outcome feedBankFile(FedEngine& f, const uint8_t* data, size_t size) {
  return f.feed([&] { return f.engine.importBankBytes(data, size); });
}

// An NKS preset: the plug-in chunk it carries, routed by its first byte as
// the processor routes it (3 a plug-in chunk, 1 a whole state).
inline Outcome feedNksFile(FedEngine& f, const uint8_t* data, size_t size) {
  TarvexSynth& e = f.engine;
  return f.feed([&] {
    const std::optional<ByteSpan> span = findNksPluginChunk(data, size);
    if (!span) return false;
    const uint8_t* payload = data + span->offset;
    if (payload[0] == 1) return e.setChunk(payload, int32_t(span->size)) == 1;
    const std::optional<BankImport> chunk = readPluginChunk(payload, span->size);
    if (!chunk) return false;
    e.applyBankImport(*chunk);
    return true;
  });
}

// An NKS preset as the VST2 plug-in imports it: the chunk it carries is a
// whole state.
inline Outcome feedNksfPreset(FedEngine& f, const uint8_t* data, size_t size) {
  TarvexSynth& e = f.engine;
  return f.feed([&] {
    const std::optional<ByteSpan> span = findNksPluginChunk(data, size);
    return span && span->size <= size_t(INT32_MAX) &&
           e.setChunk(data + span->offset, int32_t(span->size)) == 1;
  });
}

// A VST2 bank file (".fxb"): its opaque chunk is a whole state.
inline Outcome feedFxbBank(FedEngine& f, const uint8_t* data, size_t size) {
  TarvexSynth& e = f.engine;
  return f.feed([&] {
    const std::optional<ByteSpan> span = findFxbChunk(data, size);
    return span && span->size > 0 && e.setChunk(data + span->offset, int32_t(span->size)) == 1;
  });
}

}  // namespace tvk3::fuzz

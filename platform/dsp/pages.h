// Whole pages of memory, for buffers that a set-up makes and the audio thread
// later uses: a page is backed by memory when first touched, and on a busy
// system every such fault is costly. Backing a range in one call before it is
// written costs far less than faulting it in page by page.
#pragma once

#include <cstddef>

namespace tvk3::dsp::pages {

// Fresh zeroed pages for `bytes` bytes (rounded up to whole pages), not yet
// backed; null when the system has none.
void* mapZeroed(std::size_t bytes);
void unmap(void* p, std::size_t bytes);
// Bytes mapZeroed has handed out and unmap not yet taken back (whole pages).
std::size_t mappedBytes();
// Backs every page of a range mapZeroed made and writes into each (its
// content stays), so that no later first write to it costs more than a write.
void populate(void* p, std::size_t bytes);
// Backs the pages of a block of fresh memory (from the heap, say) that is
// about to be written: its content is not kept.
void prefault(void* p, std::size_t bytes);

}  // namespace tvk3::dsp::pages

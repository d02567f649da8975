#pragma once

// The C library gives the free top of its heap back to the system once it passes the trim
// threshold, and takes it back page by page, each page faulted in afresh, at the next allocation.
// A drawing that fills a large path (cairo keeps the path, its edges and its spans in many small
// blocks it frees when done) takes and gives back its memory at every frame that way. glibc raises
// that threshold to twice the largest mapped block freed (blocks up to 32 MB count): one block of
// half the bytes, mapped and freed, keeps them for reuse from then on. The effect is process-wide,
// as any large allocation's is; where the thresholds were fixed (mallopt, or the environment) it
// changes nothing.

#include <cstddef>

namespace Corvel::Platform {

// The most freed heap glibc can be made to keep.
inline constexpr std::size_t kMostKeptFreedHeapBytes = 32u * 1024u * 1024u;

// Keeps up to bytes (at most kMostKeptFreedHeapBytes) of freed heap for reuse; nothing when as
// much is kept already. Cheap when nothing is to be done (one atomic read).
void KeepFreedHeapForReuse(std::size_t bytes) noexcept;

} // namespace Corvel::Platform

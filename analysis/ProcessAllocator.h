#pragma once

#include "analysis/OnnxRuntime.h"

#include <cstddef>
#include <cstdint>

/*  The process allocator that the phone recogniser's CPU session allocates
    through.

    Design notes
    - Each block starts with a 64-byte header: a tag (low four bytes "CLLM"
      for an aligned heap block, "PPAM" for mapped pages, high four bytes
      zero) and the block's total size (request + 64). The caller gets the
      block's start + 64, so the 64-byte alignment holds.
    - Blocks whose total is 1 MiB or more are mapped pages (mmap) and go
      straight back to the system when freed (munmap); smaller ones come from
      the aligned heap (posix_memalign / free).
    - The entries keep no state of their own; ONNX Runtime calls them from
      any of its threads. */

namespace voice
{
constexpr std::size_t kAllocatorHeaderBytes = 64;
constexpr std::size_t kMappedBlockBytes = 1u << 20; // totals from here on are mapped
constexpr std::uint64_t kHeapBlockTag = 0x4d4c4c43u;   // "CLLM" in memory order
constexpr std::uint64_t kMappedBlockTag = 0x4d415050u; // "PPAM" in memory order

/** The allocator's entries, called by ONNX Runtime (any thread). Null when
    the memory cannot be had. */
void* ORT_API_CALL ortAlloc (OrtAllocator* allocator, size_t size);
void ORT_API_CALL ortFree (OrtAllocator* allocator, void* pointer);
const OrtMemoryInfo* ORT_API_CALL ortInfo (const OrtAllocator* allocator);
void* ORT_API_CALL ortReserve (OrtAllocator* allocator, size_t size);

/** The tag of a block handed out by ortAlloc (kHeapBlockTag or kMappedBlockTag). */
std::uint64_t processBlockTag (const void* pointer) noexcept;

/** Registers the process allocator with state's environment once per
    process (a failed registration is tried again by the next call) and sets
    "session.use_env_allocators" = "1" on options. Throws Ort::Exception.
    Called on the thread that constructs a phone recogniser session. */
void useProcessAllocator (SessionState& state, OrtSessionOptions* options);
} // namespace voice

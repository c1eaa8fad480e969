/*
 * Checks the allocator handed to ONNX Runtime through its callbacks. Blocks are asked for through
 * ortAlloc or ortReserve, the 64-byte header in front of the returned pointer is read directly,
 * and the block goes back through ortFree. The last test loads the runtime and opens two sessions,
 * the case in which one registration has to serve both.
 */
#include "analysis/OnnxSessions.h"
#include "analysis/ProcessAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (ProcessAllocator, BlocksOfOneMebibyteAndMoreAreMapped)
{
    // The limit counts the header: 1048511 + 64 is one byte short of 1 MiB and stays on the heap,
    // 1048512 + 64 is exactly 1 MiB and is mapped.
    for (const auto& [size, tag] : { std::pair { size_t (0), voice::kHeapBlockTag },
                                     std::pair { size_t (1), voice::kHeapBlockTag },
                                     std::pair { size_t (1048511), voice::kHeapBlockTag },
                                     std::pair { size_t (1048512), voice::kMappedBlockTag },
                                     std::pair { size_t (5u << 20), voice::kMappedBlockTag } })
    {
        SCOPED_TRACE (size);
        auto* block = static_cast<unsigned char*> (voice::ortAlloc (nullptr, size));
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 64, 0u);
        EXPECT_EQ (voice::processBlockTag (block), tag);
        EXPECT_EQ (std::memcmp (block - 64, tag == voice::kHeapBlockTag ? "CLLM\0\0\0\0" : "PPAM\0\0\0\0", 8), 0);

        // The stored total includes the header, so a request of 0 bytes records 64.
        std::uint64_t total = 0;
        std::memcpy (&total, block - 56, sizeof (total));
        EXPECT_EQ (total, size + 64);

        std::memset (block, 0xa5, size); // the whole request is writable
        voice::ortFree (nullptr, block);
    }
}

TEST (ProcessAllocator, ReserveAllocatesAndNullIsIgnored)
{
    void* block = voice::ortReserve (nullptr, 2u << 20);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (voice::processBlockTag (block), voice::kMappedBlockTag);
    voice::ortFree (nullptr, block);
    voice::ortFree (nullptr, nullptr);
}

TEST (ProcessAllocator, ImpossibleRequestGivesNull)
{
    // Adding the header to the largest size_t wraps round to 63, which must not pass for a small
    // request. The second size plus 64 still fits in size_t, but no system can provide it.
    EXPECT_EQ (voice::ortAlloc (nullptr, ~size_t (0)), nullptr);
    EXPECT_EQ (voice::ortAlloc (nullptr, ~size_t (0) - 64), nullptr);
}

TEST (ProcessAllocator, PhoneSessionsShareTheRegisteredAllocator)
{
    ASSERT_TRUE (voice::ensureOrtLoaded());
    const OrtMemoryInfo* info = voice::ortInfo (nullptr);
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (voice::ortInfo (nullptr), info);

    // The first CPU session registers the allocator; later ones only use it.
    const std::string path = std::string (VELMORA_TEST_MODELS_DIR) + "/phones.onnx";
    voice::OnnxPhones first (path, 1, false);
    voice::OnnxPhones second (path, 1, true);
    const std::vector<float> audio (200000, 0.25f);
    // 200000 samples at one result per 320 samples make 625.
    EXPECT_EQ (first.runPhones (audio).size(), 625u);
    EXPECT_EQ (second.runPhones (audio).size(), 625u);
}

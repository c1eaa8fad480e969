#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

/*  While a HeapGrowthLimit is alive, the process's heap may grow by at most
    1 GiB: the kept fuzz inputs meet a memory limit as they did under
    libFuzzer, so that a header's claim sizing an allocation neither fills
    the machine's memory nor goes unseen.
    - Under AddressSanitizer, whose allocator calls the hooks below, the
      allocation that takes every thread's allocations less their frees past
      the limit ends the process with a line on stderr, before its memory is
      touched: the test fails.
    - In a build without sanitizers, the data segment's limit (RLIMIT_DATA)
      is set 1 GiB above its size: an allocation past it fails as on a
      machine out of memory (the readers then refuse the input).
    - Under ThreadSanitizer (whose shadow memory counts as data) nothing.
    One at a time, on the test's thread. */

#if defined(__SANITIZE_ADDRESS__)
 #define VELMORA_HEAP_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VELMORA_HEAP_HOOKS 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define VELMORA_NO_HEAP_LIMIT 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define VELMORA_NO_HEAP_LIMIT 1
 #endif
#endif

namespace heapgrowth
{
constexpr long long limitBytes = 1LL << 30;
}

#if defined(VELMORA_HEAP_HOOKS)
extern "C"
{
int __sanitizer_install_malloc_and_free_hooks (void (*malloc_hook) (const volatile void*, std::size_t),
                                               void (*free_hook) (const volatile void*));
std::size_t __sanitizer_get_allocated_size (const volatile void* p);
}

namespace heapgrowth
{
inline std::atomic<bool> watching { false };
inline std::atomic<long long> grown { 0 };

inline void onAllocation (const volatile void*, std::size_t size)
{
    if (! watching.load (std::memory_order_relaxed))
        return;
    if (grown.fetch_add ((long long) size, std::memory_order_relaxed) + (long long) size > limitBytes)
    {
        watching = false;
        std::fprintf (stderr, "HeapGrowthLimit: an allocation of %zu bytes takes the heap more than 1 GiB past where it was\n", size);
        std::abort();
    }
}

inline void onRelease (const volatile void* p)
{
    if (p != nullptr && watching.load (std::memory_order_relaxed))
        grown.fetch_sub ((long long) __sanitizer_get_allocated_size (p), std::memory_order_relaxed);
}
} // namespace heapgrowth

class HeapGrowthLimit
{
public:
    HeapGrowthLimit()
    {
        [[maybe_unused]] static const int installed
            = __sanitizer_install_malloc_and_free_hooks (&heapgrowth::onAllocation, &heapgrowth::onRelease);
        heapgrowth::grown = 0;
        heapgrowth::watching = true;
    }
    ~HeapGrowthLimit() { heapgrowth::watching = false; }
    HeapGrowthLimit (const HeapGrowthLimit&) = delete;
    HeapGrowthLimit& operator= (const HeapGrowthLimit&) = delete;
};
#elif defined(VELMORA_NO_HEAP_LIMIT)
class HeapGrowthLimit
{
public:
    HeapGrowthLimit() = default;
    HeapGrowthLimit (const HeapGrowthLimit&) = delete;
    HeapGrowthLimit& operator= (const HeapGrowthLimit&) = delete;
};
#else
class HeapGrowthLimit
{
public:
    HeapGrowthLimit()
    {
        getrlimit (RLIMIT_DATA, &previous);
        if (const auto data = dataBytes(); data > 0)
        {
            auto limited = previous;
            limited.rlim_cur = std::min (previous.rlim_cur, (rlim_t) (data + heapgrowth::limitBytes));
            setrlimit (RLIMIT_DATA, &limited);
        }
    }
    ~HeapGrowthLimit() { setrlimit (RLIMIT_DATA, &previous); }
    HeapGrowthLimit (const HeapGrowthLimit&) = delete;
    HeapGrowthLimit& operator= (const HeapGrowthLimit&) = delete;

private:
    /** The data segment's size as the kernel counts it for RLIMIT_DATA; 0 when unknown. */
    static long long dataBytes()
    {
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmData:", 0) == 0)
                return std::atoll (line.c_str() + 7) * 1024; // "VmData:  123456 kB"
        return 0;
    }

    rlimit previous {};
};
#endif

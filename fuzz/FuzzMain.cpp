// One fuzz program: libFuzzer's entry points for the target named by
// VELMORA_FUZZ_TARGET (fuzz/CMakeLists.txt builds one program a name).

#include "FuzzTargets.h"
#include "targets/FuzzScratch.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

namespace
{
int (*target) (const uint8_t*, size_t) = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzscratch::useAsHome();
    // The inputs run on this thread, the message thread, as the tests run them.
    static juce::ScopedJuceInitialiser_GUI juceRuntime;
    for (const auto& t : fuzzTargets)
        if (std::strcmp (t.name, VELMORA_FUZZ_TARGET) == 0)
            target = t.run;
    if (target == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return target (data, size);
}

#pragma once

#include <juce_core/juce_core.h>

struct AnalysisResult;

/*  The companion link's take cache: one WAV file per take in the "takes"
    folder of the data folder, named by a hash of the take's analysis.
    Until the cache is written, no take has a cached copy. */

/** The cache file of a result's take; an empty path when it has none. Any thread. */
juce::File linkTakeCachePath (const AnalysisResult& result);

/*
 * Gives an empty path for every result, whatever it holds.
 */
#include "daw/LinkTakeCache.h"

juce::File linkTakeCachePath (const AnalysisResult&)
{
    return {};
}

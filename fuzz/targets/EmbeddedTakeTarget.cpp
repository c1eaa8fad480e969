// The embedded take's reader: a FLAC stream as a blob's take block.

#include "../FuzzTargets.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace
{
// The length the stream's header claims, in seconds (1 when it has none):
// the analysis the block is read for, so that the reader decodes the claim
// instead of refusing a length that does not fit.
double claimedSeconds (const uint8_t* data, size_t size)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    return reader != nullptr && reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 1.0;
}
} // namespace

int fuzzEmbeddedTake (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max() - 8)
        return 0;
    AnalysisResult r;
    r.duration = claimedSeconds (data, size);

    // The block as the state writer stores it: size, stream, level divisor
    // (one above 1, so that the samples are scaled back).
    juce::MemoryOutputStream block;
    block.writeInt ((int) size);
    block.write (data, size);
    block.writeFloat (2.0f);
    juce::MemoryInputStream in (block.getData(), block.getDataSize(), false);
    readEmbeddedBlock (in, stateformat::version, r);
    return 0;
}

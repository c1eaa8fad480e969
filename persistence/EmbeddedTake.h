#pragma once

#include "processor/VelmoraVocalProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/*  The take's audio embedded in the state blob, so that a project opened
    where the DAW has not played the track yet still has its take.

    Design notes
    - The block is a complete 24-bit FLAC stream (one or two channels: main
      and side) followed in the blob by a level divisor. A take that peaks
      above 0.999 is divided down to peak at 0.999 before encoding and
      multiplied back after decoding, so that it never clips in the integer
      format. Non-finite samples are written as 0. The framework's FLAC
      writer encodes the block; libFLAC's decoder reads it, so that a block
      cut short or damaged is refused instead of padded with zeros.
    - Hosts save often, so the writer keeps the last encoded block in the
      processor's FLAC cache, keyed by the identity of the Retuner's shared
      channel vectors and the rate (those vectors are never changed in
      place); a take is encoded once per change.
    - A saved state's block that was read but not installed yet (the
      processor's embeddedTake) is written back as it came.

    Threads: embeddedBlockFor runs on the thread of the host's save and holds
    takeFlacLock while it encodes (a second save waits instead of encoding
    twice); readEmbeddedBlock runs on the thread of the state read. Both read
    only immutable or copied data otherwise. */

struct VelmoraVocalProcessor::Embedded
{
    std::vector<float> main;   // channel 0 at full level (divisor applied)
    std::vector<float> side;   // channel 1; empty for a one-channel stream
    double sampleRate = 0.0;
    juce::MemoryBlock flac;    // the block exactly as read
    float levelDivisor = 1.0f; // stored with the block
};

/** The take block of one blob: the FLAC stream and its divisor. chosen is set when the take's audio was chosen for this blob
    (embedded now or written back), also when no block came of it: the
    blob then leaves the pictures out. */
struct EmbeddedBlock
{
    std::shared_ptr<const juce::MemoryBlock> flac; // null or empty: none
    float levelDivisor = 1.0f;
    bool chosen = false;
};

/** peak / 0.999 when peak is above 0.999, else exactly 1. Any thread. */
float levelDivisorFor (float peak) noexcept;

/** The largest |x| of the finite samples (non-finite ones count as 0). Any thread. */
float finitePeak (const float* samples, size_t count) noexcept;

/** Encodes n samples of main (and of side, when not null) as a 24-bit FLAC
    stream at rate into out, every sample divided by divisor and non-finite
    ones written as 0. False, with out empty, when no FLAC writer can be
    made for these options. Any thread. */
bool encodeTakeFlac (const float* main, const float* side, size_t n, double rate, float divisor, juce::MemoryBlock& out);

/** Where a blob's take audio can come from, copied together under the
    processor's stateLock: the lead Retuner's posted record, whether the
    take's audio was complete then, and the embedded take read last. */
struct TakeAudioSources
{
    std::shared_ptr<const Retuner::Posted> lead;
    bool takeComplete = false;
    std::shared_ptr<VelmoraVocalProcessor::Embedded> embedded;
};

/** The block the blob written for analysis r carries: the lead's take
    embedded now, or the last embedded take read written back, or none.
    The host's save thread; encodes under p.takeFlacLock when the cache
    does not hold this take. */
EmbeddedBlock embeddedBlockFor (VelmoraVocalProcessor& p, const AnalysisResult& r, const TakeAudioSources& sources);

/** Reads the take block of a blob of the given version, after its presence
    byte, and decodes it for analysis r. Null when the block is damaged or
    truncated anywhere (the FLAC stream must decode whole, exactly as long as
    its stream info says), claims more samples than its bytes can hold, or
    does not fit r; a size of 0 or less, or one beyond what
    the stream holds, also moves the stream to its end (nothing after it is
    read). The thread of the state read. */
std::shared_ptr<VelmoraVocalProcessor::Embedded> readEmbeddedBlock (juce::InputStream& in, int version, const AnalysisResult& r);

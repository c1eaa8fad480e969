#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  Reading an audio file as a take: at most its first three hours, folded to
    a mid channel (the mean of all channels) and, with two or more channels, a
    side channel (half the difference of the first two), at the file's own
    rate. The processor resamples and installs the result; nothing here
    touches a processor.

    Design
    - The formats are JUCE's basic ones (wav, aif/aiff, flac, mp3, ogg, opus).
      m4a and caf have no reader on Linux and are refused by name.
    - The length a file's header claims is never trusted for an allocation:
      it is checked against what the file's size can hold (exactly for the
      uncompressed formats, by a generous ratio for the compressed ones) and
      a file that cannot hold it is refused. Allocation failures become a
      failed read, never an exception.
    - Non-finite samples become 0 before the fingerprint is taken.

    Threads
    - Everything here runs on the calling thread (the message thread for the
      open commands); it allocates and blocks on file reads, so it is never
      for the audio thread. */
namespace takefiles
{
/** The longest part of a file that is read, in seconds (3 hours). */
constexpr double maxTakeSeconds = 10800.0;

/** A 64-bit identity value of a take file's audio, over channel 0 as read
    (before any resampling, after non-finite samples became 0) and the file's
    sample rate. Saved with the track state and compared when the file is
    opened again. Any thread. */
uint64_t takeFingerprint (const std::vector<float>& channel0, double fileRate) noexcept;

/** What readTakeAudio gives. On failure the channels are empty and error
    says why, as a sentence for the user or the log. */
struct TakeAudio
{
    std::vector<float> channel0; // mid: the mean of all file channels
    std::vector<float> channel1; // side: (first - second) x 0.5; empty for a mono file
    bool hasSide = false;        // the file had two or more channels
    double fileRate = 0.0;
    bool cut = false;            // the file was longer than what was read (3 hours)
    uint64_t fingerprint = 0;
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Reads the file as a take. Fails (with error set) when no reader knows the
    file, it holds no samples, its sample rate is not in (0, 1,000,000), its
    header claims more audio than the file can hold, or memory runs out.
    Never throws. Message thread (or any thread but the audio thread). */
TakeAudio readTakeAudio (const juce::File& file);

/** The take's name: the file name without folder and extension. */
juce::String takeNameOf (const juce::File& file);

/** The name an analysis of the file runs under: the file name with its
    extension, followed by " (its first 3 hours only)" when it was cut. */
juce::String analysisNameOf (const juce::File& file, bool cut);
} // namespace takefiles

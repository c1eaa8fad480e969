#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/*  Reading an audio file as a take: at most its first three hours, folded to
    a mid channel (the mean of all channels) and, with two or more channels, a
    side channel (half the difference of the first two), at the file's own
    rate. The processor resamples and installs the result; nothing here
    touches a processor.

    Design
    - The formats are JUCE's basic ones (wav, aif/aiff, flac, ogg, opus) and
      mp3 through libmpg123 (Mpg123Reader.h). m4a and caf have no reader on
      Linux and are refused by name. A WAV file's channel mask is made safe
      for the framework's reader before it reads the header
      (WavChannelMask.h). More than 256 channels are refused.
    - The length a file's header claims is checked against what the file's
      size can hold (exactly for the uncompressed formats, by a generous
      ratio for the compressed ones) and a file that cannot hold it is
      refused.
    - A compressed file's claim is still not trusted for an allocation: the
      channels grow as the decoder delivers samples. Once the decoder has
      asked for bytes past the end of the file and gives nothing but silence
      for two blocks while the header claims more, the header is damaged and
      the file is refused; memory follows the decoded data, not the claim.
    - The file is read in blocks of at most 65,536 frames (fewer with many
      channels), whatever its rate.
    - A read that fails (a disk or file error part way, a decoder that
      stops before the file ends) fails the open. A decoder that runs out
      of data only at the very end of the file (a length estimated from the
      file's size) leaves silence, which is kept.
    - Allocation failures become a failed read, never an exception.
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

/** Opens the bytes of a file for a reader; null when it cannot be opened. */
using StreamOpener = std::function<std::unique_ptr<juce::InputStream> (const juce::File&)>;

/** Reads the file as a take. Fails (with error set) when no reader knows the
    file, it holds no samples, its sample rate is not in (0, 1,000,000), it
    has more than 256 channels (or a WAV header names more than can be
    read), its header claims more audio than the file holds, reading it
    fails, or memory runs out. The bytes come from openStream (the file
    itself when it is empty; tests hand in streams that fail). Never throws.
    Message thread (or any thread but the audio thread). */
TakeAudio readTakeAudio (const juce::File& file, const StreamOpener& openStream = {});

/** The sentence of an open that failed: the quoted file name, " cannot be
    opened: ", the reason and a full stop. */
juce::String openFailure (const juce::File& file, const juce::String& reason);

/** The reason of an open that ran out of memory. */
inline constexpr const char* notEnoughMemory = "there is not enough memory to read it";

/** The take's name: the file name without folder and extension. */
juce::String takeNameOf (const juce::File& file);

/** The name an analysis of the file runs under: the file name with its
    extension, followed by " (its first 3 hours only)" when it was cut. */
juce::String analysisNameOf (const juce::File& file, bool cut);
} // namespace takefiles

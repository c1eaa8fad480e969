/*
 * Renders a track's edited take, its harmony mix or a single harmony voice into a float buffer,
 * and writes a buffer out as a WAV file. The renders share one path: check that the material is
 * there, turn the take's start into a pad or a skip, size and clear the buffer, then put the
 * samples at their shifted places. outRate can already be set when a render returns false, so only
 * a true result makes it and the buffer usable.
 */
#include "persistence/WavExport.h"

#include "core/SafeFileWrite.h"
#include "core/SnapshotLock.h"
#include "processor/VelmoraVocalProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** Sizes out to channels x length, cleared; false when the length does not
    fit an AudioBuffer or the memory is not there. */
bool sizeBuffer (juce::AudioBuffer<float>& out, int channels, juce::int64 length)
{
    // A length of 0 means the skip leaves nothing of the signal: a 2 s take starting at -3 s has
    // 96000 samples at 48 kHz and a skip of 144000, and is refused here.
    if (length <= 0 || length > (juce::int64) std::numeric_limits<int>::max())
        return false;
    try
    {
        out.setSize (channels, (int) length, false, true, false);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    out.clear();
    return true;
}

std::shared_ptr<const HarmonyMix> mixOf (VelmoraVocalProcessor& track)
{
    SnapshotWriteLock lock (track.snapshotLock);
    return track.harmonyMix;
}

// Must hold before voiceLength or addVoice is called, as neither checks the voice's result for
// null.
bool voiceHasRender (const MixVoice& voice)
{
    return voice.result != nullptr && voice.result->stretched != nullptr && ! voice.result->stretched->empty();
}

/** The length of the voice's signal from sample 0, its delay included. */
juce::int64 voiceLength (const MixVoice& voice)
{
    // Only a positive delay lengthens the signal: 48000 samples delayed by 480 give 48480, while a
    // delay of -480 still gives 48000.
    return (juce::int64) voice.result->stretched->size() + juce::jmax<juce::int64> (0, voice.delay);
}

/** Adds the voice's signal at its level gain, times the channel gains, to
    out's channels, placed. out holds at least at.lengthFor (voiceLength)
    samples. */
void addVoice (juce::AudioBuffer<float>& out, MixVoice voice, const HarmonyVoice& settings, const ExportPlacement& at,
               float gainLeft, float gainRight)
{
    // voice is a copy, so setting its gain leaves the shared mix unchanged.
    voice.gain = harmonyLevelGain (settings.levelDb);
    auto* left = out.getWritePointer (0);
    auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    // At most one of pad and skip is above 0, so one shift serves both: with a pad of 96000 sample
    // 0 lands at 96000, with a skip of 24000 sample 24000 lands at 0.
    const auto shift = at.pad - at.skip;
    size_t pieceCursor = 0, spanCursor = 0;
    for (juce::int64 j = 0, length = voiceLength (voice); j < length; ++j)
    {
        const float sample = voice.sampleAt (j, pieceCursor, spanCursor, false); // the cursors follow j from 0
        if (j < at.skip)
            continue;
        left[j + shift] += sample * gainLeft;
        if (right != nullptr)
            right[j + shift] += sample * gainRight;
    }
}

bool playable (VelmoraVocalProcessor& track)
{
    return track.retuner->analysis() != nullptr && ! track.takeAudioMissing();
}
} // namespace

std::vector<HarmonyVoice> voicesOf (const VelmoraVocalProcessor& track)
{
    const std::lock_guard<std::mutex> lock (track.stateLock);
    return track.harmonies;
}

ExportPlacement exportPlacement (double takeStart, double rate, bool standalone) noexcept
{
    const double start = standalone ? 0.0 : takeStart;
    // A take at 2 s and 48 kHz gives 96000, which becomes the pad; one at -0.5 s gives -24000,
    // which becomes a skip of 24000.
    const double offset = std::round (start * rate); // halves away from zero
    ExportPlacement at;
    // The limit lies just under 2^53, so the offset is still an exact whole number and fits the
    // casts below.
    if (! std::isfinite (offset) || std::abs (offset) > 9.0e15)
    {
        // A quarter of the range leaves room for lengthFor to add a sample count without overflow.
        at.pad = std::numeric_limits<juce::int64>::max() / 4; // refused by the buffer's size check
        return at;
    }
    at.pad = juce::jmax<juce::int64> (0, (juce::int64) offset);
    at.skip = juce::jmax<juce::int64> (0, -(juce::int64) offset);
    return at;
}

float harmonyLevelGain (double levelDb) noexcept
{
    return levelDb <= -100.0 ? 0.0f : (float) std::pow (10.0, levelDb * 0.05);
}

bool renderTakeForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& out, double& outRate)
{
    const auto& retuner = *track.retuner;
    const auto analysis = retuner.analysis();
    if (analysis == nullptr || ! retuner.isCurrent() || track.takeAudioMissing())
        return false;

    const auto main = retuner.audio();
    const auto side = retuner.sideChannel();
    const auto render = retuner.newestResult();
    const double rate = retuner.getSampleRate();
    outRate = rate;
    if (main == nullptr || main->empty() || ! (rate > 0.0))
        return false;

    const auto at = exportPlacement (analysis->startTime, rate, track.standalone);
    const bool stereo = side != nullptr && side->size() == main->size();
    if (! sizeBuffer (out, stereo ? 2 : 1, at.lengthFor ((juce::int64) main->size())))
        return false;

    // The take, then the render's differences piece by piece (the pieces are
    // sorted and disjoint; a piece without a right channel, or with a
    // shorter one, gives its left difference to both channels).
    const auto length = (juce::int64) main->size();
    const auto shift = at.pad - at.skip;
    // Above 0 and within an int, because sizeBuffer has accepted length + pad - skip and pad is
    // not negative.
    const auto kept = (int) (length - at.skip);
    auto* left = out.getWritePointer (0);
    auto* right = stereo ? out.getWritePointer (1) : nullptr;
    if (stereo)
    {
        // Left is the sum and right the difference: main 0.5 and side 0.1 give 0.6 and 0.4.
        juce::FloatVectorOperations::add (left + at.pad, main->data() + at.skip, side->data() + at.skip, kept);
        juce::FloatVectorOperations::subtract (right + at.pad, main->data() + at.skip, side->data() + at.skip, kept);
    }
    else
    {
        juce::FloatVectorOperations::copy (left + at.pad, main->data() + at.skip, kept);
    }

    // Without a render made from this analysis there are no differences to add, and the take alone
    // counts as a full result.
    if (render == nullptr || ! render->isMadeFrom (analysis))
        return true;
    for (const auto& piece : render->pieces)
    {
        const auto end = std::min<int64_t> (piece->end(), length);
        // Starting at the skip keeps i + shift from going below 0, while k still counts from the
        // piece's own start: a piece at 1000 with a skip of 1200 begins at k = 200 and writes to
        // buffer sample 0.
        for (auto i = std::max<int64_t> (piece->start, at.skip); i < end; ++i)
        {
            const auto k = (size_t) (i - piece->start);
            left[i + shift] += piece->left[k];
            if (right != nullptr)
                right[i + shift] += k < piece->right.size() ? piece->right[k] : piece->left[k];
        }
    }
    return true;
}

bool renderHarmoniesForExport (VelmoraVocalProcessor& track, juce::AudioBuffer<float>& out, double& outRate, bool skipMuted)
{
    const auto voices = voicesOf (track);
    if (! playable (track) || voices.empty() || ! track.harmoniesReady())
        return false;

    // The voices mixed: rendered, not left out as muted, and at the rate of
    // the first of them.
    const auto mix = mixOf (track);
    // 0 means that no rate is chosen yet. The first voice taken sets it, so a muted voice passed
    // over does not decide the rate.
    outRate = 0.0;
    std::vector<size_t> mixed;
    juce::int64 length = 0;
    // Settings and mix are copied under separate locks and can differ in count, so the index stays
    // within both.
    for (size_t i = 0; mix != nullptr && i < voices.size() && i < mix->voices.size(); ++i)
    {
        const auto& voice = mix->voices[i];
        if (! voiceHasRender (voice) || (skipMuted && voices[i].muted))
            continue;
        if (outRate > 0.0 && ! juce::exactlyEqual (outRate, voice.result->sampleRate))
            continue;
        outRate = voice.result->sampleRate;
        mixed.push_back (i);
        length = juce::jmax (length, voiceLength (voice));
    }
    if (mixed.empty() || ! (outRate > 0.0))
        return false;

    const auto at = exportPlacement (track.retuner->analysis()->startTime, outRate, track.standalone);
    if (! sizeBuffer (out, 2, at.lengthFor (length)))
        return false;
    for (const auto i : mixed)
    {
        const auto [gainLeft, gainRight] = panGains (voices[i].pan);
        addVoice (out, mix->voices[i], voices[i], at, gainLeft, gainRight);
    }
    return true;
}

bool renderHarmonyVoiceForExport (VelmoraVocalProcessor& track, int voice, juce::AudioBuffer<float>& out, double& outRate)
{
    const auto voices = voicesOf (track);
    const auto mix = mixOf (track);
    // The test for a negative index comes before the casts to size_t, which would turn -1 into a
    // huge index.
    if (! playable (track) || voice < 0 || mix == nullptr || (size_t) voice >= voices.size() || (size_t) voice >= mix->voices.size())
        return false;
    const auto& mixVoice = mix->voices[(size_t) voice];
    if (! voiceHasRender (mixVoice) || ! (mixVoice.result->sampleRate > 0.0))
        return false;

    outRate = mixVoice.result->sampleRate;
    const auto at = exportPlacement (track.retuner->analysis()->startTime, outRate, track.standalone);
    if (! sizeBuffer (out, 1, at.lengthFor (voiceLength (mixVoice))))
        return false;
    // With one channel the right gain goes unused; the voice's level applies but its pan does not.
    addVoice (out, mixVoice, voices[(size_t) voice], at, 1.0f, 0.0f);
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    if (buffer.getNumChannels() < 1 || ! (rate > 0.0))
        return false;
    return safewrite::writeFile (file, [&] (const juce::File& temporary) {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
        if (! static_cast<juce::FileOutputStream&> (*stream).openedOk())
            return false;
        juce::WavAudioFormat wav;
        auto writer = wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                       .withSampleRate (rate)
                                                       .withNumChannels (buffer.getNumChannels())
                                                       .withBitsPerSample (32)
                                                       .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
        if (writer == nullptr)
            return false;
        const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset(); // finishes the header and closes the file
        // The first cast makes the product 64 bits wide: 2 channels of 300000000 samples need
        // 2400000000 bytes, more than an int holds. The size must be strictly greater because the
        // header comes on top of the samples.
        const auto sampleBytes = (juce::int64) buffer.getNumChannels() * buffer.getNumSamples() * (juce::int64) sizeof (float);
        return written && temporary.getSize() > sampleBytes; // a full disk leaves it short
    });
}

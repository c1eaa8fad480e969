/*
 * Measures a take on a 10 ms grid. Every output is sized for the whole take up front, then each
 * pass of the loop resamples one stretch of audio and writes its log-mel, levels and onset
 * activity into their final places. Onset strength comes last, since it is derived from the
 * activity of all blocks together.
 */
#include "analysis/AnalysisFrontEnd.h"

#include "analysis/Resampling.h"
#include "analysis/SpectralFrontEnd.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr double rate = 16000.0;
constexpr int hop = 160;         // samples per line frame
constexpr int rmsWindow = 1024;  // of the frame level
} // namespace

AnalysisFrontEnd analysisFrontEnd (const std::vector<float>& samples, double sampleRate,
                                   const std::function<void()>& poll, size_t blockFrames)
{
    const MelConfig mel;
    const auto length = analysisOutputLength (samples.size(), sampleRate, rate);
    // One frame starts at every hop, including sample 0: 16000 samples give 101 frames, from 0 to
    // 1.00 s, and an empty take still gives one.
    const auto frames = static_cast<std::int64_t> (length / hop + 1);

    AnalysisFrontEnd out;
    out.line.hop = hop / rate;
    auto& lineFrames = out.line.frames.write();
    lineFrames.resize (static_cast<size_t> (frames));
    std::vector<double> times (static_cast<size_t> (frames));
    for (size_t i = 0; i < times.size(); ++i)
        lineFrames[i].time = times[i] = static_cast<double> (i * hop) / rate;

    out.logMel.assign (static_cast<size_t> (mel.bands) * melFrameCount (length, mel), 0.0f);
    std::vector<float> activity (static_cast<size_t> (frames), 0.0f);
    std::vector<double> rms (static_cast<size_t> (frames), 0.0);

    // The samples a block of frames reads: a whole window beyond its outer
    // frames (the log-mel's reflections at the ends stay inside it), or the
    // whole take when it is short.
    const auto reach = static_cast<std::int64_t> (std::max (mel.fftSize, rmsWindow));
    // A step of 0 would keep the loop from ever ending.
    const auto step = static_cast<std::int64_t> (std::max<size_t> (1, blockFrames));
    const auto signal = static_cast<std::int64_t> (length);
    std::vector<float> audio;

    for (std::int64_t first = 0; first < frames; first += step)
    {
        if (poll)
            poll();

        const auto last = std::min (first + step, frames);
        // With blocks of 6000 frames the second block starts at sample 960000 and reads from reach
        // samples before that. Both ends are clamped to the take.
        auto from = std::max<std::int64_t> (0, first * hop - reach);
        auto to = std::min (signal, (last - 1) * hop + reach);
        if (signal < 2 * reach)
        {
            from = 0;
            to = signal;
        }

        audio.resize (static_cast<size_t> (to - from));
        resampleForAnalysisRange (samples.data(), samples.size(), sampleRate, rate, static_cast<std::uint64_t> (from),
                                  static_cast<std::uint64_t> (to), audio.data(), poll);

        const SignalBlock block { audio.data(), static_cast<std::uint64_t> (from), audio.size(), static_cast<std::uint64_t> (length) };
        // The log-mel is stored band by band, so a block's frames are scattered over the array and
        // the function gets its start. The level and activity arrays have one value per frame and
        // are passed at the block's first frame.
        logMelFrames (block, mel, static_cast<std::uint64_t> (first), static_cast<std::uint64_t> (last), out.logMel.data(), poll);
        frameRmsOf (block, first, last, hop, rmsWindow, rms.data() + first);
        onsetActivity (block, rate, times.data(), first, last, out.line.hop, activity.data() + first);
    }

    for (size_t i = 0; i < rms.size(); ++i)
        lineFrames[i].rms = rms[i];
    out.onsets = onsetStrengthOf (activity);
    return out;
}

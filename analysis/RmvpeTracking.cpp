/*
 * Cuts a take's log-mel into fixed model windows, runs the pitch model on each and feeds the
 * useful rows to a LineDecoder, which writes into the caller's line. The plan decides which frames
 * each window supplies; the windows overlap but the supplied ranges join without gaps or repeats,
 * so the decoder gets each frame once and in order. trackRmvpe is the same path with the empty
 * line, and if needed the log-mel, made first.
 */
#include "analysis/RmvpeTracking.h"

#include "analysis/PitchLineDecoding.h"
#include "analysis/SpectralFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
constexpr uint32_t rmvpeFrames = 1024;
constexpr uint32_t rmvpeOverlap = 32;
constexpr uint32_t rmvpeBands = 128;
constexpr double melFloor = 1e-5;
constexpr double voicing = 0.3;
constexpr auto bins = static_cast<size_t> (kPitchBins);
} // namespace

std::vector<RmvpeChunk> rmvpeChunkPlan (uint32_t frames, uint32_t window, uint32_t overlap)
{
    std::vector<RmvpeChunk> plan;
    if (frames == 0)
        return plan;

    if (frames <= window)
    {
        plan.push_back ({ 0, 0, frames });
        return plan;
    }

    // The kept ranges advance by the window less both contexts, 1024 - 64 = 960 here. The fallback
    // of 1 keeps the loop moving when the contexts fill the window.
    const uint32_t step = window > 2 * overlap ? window - 2 * overlap : 1;

    for (uint64_t pos = 0; pos < frames; pos += step)
    {
        // At pos 0 the unsigned subtraction wraps; the cast to 32 signed bits turns it back into
        // -32, which the next line raises to 0. With 2000 frames the starts are 0, 928 and 976
        // (1888 pulled back), keeping 0-960, 960-1920 and 1920-2000.
        const auto back = static_cast<int64_t> (static_cast<int32_t> (pos - overlap));
        const auto start = static_cast<uint32_t> (std::min<int64_t> (frames - window, std::max<int64_t> (0, back)));
        const auto keepTo = static_cast<uint32_t> (std::min<uint64_t> (pos + step, frames));
        plan.push_back ({ start, static_cast<uint32_t> (pos), keepTo });
        if (keepTo >= frames)
            break;
    }

    return plan;
}

std::vector<float> rmvpeWindow (const std::vector<float>& logMel, uint32_t bands, uint32_t frames, uint32_t start,
                                uint32_t window, double floor)
{
    // Filling with the floor first means a take shorter than the window needs no separate padding
    // step.
    std::vector<float> out (static_cast<size_t> (bands) * window, static_cast<float> (std::log (floor)));
    // The test comes before the unsigned subtraction, which would wrap for a start past the end.
    const uint32_t count = start < frames ? std::min (frames - start, window) : 0;

    for (size_t b = 0; count > 0 && b < bands; ++b)
    {
        const float* from = logMel.data() + b * frames + start;
        std::copy (from, from + count, out.begin() + static_cast<std::ptrdiff_t> (b * window));
    }

    return out;
}

PitchLine trackRmvpe (const std::vector<float>& samples, const PitchModelCall& pitchModel, const LineOptions& options,
                      const ProgressCall& progress, const std::vector<float>* logMel)
{
    PitchLine line = makeLine (samples);

    std::vector<float> own;
    if (logMel == nullptr)
    {
        own = ::logMel (samples.data(), samples.size(), MelConfig {});
        logMel = &own;
    }

    trackRmvpeLine (line, *logMel, pitchModel, options, progress);
    return line;
}

void trackRmvpeLine (PitchLine& line, const std::vector<float>& logMel, const PitchModelCall& pitchModel,
                     const LineOptions& options, const ProgressCall& progress)
{
    const auto frames = static_cast<uint32_t> (line.frames.size());

    if (logMel.size() != static_cast<size_t> (frames) * rmvpeBands)
        throw std::runtime_error ("trackRmvpe: the log-mel does not fit the samples");

    const auto report = [&progress] (double value)
    {
        if (progress)
            progress (value);
    };

    report (0.15);

    // Each window's rows go to the decoder as they come, in frame order; the
    // take's posterior is never held whole.
    LineDecoder decoder (line, voicing, options);
    const auto plan = rmvpeChunkPlan (frames, rmvpeFrames, rmvpeOverlap);

    for (size_t j = 0; j < plan.size(); ++j)
    {
        const auto& chunk = plan[j];
        const auto input = rmvpeWindow (logMel, rmvpeBands, frames, chunk.start, rmvpeFrames, melFloor);
        const auto output = pitchModel (input, static_cast<int64_t> (rmvpeFrames));
        if (output.size() < static_cast<size_t> (rmvpeFrames) * bins)
            throw std::runtime_error ("trackRmvpe: the model's output is not the size expected");

        // Rows count from the window's start, so take frame t is row t - start; context rows are
        // skipped.
        for (auto t = chunk.keepFrom; t < chunk.keepTo; ++t)
            decoder.add (output.data() + static_cast<size_t> (t - chunk.start) * bins);

        report (0.15 + static_cast<double> (j + 1) * 0.8 / static_cast<double> (plan.size()));
    }

    // Runs after the last row and before 1.0 is reported.
    decoder.finish();
    report (1.0);
}

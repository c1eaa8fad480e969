/*
 * Builds the per-frame feature rows for the segmenter and runs a segmenter over them. featureRows
 * writes the columns taken from the line, the onsets and the log-mel; segmenterInput calls it and
 * then adds two columns from heuristic notes. segmentInChunks passes such rows to a SegmenterCall,
 * which may be the weighted pair, and joins the results into three values per frame. Take-wide
 * measures are taken before any span is cut, so a frame's values do not depend on the span asked
 * for.
 */
#include "analysis/SegmenterInput.h"

#include "analysis/CtxModel.h"
#include "analysis/HeuristicSegmentation.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
// MIDI pitch of a frequency as the note decoding reads it; 0 for no pitch.
float midiOfHz (float f0) noexcept
{
    // 440 Hz gives 69 and 880 Hz gives 81, twelve semitones higher.
    return f0 > 0.0f ? 69.0f + 12.0f * std::log2 (std::max (f0, 0.001f) / 440.0f) : 0.0f;
}

// Sorts its own copy. It needs at least one value, which featureRows checks before calling.
float medianOf (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
}

[[noreturn]] void sizeError (const char* name, const char* what)
{
    throw std::runtime_error (std::string (name) + ": " + what);
}

void checkOutput (const std::vector<float>& output, int64_t frames)
{
    // A longer output is accepted; callers use only the first three values per frame.
    if (output.size() < static_cast<size_t> (frames) * 3)
        throw std::runtime_error ("segmentInChunks: the segmenter's output is not the size expected");
}
} // namespace

void featureRows (const PitchLine& line, const std::vector<float>& onsets, const std::vector<float>& logMel,
                  std::vector<float>& rows, int width, const char* name, FrameSpan span)
{
    const size_t frames = line.frames.size();
    // last is limited first and first is then limited to it, so a span past the end becomes empty
    // instead of wrapping in last - first.
    const size_t last = std::min (span.last, frames);
    const size_t first = std::min (span.first, last);
    if (logMel.size() != static_cast<size_t> (kCtxBands) * frames)
        sizeError (name, "the log-mel and the line differ in frames");
    if (onsets.size() != frames)
        sizeError (name, "the onsets and the line differ in frames");
    if (width < kLineFeatures || rows.size() != (last - first) * static_cast<size_t> (width))
        sizeError (name, "the rows are not the line's frames times the row width");

    const auto w = static_cast<size_t> (width);
    // Turns the band-major log-mel into frame-major rows: band b of frame t moves from b * frames
    // + t to the row's column b.
    for (size_t t = first; t < last; ++t)
        for (size_t b = 0; b < static_cast<size_t> (kCtxBands); ++b)
            rows[(t - first) * w + b] = quantiseLogMel (logMel[b * frames + t]);

    std::vector<float> midi (frames, 0.0f), db (frames);
    std::vector<bool> voiced (frames);
    std::vector<float> voicedMidi;
    float loudest = -std::numeric_limits<float>::infinity();

    // Covers the whole line, not just the span, because the median and the loudest level need
    // every frame.
    for (size_t t = 0; t < frames; ++t)
    {
        const auto f0 = static_cast<float> (line.frames[t].f0);
        const auto confidence = static_cast<float> (line.frames[t].confidence);
        const auto rms = static_cast<float> (line.frames[t].rms);

        voiced[t] = confidence >= 0.3f && f0 > 0.0f;
        midi[t] = midiOfHz (f0);
        if (voiced[t])
            voicedMidi.push_back (midi[t]);

        db[t] = 20.0f * std::log10 (std::max (rms, 1e-5f));
        loudest = std::max (loudest, db[t]);
    }

    // With no voiced frame the 60 reaches no row, since the pitch column is then zero throughout.
    const float median = voicedMidi.empty() ? 60.0f : medianOf (std::move (voicedMidi));

    for (size_t t = first; t < last; ++t)
    {
        float* row = rows.data() + (t - first) * w;
        row[128] = static_cast<float> (line.frames[t].confidence);
        row[129] = voiced[t] ? 1.0f : 0.0f;
        // In octaves from the median: a voiced frame 12 semitones above it gives 1.
        row[130] = voiced[t] ? (midi[t] - median) / 12.0f : 0.0f;
        // The previous frame comes from the whole-line arrays, so a span's first row has its real
        // step. A step next to an unvoiced frame is zero, and jumps are limited to two semitones.
        row[131] = t > 0 && voiced[t] && voiced[t - 1] ? std::clamp (midi[t] - midi[t - 1], -2.0f, 2.0f) : 0.0f;
        // The loudest frame gives 1 and one 40 dB below it gives 0. Quieter frames go negative:
        // -100 dB against a loudest of -20 dB gives -1.
        row[132] = (db[t] - loudest) / 40.0f + 1.0f;
        // Negative strengths count as zero, which keeps the logarithm's argument at 1 or more.
        row[133] = std::log (1.0f + std::max (onsets[t], 0.0f));
    }
}

std::vector<float> segmenterInput (const PitchLine& line, const std::vector<float>& onsets,
                                   const std::vector<float>& logMel, int width, FrameSpan span)
{
    if (width < kSegmenterFeatures)
        sizeError ("segmenterInput", "the rows are narrower than the note features");

    const size_t frames = line.frames.size();
    const size_t last = std::min (span.last, frames);
    const size_t first = std::min (span.first, last);
    const auto w = static_cast<size_t> (width);
    std::vector<float> rows ((last - first) * w, 0.0f);
    // Leaves the columns from 134 on at the zeros set above, which the note loop relies on when it
    // takes maxima.
    featureRows (line, onsets, logMel, rows, width, "segmenterInput", { first, last });

    // The heuristic cuts see the line as the model was trained on it: a
    // 10 ms grid and single-precision values.
    PitchLine grid;
    grid.hop = 0.01;
    auto& gridFrames = grid.frames.write();
    gridFrames.resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const auto& f = line.frames[i];
        gridFrames[i] = { static_cast<double> (i) * 0.01, static_cast<double> (static_cast<float> (f.f0)),
                           static_cast<double> (static_cast<float> (f.confidence)),
                           static_cast<double> (static_cast<float> (f.rms)) };
    }

    const auto from = static_cast<int64_t> (first);
    const auto to = static_cast<int64_t> (last);
    constexpr float nearness[3] = { 1.0f, 0.6f, 0.2f };

    // Notes are found over the whole grid, so one that starts before the span still marks the
    // frames it covers inside it.
    for (const auto& note : heuristicNotes (grid, HeuristicSettings {}, onsets))
    {
        // Adding 0.5 before the floor picks the nearest frame: a start at 0.256 s becomes frame
        // 26.
        const auto s = static_cast<int64_t> (std::floor (note.start / 0.01 + 0.5));
        const auto e = static_cast<int64_t> (std::floor ((note.start + note.duration) / 0.01 + 0.5));

        // Column 135 marks the frames inside a note; the end frame is excluded and the range is
        // cut to the span.
        for (int64_t t = std::max (s, from); t < std::min (e, to); ++t)
            rows[static_cast<size_t> (t - from) * w + 135] = 1.0f;

        for (int64_t k = 0; k < 3; ++k)
        {
            for (const int64_t t : { s - k, s + k })
            {
                if (t < from || t >= to)
                    continue;
                float& value = rows[static_cast<size_t> (t - from) * w + 134];
                // A start at frame 50 gives 1 there, 0.6 at 49 and 51, and 0.2 at 48 and 52. The
                // maximum keeps a neighbouring note from lowering a value already set.
                value = std::max (value, nearness[k]);
            }
        }
    }

    return rows;
}

std::vector<float> levelFeature (const PitchLine& line)
{
    const size_t frames = line.frames.size();
    if (frames == 0)
        return {};

    std::vector<float> db (frames);
    for (size_t t = 0; t < frames; ++t)
        db[t] = 20.0f * std::log10 (std::max (static_cast<float> (line.frames[t].rms), 1e-6f));

    auto sorted = db;
    std::sort (sorted.begin(), sorted.end());
    const double pos = static_cast<double> (frames - 1) * 0.95;
    const auto g = static_cast<size_t> (pos);
    // Interpolates between the two sorted levels around the percentile: 11 frames give position
    // 9.5, halfway between entries 9 and 10.
    const double ref = sorted[g] + (sorted[std::min (g + 1, frames - 1)] - sorted[g]) * (pos - static_cast<double> (g));

    std::vector<float> level (frames);
    // Frames louder than the reference are held at 0 and those more than 60 dB below it at -60.
    for (size_t t = 0; t < frames; ++t)
        level[t] = static_cast<float> (std::min (std::max ((db[t] - ref) / 20.0, -3.0), 0.0) * 20.0);
    return level;
}

std::vector<float> segmentInChunks (const SegmenterCall& call, const std::vector<float>& rows, int64_t frames,
                                    int64_t chunk, int64_t context, int width)
{
    if (frames < 0 || width < 1 || rows.size() != static_cast<size_t> (frames) * static_cast<size_t> (width))
        throw std::runtime_error ("segmentInChunks: the rows are not the frames times the row width");
    if (chunk < 1 || context < 0)
        throw std::invalid_argument ("segmentInChunks: the chunk must hold a frame and the context cannot be negative");

    // A model session cannot take an empty input; there is nothing to segment.
    if (frames == 0)
        return {};

    // A take that fits in one chunk with both contexts goes through in a single call; any surplus
    // output is cut off.
    if (frames <= chunk + 2 * context)
    {
        auto output = call (rows, frames);
        checkOutput (output, frames);
        output.resize (static_cast<size_t> (frames) * 3);
        return output;
    }

    const auto w = static_cast<size_t> (width);
    std::vector<float> result (static_cast<size_t> (frames) * 3, 0.0f);

    for (int64_t f = 0; f < frames; f += chunk)
    {
        const int64_t end = std::min (f + chunk, frames);
        // The context is shortened at the take's ends, so the first and last inputs are smaller
        // than the others.
        const int64_t a = std::max<int64_t> (f - context, 0);
        const int64_t b = std::min (end + context, frames);

        const std::vector<float> input (rows.begin() + static_cast<std::ptrdiff_t> (static_cast<size_t> (a) * w),
                                        rows.begin() + static_cast<std::ptrdiff_t> (static_cast<size_t> (b) * w));
        const auto output = call (input, b - a);
        checkOutput (output, b - a);

        // Skips the leading context. For 10000 frames, chunk 6000 and context 1000, the second
        // input starts at frame 5000, so its values from 3000 on land at 18000 in the result.
        std::copy (output.begin() + (f - a) * 3, output.begin() + (end - a) * 3, result.begin() + f * 3);
    }

    return result;
}

std::vector<float> weightedSegmenters (const WeightedSegmenter& pair, const std::vector<float>& rows, int64_t frames)
{
    // Both parts read rows; the CPU task is always joined before they go
    // away (the future's destructor waits when the GPU part throws).
    auto cpuTask = std::async (std::launch::async, [&pair, &rows, frames] { return pair.cpu (rows, frames); });
    auto output = pair.gpu (rows, frames);
    // Rethrows what the CPU part threw, before its output is used.
    const auto cpu = cpuTask.get();

    if (cpu.size() != output.size())
        throw std::runtime_error ("weightedSegmenters: the two parts' outputs differ in size");

    const double total = pair.gpuWeight + pair.cpuWeight;
    // Dividing by the total means the weights need not add up to 1: with GPU weight 3 and CPU
    // weight 1, outputs 0.8 and 0.4 give 0.7.
    for (size_t i = 0; i < output.size(); ++i)
        output[i] = static_cast<float> ((cpu[i] * pair.cpuWeight + output[i] * pair.gpuWeight) / total);
    return output;
}

SegmenterCall makeWeightedSegmenter (WeightedSegmenter pair)
{
    // The returned call owns the pair, so it can outlive the caller's variables.
    return [pair = std::move (pair)] (const std::vector<float>& rows, int64_t frames)
    { return weightedSegmenters (pair, rows, frames); };
}

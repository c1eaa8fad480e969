#include "analysis/CtxAnalysisPath.h"

#include "analysis/AnalysisPathSteps.h"
#include "analysis/CtxModel.h"
#include "analysis/LearnedNoteDecoding.h"
#include "analysis/PitchLineDecoding.h"
#include "analysis/Resampling.h"
#include "analysis/SegmenterInput.h"
#include "analysis/SpectralFrontEnd.h"
#include "analysis/TakeSound.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr double pitchThreshold = 0.1;
constexpr double ctxShare = 0.6;
constexpr double segmenterShare = 0.35;
} // namespace

using analysispath::analysisRate;
using analysispath::segmentChunk;
using analysispath::segmentContext;

TakeAnalysis analyseWithCtx (const std::vector<float>& samples, double sampleRate, const CtxModelCall& ctx,
                             const SegmenterCall& segmenter, const DecodeConfig& decode, const ProgressCall& progress,
                             const std::optional<BreathDetector>& breath)
{
    const auto report = analysispath::reporter (progress);
    const auto poll = [&report] { report (0.0); };

    TakeAnalysis analysis;

    const auto audio = resampleForAnalysis (samples.data(), samples.size(), sampleRate, analysisRate, poll);
    const auto mel = logMel (audio.data(), audio.size(), MelConfig {}, poll);

    analysis.line = makeLine (audio);
    const size_t frames = analysis.line.frames.size();

    const ProgressCall ctxProgress = [&report] (double x) { report (ctxShare * x); };
    const bool whole = std::getenv ("VELMORA_CTX_WHOLE") != nullptr;
    const auto [a, b] = whole ? std::pair<size_t, size_t> { 0, frames } : ctxRange (analysis.line);
    const CtxOutput heads = whole ? ctxInChunks (ctx, mel, frames, ctxProgress)
                                  : ctxPhases (ctx, mel, frames, a, b, ctxProgress);

    decodeLine (heads.pitch, analysis.line, pitchThreshold, LineOptions {});
    analysis.intended = intendedPerFrame (heads);

    measureOnsetsAndSound (analysis, audio, mel);

    // The note rows followed by the ctx features, 143 per frame.
    const auto noteRows = segmenterInput (analysis.line, analysis.onsets, mel);
    const auto ctxRows = ctxFeatures (heads);
    constexpr auto width = static_cast<size_t> (kCtxSegmenterFeatures);
    constexpr auto noteWidth = static_cast<size_t> (kSegmenterFeatures);
    constexpr auto ctxWidth = static_cast<size_t> (kCtxFeatures);
    const size_t length = b - a;
    std::vector<float> rows (length * width);
    for (size_t t = 0; t < length; ++t)
    {
        std::copy_n (noteRows.begin() + static_cast<std::ptrdiff_t> ((a + t) * noteWidth), noteWidth,
                     rows.begin() + static_cast<std::ptrdiff_t> (t * width));
        std::copy_n (ctxRows.begin() + static_cast<std::ptrdiff_t> ((a + t) * ctxWidth), ctxWidth,
                     rows.begin() + static_cast<std::ptrdiff_t> (t * width + noteWidth));
    }

    report (ctxShare);

    const auto stretch = static_cast<int64_t> (length);
    const int64_t calls = stretch <= segmentChunk + 2 * segmentContext ? 1 : (stretch + segmentChunk - 1) / segmentChunk;
    int64_t made = 0;
    const SegmenterCall counted = [&] (const std::vector<float>& input, int64_t count)
    {
        auto output = segmenter (input, count);
        ++made;
        report (ctxShare + segmenterShare * static_cast<double> (made) / static_cast<double> (calls));
        return output;
    };

    const auto probabilities = segmentInChunks (counted, rows, stretch, segmentChunk, segmentContext,
                                                kCtxSegmenterFeatures);

    analysis.noteProbabilities.assign (frames * 3, 0.0f);
    std::copy_n (probabilities.begin(), std::min (probabilities.size(), 3 * length),
                 analysis.noteProbabilities.begin() + static_cast<std::ptrdiff_t> (3 * a));

    analysis.notes = decodeLearned (analysis.noteProbabilities, analysis.line, decode);
    voteIntendedPitch (analysis.notes, analysis.intended, analysis.line.hop);

    detectBreaths (analysis, mel, breath);
    summariseTake (analysis);

    report (1.0);
    return analysis;
}

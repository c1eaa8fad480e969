/*
 * Analyses a take with the ctx model and the segmenter. The front end gives an empty line and the
 * log-mel; the model's pitch output then fills the line, while its note outputs become extra
 * segmenter features. The segmenter's probabilities are decoded into notes, whose pitches are
 * voted on with the intended notes, and the breath and summary steps finish the analysis. The
 * models see only the stretch from a to b, but every per-frame output covers the whole take.
 */
#include "analysis/CtxAnalysisPath.h"

#include "analysis/AnalysisFrontEnd.h"
#include "analysis/AnalysisPathSteps.h"
#include "analysis/CtxModel.h"
#include "analysis/LearnedNoteDecoding.h"
#include "analysis/PitchLineDecoding.h"
#include "analysis/SegmenterInput.h"
#include "analysis/SpectralFrontEnd.h"
#include "analysis/TakeSound.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr double pitchThreshold = 0.1;
// The two shares add up to 0.95; the remaining steps report nothing until the final 1.0.
constexpr double ctxShare = 0.6;
constexpr double segmenterShare = 0.35;
} // namespace

using analysispath::segmentChunk;
using analysispath::segmentContext;

TakeAnalysis analyseWithCtx (const std::vector<float>& samples, double sampleRate, const CtxModelCall& ctx,
                             const SegmenterCall& segmenter, const DecodeConfig& decode, const ProgressCall& progress,
                             const std::optional<BreathDetector>& breath)
{
    const auto report = analysispath::reporter (progress);
    // Reporting 0 leaves the progress where it is but gives the progress call a chance to throw
    // and cancel during the front end.
    const auto poll = [&report] { report (0.0); };

    TakeAnalysis analysis;

    // The 16 kHz audio is made and measured a block at a time.
    auto frontEnd = analysisFrontEnd (samples, sampleRate, poll);
    analysis.line = std::move (frontEnd.line);
    analysis.onsets = std::move (frontEnd.onsets);
    const auto mel = std::move (frontEnd.logMel);
    const size_t frames = analysis.line.frames.size();

    // The model's heads are taken frame by frame as its windows give them:
    // the pitch rows go to the line's decoder, the intended notes and the
    // segmenter's ctx features are kept; frames outside the stretch read
    // heads of zeros.
    const ProgressCall ctxProgress = [&report] (double x) { report (ctxShare * x); };
    // The variable counts as set whatever its value; the whole take is then one stretch with a
    // single phase.
    const bool whole = std::getenv ("VELMORA_CTX_WHOLE") != nullptr;
    const auto [a, b] = whole ? std::pair<size_t, size_t> { 0, frames } : ctxRange (analysis.line);
    const int phases = whole ? 1 : ctxPhaseCount (std::getenv ("VELMORA_CTX_PHASES"));

    constexpr auto ctxWidth = static_cast<size_t> (kCtxFeatures);
    const std::vector<float> silentPitch (static_cast<size_t> (kPitchBins), 0.0f);
    // The decoder needs one pitch row for each line frame in time order, so silent rows are added
    // for the frames before a and from b on.
    LineDecoder decoder (analysis.line, pitchThreshold, LineOptions {});
    analysis.intended.assign (frames, 0);
    std::vector<float> ctxRows ((b - a) * ctxWidth);

    for (size_t t = 0; t < a; ++t)
        decoder.add (silentPitch.data());

    ctxStream (ctx, mel, frames, a, b, phases, ctxProgress,
               [&] (size_t t, const float* pitch, const float* notes, const float* intended)
               {
                   decoder.add (pitch);
                   analysis.intended[t] = intendedNoteOf (intended);
                   // The kept rows start at frame a: with a at 200, frame 205 goes to row 5.
                   ctxFeatureRow (pitch, notes, intended, ctxRows.data() + (t - a) * ctxWidth);
               });

    for (size_t t = b; t < frames; ++t)
        decoder.add (silentPitch.data());
    // Must come before the steps below, which read the decoded line.
    decoder.finish();

    analysis.sound = measureTakeSound (analysis.line, mel);

    const size_t length = b - a;
    const auto stretch = static_cast<int64_t> (length);
    // Counts the expected segmenter calls for the progress only: a stretch of 8000 frames takes 1,
    // one of 14000 takes 3. An empty stretch gives 1, so the division below is never by zero.
    const int64_t calls = stretch <= segmentChunk + 2 * segmentContext ? 1 : (stretch + segmentChunk - 1) / segmentChunk;

    report (ctxShare);

    int64_t made = 0;
    const SegmenterCall counted = [&] (const std::vector<float>& input, int64_t count)
    {
        auto output = segmenter (input, count);
        ++made;
        // After the second of three calls this reports 0.6 + 0.35 x 2 / 3, about 0.83.
        report (ctxShare + segmenterShare * static_cast<double> (made) / static_cast<double> (calls));
        return output;
    };

    // The note rows of the stretch followed by the ctx features, 143 per
    // frame; they go once the segmenter has read them.
    const auto probabilities = [&]
    {
        constexpr auto width = static_cast<size_t> (kCtxSegmenterFeatures);
        constexpr auto noteWidth = static_cast<size_t> (kSegmenterFeatures);
        auto rows = segmenterInput (analysis.line, analysis.onsets, mel, kCtxSegmenterFeatures, { a, b });
        for (size_t t = 0; t < length; ++t)
            std::copy_n (ctxRows.begin() + static_cast<std::ptrdiff_t> (t * ctxWidth), ctxWidth,
                         rows.begin() + static_cast<std::ptrdiff_t> (t * width + noteWidth));
        // The features are now copied into the rows, so swapping with an empty vector frees their
        // memory before the segmenter runs.
        std::vector<float>().swap (ctxRows);
        return segmentInChunks (counted, rows, stretch, segmentChunk, segmentContext, kCtxSegmenterFeatures);
    }();

    // Three values per frame for the whole take, zero outside the stretch; with a at 200 the copy
    // starts at index 600. The smaller count guards against an answer shorter than the stretch.
    analysis.noteProbabilities.assign (frames * 3, 0.0f);
    std::copy_n (probabilities.begin(), std::min (probabilities.size(), 3 * length),
                 analysis.noteProbabilities.begin() + static_cast<std::ptrdiff_t> (3 * a));

    analysis.notes = decodeLearned (analysis.noteProbabilities, analysis.line, decode);
    // The vote needs the decoded notes and comes before summariseTake, which estimates the key
    // from them.
    voteIntendedPitch (analysis.notes, analysis.intended, analysis.line.hop);

    detectBreaths (analysis, mel, breath);
    summariseTake (analysis);

    report (1.0);
    return analysis;
}

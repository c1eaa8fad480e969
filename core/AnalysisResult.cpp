/*
 * Hands out analysis ids and moves a finished take analysis into a result, deriving the
 * thresholded f0 curve from its pitch line.
 */
#include "core/AnalysisResult.h"
#include "core/TakeAnalysis.h"

#include <atomic>

int64_t nextAnalysisId() noexcept
{
    static std::atomic<int64_t> counter { 1 };
    return counter.fetch_add (1);
}

void setF0FromLine (AnalysisResult& result, const PitchLine& line)
{
    result.f0Hop = line.hop;
    result.f0Start = line.frames.empty() ? 0.0 : line.frames.front().time;
    std::vector<float> f0;
    f0.reserve (line.frames.size());
    // Frames that fail the test still add a 0, so f0 keeps one entry per pitch frame.
    for (const auto& frame : line.frames)
        f0.push_back (frame.f0 > 0.0 && frame.confidence >= kF0MinConfidence ? (float) frame.f0 : 0.0f);
    result.f0 = std::move (f0);
}

void takeOverAnalysis (AnalysisResult& result, TakeAnalysis&& analysis)
{
    result.notes = std::move (analysis.notes);
    result.voicedSegments = std::move (analysis.segments);
    result.tempo = analysis.tempo;
    result.beats = std::move (analysis.beats);
    result.noteProbabilities = std::move (analysis.noteProbabilities);
    result.breathMask = std::move (analysis.breaths);
    result.intended = std::move (analysis.intended);
    result.pitchLine = std::move (analysis.line);
    result.key = analysis.key;
    result.clean = analysis.sound.clean;
    // Has to follow the move of the line: it reads the result's own line, since analysis.line has
    // been moved from.
    setF0FromLine (result, result.pitchLine);
}

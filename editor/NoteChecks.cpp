/*
 * Measures each note against the pitch line in 10 ms frames, counting voiced frames and comparing
 * successive voiced pitches, and joins the reasons whose thresholds are crossed.
 */
#include "editor/NoteChecks.h"

#include "core/AnalysisResult.h"
#include "retune/PitchFrames.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double frameSeconds = 0.01;
constexpr double shortestUnchecked = 0.09; // seconds
constexpr double voicedShare = 0.6;
constexpr double largestStep = 7.0; // semitones between neighbouring voiced frames
} // namespace

std::vector<juce::String> checkReasonsOf (const AnalysisResult& result)
{
    const int frameCount = (int) std::floor (result.duration / frameSeconds) + 2;
    const auto frames = pitchFramesOf (result, std::max (frameCount, 0));
    const auto count = (long) frames.size();

    std::vector<juce::String> reasons;
    reasons.reserve (result.notes.size());
    for (const auto& note : result.notes)
    {
        const auto from = std::max (0L, std::lround (note.start / frameSeconds));
        const auto to = std::min (count, std::lround ((note.start + note.duration) / frameSeconds));
        long voiced = 0;
        bool jumps = false;
        double previous = 0.0;
        for (auto i = from; i < to; ++i)
        {
            const double f = frames[(size_t) i];
            // Written as a negation so that NaN counts as unvoiced too.
            if (! (f > 0.0))
                continue;
            ++voiced;
            const double midi = 69.0 + 12.0 * std::log2 (f / 440.0);
            // 0 means no voiced frame yet in this note. Unvoiced frames leave previous alone, so a
            // jump across a gap counts: 220 Hz (57) then 440 Hz (69) is 12 semitones.
            if (! juce::exactlyEqual (previous, 0.0) && std::abs (midi - previous) > largestStep)
                jumps = true;
            previous = midi;
        }

        juce::StringArray applies;
        if (note.duration < shortestUnchecked)
            applies.add ("very short");
        // A note of 20 frames needs 12 voiced ones. A note without frames counts as one unvoiced
        // frame and so gets this reason.
        if (voicedShare * (double) std::max (to - from, 1L) > (double) voiced)
            applies.add ("little of it has a pitch");
        if (jumps)
            applies.add ("its pitch jumps");
        reasons.push_back (applies.joinIntoString (", "));
    }
    return reasons;
}

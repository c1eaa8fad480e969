/*
 * Turns note edits into render records. notesAsEdited makes one NotePlanner for the whole map, and
 * recordOf clamps an edit, skips it when it is neutral, and combines it with the note's times, its
 * neighbours and, when levels were given, the level evening. The evening measures the notes once,
 * at construction, and later answers from those means. Retune speeds, whether single or drawn,
 * pass through mapSpeed on the way into a record.
 */
#include "retune/NotePlan.h"
#include "core/AnalysisResult.h"
#include "retune/FrameGrid.h"
#include "retune/NoteTimes.h"
#include "retune/PitchFrames.h"
#include "retune/ScaleCodes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

namespace
{
constexpr double kPhraseGap = 0.6;       // s of silence that starts a new phrase
constexpr size_t kPhraseNotes = 4;       // measured notes a phrase needs for its own reference
constexpr double kNearbySeconds = 6.0;   // reach of the reference without a phrase
constexpr double kMostEvening = 18.0;    // dB
constexpr double kLastNoteTail = 0.3;    // s after the last note where its "next note" starts

// The two tables are read pairwise by index. mapSpeed needs the first one to start at 0 and to
// rise strictly, since it divides by the difference of neighbouring entries.
constexpr std::array<double, 12> kSpeedMs { 0, 5, 10, 20, 35, 50, 75, 100, 150, 200, 300, 400 };
constexpr std::array<double, 12> kSpeedValue { 0, 46, 72, 122, 184, 222, 300, 368, 510, 614, 1000, 1343 };

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// For an even count this takes the upper of the two middle values, so of four values it returns
// the third smallest. The vector comes by value because nth_element reorders it.
double upperMedian (std::vector<double> values)
{
    if (values.empty())
        return kNaN;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

// What level evening needs to know of every note: its mean level over its
// voiced frames and the typical level it is evened toward.
} // namespace

// Keeps a reference to the notes, which must outlive it, but reads the levels only while being
// built. NaN stands for "not measured" in the means and for "use the nearby notes" in the phrase
// references.
class NotePlanner::LevelEvening
{
public:
    LevelEvening (const AnalysisResult& result, const std::vector<double>& levels) : notes (result.notes)
    {
        const auto pitch = pitchFramesOf (result, (int) levels.size());
        means.resize (notes.size(), kNaN);
        for (size_t i = 0; i < notes.size(); ++i)
            means[i] = meanLevel (notes[i], levels, pitch);

        // Phrases in list order; a phrase with enough measured notes has one reference for all of them.
        phraseReference.assign (notes.size(), kNaN);
        for (size_t first = 0; first < notes.size();)
        {
            size_t end = first + 1;
            // The gap is measured from the end of the note just before in the list, so overlapping
            // notes, with a negative gap, stay in one phrase. The negated comparison also keeps a
            // NaN gap inside the phrase.
            while (end < notes.size()
                   && ! (notes[end].start - (notes[end - 1].start + notes[end - 1].duration) >= kPhraseGap))
                ++end;
            std::vector<double> measured;
            for (size_t i = first; i < end; ++i)
                if (! std::isnan (means[i]))
                    measured.push_back (means[i]);
            // A phrase with fewer than four measured notes keeps NaN here, which sends reference
            // to its window of nearby notes.
            if (measured.size() >= kPhraseNotes)
                std::fill (phraseReference.begin() + (std::ptrdiff_t) first, phraseReference.begin() + (std::ptrdiff_t) end,
                           upperMedian (std::move (measured)));
            first = end;
        }

        byStart.resize (notes.size());
        std::iota (byStart.begin(), byStart.end(), size_t { 0 });
        std::stable_sort (byStart.begin(), byStart.end(), [&] (size_t a, size_t b) { return notes[a].start < notes[b].start; });
    }

    double mean (size_t i) const { return means[i]; }

    // Without a phrase reference, takes the upper median of the measured notes that start within 6
    // s either side, the note itself included. The result is NaN when none of them was measured.
    double reference (size_t i) const
    {
        if (! std::isnan (phraseReference[i]))
            return phraseReference[i];
        const double s = notes[i].start;
        auto k = std::lower_bound (byStart.begin(), byStart.end(), s - kNearbySeconds,
                                   [&] (size_t note, double t) { return notes[note].start < t; });
        std::vector<double> nearby;
        for (; k != byStart.end() && notes[*k].start <= s + kNearbySeconds; ++k)
            if (! std::isnan (means[*k]))
                nearby.push_back (means[*k]);
        return upperMedian (std::move (nearby));
    }

private:
    // Averages power, not decibels, over the voiced frames that start inside the note. Frames at 0
    // and -10 dB give (1 + 0.1) / 2 = 0.55, about -2.6 dB, where a plain mean would say -5. A note
    // without voiced frames gives NaN.
    static double meanLevel (const Note& note, const std::vector<double>& levels, const std::vector<double>& pitch)
    {
        const double end = note.start + note.duration;
        const double first = std::ceil (note.start / kFrameSeconds);
        if (! std::isfinite (first) || ! std::isfinite (end))
            return kNaN;
        double power = 0.0;
        int count = 0;
        const auto frames = (int64_t) levels.size();
        // The first frame is clamped before the cast, because a double outside the int64 range
        // cannot be converted. A note that starts before time 0 enters at -1 and the loop skips
        // that frame.
        for (auto j = (int64_t) std::clamp (first, -1.0, (double) frames); j < frames && (double) j * kFrameSeconds < end; ++j)
            if (j >= 0 && pitch[(size_t) j] > 0.0)
            {
                power += std::pow (10.0, levels[(size_t) j] / 10.0);
                ++count;
            }
        return count > 0 ? 10.0 * std::log10 (power / count) : kNaN;
    }

    const std::vector<Note>& notes;
    std::vector<double> means, phraseReference;
    std::vector<size_t> byStart;
};

namespace
{
std::vector<double> toDouble (const std::vector<float>& line, bool mapped)
{
    std::vector<double> out (line.size());
    std::transform (line.begin(), line.end(), out.begin(), [mapped] (float v) { return mapped ? mapSpeed (v) : (double) v; });
    return out;
}
} // namespace

// Interpolates linearly between table entries: 60 ms lies 0.4 of the way from 50 to 75, giving 222
// + 0.4 * 78 = 253.2. Above the table 500 ms gives 343 + 1343 = 1686.
double mapSpeed (double ms) noexcept
{
    // Written as a negation so that NaN, the mark for no drawn point, leaves here instead of
    // reaching the table search.
    if (! (ms > 0.0))
        return ms;
    if (ms > kSpeedMs.back())
        return (ms - kSpeedMs.back()) * 343.0 / 100.0 + kSpeedValue.back();
    size_t i = 1;
    while (ms > kSpeedMs[i])
        ++i;
    const double f = (ms - kSpeedMs[i - 1]) / (kSpeedMs[i] - kSpeedMs[i - 1]);
    return kSpeedValue[i - 1] + f * (kSpeedValue[i] - kSpeedValue[i - 1]);
}

NotePlanner::NotePlanner (const AnalysisResult& resultIn, const std::vector<double>* levels) : result (resultIn)
{
    if (levels != nullptr)
        evening = std::make_shared<const LevelEvening> (result, *levels);
    noteNeighbours (result, previousEnds, followingStarts);
}

bool NotePlanner::recordOf (int index, const NoteEdit& edit, NotePlan& p) const
{
    const auto& notes = result.notes;
    if (index < 0 || (size_t) index >= notes.size())
        return false;
    const auto e = edit.clamped();
    // Neutrality is tested on the clamped copy, so an edit whose only change was a non-finite
    // value produces no record.
    if (e.isNeutral())
        return false; // carries nothing for the render

    const auto i = (size_t) index;
    const auto& note = notes[i];
    // The caller may pass the same record again, even one it has moved from, so everything is
    // reset before the fields are filled.
    p = NotePlan {};
    p.start = note.start - e.extendBefore;
    p.end = note.start + note.duration + e.extendAfter;
    p.cents = e.correctionCents (note.pitch);
    p.vibrato = e.vibrato;
    p.drift = e.drift;
    p.formant = e.formant;
    p.fadeInMs = e.fadeInMs;
    p.fadeOutMs = e.fadeOutMs;
    p.humanize = e.humanize;
    p.addVibrato = e.addVibrato;
    p.vibratoRate = e.vibratoRate;
    p.speedFirstFrame = e.speedFirstFrame;
    p.penFirstFrame = e.penFirstFrame;

    p.levelDb = e.levelDb;
    if (evening != nullptr && ! juce::exactlyEqual (e.levelEven, 0.0))
    {
        const double mean = evening->mean (i), reference = evening->reference (i);
        // The note moves by a share of its distance to the reference: a mean of -30 dB, a
        // reference of -20 and levelEven 0.5 add 5 dB. An unmeasured note keeps its plain level.
        if (! std::isnan (mean) && ! std::isnan (reference))
            p.levelDb += std::clamp ((reference - mean) * e.levelEven, -kMostEvening, kMostEvening);
    }

    p.previousEnd = previousEnds[i];
    p.followingStart = followingStarts[i];
    // This is the next note in list order, whereas followingStart comes from the order by start;
    // the two differ when the list is not sorted.
    p.nextStart = i + 1 < notes.size() ? notes[i + 1].start : note.start + note.duration + kLastNoteTail;
    p.speed = mapSpeed (e.speedMs);
    p.speedLine = toDouble (e.speedLine, true);
    p.penLine = toDouble (e.penLine, false);

    // A pen line takes precedence over hard tune. Otherwise the cents go back to the plain offset,
    // because correctionCents has already added the move onto the scale and the snapping of each
    // frame would come on top of it. A chromatic scale keeps the default masks.
    if (e.hardTune && e.penLine.empty())
    {
        // Hard tune snaps every frame instead of moving the note's centre.
        p.hard = true;
        p.cents = e.cents;
        if (e.scale >= 0)
            scaleMasks (e.scale, p.inScale, p.leftAsSung);
    }
    return true;
}

std::vector<NotePlan> notesAsEdited (const AnalysisResult& result, const EditMap& edits, const std::vector<double>* levels)
{
    if (edits.empty())
        return {};
    // The notes are measured only when an edit asks for evening, which spares the pass over the
    // levels otherwise.
    const bool evened = levels != nullptr
        && std::any_of (edits.begin(), edits.end(), [] (const auto& entry) { return ! juce::exactlyEqual (entry.second.levelEven, 0.0); });
    const NotePlanner planner (result, evened ? levels : nullptr);

    std::vector<NotePlan> plan;
    NotePlan p;
    for (const auto& [index, edit] : edits)
        if (planner.recordOf (index, edit, p))
            plan.push_back (std::move (p));
    return plan;
}

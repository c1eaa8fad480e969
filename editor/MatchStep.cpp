// The Match step: runMatch, which keeps each row's record and throttles
// dragged runs, and the computations of both kinds. Message thread.

#include "editor/MatchStep.h"

#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/CacheKey.h"
#include "retune/MatchWarp.h"
#include "retune/PitchFrames.h"
#include "retune/Retuned.h"
#include "retune/TimeMap.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double frameSeconds = 0.01;
// A run that is not final is skipped when it comes less than this many milliseconds after the last
// one that ran.
constexpr double dragIntervalMs = 120.0;
// At or below this amount the pitch row puts the edits of `before` back instead of drawing lines.
constexpr double restoreBelow = 0.005;
constexpr int leastOverlapFrames = 5;

double midiOfHz (double hz) { return 12.0 * std::log2 (hz / 440.0) + 69.0; }

// Leaves room past the end of the take: 1.234 s gives 123 + 2 = 125 frames.
int framesOf (const AnalysisResult& r) { return (int) std::floor (r.duration / frameSeconds) + 2; }

/** The element at count / 2 of values in ascending order; values not empty. */
double middleOf (std::vector<double>& values)
{
    // With an even count this is the upper of the two middle values: of four, the third smallest.
    // The caller's vector is left reordered.
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}
} // namespace

const std::vector<double>& MatchWarpCache::warpOf (const std::shared_ptr<AnalysisResult>& track,
                                                   const std::shared_ptr<AnalysisResult>& lead)
{
    // The flag makes the first call compute whatever the pair is. The results are held weakly, so
    // the cache does not keep old note sets alive.
    if (! valid || ! sameOwner (trackSeen, track) || ! sameOwner (leadSeen, lead))
    {
        warp = track != nullptr && lead != nullptr ? voice::retune::matchWarp (*track, *lead) : std::vector<double>();
        trackSeen = track;
        leadSeen = lead;
        valid = true;
    }
    // The reference is to the member, so a later call with another pair changes what it shows.
    return warp;
}

std::vector<double> runningMedian (const std::vector<double>& values)
{
    // The window holds up to 17 frames and shrinks at the ends: frame 0 looks at frames 0 to 8. A
    // silent frame near sung ones still gets a positive median, so matchPitch tests the raw values
    // as well.
    constexpr int half = 8; // lround (0.075 / 0.01)
    const int n = (int) values.size();
    std::vector<double> out ((size_t) n, 0.0);
    std::vector<double> window;
    window.reserve (2 * half + 1);
    for (int i = 0; i < n; ++i)
    {
        window.clear();
        for (int j = std::max (0, i - half); j <= std::min (i + half, n - 1); ++j)
            if (values[(size_t) j] > 0.0)
                window.push_back (values[(size_t) j]);
        if (! window.empty())
            out[(size_t) i] = middleOf (window);
    }
    return out;
}

noteops::Applied matchTiming (const HistoryEntry& before, const std::vector<double>& warp, double amount)
{
    const auto& result = *before.analysis;
    // Words fitted to another note set are left out, since they would not belong to these notes.
    const Syllables* words = before.words != nullptr && before.words->result == before.analysis ? before.words.get() : nullptr;
    auto entries = noteops::entriesFrom (result, words, before.edits, before.selection);
    if (! warp.empty())
        noteops::applyWarp (entries, result.startTime, warp, frameSeconds, amount);
    auto applied = noteops::apply (std::move (entries), result, words);
    applied.result->edited = true;
    return applied;
}

bool matchPitch (EditMap& edits, const AnalysisResult& lead, const std::vector<double>& warp, const AnalysisResult& rendered,
                 const Retuned* leadRender, double amount)
{
    if (warp.empty())
        return false;

    // The lead's line as sung: no timing edit applies to it.
    std::vector<double> leadSung;
    {
        AnalysisResult unmoved = lead;
        unmoved.sungStarts.clear();
        unmoved.sungEnds.clear();
        leadSung = pitchFramesOf (unmoved, framesOf (lead));
    }
    const auto leadMap = timeMapOf (lead);
    const auto ownLine = pitchFramesOf (rendered, framesOf (rendered));
    const auto ownMap = timeMapOf (rendered);

    bool changed = false;
    std::vector<double> own, leadValues, differences;
    for (int i = 0; i < (int) rendered.notes.size(); ++i)
    {
        const auto& note = rendered.notes[(size_t) i];
        auto& edit = edits[i];
        // In semitones, so that the line is worked out from the note's corrected pitch and not
        // from its sung one.
        const double c = edit.correctionCents (note.pitch) / 100.0;
        // Frames a up to but not including b lie in the note: 0.50 s lasting 0.20 s gives 50 to
        // 70. The 1e-9 keeps a quotient a rounding error above a whole number from being pushed up
        // to the next frame.
        const auto a = (int) std::ceil (note.start / frameSeconds - 1e-9);
        const auto b = (int) std::ceil ((note.start + note.duration) / frameSeconds - 1e-9);
        if (b <= a)
            continue;
        const auto count = (size_t) (b - a);
        own.assign (count, 0.0);
        leadValues.assign (count, 0.0);
        differences.clear();
        for (int k = std::max (a, 0); k < b && k < (int) ownLine.size(); ++k)
        {
            // A frame without pitch keeps 0 in both arrays, which later means that it gets no
            // line.
            if (ownLine[(size_t) k] <= 0.0)
                continue;
            const auto at = (size_t) (k - a);
            own[at] = midiOfHz (ownLine[(size_t) k]) + c;
            // The frame is on the edited timeline but the warp is indexed by sung time, so it is
            // mapped back first. Subtracting the lead's start turns the host time into a time
            // within the lead's take.
            const double t = ownMap.sungTime (k * frameSeconds);
            const double u = noteops::warpedTime (warp, frameSeconds, t) - lead.startTime;
            double value = 0.0;
            if (leadRender != nullptr)
            {
                // The render's targets lie at the lead's edited times, so u goes through the
                // lead's time map here; the sung line below has no timing edits and is read at u
                // directly.
                const auto v = std::lround (leadMap.editedTime (u) / frameSeconds);
                if (v >= 0 && v < (long) leadRender->targetMidi.size() && leadRender->targetMidi[(size_t) v] > 0.0f)
                    value = leadRender->targetMidi[(size_t) v];
            }
            // Without a render, or where it has no target, the pitch the lead sang is used.
            if (value <= 0.0)
            {
                const auto v = std::lround (u / frameSeconds);
                if (v >= 0 && v < (long) leadSung.size() && leadSung[(size_t) v] > 0.0)
                    value = midiOfHz (leadSung[(size_t) v]);
            }
            leadValues[at] = value;
            if (value > 0.0)
                differences.push_back (own[at] - value);
        }
        // Such a note keeps the edit it came with.
        if ((int) differences.size() < leastOverlapFrames)
            continue;

        // Rounding keeps the harmony interval in whole semitones: a median difference of 11.8
        // becomes 12, and a lead at 50.2 then draws the line at 62.2.
        const double interval = std::round (middleOf (differences));
        // Frames where either voice is silent stay NaN.
        std::vector<float> line (count, std::numeric_limits<float>::quiet_NaN());
        if (amount >= 1.0)
        {
            for (size_t n = 0; n < count; ++n)
                if (own[n] > 0.0 && leadValues[n] > 0.0)
                    line[n] = (float) (interval + leadValues[n]);
        }
        else
        {
            // Only the slow course is moved, so the note's own fast movement survives. With own
            // 62.3, own median 62.0, lead median 50.4, interval 12 and amount 0.5, the line is
            // 62.3 + 0.5 × (62.4 − 62.0) = 62.5.
            const auto ownSmooth = runningMedian (own);
            const auto leadSmooth = runningMedian (leadValues);
            for (size_t n = 0; n < count; ++n)
                if (own[n] > 0.0 && leadValues[n] > 0.0 && ownSmooth[n] > 0.0 && leadSmooth[n] > 0.0)
                    line[n] = (float) (own[n] + amount * (interval + leadSmooth[n] - ownSmooth[n]));
        }
        edit.penLine = std::move (line);
        // Element n of the line belongs to frame a + n of the rendered track.
        edit.penFirstFrame = a;
        changed = true;
    }
    return changed;
}

double timingEstimateOf (const AnalysisResult& track, const std::vector<double>& warp)
{
    if (warp.empty())
        return -1.0;
    const auto entries = noteops::entriesFrom (track, nullptr, {}, {});
    std::vector<double> fractions;
    for (const auto& e : entries)
    {
        const double s = e.sungStart;
        const double m = s / frameSeconds;
        // Negative times use frame 0 as their base. Between frames the lead time is interpolated:
        // 5.00 at frame 10 and 5.02 at frame 11 give 5.008 at 10.4. From the last frame on, the
        // last value holds.
        const auto j = (size_t) std::max (m, 0.0);
        const double leadTime = j + 1 >= warp.size() ? warp.back() : warp[j] + (m - (double) j) * (warp[j + 1] - warp[j]);
        const double d = leadTime - track.startTime - s;
        // A note this close to the lead has almost no distance to divide by, so its fraction would
        // say little.
        if (std::abs (d) < 0.02)
            continue;
        // Sung at 1.00 s, now at 1.05 s and with the lead 0.10 s later, a note counts as 0.5.
        fractions.push_back (juce::jlimit (0.0, 1.0, (e.note.start - s) / d));
    }
    return fractions.empty() ? -1.0 : middleOf (fractions);
}

void VelmoraVocalEditor::wireMatchRows()
{
    editPanel.onTighten = [this] (double value, bool final) { runMatch (true, value, final); };
    editPanel.onFollow = [this] (double value, bool final) { runMatch (false, value, final); };
}

void VelmoraVocalEditor::runMatch (bool timing, double amount, bool final)
{
    auto& record = timing ? timingMatch : pitchMatch;
    auto* lead = leadTrack();
    if (lead == nullptr)
        return;
    auto& track = *shown;
    const auto published = track.analysis.result();
    if (published == nullptr)
        return;

    // The starting state is taken only here. Taking it again during a drag would add each run's
    // change to the one before.
    if (! matchStillCurrent (record))
    {
        record = {};
        record.track = &track;
        record.lead = lead;
        record.before.analysis = published;
        record.before.words = track.analysis.syllables();
        record.before.edits = noteView.edits;
        record.before.selection = noteView.selection;
    }
    // Stored before the throttle, so a skipped run still leaves the newest row value in the
    // record.
    record.amount = amount;

    const double now = matchClock();
    // A final call gets past the throttle, so the value the row ends on is applied.
    if (! final && now - record.lastRunMs < dragIntervalMs)
        return;
    record.lastRunMs = now;

    if (timing)
    {
        const auto leadResult = lead->analysis.result();
        // An empty vector that outlives the call, for the reference below to bind to when the lead
        // has no result.
        static const std::vector<double> noWarp;
        // The warp is of `before`, not of the published result, which earlier runs have already
        // moved; this also lets a drag reuse the cached warp.
        const auto& warp = leadResult != nullptr ? matchWarps.warpOf (record.before.analysis, leadResult) : noWarp;
        auto applied = matchTiming (record.before, warp, amount);
        record.after = {};
        record.after.analysis = applied.result;
        record.after.words = applied.syllables;
        record.after.edits = applied.edits;
        record.after.selection = applied.selection;
        // Set before publishing, so the selection is already waiting when the new notes go out.
        pendingSelection = applied.selection;
        selectionPending = true;
        track.publishNotes (applied.result, applied.syllables, applied.edits);
        // The record must know its own output, or the next run would take it for a foreign change
        // and start from the moved notes.
        record.appliedAnalysis = applied.result;
        record.appliedEdits = applied.edits;
        // Runs during a drag are not recorded, so a whole drag makes one undo step.
        if (final)
            pushHistory ({ record.after.analysis, record.after.words, record.after.edits, record.after.selection });
        return;
    }

    if (amount <= restoreBelow)
    {
        auto edits = record.before.edits;
        applyEdits (edits, final);
    }
    else if (lead != &track)
    {
        const auto leadResult = lead->analysis.result();
        const auto rendered = track.retuner->analysis();
        if (leadResult != nullptr && rendered != nullptr)
        {
            const auto render = lead->retuner->newestResult();
            // A render made from other notes than the lead's retuner now holds is not used;
            // matchPitch then follows the lead's sung pitch.
            const bool renderUsed = render != nullptr && render->isMadeFrom (lead->retuner->analysis());
            auto edits = record.before.edits;
            const auto& warp = matchWarps.warpOf (published, leadResult);
            if (matchPitch (edits, *leadResult, warp, *rendered, renderUsed ? render.get() : nullptr, amount))
                applyEdits (edits, final);
        }
    }
    // Read back after applyEdits, and also when no line was drawn, so the record matches what the
    // track and note view now hold.
    record.appliedAnalysis = track.analysis.result();
    record.appliedEdits = noteView.edits;
}

/*
 * Splits a pitch line into notes by rules on pitch, level and, when one is given, an onset curve.
 * heuristicNotes drives the rest: levelGate helps decide which frames are voiced, voicedRuns joins
 * them into runs, and the smoothed pitch of each run is cut into levels by pitchLevels and
 * refineCut. Each level is cut again where levelDips or onsetCuts find a place, and mergeGlides
 * finally removes short slides between notes. Frame ranges passed between the functions are
 * half-open; positions in a run's curve need the run's start added to become frames of the line.
 */
#include "analysis/HeuristicSegmentation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// The middle of the sorted values, the mean of the two middle ones for an
// even count, NaN for none.
double medianOf (std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();

    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Works on a copy of [from, to), so the sorting leaves the curve in time order.
double medianOf (const std::vector<double>& values, int from, int to)
{
    return medianOf (std::vector<double> (values.begin() + from, values.begin() + to));
}

// Takes the upper of two middle values: 1, 2, 3, 4 gives 3. The list must not be empty, which
// onsetThreshold makes sure of.
double upperMedian (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double midiOf (double f0)
{
    return 69.0 + 12.0 * std::log2 (f0 / 440.0);
}

// The onset threshold, when the onsets cover the line frame by frame.
std::optional<double> onsetThreshold (const std::vector<float>& onset, size_t frames, const HeuristicSettings& settings)
{
    // Without a threshold heuristicNotes cuts at level dips only.
    if (onset.size() != frames || frames == 0)
        return std::nullopt;

    std::vector<double> values (onset.begin(), onset.end());
    const double centre = upperMedian (values);
    for (auto& v : values)
        v = std::abs (v - centre);
    const double mad = upperMedian (std::move (values));
    // Centre and spread are both medians, so a few strong onsets barely move the threshold. The
    // floor of 0.05 matters for a mostly flat curve: centre 0.1, spread 0.02 and a factor of 4
    // would give 0.1 + 4 * 0.05 = 0.3.
    return centre + settings.onsetMads * std::max (mad, 0.05);
}
} // namespace

int framesOf (double seconds, double hop) noexcept
{
    // Rounds to the nearest frame, so a short time can become 0; callers that need a real length
    // raise the result to 2. hop must be above 0.
    return static_cast<int> (std::floor (seconds / hop + 0.5));
}

double levelGate (const PitchLine& line, const HeuristicSettings& settings)
{
    // Frames of level 0 are left out, so that long digital silence does not pull the low
    // percentile down to 0.
    std::vector<double> levels;
    for (const auto& f : line.frames)
        if (f.rms > 0.0)
            levels.push_back (f.rms);

    // Returned before minRms applies: with a gate of 0, frames of level 0 pass and voicing rests
    // on pitch and confidence alone.
    if (levels.empty())
        return 0.0;

    std::sort (levels.begin(), levels.end());
    const size_t n = levels.size();
    const double p90 = levels[std::min (n * 9 / 10, n - 1)];
    const double p10 = levels[n / 10];
    // The lower of the two shares counts, but never less than minRms. With 200 levels p90 is the
    // sorted value at index 180 and p10 the one at 20.
    return std::max (std::min (settings.loudFactor * p90, settings.quietFactor * p10), settings.minRms);
}

std::vector<FrameRange> voicedRuns (const std::vector<bool>& voiced, int maxGapFrames)
{
    std::vector<FrameRange> runs;
    int previous = -1;

    for (int i = 0; i < static_cast<int> (voiced.size()); ++i)
    {
        if (! voiced[static_cast<size_t> (i)])
            continue;

        // Counts the unvoiced frames in between: voiced frames 3, 4 and 7 form one run { 3, 8 }
        // when two gap frames are allowed, and { 3, 5 } and { 7, 8 } when only one is. A run thus
        // begins and ends on a voiced frame.
        if (previous < 0 || i - previous - 1 > maxGapFrames)
            runs.push_back ({ i, i + 1 });
        else
            runs.back().second = i + 1;

        previous = i;
    }
    return runs;
}

std::vector<double> medianFilter (const std::vector<double>& values, int halfWidth)
{
    const int n = static_cast<int> (values.size());
    std::vector<double> out (values.size());
    // The window is cut off at the ends of the curve instead of padded, so the values there rest
    // on fewer frames.
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t> (i)] = medianOf (values, std::max (0, i - halfWidth), std::min (n, i + halfWidth + 1));
    return out;
}

std::vector<double> movingAverage (const std::vector<double>& values, int halfWidth)
{
    const int n = static_cast<int> (values.size());
    std::vector<double> out (values.size());
    for (int i = 0; i < n; ++i)
    {
        const int from = std::max (0, i - halfWidth), to = std::min (n, i + halfWidth + 1);
        double sum = 0.0;
        for (int j = from; j < to; ++j)
            sum += values[static_cast<size_t> (j)];
        out[static_cast<size_t> (i)] = sum / (to - from);
    }
    return out;
}

std::vector<FrameRange> pitchLevels (const std::vector<double>& smooth, const HeuristicSettings& settings, double hop)
{
    const int n = static_cast<int> (smooth.size());
    if (n == 0)
        return {};

    // At least 2 frames, so a single stray value cannot start a level.
    const int shortest = std::max (framesOf (settings.minStep, hop), 2);
    std::vector<int> cuts { 0 };
    double sum = smooth[0];
    int count = 1;
    int candidate = -1;

    for (int i = 1; i < n; ++i)
    {
        const double value = smooth[static_cast<size_t> (i)];
        // Compared with the mean of the level so far. Values that stray do not enter the mean, and
        // one frame back within the step drops the candidate, so brief swings are ignored.
        if (std::abs (value - sum / count) <= settings.stepSemitones)
        {
            sum += value;
            ++count;
            candidate = -1;
            continue;
        }

        // The new pitch must hold still: a value more than half a semitone from the candidate's
        // first one restarts the wait, which delays the cut until a slide has settled.
        if (candidate < 0 || std::abs (value - smooth[static_cast<size_t> (candidate)]) > 0.5)
            candidate = i;

        // The cut goes back to where the new pitch began. With 5 frames needed, a step at frame 20
        // is confirmed at frame 24 and cut at 20; the new mean starts from those five frames.
        if (i - candidate + 1 >= shortest)
        {
            cuts.push_back (candidate);
            sum = 0.0;
            for (int j = candidate; j <= i; ++j)
                sum += smooth[static_cast<size_t> (j)];
            count = i - candidate + 1;
            candidate = -1;
        }
    }

    // A candidate still waiting at the end is not cut, so its frames stay in the last level. The
    // levels cover the curve without gaps.
    cuts.push_back (n);
    std::vector<FrameRange> levels;
    for (size_t j = 0; j + 1 < cuts.size(); ++j)
        levels.push_back ({ cuts[j], cuts[j + 1] });
    return levels;
}

int refineCut (const std::vector<double>& med, int cut, int previousStart, int levelEnd, int radius)
{
    // The limits leave at least one frame on each side of the cut.
    const int from = std::max (previousStart + 1, cut - radius);
    const int to = std::min (cut + radius, levelEnd - 1);
    if (from > to)
        return cut;

    // Both medians come from the original cut and stay fixed during the search.
    const double left = medianOf (med, previousStart, cut);
    const double right = medianOf (med, cut, levelEnd);

    int best = cut;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int i = from; i <= to; ++i)
    {
        // The cost is the distance to the left median before i plus that to the right median from
        // i on. For 60 60 60 62 62 62 with the cut at 4 the medians are 60 and 62, and i = 3 costs
        // 0, so the cut moves to 3.
        double cost = 0.0;
        for (int x = from; x < i; ++x)
            cost += std::abs (med[static_cast<size_t> (x)] - left);
        for (int x = i; x <= to; ++x)
            cost += std::abs (med[static_cast<size_t> (x)] - right);

        if (cost < bestCost)
        {
            bestCost = cost;
            best = i;
        }
    }
    return best;
}

std::vector<int> levelDips (const std::vector<double>& rms, int from, int to, const HeuristicSettings& settings,
                            double hop)
{
    const int shortest = std::max (framesOf (0.03, hop), 2);
    std::vector<int> cuts;
    double peak = 0.0;
    bool inDip = false;
    int dipStart = 0, dipMinimum = 0;

    for (int f = from; f < to; ++f)
    {
        const double level = rms[static_cast<size_t> (f)];
        if (! inDip)
        {
            // The peak fades by half a percent per frame, so a slow decrescendo is not taken for a
            // dip.
            peak = std::max (0.995 * peak, level);
            if (level < settings.dipShare * peak)
            {
                inDip = true;
                dipStart = dipMinimum = f;
            }
            continue;
        }

        if (level < rms[static_cast<size_t> (dipMinimum)])
            dipMinimum = f;

        // The peak stands still during a dip, and the level must regain 60 percent of it: after a
        // peak of 0.10 the dip ends above 0.06. A dip still open at the end of the range gives no
        // cut.
        if (level > 0.6 * peak)
        {
            // The cut goes to the quietest frame, and only when the dip was long enough; shorter
            // ones end without a trace.
            if (f - dipStart >= shortest)
                cuts.push_back (dipMinimum);
            peak = level;
            inDip = false;
        }
    }
    return cuts;
}

std::vector<int> onsetCuts (const std::vector<float>& onset, double threshold, int from, int to,
                            const std::vector<int>& dips, const HeuristicSettings& settings, double hop)
{
    const int margin = std::max (framesOf (settings.onsetMargin, hop), 2);
    const int size = static_cast<int> (onset.size());
    auto at = [&] (int i) { return i >= 0 && i < size ? static_cast<double> (onset[static_cast<size_t> (i)]) : 0.0; };
    // Also tested against the onsets already taken, so of two peaks closer than the margin the
    // earlier one wins, even if the later is higher.
    auto clear = [margin] (const std::vector<int>& cuts, int a)
    {
        return std::none_of (cuts.begin(), cuts.end(), [&] (int c) { return std::abs (c - a) < margin; });
    };

    std::vector<int> cuts;
    for (int a = from + margin; a < to - margin; ++a)
    {
        const double value = at (a);
        // Equal neighbours are allowed so that a flat top still counts; the margin then refuses
        // the frames right after the first one.
        if (value >= threshold && value >= at (a - 1) && value >= at (a + 1) && clear (dips, a) && clear (cuts, a))
            cuts.push_back (a);
    }
    return cuts;
}

std::vector<Note> mergeGlides (const std::vector<Note>& notes, const PitchLine& line, const HeuristicSettings& settings)
{
    if (notes.size() < 3)
        return notes;

    std::vector<Note> kept;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        // A glide needs a note on each side, so the first and last notes are always kept.
        if (i == 0 || i + 1 == notes.size() || note.duration > settings.glideMaxLength)
        {
            kept.push_back (note);
            continue;
        }

        const double end = note.start + note.duration;
        // The binary search relies on the frames being in order of time.
        auto first = std::lower_bound (line.frames.begin(), line.frames.end(), note.start,
                                       [] (const PitchFrame& f, double t) { return f.time < t; });
        std::vector<double> pitches;
        for (auto f = first; f != line.frames.end() && f->time < end; ++f)
            if (f->f0 > 0.0 && f->confidence >= settings.minConfidence)
                pitches.push_back (midiOf (f->f0));

        // Fewer than three usable pitches say too little about a slide, so the note stays.
        if (pitches.size() < 3)
        {
            kept.push_back (note);
            continue;
        }

        const double travel = std::abs (pitches.back() - pitches.front()) * 100.0;
        const double centre = medianOf (pitches);
        const auto near = std::count_if (pitches.begin(), pitches.end(),
                                         [centre] (double p) { return std::abs (p - centre) < 0.25; });

        // A glide must both travel far and rarely rest near its median. Pitches rising evenly from
        // 57 to 60 in seven frames travel 300 cents, and only one of the seven lies within 0.25 of
        // 58.5.
        if (travel < settings.glideCents
            || static_cast<double> (near) / static_cast<double> (pitches.size()) >= settings.steadyShare)
        {
            kept.push_back (note);
            continue;
        }

        // A glide: gone, and the note it leaves from takes its time when they touch.
        if (! kept.empty() && std::abs (kept.back().start + kept.back().duration - note.start) < 1e-6)
            kept.back().duration = end - kept.back().start;
    }
    return kept;
}

std::vector<Note> heuristicNotes (const PitchLine& line, const HeuristicSettings& settings,
                                  const std::vector<float>& onset)
{
    const double hop = line.hop;
    const auto frames = line.frames.size();
    if (frames == 0 || ! (hop > 0.0) || ! std::isfinite (hop))
        return {};

    const double gate = levelGate (line, settings);
    std::vector<bool> voiced (frames);
    std::vector<double> pitch (frames, 0.0), rms (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const auto& f = line.frames[i];
        voiced[i] = f.f0 > 0.0 && f.confidence >= settings.minConfidence && f.rms >= gate;
        if (voiced[i])
            pitch[i] = midiOf (f.f0);
        rms[i] = f.rms;
    }

    const auto threshold = onsetThreshold (onset, frames, settings);
    const int medianHalf = framesOf (settings.medianWidth, hop);
    // medianWidth is taken as the frames on each side, smoothWidth as the full width: 0.1 s at a
    // hop of 0.01 would give windows of 21 and 11 frames.
    const int smoothHalf = static_cast<int> (std::floor (settings.smoothWidth / hop * 0.5 + 0.5));

    std::vector<Note> notes;
    for (const auto& [runStart, runEnd] : voicedRuns (voiced, framesOf (settings.maxGap, hop)))
    {
        std::vector<double> curve;
        double last = 0.0;
        for (int i = runStart; i < runEnd; ++i)
        {
            // Gaps inside a run hold the last voiced pitch, so they make no step of their own. The
            // run's first frame is voiced, so the starting 0 never enters the curve.
            if (voiced[static_cast<size_t> (i)])
                last = pitch[static_cast<size_t> (i)];
            curve.push_back (last);
        }

        const auto med = medianFilter (curve, medianHalf);
        auto levels = pitchLevels (movingAverage (med, smoothHalf), settings, hop);

        // Goes from left to right: the start of the level before is already refined, while the end
        // of this one is not yet.
        for (size_t j = 1; j < levels.size(); ++j)
        {
            const int cut = refineCut (med, levels[j].first, levels[j - 1].first, levels[j].second, smoothHalf);
            levels[j - 1].second = cut;
            levels[j].first = cut;
        }

        for (const auto& [localStart, localEnd] : levels)
        {
            const int u = runStart + localStart, v = runStart + localEnd;
            auto cuts = levelDips (rms, u, v, settings, hop);
            if (threshold)
            {
                // The dips are passed along so that an onset close to one does not cut the same
                // place twice.
                const auto onsets = onsetCuts (onset, *threshold, u, v, cuts, settings, hop);
                cuts.insert (cuts.end(), onsets.begin(), onsets.end());
            }
            std::sort (cuts.begin(), cuts.end());

            std::vector<int> bounds { u };
            bounds.insert (bounds.end(), cuts.begin(), cuts.end());
            bounds.push_back (v);

            for (size_t b = 0; b + 1 < bounds.size(); ++b)
            {
                const int s = bounds[b], e = bounds[b + 1];
                const bool anyVoiced = std::any_of (voiced.begin() + s, voiced.begin() + e, [] (bool x) { return x; });
                // A dropped piece leaves a gap; its time goes to neither neighbour.
                if (! anyVoiced || (e - s) * hop < settings.minNote)
                    continue;

                Note note;
                // The note begins half a hop before its first frame's time: frames 50 to 69 at a
                // hop of 0.01, with frame 50 at 0.5 s, give a start of 0.495 and a duration of
                // 0.2. No pitch is set here.
                note.start = std::max (line.frames[static_cast<size_t> (s)].time - hop / 2.0, 0.0);
                note.duration = (e - s) * hop;
                notes.push_back (note);
            }
        }
    }

    // Done last, over the notes of all runs, because a glide is judged by its place among them.
    return mergeGlides (notes, line, settings);
}

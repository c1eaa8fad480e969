/*
 * Turns three probability columns and a pitch line into timed, pitched notes. decodeLearned first
 * splits the columns into DecodeFrames and derives one onset threshold for the take, then gathers
 * starts in three passes over a shared, ordered set: threshold peaks, entries into inside
 * stretches, and pitch steps. The order of the passes matters, since the later two reject frames
 * too close to starts already in the set. Each start is then closed, measured and either kept or
 * dropped, and velocities come last because they need the levels of all kept notes.
 */
#include "analysis/LearnedNoteDecoding.h"

#include "core/TimeConversions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <stdexcept>

namespace
{
constexpr int stepBefore = 25;      // frames a pitch step needs after the previous onset
constexpr int stepAfter = 30;       // frames a pitch step needs before the next onset
constexpr float stepSemitones = 0.8f;
constexpr float steadyConfidence = 0.5f;
constexpr float pitchConfidence = 0.3f;

// Median of a non-empty list; the mean of the two middle values for an even count.
float medianOf (std::vector<float>& values)
{
    // Sorts the caller's list in place, so its time order is lost afterwards.
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0f;
}

// Nearest integer, halves to even (the default rounding mode of nearbyint).
int roundHalfEven (double value)
{
    return static_cast<int> (std::nearbyint (value));
}

// Whole frames of one of the config's times, the time limited to
// 0..longestDecodeSeconds (NaN counts as 0).
int framesOfSeconds (double seconds)
{
    const double limited = seconds > 0.0 ? std::min (seconds, longestDecodeSeconds) : 0.0;
    return static_cast<int> (std::trunc (timeconv::secondsToFrames (limited)));
}

bool voicedAt (const DecodeFrames& frames, size_t i, float minConfidence)
{
    return frames.confidence[i] >= minConfidence && frames.f0[i] > 0.0f;
}

// Whether an onset of the set lies closer than gap frames to frame i.
bool nearOnset (const std::set<int>& onsets, int i, int gap)
{
    // The first onset at or after i - gap + 1 decides alone, as the set is ordered: with i 10 and
    // gap 3, only onsets at 8 to 12 count as near.
    const auto it = onsets.lower_bound (i - gap + 1);
    return it != onsets.end() && *it < i + gap;
}

// Whether candidate h of the pitch steps is a change between two steady pitches.
bool isPitchStep (const DecodeFrames& frames, const std::vector<bool>& inside, const std::set<int>& onsets, int h)
{
    // upper_bound skips h itself, so if h is already an onset it becomes the previous one at
    // distance 0 and the step is rejected. A candidate before the first onset is rejected too.
    const auto next = onsets.upper_bound (h);
    if (next == onsets.begin())
        return false;

    const int previous = *std::prev (next);
    if (h - previous < stepBefore)
        return false;
    if (next != onsets.end() && *next - h < stepAfter)
        return false;

    // The pitch windows leave out the frames from h - 5 up to h + 10, so the glide between the two
    // pitches does not blur either median.
    float before = 0.0f, after = 0.0f;
    if (! steadyPitch (frames, h - 25, h - 5, before) || ! steadyPitch (frames, h + 10, h + 30, after))
        return false;
    if (std::abs (after - before) < stepSemitones)
        return false;

    // Each frame around the step must be inside a note or confidently voiced; a single frame that
    // is neither rules the step out, as the voice may have paused there.
    const int from = std::max (h - stepBefore, 0);
    const int to = std::min (h + stepAfter, frames.size());
    for (int i = from; i < to; ++i)
        if (! inside[static_cast<size_t> (i)] && ! voicedAt (frames, static_cast<size_t> (i), steadyConfidence))
            return false;

    return true;
}
} // namespace

bool isDecodeConfigInRange (const DecodeConfig& config) noexcept
{
    // NaN fails these comparisons and so counts as out of range. alpha has no bounds and is only
    // tested for being finite.
    const auto inUnitRange = [] (double value) { return value >= 0.0 && value <= 1.0; };
    const auto isTime = [] (double seconds) { return seconds >= 0.0 && seconds <= longestDecodeSeconds; };
    return inUnitRange (config.onset) && inUnitRange (config.inside) && inUnitRange (config.offset) && inUnitRange (config.lo)
           && inUnitRange (config.quantile) && std::isfinite (config.alpha) && isTime (config.min_note) && isTime (config.settle)
           && isTime (config.min_gap);
}

DecodeFrames DecodeFrames::of (const std::vector<float>& probabilities, const PitchLine& line)
{
    const size_t count = line.frames.size();
    if (probabilities.size() != count * 3)
        throw std::runtime_error ("decodeLearned: the probabilities and the line differ in frames");

    DecodeFrames frames;
    frames.onset.resize (count);
    frames.offset.resize (count);
    frames.inside.resize (count);
    frames.f0.resize (count);
    frames.confidence.resize (count);
    frames.midi.resize (count);
    frames.rms.resize (count);

    for (size_t i = 0; i < count; ++i)
    {
        frames.onset[i] = probabilities[3 * i];
        frames.offset[i] = probabilities[3 * i + 1];
        frames.inside[i] = probabilities[3 * i + 2];
        frames.f0[i] = static_cast<float> (line.frames[i].f0);
        frames.confidence[i] = static_cast<float> (line.frames[i].confidence);
        frames.midi[i] = hzToMidi (frames.f0[i]);
        frames.rms[i] = line.frames[i].rms;
    }

    return frames;
}

float hzToMidi (float f0) noexcept
{
    if (! (f0 > 0.0f))
        return 0.0f;
    return 69.0f + 12.0f * std::log2 (std::max (f0, 0.001f) / 440.0f);
}

std::vector<int> pickPeaks (const std::vector<float>& curve, float threshold, int minDistance)
{
    std::vector<int> peaks;
    const int n = static_cast<int> (curve.size());

    for (int i = 1; i < n - 1; ++i)
    {
        const float value = curve[static_cast<size_t> (i)];
        // The left neighbour may be equal but the right one must be lower, which makes a plateau
        // report its last frame and only once.
        if (! (value >= threshold && value >= curve[static_cast<size_t> (i - 1)] && value > curve[static_cast<size_t> (i + 1)]))
            continue;

        // Only the last kept peak is compared, and it moves when a higher one replaces it. With
        // minDistance 3, peaks of 0.4 at 10, 0.6 at 12 and 0.5 at 14 leave only 12. Equal heights
        // keep the earlier peak.
        if (peaks.empty() || i - peaks.back() >= minDistance)
            peaks.push_back (i);
        else if (value > curve[static_cast<size_t> (peaks.back())])
            peaks.back() = i;
    }

    return peaks;
}

double adaptiveOnsetThreshold (const std::vector<float>& probabilities, const DecodeConfig& config)
{
    if (! config.adaptive)
        return config.onset;

    std::vector<float> onset (probabilities.size() / 3);
    for (size_t i = 0; i < onset.size(); ++i)
        onset[i] = probabilities[3 * i];

    std::vector<double> heights;
    for (const int peak : pickPeaks (onset, 0.02f, 3))
        heights.push_back (onset[static_cast<size_t> (peak)]);

    const size_t n = heights.size();
    // Fewer than 5 peaks are too few for a quantile, so the fixed threshold applies.
    if (n < 5)
        return config.onset;

    std::sort (heights.begin(), heights.end());
    const double quantile = config.quantile > 0.0 ? std::min (config.quantile, 1.0) : 0.0; // NaN counts as 0
    // Interpolates linearly between neighbouring heights: with 5 heights and quantile 0.9, pos is
    // 3.6, giving heights[3] plus 0.6 of the way to heights[4].
    const double pos = static_cast<double> (n - 1) * quantile;
    const auto g = std::min (static_cast<size_t> (std::max (std::floor (pos), 0.0)), n - 1);
    const double value = heights[g] + (heights[std::min (g + 1, n - 1)] - heights[g]) * (pos - static_cast<double> (g));

    // The cap at onset comes first and the floor at lo last, so lo wins if it is the larger of the
    // two.
    return std::max (std::min (config.alpha * value, config.onset), config.lo);
}

bool steadyPitch (const DecodeFrames& frames, int from, int to, float& median)
{
    std::vector<float> pitches;
    for (int i = std::max (from, 0); i < std::min (to, frames.size()); ++i)
        if (voicedAt (frames, static_cast<size_t> (i), steadyConfidence))
            pitches.push_back (frames.midi[static_cast<size_t> (i)]);

    // Returning here leaves median untouched, so callers may read it only after success or with a
    // value of their own set beforehand.
    if (pitches.size() < 8)
        return false;

    median = medianOf (pitches);

    std::vector<float> deviations;
    deviations.reserve (pitches.size());
    for (const float p : pitches)
        deviations.push_back (std::abs (p - median));
    std::sort (deviations.begin(), deviations.end());

    // The index is truncated: 8 deviations give 7 * 0.8 = 5.6, so the sixth smallest decides and
    // two frames may stray further.
    return deviations[static_cast<size_t> (static_cast<double> (deviations.size() - 1) * 0.8)] <= 0.4f;
}

std::vector<Note> decodeLearned (const std::vector<float>& probabilities, const PitchLine& line,
                                 const DecodeConfig& config)
{
    const DecodeFrames frames = DecodeFrames::of (probabilities, line);
    const int count = frames.size();
    const auto threshold = static_cast<float> (adaptiveOnsetThreshold (probabilities, config));
    // At least 1 frame, even when min_gap is 0 or shorter than a frame.
    const int gapFrames = std::max (1, framesOfSeconds (config.min_gap));
    const int settleFrames = framesOfSeconds (config.settle);

    // onsets holds all starts; learned and steps only remember where a start came from, for
    // onsetKind below.
    std::set<int> onsets, learned, steps;

    for (const int peak : pickPeaks (frames.onset, threshold, gapFrames))
    {
        onsets.insert (peak);
        learned.insert (peak);
    }

    std::vector<bool> inside (static_cast<size_t> (count));
    for (size_t i = 0; i < inside.size(); ++i)
        inside[i] = frames.inside[i] >= static_cast<float> (config.inside);

    // Starts at 1 because an entry needs a previous frame outside. Inserted entries join the set
    // at once, so they also hold off later entries within the gap.
    for (int i = 1; i < count; ++i)
        if (inside[static_cast<size_t> (i)] && ! inside[static_cast<size_t> (i - 1)] && ! nearOnset (onsets, i, gapFrames))
            onsets.insert (i);

    if (std::getenv ("VELMORA_NO_PITCH_STEPS") == nullptr)
    {
        auto candidates = pickPeaks (frames.onset, 0.05f, gapFrames);
        // Order changes the result: each accepted step becomes an onset that can block weaker
        // candidates nearby. The stable sort keeps equal probabilities in frame order.
        std::stable_sort (candidates.begin(), candidates.end(), [&frames] (int a, int b)
                          { return frames.onset[static_cast<size_t> (a)] > frames.onset[static_cast<size_t> (b)]; });

        for (const int h : candidates)
        {
            // Candidates that reach the threshold are left to the learned peak pass.
            if (frames.onset[static_cast<size_t> (h)] >= threshold || ! isPitchStep (frames, inside, onsets, h))
                continue;
            onsets.insert (h);
            steps.insert (h);
        }
    }

    std::set<int> offsets;
    for (const int peak : pickPeaks (frames.offset, static_cast<float> (config.offset), gapFrames))
        offsets.insert (peak);

    std::vector<Note> notes;
    std::vector<double> levels;

    for (auto it = onsets.begin(); it != onsets.end(); ++it)
    {
        const int u = *it;
        const int stop = std::next (it) != onsets.end() ? *std::next (it) : count;

        int e = stop;
        for (int f = u + 1; f < stop; ++f)
        {
            // A learned offset can end the note from the first frame after its start, but leaving
            // the inside stretch counts only from the second, so an onset slightly ahead of that
            // stretch survives.
            if (offsets.count (f) != 0 || (! inside[static_cast<size_t> (f)] && f - u >= 2))
            {
                e = f;
                break;
            }
        }

        if (timeconv::framesToSeconds (e - u) < config.min_note)
            continue;

        // The settle time is skipped only if at least 3 frames remain: with 5 settle frames, a
        // note of 8 frames is measured from its sixth frame, one of 7 from its start.
        const int j = e - (u + settleFrames) >= 3 ? u + settleFrames : u;
        std::vector<float> pitches;
        for (int f = j; f < e; ++f)
            if (voicedAt (frames, static_cast<size_t> (f), pitchConfidence))
                pitches.push_back (frames.midi[static_cast<size_t> (f)]);

        // This must come before the level is stored, so that levels[k] keeps belonging to
        // notes[k].
        if (pitches.empty())
            continue;

        const float pitch = medianOf (pitches);

        double sum = 0.0;
        for (int f = u; f < e; ++f)
            sum += frames.rms[static_cast<size_t> (f)];
        // Mean level in dB over the whole note, settle time included; the floor of 1e-6 keeps
        // silence at -120 dB instead of minus infinity.
        levels.push_back (20.0 * std::log10 (std::max (sum / (e - u), 1e-6)));

        Note note;
        note.start = timeconv::framesToSeconds (u);
        note.duration = timeconv::framesToSeconds (e - u);
        note.midiNote = roundHalfEven (pitch);
        note.velocity = 0;
        note.pitch = static_cast<double> (pitch);
        note.onsetKind = learned.count (u) != 0 ? 4 : steps.count (u) != 0 ? 2 : 1;
        notes.push_back (note);
    }

    if (! notes.empty())
    {
        auto sorted = levels;
        std::sort (sorted.begin(), sorted.end());
        // The 95th percentile, index truncated, keeps a few very loud notes in a long take from
        // setting the reference. A lone note is its own reference and gets velocity 110.
        const double reference = sorted[static_cast<size_t> (static_cast<double> (sorted.size() - 1) * 0.95)];

        // Two velocity steps per dB: a note 10 dB below the reference gets 90, and from 45 dB
        // below it stays at 20.
        for (size_t k = 0; k < notes.size(); ++k)
            notes[k].velocity = static_cast<int32_t> (std::round (std::min (std::max (110.0 + 2.0 * (levels[k] - reference), 20.0), 127.0)));
    }

    return notes;
}

DecodeConfig scaleDecodeConfig (const DecodeConfig& config, double sensitivity)
{
    const double s = std::clamp (sensitivity, 0.0, 1.0);
    // The factor runs from 4 at sensitivity 0 through 1 at 0.5 to 0.25 at 1.
    const double e = std::pow (4.0, (0.5 - s) * 2.0);

    DecodeConfig scaled = config;
    scaled.onset = std::clamp (e * config.onset, 0.01, 0.95);
    // alpha needs no clamp here, as adaptiveOnsetThreshold bounds its product with onset and lo.
    scaled.alpha = e * config.alpha;
    scaled.lo = std::clamp (e * config.lo, 0.005, 0.95);
    return scaled;
}

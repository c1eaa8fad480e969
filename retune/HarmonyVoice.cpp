/*
 * Derives what a harmony voice sings from the lead's analysis and edits, and how it sits in the
 * mix. harmonyEdits is the main path: for a note that singsNote accepts, it finds the semitone the
 * lead is heard at, moves it with diatonicShift, writes the difference onto a copy of the lead's
 * edit and lengthens the note over the voiced frames around it. voiceMixValues, wanderCurve and
 * panGains need no analysis and give level, delay, timing drift and stereo place. No function
 * keeps state between calls, so equal inputs give equal results.
 */
#include "retune/HarmonyVoice.h"

#include "core/AnalysisResult.h"
#include "retune/NoiseSegment.h"
#include "retune/NoteTimes.h"
#include "retune/PitchFrames.h"
#include "retune/ScaleCodes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
constexpr int64_t kNoteKeyTolerance = 2; // ms either side of a note's noteStartMs

// Interval sizes in semitones by steps mod 7 (index 0 unused: whole octaves).
constexpr int kSmallerSize[7] = { 0, 1, 3, 5, 6, 8, 10 };
constexpr int kLargerSize[7] = { 0, 2, 4, 6, 7, 9, 11 };
// Used in both directions: without a key, 2 steps down is 4 semitones down.
constexpr int kSizeWithoutKey[7] = { 0, 2, 4, 5, 7, 9, 11 };

constexpr double kFrameSeconds = 0.01;
constexpr double kLongestExtension = 0.150000001; // 15 frames, with room for rounding

bool inMask (int mask, int64_t midiNote) noexcept { return (mask >> pitchClassOf (midiNote) & 1) != 0; }

int64_t roundHalfAway (double x) noexcept
{
    // 2.5 gives 3 and -2.5 gives -3. NaN, infinities and huge values fail the comparison and give
    // 0, which keeps the cast defined.
    const double rounded = std::round (x);
    return std::abs (rounded) < 1.0e15 ? (int64_t) rounded : 0;
}

/** A note number held in 64 bits, as an int32 (the far ends clamp). */
int32_t toNote (int64_t note) noexcept
{
    return (int32_t) std::clamp<int64_t> (note, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// -100 dB and below, and NaN, give true silence.
double levelGain (double levelDb) noexcept { return levelDb > -100.0 ? std::pow (10.0, levelDb / 20.0) : 0.0; }

/** Seconds of the lead's voiced approach into a note that starts at t0, at
    most 15 frames and never reaching back past the end of an earlier note. */
double voicedRunInto (const std::vector<double>& pitchHz, double t0, double previousEnd)
{
    // The frame before the one holding the start: t0 = 1.234 gives 123 - 1 = 122. A start inside
    // frame 0 gives -1 and so no extension; the negated test also turns NaN away.
    const double first = std::floor (t0 / kFrameSeconds) - 1.0;
    const auto count = (double) pitchHz.size();
    if (! (first >= 0.0 && first < count))
        return 0.0;

    double x = 0.0;
    for (auto k = (int64_t) first; k >= 0 && pitchHz[(size_t) k] > 0.0 && kFrameSeconds * (double) k >= previousEnd; --k)
    {
        x += kFrameSeconds;
        if (x + kFrameSeconds > kLongestExtension)
            break;
    }
    return x;
}

/** Seconds of the lead's voiced release after a note that ends at t1, at
    most 15 frames and ending before the next note starts. */
double voicedRunOutOf (const std::vector<double>& pitchHz, double t1, double nextStart)
{
    // The first frame that begins at or after the end: t1 = 1.234 gives 124. The part of a frame
    // before it is not counted.
    const double first = std::ceil (t1 / kFrameSeconds);
    const auto count = (double) pitchHz.size();
    if (! (first >= 0.0 && first < count))
        return 0.0;

    double y = 0.0;
    for (auto k = (int64_t) first; k < (int64_t) pitchHz.size() && pitchHz[(size_t) k] > 0.0;)
    {
        // Stepping first makes the test look at the frame's end. With nextStart = 1.255, frame 124
        // ends at 1.25 and counts, while frame 125 ends at 1.26 and stops the run.
        ++k;
        if (nextStart < kFrameSeconds * (double) k)
            break;
        y += kFrameSeconds;
        if (y + kFrameSeconds > kLongestExtension)
            break;
    }
    return y;
}
} // namespace

// intervalOut is written on success alone; a refused note leaves it as it was.
bool HarmonyVoice::singsNote (const AnalysisResult& result, int i, int32_t& intervalOut) const
{
    if (i < 0 || (size_t) i >= result.notes.size())
        return false;

    const int64_t m = noteStartMs (result, i);
    // The lowest key not below m - 2 decides, so for m = 1000 a key from 998 to 1002 matches.
    if (const auto gone = removed.lower_bound (m - kNoteKeyTolerance); gone != removed.end() && *gone <= m + kNoteKeyTolerance)
        return false;

    if (! ranges.empty())
    {
        const double mid = (result.sungStart ((size_t) i) + result.sungEnd ((size_t) i)) / 2.0;
        // Ranges are half open: a midpoint exactly on the border of two touching ranges belongs to
        // the later one. No ranges at all means the voice sings throughout.
        if (std::none_of (ranges.begin(), ranges.end(), [mid] (const auto& r) { return r.first <= mid && mid < r.second; }))
            return false;
    }

    const auto own = intervalOverrides.lower_bound (m - kNoteKeyTolerance);
    intervalOut = own != intervalOverrides.end() && own->first <= m + kNoteKeyTolerance ? own->second : interval;
    return true;
}

juce::String harmonyIntervalName (int32_t steps)
{
    // Steps count from zero, so a third is 2 and an octave 7. Sizes without a name of their own,
    // such as 6 or 9, get just the direction.
    switch (steps)
    {
        case 0: return "Double";
        case 1: return "2nd above";
        case -1: return "2nd below";
        case 2: return "3rd above";
        case -2: return "3rd below";
        case 3: return "4th above";
        case -3: return "4th below";
        case 4: return "5th above";
        case -4: return "5th below";
        case 5: return "6th above";
        case -5: return "6th below";
        case 7: return "Octave above";
        case -7: return "Octave below";
        default: return steps > 0 ? "Above" : "Below";
    }
}

// Moves note a by b scale steps, signed. It starts on a scale member at or near a and walks member
// by member; when a itself is off the scale, the distance reached is then checked against the
// usual sizes of the interval.
int32_t diatonicShift (int32_t a, int32_t b, int32_t code)
{
    if (b == 0)
        return a;

    // Widened before abs, since the lowest int32 has no positive counterpart. Multiples of 7 are
    // whole octaves and need no scale.
    int64_t d = std::abs ((int64_t) b);
    const auto r = (int) (d % 7);
    if (r == 0)
        return toNote ((int64_t) a + ((int64_t) b / 7) * 12);

    const int64_t e = (d / 7) * 12;
    const int64_t s = b > 0 ? 1 : -1;

    int inScale = 0, leftAsSung = 0;
    if (code >= 0)
        scaleMasks (code, inScale, leftAsSung);
    // Pitch classes left as sung do not count as steps. An empty f must leave here: below, it
    // would divide by zero and walk forever.
    const int f = inScale & ~leftAsSung & kChromaticMask;
    if (code < 0 || f == 0)
        return toNote ((int64_t) a + s * (e + kSizeWithoutKey[r]));

    // g starts on a member of the scale: every pitch class lies within six
    // semitones of a.
    int64_t g = roundHalfAway (snapToScale ((double) a, code));
    // The snapped note can lie outside f. The search then goes outwards from a, the lower note
    // first at equal distance.
    if (! inMask (f, g))
    {
        for (int offset = 1; offset <= 6; ++offset)
        {
            if (inMask (f, (int64_t) a - offset)) { g = (int64_t) a - offset; break; }
            if (inMask (f, (int64_t) a + offset)) { g = (int64_t) a + offset; break; }
        }
    }

    // As many scale steps as the scale has members make one octave; only
    // the remainder is walked.
    const int64_t members = std::popcount ((unsigned) f);
    // With seven members, 9 steps become one octave and 2 steps; with five members, 5 steps are
    // already the octave.
    g += s * 12 * (d / members);
    d %= members;
    while (d > 0)
    {
        g += s;
        if (inMask (f, g))
            --d;
    }

    // In C major, a = 60 and b = 2 walk over 62 to 64, and that stands.
    if (inMask (f, a))
        return toNote (g);

    // The lead sings off the scale: keep an interval of one of the step's two sizes.
    const int64_t l = std::abs (g - (int64_t) a);
    const int64_t h = e + kSmallerSize[r];
    const int64_t H = e + kLargerSize[r];
    // Example in C major: a = 66, b = 2, starting from 67, reaches 71, a distance of 5. A third is
    // 3 or 4, so it goes on; 70 is off the scale and 69 is on it, so 69 is returned.
    if (l == h || l == H)
        return toNote (g);

    const int64_t larger = (int64_t) a + s * H;
    const int64_t smaller = (int64_t) a + s * h;
    const bool largerFits = inMask (f, larger), smallerFits = inMask (f, smaller);
    if (largerFits != smallerFits)
        return toNote (largerFits ? larger : smaller);
    // The two sizes differ by one semitone and l is neither, so a distance that is too wide takes
    // the larger and one too narrow the smaller.
    return toNote (std::abs (H - l) < std::abs (h - l) ? larger : smaller);
}

HarmonyFrames harmonyFrames (const AnalysisResult& result, const std::vector<NoiseSegment>* segments)
{
    HarmonyFrames frames;
    // The frames stay empty without pitch data, for a zero, negative or NaN duration, and when the
    // frame count would not fit an int.
    if (result.f0.empty() || ! (result.duration > 0.0) || result.duration / kFrameSeconds >= (double) std::numeric_limits<int>::max())
        return frames;

    // Counts the started last frame too: 2.505 s gives 250 + 1 = 251.
    const int n = (int) (result.duration / kFrameSeconds) + 1;
    frames.pitchHz = pitchFramesOf (result, n);

    frames.breath.assign ((size_t) n, 0);
    // The mask may be shorter or longer than the frames; frames beyond it stay 0.
    const size_t flagged = std::min (frames.breath.size(), result.breathMask.size());
    for (size_t i = 0; i < flagged; ++i)
        frames.breath[i] = (char) result.breathMask[i];

    // Segments can add breath frames but not clear those from the mask. endFrame is exclusive, and
    // both ends are held inside the take.
    if (segments != nullptr)
        for (const auto& segment : *segments)
            if (segment.kind == 2)
                for (int64_t k = std::max<int64_t> (segment.firstFrame, 0); k < segment.endFrame && k < n; ++k)
                    frames.breath[(size_t) k] = 1;
    return frames;
}

EditMap harmonyEdits (const AnalysisResult& result, const EditMap& lead, const HarmonyVoice& voice, int32_t keyCode,
                      int32_t voiceIndex)
{
    const auto frames = harmonyFrames (result, nullptr);
    std::vector<double> prevEnds, nextStarts;
    noteNeighbours (result, prevEnds, nextStarts);

    // Chosen by the voice's own interval, so a double keeps its 15 cents even on a note whose
    // override gives another interval.
    const double detuneCents = voice.interval == 0 ? 15.0 : 6.0;
    EditMap edits;
    for (int i = 0; i < (int) result.notes.size(); ++i)
    {
        int32_t q = 0;
        if (! voice.singsNote (result, i, q))
            continue;

        const auto& note = result.notes[(size_t) i];
        const auto found = lead.find (i);
        // Starting from the lead's edit carries over the settings not touched below.
        NoteEdit edit = found != lead.end() ? found->second : NoteEdit {};

        const double sung = juce::exactlyEqual (note.pitch, 0.0) ? (double) note.midiNote : note.pitch;
        const double correction = edit.correctionCents (sung);
        const int32_t heard = toNote (roundHalfAway (correction / 100.0 + sung));
        const int32_t target = diatonicShift (heard, q, keyCode);

        // Neighbouring voice indices detune in opposite directions, and a downward interval flips
        // the sign again.
        const double sign = (voiceIndex % 2 == 0 ? 1.0 : -1.0) * (q < 0 ? -1.0 : 1.0);
        const double shift = sign * detuneCents * voice.humanize + ((double) target - (double) heard) * 100.0;

        // Example: sung 60.3 with a correction of -30 is heard as 60. With target 64 and 6 cents
        // of detune the shift is 406, so cents is 376 and the voice lands on 64.06.
        edit.cents = correction + shift;
        // The correction is now part of cents; left in place it would count twice.
        edit.correction = 0.0;
        // Pen points are in semitones, hence the division by 100. NaN points stay NaN.
        for (auto& point : edit.penLine)
            if (! std::isnan (point))
                point = (float) ((double) point + shift / 100.0);
        edit.formant += voice.formant;
        // 0.17 dB for a semitone upwards, about 2 dB for an octave; downward shifts add nothing.
        edit.levelDb += 0.17 * std::max (shift / 100.0, 0.0);
        // These are ceilings: a lead already at -9 dB keeps -9.
        edit.sibilantsDb = std::min (edit.sibilantsDb, -6.0);
        edit.breathsDb = std::min (edit.breathsDb, -12.0);
        if (! frames.pitchHz.empty())
        {
            edit.extendBefore = voicedRunInto (frames.pitchHz, note.start, prevEnds[(size_t) i]);
            edit.extendAfter = voicedRunOutOf (frames.pitchHz, note.start + note.duration, nextStarts[(size_t) i]);
        }
        edits.emplace (i, std::move (edit));
    }
    return edits;
}

VoiceMixValues voiceMixValues (const HarmonyVoice& voice, int voiceIndex, bool anySolo) noexcept
{
    const double h = voice.humanize;
    const bool isDouble = voice.interval == 0;

    VoiceMixValues values;
    values.gainIgnoringSolo = voice.muted ? 0.0f : (float) levelGain (voice.levelDb);
    // Muting wins over solo, because a soloed voice takes the value that mute has already set to
    // 0.
    values.gain = anySolo && ! voice.solo ? 0.0f : values.gainIgnoringSolo;
    // The 40 ms cap applies before the spread by index: a double with h = 0.4 and index 2 gets 30
    // * 1.6 = 48 ms.
    values.delayMs = (isDouble ? std::min (75.0 * h, 40.0) : 25.0 * h) * (1.0 + 0.3 * voiceIndex);
    values.wanderMs = isDouble ? std::min (37.5 * h, 15.0) : 0.0;
    values.pan = (float) voice.pan;
    return values;
}

std::shared_ptr<std::vector<float>> wanderCurve (int64_t n, int32_t seed, float depth)
{
    auto curve = std::make_shared<std::vector<float>>();
    if (n <= 0)
        return curve;

    auto& values = *curve;
    values.resize ((size_t) n);
    // The noise depends on the seed alone, so a curve can be made again identically.
    uint32_t x = ((uint32_t) seed * 0x9E3779B1u) ^ 0x92D68CA2u;
    for (auto& value : values)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Maps the 32-bit range onto -1 to 1.
        value = (float) ((double) x * 0x1p-31 - 1.0);
    }

    // Three passes of a centred mean over 41 values (fewer at the ends).
    constexpr int64_t radius = 20;
    std::vector<float> previous ((size_t) n);
    for (int pass = 0; pass < 3; ++pass)
    {
        // The last result becomes the input, and the loop below overwrites all of values.
        previous.swap (values);
        // A running sum makes the cost independent of the window width. It starts with the first
        // 20 values; each k then adds the one entering at k + 20 and drops the one at k - 21. In a
        // long curve, k = 0 averages 21 values.
        double sum = 0.0;
        for (int64_t k = 0; k < std::min (radius, n); ++k)
            sum += previous[(size_t) k];
        for (int64_t k = 0; k < n; ++k)
        {
            if (k + radius < n)
                sum += previous[(size_t) (k + radius)];
            if (k - radius - 1 >= 0)
                sum -= previous[(size_t) (k - radius - 1)];
            const int64_t count = std::min (k + radius, n - 1) - std::max<int64_t> (k - radius, 0) + 1;
            values[(size_t) k] = (float) (sum / (double) count);
        }
    }

    // The tiny floor avoids dividing by zero; otherwise the largest swing is scaled to exactly the
    // depth, up to rounding.
    float peak = 1.0e-9f;
    for (const float value : values)
        peak = std::max (peak, std::abs (value));
    for (auto& value : values)
        value = value / peak * depth;
    return curve;
}

std::pair<float, float> panGains (double pan) noexcept
{
    // NaN and infinities count as centre.
    const double p = std::isfinite (pan) ? std::clamp (pan, -1.0, 1.0) : 0.0;
    const double a = (p + 1.0) * juce::MathConstants<double>::pi / 4.0;
    // Constant power: the squares of the gains add up to 2. Centre gives 1 and 1, hard left about
    // 1.414 and 0.
    return { (float) (std::cos (a) * juce::MathConstants<double>::sqrt2), (float) (std::sin (a) * juce::MathConstants<double>::sqrt2) };
}

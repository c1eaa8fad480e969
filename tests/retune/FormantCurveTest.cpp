/*
 * Checks the formant analysis from its parts to the whole: the mel grid, an envelope laid on it,
 * the shape coefficients made from that envelope and the search for the nearest entry, then
 * complete analyses of synthetic singing. heldNotes makes the audio together with its pitch line,
 * and analyse hands both to formantAnalysis. Since the resonance either stays put or moves with
 * the pitch, the tests know beforehand whether slopes can be found.
 */
#include "retune/FormantCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

using namespace voice::retune;

namespace
{
constexpr double rate = 16000.0;

/** Held notes (no vibrato), each `seconds` long, their harmonics shaped by
    a resonance whose centre rises with the pitch (600 Hz + 2 f0) when
    pitchDependent, else fixed at 1000 Hz; and the sung pitch per frame. */
struct Take
{
    std::vector<float> samples;
    // In Hz, 100 values per second of audio.
    std::vector<double> pitch;
};

Take heldNotes (const std::vector<double>& midis, double seconds, bool pitchDependent)
{
    Take take;
    const auto perNote = static_cast<size_t> (seconds * rate);
    for (const double midi : midis)
    {
        const double f0 = 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
        const double centre = pitchDependent ? 600.0 + 2.0 * f0 : 1000.0;
        std::vector<std::complex<double>> oscillator, step;
        // Harmonics stop below 7200 Hz, clear of the 8 kHz Nyquist limit. At midi 69, f0 is 440 Hz
        // and 16 of them fit, the last at 7040 Hz.
        for (int k = 1; k * f0 < 0.45 * rate; ++k)
        {
            // A bell 300 Hz wide on a floor of 0.02, so a harmonic at the centre has amplitude
            // 0.22 and the distant ones stay audible.
            const double d = (k * f0 - centre) / 300.0;
            oscillator.push_back (0.02 + 0.2 * std::exp (-0.5 * d * d));
            step.push_back (std::polar (1.0, 2.0 * std::numbers::pi * k * f0 / rate));
        }
        for (size_t i = 0; i < perNote; ++i)
        {
            double value = 0.0;
            for (size_t k = 0; k < oscillator.size(); ++k)
            {
                value += oscillator[k].imag();
                // Turns each harmonic by one sample's phase, which saves a sine call per harmonic
                // and sample. The imaginary part starts at zero, so each note begins without a
                // jump.
                oscillator[k] *= step[k];
            }
            take.samples.push_back (static_cast<float> (value));
        }
        take.pitch.insert (take.pitch.end(), static_cast<size_t> (seconds * 100.0), f0);
    }
    return take;
}

FormantCurve analyse (const Take& take, const std::function<bool()>& stop = {})
{
    return formantAnalysis (take.samples.data(), take.samples.size(), rate, take.pitch, stop);
}

bool anySlope (const FormantCurve& curve)
{
    for (const auto& entry : curve.slopes)
        for (const double slope : entry)
            if (std::abs (slope) > 1e-9)
                return true;
    return false;
}
} // namespace

TEST (FormantCurve, MelGridLiesStrictlyBetween100HzAnd12kHz)
{
    const auto grid = melGrid();
    ASSERT_EQ (grid.size(), 48u);
    // The points lie at equal mel steps with both ends left out. With mel = 2595 log10(1 + f /
    // 700), 100 Hz is 150.5 and 12 kHz about 3266.3; a 49th of the distance is 63.6, so the first
    // point is at 214.1 mel, or 146.4 Hz.
    EXPECT_NEAR (grid.front(), 146.4, 0.05);
    EXPECT_NEAR (grid[1], 195.6, 0.05);
    EXPECT_NEAR (grid.back(), 11303.3, 0.05);
    EXPECT_EQ (std::count_if (grid.begin(), grid.end(), [] (double g) { return g >= 1500.0 && g <= 5000.0; }), 17);
}

TEST (FormantCurve, EnvelopeOnGridIsRelativeToItsPresenceBand)
{
    const auto grid = melGrid();
    // A single point gives the same level across the whole grid, which becomes 0 once the band's
    // mean is taken off. The measured flags still mark only the part of the grid near that point.
    const auto flat = envelopeOnGrid ({ { 1000.0 }, { -2.0 } }, 500.0, grid);
    for (size_t i = 0; i < grid.size(); ++i)
    {
        EXPECT_NEAR (flat.db[i], 0.0, 1e-9);
        EXPECT_EQ (flat.measured[i] != 0, grid[i] >= 650.0 && grid[i] <= 1000.0) << grid[i];
    }

    EnvelopePoints tilt { { 100.0, 12000.0 }, { 0.0, -1.0 } };
    const auto envelope = envelopeOnGrid (tilt, 100.0, grid);
    double bandMean = 0.0;
    int band = 0;
    for (size_t i = 0; i < grid.size(); ++i)
        if (grid[i] >= 1500.0 && grid[i] <= 5000.0)
        {
            bandMean += envelope.db[i];
            ++band;
        }
    // The mean over 1500 to 5000 Hz is the zero level, so a louder take with the same shape gives
    // the same envelope.
    EXPECT_NEAR (bandMean / band, 0.0, 1e-9);
    EXPECT_GT (envelope.db.front(), envelope.db.back());

    const auto none = envelopeOnGrid ({}, 100.0, grid);
    EXPECT_EQ (none.measured, std::vector<char> (48, 0));
}

TEST (FormantCurve, ShapeCoefficientsAndTheNearestEntry)
{
    EXPECT_EQ (shapeCoefficients (std::vector<double> (48, 5.0)).size(), 6u);
    // A constant level leaves all six at zero: the coefficients start at the first cosine and
    // carry no loudness.
    for (const double c : shapeCoefficients (std::vector<double> (48, 5.0)))
        EXPECT_NEAR (c, 0.0, 1e-9);

    // A pure second cosine shows only in the second coefficient.
    std::vector<double> db (48);
    for (size_t j = 0; j < db.size(); ++j)
        db[j] = std::cos (std::numbers::pi * 2.0 * (double (j) + 0.5) / 48.0);
    const auto shape = shapeCoefficients (db);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (shape[i], i == 1 ? std::sqrt (2.0 / 48.0) * 24.0 : 0.0, 1e-9) << i;

    FormantCurve curve;
    curve.grid = melGrid();
    const EnvelopePoints falling { { 200.0, 1000.0, 3000.0, 6000.0 }, { 0.0, -1.0, -2.0, -3.0 } };
    EXPECT_EQ (nearestFormantEntry (curve, falling), -1); // no shapes
    const auto own = shapeCoefficients (envelopeOnGrid (falling, 200.0, curve.grid).db);
    // Entry 0 is far off, while 1 and 2 are both at distance zero, so the lower index has to win.
    curve.shapes = { std::vector<double> (6, 40.0), own, own };
    EXPECT_EQ (nearestFormantEntry (curve, falling), 1); // the first of the equal ones
    EXPECT_EQ (nearestFormantEntry (curve, {}), -1);
}

TEST (FormantCurve, SteadyFramesOnlyAndAtLeastFifty)
{
    // 0.9 s: 44 candidate frames at most.
    EXPECT_TRUE (analyse (heldNotes ({ 60.0 }, 0.9, false)).shapes.empty());

    // A pitch line wobbling by 0.36 semitone leaves no steady frame; 0.34 does.
    for (const double wobble : { 0.36, 0.34 })
    {
        auto take = heldNotes ({ 60.0 }, 3.0, false);
        // Raising every other frame makes neighbouring frames differ by the full wobble, which
        // places the steadiness limit between 0.34 and 0.36 semitone.
        for (size_t i = 0; i < take.pitch.size(); i += 2)
            take.pitch[i] *= std::pow (2.0, wobble / 12.0);
        const auto curve = analyse (take);
        EXPECT_EQ (curve.shapes.size(), wobble > 0.35 ? 0u : 4u) << wobble;
        // The grid is filled even when no entry comes out.
        EXPECT_EQ (curve.grid.size(), 48u);
    }
}

TEST (FormantCurve, OneNoteGivesFourEntriesWithoutSlopes)
{
    // The resonance does depend on the pitch here, but a single pitch offers nothing to fit a
    // slope to, so the slopes stay zero at full length.
    const auto curve = analyse (heldNotes ({ 62.0 }, 3.0, true));
    ASSERT_EQ (curve.shapes.size(), 4u);
    ASSERT_EQ (curve.slopes.size(), 4u);
    for (const auto& entry : curve.slopes)
        EXPECT_EQ (entry.size(), 48u);
    EXPECT_FALSE (anySlope (curve));
    // Equal low and high limits mean that the entry has no pitch range; the next test looks for
    // high above low.
    EXPECT_EQ (curve.lowMidi, std::vector<double> (4, 0.0));
    EXPECT_EQ (curve.highMidi, std::vector<double> (4, 0.0));
    EXPECT_DOUBLE_EQ (curve.slopeWeight, 0.75);
    EXPECT_DOUBLE_EQ (curve.minShift, 5.0);
}

TEST (FormantCurve, NotesOverAnOctaveThroughAPitchDependentFormantGiveSlopes)
{
    // Two minutes: every semitone from G3 to G4, held 1 s, ten times over.
    std::vector<double> midis;
    for (int round = 0; round < 10; ++round)
        for (int m = 55; m <= 66; ++m)
            midis.push_back (m);
    // The resonance travels from about 992 Hz at midi 55 (f0 196 Hz) to about 1340 Hz at midi 66
    // (f0 370 Hz), which the slopes have to pick up.
    const auto curve = analyse (heldNotes (midis, 1.0, true));
    ASSERT_EQ (curve.shapes.size(), 4u);
    EXPECT_TRUE (anySlope (curve));
    bool ranged = false;
    // An entry may lack a range, so only those that have one are checked against the sung notes,
    // and at least one must.
    for (size_t v = 0; v < 4; ++v)
        if (curve.highMidi[v] > curve.lowMidi[v])
        {
            ranged = true;
            EXPECT_GE (curve.lowMidi[v], 55.0);
            EXPECT_LE (curve.highMidi[v], 66.0);
        }
    EXPECT_TRUE (ranged);

    // Passes a copy, so that curve is still whole for the comparison.
    const auto shared = makeFormantCurve (FormantCurve (curve));
    EXPECT_EQ (shared->slopes, curve.slopes);
}

TEST (FormantCurve, AStopRequestEndsTheAnalysisWithoutEntries)
{
    const auto take = heldNotes ({ 60.0, 62.0 }, 4.0, true);
    int asked = 0;
    // Says stop the first time it is asked.
    const auto curve = analyse (take, [&] { return ++asked > 0; });
    EXPECT_GE (asked, 1);
    EXPECT_TRUE (curve.shapes.empty());
    // The same take without a stop gives four entries, so the empty result above is due to the
    // stop alone.
    EXPECT_EQ (analyse (take, [] { return false; }).shapes.size(), 4u);
}

#include "analysis/TempoAndBeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
Note noteAt (double start, double duration, int velocity = 0)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.midiNote = 60;
    n.velocity = velocity;
    return n;
}

// count notes of the given length, one every `every` seconds from `first`.
std::vector<Note> evenNotes (int count, double first, double every, double duration)
{
    std::vector<Note> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back (noteAt (first + every * i, duration));
    return notes;
}

double nearestDistance (const std::vector<double>& times, double t)
{
    double best = 1e9;
    for (const double x : times)
        best = std::min (best, std::abs (x - t));
    return best;
}
} // namespace

TEST (TempoAndBeats, EvenNotesAt120GiveTheTempoMetreDownbeatAndBeats)
{
    auto notes = evenNotes (24, 0.3, 0.5, 0.4);
    std::swap (notes[3], notes[17]); // order of the input does not matter

    const auto tempo = estimateTempo (notes);
    ASSERT_TRUE (tempo.valid);
    EXPECT_NEAR (tempo.bpm, 120.0, 0.005);
    EXPECT_EQ (tempo.beatsPerBar, 4);
    EXPECT_EQ (tempo.beatUnit, 4);
    EXPECT_NEAR (tempo.downbeat, 0.3, 1e-9);

    const auto sorted = evenNotes (24, 0.3, 0.5, 0.4);
    double confidence = 0.0;
    EXPECT_NEAR (beatPeriod (sorted, confidence), 0.5, 1e-12);
    EXPECT_GT (confidence, 2.0);

    auto fromBeats = tempo;
    const auto beats = estimateBeats (notes, &fromBeats);
    ASSERT_GE (beats.size(), 4u);
    EXPECT_TRUE (std::is_sorted (beats.begin(), beats.end()));

    // About one beat per half second over the take, every note on a beat.
    const double end = 0.3 + 23 * 0.5 + 0.4;
    EXPECT_NEAR (static_cast<double> (beats.size()), end / 0.5, 3.0);
    for (const auto& n : sorted)
        EXPECT_LE (nearestDistance (beats, n.start), 0.011) << n.start;

    for (const double b : beats)
        EXPECT_NEAR (b * 100.0, std::round (b * 100.0), 1e-9);

    ASSERT_TRUE (fromBeats.valid);
    EXPECT_DOUBLE_EQ (fromBeats.bpm, 120.0);
    EXPECT_EQ (fromBeats.beatsPerBar, 4);
    EXPECT_EQ (fromBeats.beatUnit, 4);
    EXPECT_NE (std::find (beats.begin(), beats.end(), fromBeats.downbeat), beats.end());
    EXPECT_NEAR (fromBeats.downbeat, 0.3, 1e-9);
}

TEST (TempoAndBeats, TooFewNotesForEachEstimator)
{
    // 4 notes: nothing at all.
    const auto four = evenNotes (4, 0.3, 0.5, 0.4);
    EXPECT_FALSE (estimateTempo (four).valid);
    EXPECT_FALSE (estimateTempoSimple (four).valid);
    EXPECT_TRUE (estimateBeats (four).empty());

    // 7 notes: the main estimate needs 8, the fallback gives a whole bpm.
    const auto seven = evenNotes (7, 0.3, 0.5, 0.4);
    EXPECT_FALSE (estimateTempo (seven).valid);
    const auto simple = estimateTempoSimple (seven);
    ASSERT_TRUE (simple.valid);
    EXPECT_EQ (simple.bpm, 120.0);
    EXPECT_EQ (simple.beatsPerBar, 4);
    EXPECT_EQ (simple.beatUnit, 4);

    // 15 regular notes: no beat list, and the tempo record stays as it was.
    TakeTempo kept;
    kept.bpm = 97.25;
    kept.valid = true;
    EXPECT_TRUE (estimateBeats (evenNotes (15, 0.3, 0.5, 0.4), &kept).empty());
    EXPECT_EQ (kept.bpm, 97.25);
}

TEST (TempoAndBeats, FallbackFoldsSlowTempoAndRejectsIrregularNotes)
{
    // One note every 1.5 s is 40 bpm, out of the scanned range; the strongest
    // scanned tempo is its double, 80 bpm, which already lies in 70..150.
    const auto slow = estimateTempoSimple (evenNotes (6, 0.0, 1.5, 1.0));
    ASSERT_TRUE (slow.valid);
    EXPECT_EQ (slow.bpm, 80.0);

    // Many onsets with no common period.
    std::vector<Note> irregular;
    std::uint32_t seed = 7;
    for (int i = 0; i < 400; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        irregular.push_back (noteAt (100.0 * (seed >> 8) / 16777216.0, 0.2));
    }
    EXPECT_FALSE (estimateTempoSimple (irregular).valid);
}

TEST (TempoAndBeats, ShortNotesWeighAsFiftyMilliseconds)
{
    const std::vector<Note> tiny { noteAt (0.2, 0.001), noteAt (0.7, 0.02), noteAt (1.0, 0.5) };
    const std::vector<Note> fifty { noteAt (0.2, 0.05), noteAt (0.7, 0.05), noteAt (1.0, 0.5) };
    const auto a = onsetEnvelope (tiny), b = onsetEnvelope (fifty);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_DOUBLE_EQ (a[i], b[i]);

    const double t[] = { 0.0, 0.5 };
    const double w[] = { 1.0, 1.0 };
    EXPECT_NEAR (onsetCoherence (t, w, 0.5).strength, 1.0, 1e-12);
    EXPECT_NEAR (onsetCoherence (t, w, 1.0).strength, 0.0, 1e-12);
}

TEST (TempoAndBeats, MetreFitFindsPickupsAndWaltzes)
{
    constexpr double beat = 0.5;

    // Accented long notes on every 4th beat from 0.8 s, light short ones between.
    auto fourFour = [] (double firstNote, double firstLength)
    {
        std::vector<Note> notes { noteAt (firstNote, firstLength) };
        for (int i = 0; i < 16; ++i)
            notes.push_back (i % 4 == 0 ? noteAt (0.8 + beat * i, 0.45, 127) : noteAt (0.8 + beat * i, 0.3, 30));
        return notes;
    };

    // A pickup of at most 1.05 beats before the bar line belongs to that bar.
    const auto pickup = fitMeter (fourFour (0.3, 0.25), 0.8, beat);
    EXPECT_EQ (pickup.beatsPerBar, 4);
    EXPECT_NEAR (pickup.downbeat, 0.8, 1e-12);

    // A first note further ahead starts in the bar before.
    const auto early = fitMeter (fourFour (0.24, 0.25), 0.8, beat);
    EXPECT_EQ (early.beatsPerBar, 4);
    EXPECT_NEAR (early.downbeat, 0.8 - 4 * beat, 1e-12);

    std::vector<Note> waltz;
    for (int i = 0; i < 18; ++i)
        waltz.push_back (i % 3 == 1 ? noteAt (1.0 + beat * i, 0.45, 127) : noteAt (1.0 + beat * i, 0.1, 30));
    const auto three = fitMeter (waltz, 1.0, beat);
    EXPECT_EQ (three.beatsPerBar, 3);
    EXPECT_NEAR (three.downbeat, 1.5, 1e-12); // the light first note is a pickup

    // Too few notes on the beat: four beats per bar from the anchor.
    const auto none = fitMeter ({ noteAt (0.25, 0.2), noteAt (0.75, 0.2) }, 0.0, beat);
    EXPECT_EQ (none.beatsPerBar, 4);
    EXPECT_EQ (none.downbeat, 0.0);
}

TEST (TempoAndBeats, TempoPathFollowsAChangeOnlyOnLongTakes)
{
    // Half a take at 50 frames per beat, then at 60.
    std::vector<Note> notes;
    for (double t = 0.2; t < 20.0; t += 0.5)
        notes.push_back (noteAt (t, 0.3));
    for (double t = notes.back().start + 0.6; t < 40.0; t += 0.6)
        notes.push_back (noteAt (t, 0.3));

    const auto envelope = onsetEnvelope (notes);
    ASSERT_GE (envelope.size(), 1200u);
    const auto path = tempoPath (envelope, 55.0);
    ASSERT_EQ (path.size(), envelope.size());
    EXPECT_NEAR (path[300], 50.0, 1.0);
    EXPECT_NEAR (path[path.size() - 300], 60.0, 1.2);

    // Shorter than 1200 frames: one window, one period everywhere.
    std::vector<Note> shortTake (notes.begin(), notes.begin() + 20);
    const auto shortEnvelope = onsetEnvelope (shortTake);
    ASSERT_LT (shortEnvelope.size(), 1200u);
    const auto flat = tempoPath (shortEnvelope, 50.0);
    for (const double p : flat)
        EXPECT_NEAR (p, flat.front(), 1e-9);
}

TEST (TempoAndBeats, TrackBeatsFollowsImpulses)
{
    std::vector<double> envelope (1000, 0.0);
    for (int f = 30; f < 1000; f += 50)
        envelope[static_cast<size_t> (f)] = 1.0;

    // Exactly the impulses: the chain starts at the first one rather than
    // linking it back to the start of the take.
    std::vector<double> expected;
    for (int f = 30; f < 1000; f += 50)
        expected.push_back (f / 100.0);
    EXPECT_EQ (trackBeats (envelope, std::vector<double> (envelope.size(), 50.0)), expected);

    EXPECT_TRUE (trackBeats ({}, {}).empty());
}

TEST (TempoAndBeats, AutocorrelationInterpolatesBetweenWholeLags)
{
    std::vector<double> x (40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * 3.141592653589793 * static_cast<double> (i) / 8.0);

    const auto r = autocorrelationAt (x.data(), static_cast<int64_t> (x.size()), { 8.0, 4.0, 8.25, 0.0, 38.0, 39.0, 40.5 });
    EXPECT_GT (r[0], 0.7);
    EXPECT_LT (r[1], -0.8);
    EXPECT_NEAR (r[2], 0.75 * r[0] + 0.25 * autocorrelationAt (x.data(), 40, { 9.0 })[0], 1e-12);
    EXPECT_EQ (r[3], 0.0); // only lags 1 .. n - 2 are measured
    EXPECT_NE (r[4], 0.0);
    EXPECT_EQ (r[5], 0.0);
    EXPECT_EQ (r[6], 0.0);
}

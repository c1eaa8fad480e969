#include "analysis/PitchLineDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
constexpr auto kBins = static_cast<size_t> (kPitchBins);

double binHz (double bin) { return 10.0 * std::pow (2.0, (20.0 * bin + 1997.379408437619) / 1200.0); }

// A line of loud frames and a posterior of zeros to draw peaks into.
struct Fixture
{
    explicit Fixture (size_t frames)
        : posterior (frames * kBins, 0.0f)
    {
        line.frames.write().resize (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            line.frames.write()[i].time = static_cast<double> (i) * 0.01;
            line.frames.write()[i].rms = 0.1;
        }
    }

    void set (size_t frame, int bin, float p) { posterior[frame * kBins + static_cast<size_t> (bin)] = p; }
    const PitchFrame& frame (size_t i) const { return line.frames[i]; }

    PitchLine line;
    std::vector<float> posterior;
};
} // namespace

TEST (PitchLineDecoding, MakeLineFramesAndLevels)
{
    for (size_t n : { size_t (0), size_t (159), size_t (160), size_t (16000) })
    {
        const PitchLine line = makeLine (std::vector<float> (n, 0.5f));
        ASSERT_EQ (line.frames.size(), n / 160 + 1) << n;
        EXPECT_DOUBLE_EQ (line.hop, 0.01);

        for (size_t i = 0; i < line.frames.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (line.frames[i].time, static_cast<double> (i * 160) / 16000.0);
            EXPECT_EQ (line.frames[i].f0, 0.0);
            EXPECT_EQ (line.frames[i].confidence, 0.0);
        }
    }

    // The window is always divided by its full 1024 samples.
    const PitchLine line = makeLine (std::vector<float> (16000, 0.5f));
    EXPECT_NEAR (line.frames[0].rms, 0.5 / std::sqrt (2.0), 1e-9);
    EXPECT_NEAR (line.frames[50].rms, 0.5, 1e-9);
    EXPECT_EQ (makeLine ({}).frames[0].rms, 0.0);
}

TEST (PitchLineDecoding, RefusesAPosteriorOfTheWrongSize)
{
    Fixture f (3);
    f.set (1, 100, 0.9f);
    f.posterior.push_back (0.0f);
    f.line.frames.write()[1].f0 = 123.0;
    const PitchLine before = f.line;

    try
    {
        decodeLine (f.posterior, f.line, 0.3, {});
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "decodeLine: the posterior and the line differ in frames");
    }
    EXPECT_EQ (f.line.frames[1].f0, before.frames[1].f0);
    EXPECT_EQ (f.line.frames[1].confidence, before.frames[1].confidence);
}

TEST (PitchLineDecoding, SingleFrameCases)
{
    struct Case
    {
        const char* what;
        double rms, threshold;
        std::vector<std::pair<int, float>> peaks;
        double f0, confidence; // f0 < 0: left as it was
        double tolerance = 1e-9;
    };

    const double mean100and101 = (100.0 * 0.6f + 101.0 * 0.2f) / (static_cast<double> (0.6f) + 0.2f);
    const Case cases[] = {
        { "peak equal to the threshold is voiced", 0.1, 0.25, { { 100, 0.25f } }, binHz (100), 0.25 },
        { "peak just below the threshold", 0.1, 0.25, { { 100, 0.2499f } }, -1, 0 },
        { "rms equal to minRms is a candidate", 0.005, 0.3, { { 100, 0.9f } }, binHz (100), 0.9 },
        { "rms below minRms stays unvoiced", 0.00499, 0.3, { { 100, 0.9f } }, -1, 0 },
        { "equal peaks: the lowest bin", 0.1, 0.3, { { 200, 0.5f }, { 100, 0.5f } }, binHz (100), 0.5 },
        { "weighted mean of the neighbours", 0.1, 0.3, { { 100, 0.6f }, { 101, 0.2f } }, binHz (mean100and101), 0.6 },
        { "bins beyond four are left out", 0.1, 0.3, { { 100, 0.6f }, { 105, 0.2f } }, binHz (100), 0.6 },
        { "peak above 1 gives confidence 1", 0.1, 0.3, { { 50, 1.5f } }, binHz (50), 1.0 },
        { "all-zero window: voiced, but no pitch", 0.1, 0.0, {}, 0.0, 0.0 },
        { "lowest bin", 0.1, 0.3, { { 0, 0.8f } }, 31.7, 0.8, 0.05 },
        { "highest bin", 0.1, 0.3, { { 359, 0.8f } }, 2005.5, 0.8, 0.05 },
    };

    for (const auto& c : cases)
    {
        Fixture f (1);
        f.line.frames.write()[0].rms = c.rms;
        f.line.frames.write()[0].f0 = -1.0; // marks "not written"
        for (auto [bin, p] : c.peaks)
            f.set (0, bin, p);

        decodeLine (f.posterior, f.line, c.threshold, {});

        EXPECT_NEAR (f.frame (0).f0, c.f0, c.tolerance) << c.what;
        EXPECT_NEAR (f.frame (0).confidence, c.confidence, 1e-6) << c.what;
    }
}

TEST (PitchLineDecoding, RunsAreDecodedIndependently)
{
    // Frames 0-2 sit at bin 100; frame 3 is too quiet; frame 4 has a peak
    // close to bin 100 and a slightly higher one far away. Joined to the
    // first run the near one would win; on its own the higher one does.
    Fixture f (5);
    for (size_t t = 0; t < 3; ++t)
        f.set (t, 100, 0.9f);
    f.line.frames.write()[3].rms = 0.0;
    f.set (3, 100, 0.9f);
    f.set (4, 104, 0.5f);
    f.set (4, 300, 0.55f);

    decodeLine (f.posterior, f.line, 0.3, {});

    EXPECT_NEAR (f.frame (2).f0, binHz (100), 1e-9);
    EXPECT_EQ (f.frame (3).f0, 0.0);
    EXPECT_NEAR (f.frame (4).f0, binHz (300), 1e-9);
}

TEST (PitchLineDecoding, ViterbiPathCases)
{
    auto rows = [] (std::vector<std::vector<std::pair<int, float>>> frames) {
        std::vector<float> r (frames.size() * kBins, 0.0f);
        for (size_t t = 0; t < frames.size(); ++t)
            for (auto [bin, p] : frames[t])
                r[t * kBins + static_cast<size_t> (bin)] = p;
        return r;
    };

    EXPECT_TRUE (viterbiPath (nullptr, 0, 12, 0.28).empty());

    // One frame: its highest bin, the lowest among equals.
    EXPECT_EQ (viterbiPath (rows ({ { { 70, 0.4f }, { 20, 0.4f } } }).data(), 1, 12, 0.28), (std::vector<int> { 20 }));

    // Moving costs 0.28 per bin: 8 bins more for a slightly likelier peak
    // does not pay, a jump of 2 does.
    EXPECT_EQ (viterbiPath (rows ({ { { 100, 0.9f } }, { { 102, 0.5f }, { 110, 0.55f } } }).data(), 2, 12, 0.28),
               (std::vector<int> { 100, 102 }));
    EXPECT_EQ (viterbiPath (rows ({ { { 100, 0.9f } }, { { 102, 0.5f }, { 110, 0.55f } } }).data(), 2, 12, 0.0),
               (std::vector<int> { 100, 110 }));

    // Two predecessors at the same cost: the lower bin is kept.
    EXPECT_EQ (viterbiPath (rows ({ { { 100, 0.5f }, { 104, 0.5f } }, { { 102, 0.9f } } }).data(), 2, 12, 0.28),
               (std::vector<int> { 100, 102 }));
}

TEST (PitchLineDecoding, PathBendsWithinTheJumpLimit)
{
    // A clean step of 40 bins between frames 10 and 11, with the rest of
    // each row at a small floor: the path may move at most 12 bins per frame.
    const int frames = 30;
    std::vector<float> rows (static_cast<size_t> (frames) * kBins, 0.001f);
    for (int t = 0; t < frames; ++t)
        rows[static_cast<size_t> (t) * kBins + (t <= 10 ? 100u : 140u)] = 0.95f;

    for (int jump : { 12, 3 })
    {
        const auto path = viterbiPath (rows.data(), frames, jump, 0.28);
        ASSERT_EQ (path.size(), static_cast<size_t> (frames));
        for (int t = 1; t < frames; ++t)
            ASSERT_LE (std::abs (path[static_cast<size_t> (t)] - path[static_cast<size_t> (t - 1)]), jump) << t;
        EXPECT_EQ (path.back(), 140) << jump;
    }

    // With 12 the best path leaves the peaks only for the 3 frames that a
    // 40-bin step needs in between.
    const auto path = viterbiPath (rows.data(), frames, 12, 0.28);
    int offPeak = 0;
    for (int t = 0; t < frames; ++t)
        offPeak += path[static_cast<size_t> (t)] != (t <= 10 ? 100 : 140) ? 1 : 0;
    EXPECT_EQ (offPeak, 3);
}

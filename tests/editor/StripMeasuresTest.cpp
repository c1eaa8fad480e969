// The pictures of the spectrum strip and the lanes strip's measurements
// (pitch frames, tone and ring lanes, ladders), from synthetic log-mel and
// harmonic bytes.

#include <gtest/gtest.h>

#include "editor/TakePictures.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"

#include <cmath>

namespace
{
constexpr int bands = 200;
constexpr int harmonicsPerFrame = 32;

/** A take of `frames` pitch frames at f0 (10 ms hop, from t0), with a
    log-mel column of `background` bytes every 5 ms and no harmonics. */
std::shared_ptr<AnalysisResult> take (int frames, float f0, double t0 = 0.0, uint8_t background = 100)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->f0Start = t0;
    r->f0Hop = 0.01;
    r->f0.write().assign ((size_t) frames, f0);
    r->duration = t0 + frames * 0.01;
    const auto columns = (size_t) std::ceil (r->duration / 0.005) + 1;
    r->spectrum = std::make_shared<std::vector<uint8_t>> (columns * bands, background);
    return r;
}

void giveHarmonics (AnalysisResult& r, uint8_t level)
{
    r.harmonics = std::make_shared<std::vector<uint8_t>> (r.f0.size() * harmonicsPerFrame, level);
}

uint8_t* harmonicsOf (AnalysisResult& r, size_t frame)
{
    return r.harmonics->data() + frame * harmonicsPerFrame;
}

/** The tone value of one frame, by a plain least-squares line through the
    harmonics up to 10 kHz that have a level. */
double toneByHand (const uint8_t* bytes, double f0)
{
    std::vector<double> xs, ys;
    for (int h = 1; h <= 32; ++h)
        if (h * f0 <= 10000.0 && bytes[h - 1] != 0)
        {
            xs.push_back (std::log2 (h * f0));
            ys.push_back (40.0 * bytes[h - 1] / 255.0 - 40.0);
        }
    if (xs.size() < 4)
        return std::numeric_limits<double>::quiet_NaN();
    double mx = 0.0, my = 0.0;
    for (size_t k = 0; k < xs.size(); ++k)
    {
        mx += xs[k] / (double) xs.size();
        my += ys[k] / (double) xs.size();
    }
    double num = 0.0, den = 0.0;
    for (size_t k = 0; k < xs.size(); ++k)
    {
        num += (xs[k] - mx) * (ys[k] - my);
        den += (xs[k] - mx) * (xs[k] - mx);
    }
    return std::clamp ((num / den + 24.0) / 18.0, 0.0, 1.0);
}

/** The ring value of one log-mel column, from the bands centred within
    2.4 ... 3.6 kHz over those within 0.4 ... 2 kHz. */
double ringByHand (const uint8_t* column)
{
    const auto meanPower = [column] (double lo, double hi) {
        double sum = 0.0;
        int count = 0;
        for (int q = 0; q < bands; ++q)
            if (const double f = 50.0 * std::pow (320.0, q / 199.0); f >= lo && f <= hi)
            {
                sum += std::pow (10.0, (60.0 * column[q] / 255.0 - 60.0) / 10.0);
                ++count;
            }
        return sum / count;
    };
    const double r = (1e-12 + meanPower (2400.0, 3600.0)) / (1e-12 + meanPower (400.0, 2000.0));
    return std::clamp ((10.0 * std::log10 (r) + 30.0) / 25.0, 0.0, 1.0);
}

struct StripMeasures : ::testing::Test
{
    NoteView view;
    SpectrumStrip spectrum { view };
    LaneStrip lanes { view };
};
} // namespace

TEST_F (StripMeasures, PicturesSplitAt2048ColumnsWithTheCurveOfTheBytes)
{
    auto r = take (1, 0.0f);
    r->spectrum = std::make_shared<std::vector<uint8_t>> (10000 * bands);
    for (size_t i = 0; i < r->spectrum->size(); ++i)
        (*r->spectrum)[i] = (uint8_t) ((i * 7 + i / bands) % 256);

    takepictures::buildSpectrumPictures (spectrum, r.get(), true);
    ASSERT_EQ (spectrum.pictures.size(), 5u);
    for (size_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ (spectrum.pictures[k].getWidth(), k < 4 ? 2048 : 1808);
        EXPECT_EQ (spectrum.pictures[k].getHeight(), 200);
        EXPECT_EQ (spectrum.pictures[k].getFormat(), juce::Image::SingleChannel);
    }
    EXPECT_EQ (spectrum.picturesMadeFrom, r->spectrum.get());

    for (const int column : { 0, 2047, 2049, 9999 })
        for (const int band : { 0, 1, 117, 199 })
        {
            const auto byte = (*r->spectrum)[(size_t) column * bands + (size_t) band];
            const auto want = (int) std::lround (255.0 * std::pow (byte / 255.0, 1.6));
            const auto& picture = spectrum.pictures[(size_t) column / 2048];
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
            EXPECT_EQ ((int) *pixels.getPixelPointer (column % 2048, 199 - band), want) << column << " " << band;
        }
}

TEST_F (StripMeasures, PicturesAreRedrawnOnlyForAnotherTakeOrOtherSpectrumData)
{
    const auto r = take (100, 200.0f);
    takepictures::buildSpectrumPictures (spectrum, r.get(), true);
    ASSERT_EQ (spectrum.pictures.size(), 1u);
    const auto first = spectrum.pictures[0];

    // The same take after an edit of its notes: same id, same spectrum data.
    auto edited = std::make_shared<AnalysisResult> (*r);
    edited->notes.push_back ({ 0.1, 0.2, 60, 100, 60.0, 1 });
    takepictures::buildSpectrumPictures (spectrum, edited.get(), false);
    EXPECT_EQ (spectrum.pictures[0], first); // the very same picture

    // New spectrum data of the same take, then another take, then none.
    edited->spectrum = std::make_shared<std::vector<uint8_t>> (*r->spectrum);
    takepictures::buildSpectrumPictures (spectrum, edited.get(), false);
    EXPECT_NE (spectrum.pictures[0], first);
    EXPECT_EQ (spectrum.picturesMadeFrom, edited->spectrum.get());

    auto empty = take (10, 200.0f);
    empty->spectrum = std::make_shared<std::vector<uint8_t>>();
    takepictures::buildSpectrumPictures (spectrum, empty.get(), true);
    EXPECT_TRUE (spectrum.pictures.empty());
    EXPECT_EQ (spectrum.picturesMadeFrom, nullptr);
    takepictures::buildSpectrumPictures (spectrum, r.get(), true);
    takepictures::buildSpectrumPictures (spectrum, nullptr, true);
    EXPECT_TRUE (spectrum.pictures.empty());
}

TEST_F (StripMeasures, ToneAndRingMatchTheirFormulasFromTheLaneOffsetOn)
{
    // Frames at 200 Hz, 0.25 s into the take: pitch frame i at lane index 25 + i.
    auto r = take (6, 200.0f, 0.25);
    giveHarmonics (*r, 0);
    // Frame 0: 32 harmonics falling; frame 1: exactly four usable (the rest
    // 0); frame 2: three usable; frame 3 at 6 kHz (its first harmonic only);
    // frame 4 unvoiced; frame 5 all harmonics flat.
    for (int h = 0; h < 32; ++h)
        harmonicsOf (*r, 0)[h] = (uint8_t) juce::jlimit (1, 255, 250 - 9 * h + (h % 3) * 4);
    for (const int h : { 0, 2, 5, 9 })
        harmonicsOf (*r, 1)[h] = (uint8_t) (240 - 15 * h);
    for (const int h : { 0, 1, 2 })
        harmonicsOf (*r, 2)[h] = 200;
    r->f0.write()[3] = 6000.0f;
    std::fill (harmonicsOf (*r, 3), harmonicsOf (*r, 3) + 32, (uint8_t) 200);
    r->f0.write()[4] = 0.0f;
    std::fill (harmonicsOf (*r, 5), harmonicsOf (*r, 5) + 32, (uint8_t) 150);

    // Log-mel columns 2i + 50 hold the ring bands' energy of frame i.
    for (int i = 0; i < 6; ++i)
    {
        auto* column = r->spectrum->data() + (size_t) (2 * i + 50) * bands;
        for (int q = 0; q < bands; ++q)
            column[q] = (uint8_t) ((q * 13 + i * 40) % 256);
    }

    EXPECT_TRUE (takepictures::measureLanes (lanes, r.get()));
    ASSERT_EQ (lanes.toneLane.size(), 31u);
    ASSERT_EQ (lanes.ringLane.size(), 31u);
    EXPECT_TRUE (std::isnan (lanes.toneLane[24]));
    EXPECT_NEAR (lanes.toneLane[25], toneByHand (harmonicsOf (*r, 0), 200.0), 1e-6);
    EXPECT_GT (lanes.toneLane[25], 0.0f);
    EXPECT_LT (lanes.toneLane[25], 1.0f);
    EXPECT_NEAR (lanes.toneLane[26], toneByHand (harmonicsOf (*r, 1), 200.0), 1e-6);
    EXPECT_TRUE (std::isnan (lanes.toneLane[27])); // three harmonics
    EXPECT_TRUE (std::isnan (lanes.toneLane[28])); // 6 kHz: one harmonic below 10 kHz
    EXPECT_TRUE (std::isnan (lanes.toneLane[29])); // unvoiced
    EXPECT_FLOAT_EQ (lanes.toneLane[30], 1.0f); // flat: slope 0, (0 + 24) / 18 clamped

    for (const int i : { 0, 1, 2, 3, 5 })
        EXPECT_NEAR (lanes.ringLane[25 + (size_t) i], ringByHand (r->spectrum->data() + (size_t) (2 * i + 50) * bands), 1e-6) << i;
    EXPECT_TRUE (std::isnan (lanes.ringLane[29]));

    double toneSum = 0.0, ringSum = 0.0;
    for (const int k : { 25, 26, 30 })
        toneSum += lanes.toneLane[(size_t) k];
    for (const int k : { 25, 26, 27, 28, 30 })
        ringSum += lanes.ringLane[(size_t) k];
    EXPECT_NEAR (lanes.takeTone, toneSum / 3.0, 1e-6);
    EXPECT_NEAR (lanes.takeRing, ringSum / 5.0, 1e-6);
}

TEST_F (StripMeasures, WithoutSpectrumOrHarmonicsTheLanesStayEmpty)
{
    auto r = take (50, 220.0f);
    r->spectrum = std::make_shared<std::vector<uint8_t>>();
    r->notes.push_back ({ 0.0, 0.4, 57, 100, 57.0, 1 });
    EXPECT_FALSE (takepictures::measureLanes (lanes, r.get())); // no harmonic table
    EXPECT_EQ (lanes.ringLane.size(), 50u);
    EXPECT_TRUE (std::isnan (lanes.ringLane[10]));
    EXPECT_EQ (lanes.takeRing, -1.0);
    EXPECT_EQ (lanes.takeTone, -1.0);
    ASSERT_EQ (lanes.noteLadders.size(), 1u);
    EXPECT_TRUE (std::isnan (lanes.noteLadders[0][0]));
    EXPECT_TRUE (std::isnan (lanes.takeLadder[0]));
    EXPECT_EQ (lanes.pitchFrames.size(), 52u); // 0.5 s: 50 frames + 2
    EXPECT_EQ (lanes.noteVibrato.size(), 1u);
    EXPECT_EQ (lanes.pitchResiduals.size(), 1u);

    EXPECT_FALSE (takepictures::measureLanes (lanes, nullptr));
    EXPECT_TRUE (lanes.pitchFrames.empty());
    EXPECT_TRUE (lanes.noteVibrato.empty());
    EXPECT_TRUE (lanes.toneLane.empty());
}

TEST_F (StripMeasures, LaddersNeedFiveLoudFramesInsideTheTrimmedNote)
{
    auto r = take (100, 200.0f);
    giveHarmonics (*r, 120);
    for (size_t f = 0; f < 100; ++f)
        for (int h = 0; h < 10; ++h)
            harmonicsOf (*r, f)[h] = (uint8_t) (200 - 10 * h + (int) (f % 5));
    const auto loud = [&] (size_t f) { harmonicsOf (*r, f)[20] = 250; };

    // A note of 0.1 s at 0.1 s: frames 13 ... 17 after the trims, all loud.
    r->notes.push_back ({ 0.1, 0.1, 60, 100, 60.0, 1 });
    for (size_t f = 13; f <= 17; ++f)
        loud (f);
    loud (12); // outside the trimmed span
    // A note of 0.08 s at 0.3 s spans at most three frames.
    r->notes.push_back ({ 0.3, 0.08, 60, 100, 60.0, 1 });
    for (size_t f = 30; f <= 38; ++f)
        loud (f);
    // A note of 0.2 s at 0.5 s with only four loud frames.
    r->notes.push_back ({ 0.5, 0.2, 60, 100, 60.0, 1 });
    for (size_t f = 55; f <= 58; ++f)
        loud (f);
    // A note of 0.2 s at 0.8 s with loud frames 83 ... 89.
    r->notes.push_back ({ 0.8, 0.2, 60, 100, 60.0, 1 });
    for (size_t f = 83; f <= 89; ++f)
        loud (f);

    ASSERT_TRUE (takepictures::measureLanes (lanes, r.get()));
    ASSERT_EQ (lanes.noteLadders.size(), 4u);
    const auto meanDb = [&] (size_t from, size_t to, int h) {
        double sum = 0.0;
        for (size_t f = from; f <= to; ++f)
            sum += 40.0 * harmonicsOf (*r, f)[h] / 255.0 - 40.0;
        return sum / (double) (to - from + 1);
    };
    for (int h = 0; h < 10; ++h)
    {
        EXPECT_NEAR (lanes.noteLadders[0][(size_t) h], meanDb (13, 17, h), 1e-4) << h;
        EXPECT_NEAR (lanes.noteLadders[3][(size_t) h], meanDb (83, 89, h), 1e-4) << h;
        EXPECT_NEAR (lanes.takeLadder[(size_t) h], (lanes.noteLadders[0][(size_t) h] + lanes.noteLadders[3][(size_t) h]) / 2.0, 1e-4);
    }
    EXPECT_TRUE (std::isnan (lanes.noteLadders[1][0]));
    EXPECT_TRUE (std::isnan (lanes.noteLadders[2][0]));

    // Moved in time, a note is measured where it was sung: the last note
    // moved to 0.5 s keeps the ladder of its sung frames 83 ... 89.
    auto moved = std::make_shared<AnalysisResult> (*r);
    moved->sungStarts = { 0.1, 0.3, 0.5, 0.8 };
    moved->sungEnds = { 0.2, 0.38, 0.7, 1.0 };
    moved->notes[3].start = 0.5;
    moved->notes[2].start = 0.75;
    ASSERT_TRUE (takepictures::measureLanes (lanes, moved.get()));
    EXPECT_NEAR (lanes.noteLadders[3][0], meanDb (83, 89, 0), 1e-4);
    EXPECT_TRUE (std::isnan (lanes.noteLadders[2][0]));
}

// The spectrum strip's drawing, painted for real: the frequency axis of its
// rows and harmonic lines, the envelope, the grid, the tiles drawn through a
// time map, the view buttons and their presses, the help hover and the grip.

#include <gtest/gtest.h>

#include "ProfileFiles.h"
#include "editor/WidgetTesting.h"

#include "core/Settings.h"
#include "editor/TakePictures.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TraitLanes.h"

#include <cmath>

namespace
{
const juce::Colour background { 0xff111111 };
constexpr double log320 = 5.768320995793772; // ln 320

/** A take of `seconds` sung at 220 Hz: every harmonic at byte `level` in
    each 10 ms frame, and a spectrum whose columns light band `band` only
    (all bands with -1, none with -2). */
std::shared_ptr<AnalysisResult> combTake (double seconds, int level, int band, bool withHarmonics = true)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->name = "Comb.wav";
    const auto frames = (size_t) std::lround (seconds / 0.01);
    r->f0.write().assign (frames, 220.0f);
    r->f0Hop = 0.01;
    if (withHarmonics)
        r->harmonics = std::make_shared<std::vector<uint8_t>> (frames * 32, (uint8_t) level);
    const auto columns = (size_t) std::lround (seconds / 0.005);
    r->spectrum = std::make_shared<std::vector<uint8_t>> (columns * 200, (uint8_t) (band == -1 ? 255 : 0));
    if (band >= 0)
        for (size_t c = 0; c < columns; ++c)
            (*r->spectrum)[c * 200 + (size_t) band] = 255;
    return r;
}

/** The y of a harmonic line of frequency hz in a strip of height h. */
double lineY (double hz, int h)
{
    return (h - 2) - std::log (hz / 50.0) / log320 * (h - 4);
}

int brightness (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3;
}

struct SpectrumStripTest : ::testing::Test
{
    NoteView view;
    SpectrumStrip strip { view };

    SpectrumStripTest()
    {
        Settings::instance().setSpectrumTone (false);
        view.setSize (1100, 300);
        view.view.viewStart = 0.0;
        view.view.pixelsPerSecond = 200.0; // one spectrum column per pixel
        view.playhead = -10.0;
        strip.setSize (1100, 204); // a plot 200 px tall: one row per band
    }
    ~SpectrumStripTest() override { Settings::instance().setSpectrumTone (false); }

    void show (std::shared_ptr<AnalysisResult> take)
    {
        strip.analysis = take;
        strip.pictures = takepictures::spectrumPicturesOf (*take->spectrum);
        strip.picturesMadeFrom = take->spectrum.get();
        strip.cacheKey = {};
    }

    juce::Image paint() { return snapshotOf (strip); }

    void press (juce::Point<float> at)
    {
        strip.mouseDown (mouseAt (strip, at));
        strip.mouseUp (mouseAt (strip, at));
    }
};
} // namespace

TEST_F (SpectrumStripTest, HarmonicLinesAndEnvelopeRowsSitWhereTheAxisSays)
{
    show (combTake (5.0, 220, -2));
    strip.envelopeMode = false;
    auto image = paint();
    const int H = strip.getHeight(), x = 600;

    // The fundamental is ochre at 220 Hz, the second harmonic white at 440 Hz.
    const auto brightestRow = [&] (double hz) {
        const int centre = (int) std::lround (lineY (hz, H));
        int best = -1, bestLift = -1;
        for (int y = centre - 8; y <= centre + 8; ++y)
            if (brightness (image, x, y) > bestLift)
            {
                bestLift = brightness (image, x, y);
                best = y;
            }
        return best;
    };
    for (const double hz : { 220.0, 440.0, 880.0 })
        EXPECT_NEAR (brightestRow (hz), lineY (hz, H), 1.0) << hz;
    const auto fundamental = image.getPixelAt (x, brightestRow (220.0));
    EXPECT_GT (fundamental.getRed() - fundamental.getBlue(), 20); // ochre
    const auto second = image.getPixelAt (x, brightestRow (440.0));
    EXPECT_LT (std::abs (second.getRed() - second.getBlue()), 6); // white
    EXPECT_GT (brightness (image, x, brightestRow (440.0)), 100);
    EXPECT_EQ (image.getPixelAt (x, (int) std::lround (lineY (300.0, H))), background); // between the lines

    // Envelope: the bands from 220 Hz to 32 x 220 Hz hold the harmonics'
    // level, those below the fundamental nothing; row of band k at y 2 + 199 - k.
    strip.envelopeMode = true;
    image = paint();
    const auto rowOf = [] (double hz) { return 2 + 199 - (int) std::lround (199.0 * std::log (hz / 50.0) / log320); };
    EXPECT_EQ (image.getPixelAt (x, rowOf (150.0)), background);
    EXPECT_EQ (image.getPixelAt (x, rowOf (12000.0)), background);
    const int lit = brightness (image, x, rowOf (2000.0));
    EXPECT_NEAR (lit, 17 + (255 - 17) * 0.62 * 220.0 / 255.0, 4.0);
    EXPECT_NEAR (brightness (image, x, rowOf (5000.0)), lit, 2);
    EXPECT_EQ (strip.envelopeTilesFor.lock(), strip.analysis);
}

TEST_F (SpectrumStripTest, ATakeWithoutHarmonicsShowsItsSpectrumBrightAndNoButtons)
{
    const int band = 120;
    show (combTake (5.0, 0, band, false));
    const auto image = paint();
    const int y = 2 + 199 - band;
    EXPECT_NEAR (brightness (image, 600, y), 17 + (255 - 17) * 0.85, 3.0);
    EXPECT_EQ (image.getPixelAt (600, y + 2), background);
    EXPECT_TRUE (strip.envelopeArea.isEmpty() && strip.harmonicsArea.isEmpty() && strip.toneArea.isEmpty()
                 && strip.helpArea.isEmpty());

    // Presses where the buttons would be do nothing.
    int modes = 0;
    strip.onModeChanged = [&] (bool) { ++modes; };
    for (const float bx : { 1060.0f, 1000.0f, 950.0f })
        press ({ bx, 14.0f });
    EXPECT_EQ (modes, 0);
    EXPECT_TRUE (strip.envelopeMode);
    EXPECT_FALSE (Settings::instance().getBool ("spectrumTone"));
}

TEST_F (SpectrumStripTest, SpectrumRowsLightTheirBand)
{
    // With harmonic bytes the spectrum is drawn at 0.3 under the lines.
    const int band = 30; // about 119 Hz, under the fundamental
    show (combTake (5.0, 0, band));
    strip.envelopeMode = false;
    const auto image = paint();
    EXPECT_NEAR (brightness (image, 600, 2 + 199 - band), 17 + (255 - 17) * 0.3, 3.0);
    EXPECT_EQ (image.getPixelAt (600, 2 + 199 - band - 2), background);
}

TEST_F (SpectrumStripTest, ALowPlotShowsOnlyTheOneKilohertzLine)
{
    show (combTake (5.0, 0, -2, false));
    const auto labelled = [&] (double hz) {
        const auto image = paint();
        const int P = strip.getHeight() - 4;
        const double y = (strip.getHeight() - 2) - ((std::log (hz / 50.0) / log320 * 199.0 + 0.5) / 200.0) * P;
        return areaHoldsNear (image, juce::Rectangle<int> (0, (int) y - 6, 48, 12), juce::Colour (0xff666666), 40);
    };
    strip.setSize (1100, 93); // plot 89 px
    EXPECT_FALSE (labelled (100.0));
    EXPECT_TRUE (labelled (1000.0));
    EXPECT_FALSE (labelled (10000.0));
    strip.setSize (1100, 94); // plot 90 px
    EXPECT_TRUE (labelled (100.0));
    EXPECT_TRUE (labelled (1000.0));
    EXPECT_TRUE (labelled (10000.0));
}

TEST_F (SpectrumStripTest, WarpedTilesFollowTheKnotsAndStayBlankOutsideThem)
{
    // The spectrum lights sung 1.95 ... 2.05 s only; the knots stretch
    // sung 1 ... 2.5 s over edited 1 ... 3 s (slope 4/3).
    auto take = combTake (5.0, 0, -2, false);
    for (size_t c = 390; c < 410; ++c)
        std::fill_n (take->spectrum->data() + c * 200, 200, (uint8_t) 255);
    show (take);
    strip.timeMap.knots = { { 1.0, 1.0 }, { 3.0, 2.5 } };
    auto image = paint();
    const auto xOf = [&] (double edited) { return (int) std::lround (view.timeToX (edited)); };
    const int y = 100;
    EXPECT_GT (brightness (image, xOf (1.0 + 1.0 * 4.0 / 3.0), y), 150); // sung 2.0 drawn at edited 2.33
    EXPECT_EQ (image.getPixelAt (xOf (2.0), y), background);

    // Everything lit, but outside the knots nothing is drawn.
    take = combTake (5.0, 0, -1, false);
    show (take);
    image = paint();
    EXPECT_EQ (image.getPixelAt (xOf (0.5), y), background);
    EXPECT_EQ (image.getPixelAt (xOf (3.5), y), background);
    EXPECT_GT (brightness (image, xOf (1.5), y), 150);
    EXPECT_GT (brightness (image, xOf (2.9), y), 150);
}

TEST_F (SpectrumStripTest, TheViewButtonsWriteTheTrackChoiceOrTheToneSetting)
{
    VoiceProfileStore store { [] { return scratchProfileFile ("spectrum-buttons"); } };
    LaneStrip lanes (view, store);
    show (combTake (5.0, 200, -2));

    // Without a lane strip: no "Tone", the "?" left of "Harmonics", and the
    // setting changes nothing that shows.
    paint();
    EXPECT_TRUE (strip.toneArea.isEmpty());
    EXPECT_FLOAT_EQ (strip.helpArea.getX(), strip.harmonicsArea.getX() - 23.0f);
    Settings::instance().setSpectrumTone (true);
    strip.envelopeMode = false;
    const auto withSetting = paint();
    Settings::instance().setSpectrumTone (false);
    EXPECT_EQ (withSetting.getPixelAt (600, (int) std::lround (lineY (220.0, 204))), paint().getPixelAt (600, (int) std::lround (lineY (220.0, 204))));

    strip.laneStrip = &lanes;
    paint();
    ASSERT_FALSE (strip.toneArea.isEmpty());
    EXPECT_FLOAT_EQ (strip.helpArea.getX(), strip.toneArea.getX() - 23.0f);
    EXPECT_FLOAT_EQ (strip.envelopeArea.getRight(), 1100.0f - 10.0f);

    std::vector<bool> reported;
    strip.onModeChanged = [&] (bool envelope) { reported.push_back (envelope); };
    const auto tone = strip.toneArea.getCentre(), harmonics = strip.harmonicsArea.getCentre(), envelope = strip.envelopeArea.getCentre();

    press (harmonics); // the active one with Tone off: nothing
    EXPECT_TRUE (reported.empty());
    press (envelope);
    EXPECT_TRUE (strip.envelopeMode);
    press (tone);
    EXPECT_TRUE (Settings::instance().getBool ("spectrumTone"));
    EXPECT_TRUE (strip.envelopeMode);
    press (envelope); // the same mode, but Tone goes off and the mode is reported again
    EXPECT_FALSE (Settings::instance().getBool ("spectrumTone"));
    EXPECT_EQ (reported, (std::vector<bool> { true, true }));

    // A strip made while the setting is on opens in Tone: the compare view paints its chips.
    Settings::instance().setSpectrumTone (true);
    SpectrumStrip fresh (view);
    fresh.setSize (1100, 204);
    fresh.laneStrip = &lanes;
    fresh.analysis = strip.analysis;
    snapshotOf (fresh);
    EXPECT_FALSE (lanes.chipAreas[0].isEmpty());
}

TEST_F (SpectrumStripTest, TheHelpHoverExplainsOnceAndTheGripResizes)
{
    show (combTake (5.0, 200, -2));
    paint();
    std::vector<juce::String> titles;
    juce::Rectangle<int> shownAt;
    strip.onExplain = [&] (const juce::String& title, const juce::String& text, juce::Rectangle<int> area) {
        titles.push_back (title);
        shownAt = area;
        if (title.isNotEmpty())
            EXPECT_EQ (text, title == "Tone" ? SpectrumStrip::toneHelpText : SpectrumStrip::spectrumHelpText);
    };
    strip.setHelpHover (SpectrumStrip::helpButtonId);
    strip.setHelpHover (SpectrumStrip::helpButtonId);
    EXPECT_EQ (titles, (std::vector<juce::String> { "Harmonics and envelope" }));
    EXPECT_EQ (shownAt, strip.helpArea.getSmallestIntegerContainer());
    strip.setHelpHover (-1);
    Settings::instance().setSpectrumTone (true);
    strip.mouseMove (mouseAt (strip, strip.helpArea.getCentre()));
    EXPECT_EQ (titles, (std::vector<juce::String> { "Harmonics and envelope", "", "Tone" }));
    EXPECT_TRUE (SpectrumStrip::toneHelpText.startsWith ("How your voice sounds, note by note:"));
    EXPECT_EQ (SpectrumStrip::toneHelpText.indexOf ("\n"), SpectrumStrip::toneHelpText.indexOf ("numbers:") + 8);
    strip.setSize (1100, 210); // a resize hides the card
    EXPECT_EQ (titles.back(), "");

    // The top edge resizes, even in the Tone view.
    std::vector<int> heights;
    strip.onResize = [&] (int h) { heights.push_back (h); };
    const auto at = juce::Point<float> (300.0f, 3.0f);
    strip.mouseDown (mouseAt (strip, at));
    auto drag = mouseAt (strip, { 300.0f, -37.0f }, juce::ModifierKeys::leftButtonModifier, at);
    strip.mouseDrag (drag);
    strip.mouseUp (drag);
    ASSERT_EQ (heights.size(), 1u);
    EXPECT_EQ (heights[0], 210 + (strip.getScreenY() + 3) - (strip.getScreenY() - 37));
    strip.mouseDrag (drag); // after the release nothing more
    EXPECT_EQ (heights.size(), 1u);
}

TEST_F (SpectrumStripTest, ShortByteVectorsDrawOnlyWhatTheyHold)
{
    // 500 frames of f0 but harmonic bytes for 100, and a spectrum cut inside a column.
    auto take = combTake (5.0, 200, -1);
    take->harmonics->resize (100 * 32 + 7);
    take->spectrum->resize (take->spectrum->size() - 150);
    show (take);
    EXPECT_EQ (envelopePicturesOf (*take).front().getWidth(), 100);
    for (const bool envelope : { false, true })
    {
        strip.envelopeMode = envelope;
        strip.cacheKey = {};
        const auto image = paint();
        EXPECT_GT (brightness (image, (int) view.timeToX (0.3), 100), 40); // inside the bytes
    }
    strip.envelopeMode = false;
    const auto image = paint();
    EXPECT_EQ (image.getPixelAt ((int) view.timeToX (2.0), (int) std::lround (lineY (220.0, 204))),
               image.getPixelAt ((int) view.timeToX (2.0), (int) std::lround (lineY (220.0, 204)) - 3)); // no lines past them
    take->harmonics->resize (5);
    strip.cacheKey = {};
    paint();
    EXPECT_TRUE (strip.envelopeArea.isEmpty()); // not one whole frame: no buttons
}

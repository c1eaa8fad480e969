// The lane strip's tone compare view as the spectrum strip paints it: what
// the take is compared with after the fallbacks, the chips and their
// presses, the bars under the sung notes, the short strip's line and the
// detail card's rows.

#include <gtest/gtest.h>

#include "ProfileFiles.h"
#include "editor/WidgetTesting.h"

#include "core/Settings.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
const juce::Colour clay { 0xffd2cab8 }, card { 0xff2a2a2a };

LaneStrip::Ladder falling (float top, float step)
{
    LaneStrip::Ladder l {};
    for (size_t h = 0; h < l.size(); ++h)
        l[h] = top - step * (float) h;
    return l;
}

struct ToneCompareTest : ::testing::Test
{
    NoteView view;
    VoiceProfileStore store { [] { return scratchProfileFile ("tone-compare"); } };
    LaneStrip lanes { view, store };
    SpectrumStrip strip { view };
    std::shared_ptr<AnalysisResult> take = std::make_shared<AnalysisResult>();

    ToneCompareTest()
    {
        store.read();
        Settings::instance().setSpectrumTone (true);
        view.setSize (1100, 300);
        view.view.viewStart = 0.0;
        view.view.pixelsPerSecond = 100.0;
        view.playhead = -10.0;
        strip.setSize (1100, 260);
        strip.laneStrip = &lanes;

        // Three notes; the last one 0.1 s (10 px) short.
        take->id = nextAnalysisId();
        take->duration = 8.0;
        take->name = "Verse.wav";
        take->notes = { { 0.5, 1.0, 60, 100, 60.0, 1 }, { 2.0, 1.0, 62, 100, 62.0, 1 }, { 4.0, 0.1, 64, 100, 64.0, 1 } };
        take->f0.write().assign (800, 220.0f);
        take->harmonics = std::make_shared<std::vector<uint8_t>> (800 * 32, (uint8_t) 200);
        strip.analysis = take;
        lanes.result = take;
        lanes.measured = true;
        lanes.noteLadders = { falling (0.0f, 2.0f), falling (0.0f, 4.0f), falling (0.0f, 3.0f) };
        lanes.takeLadder = falling (0.0f, 3.0f);
        lanes.noteVibrato = { { 5.0, 30.0 }, { 0.0, 0.0 }, { 6.0, 40.0 } };
        lanes.takeToneRing = -10.0;
        lanes.takeEffort = 2.0;
        lanes.takeToneClarity = 12.0;
        lanes.takeToneBright = 1.5;
        lanes.takeAir = 0.2;
        for (size_t s = 0; s < 4; ++s)
            lanes.smoothedLanes[s].assign (800, (float) (s == 0 ? -8.0 : s == 3 ? 1.25 : 3.0));
        lanes.airLane.assign (800, 0.25f);
        lanes.pitchCurvature.assign (800, 4.0f);
        lanes.levelCurvature.assign (800, 0.5f);
    }
    ~ToneCompareTest() override { Settings::instance().setSpectrumTone (false); }

    juce::Image paint() { return snapshotOf (strip); }

    void hover (double seconds, float y = 120.0f)
    {
        strip.mouseMove (mouseAt (strip, { (float) view.timeToX (seconds), y }));
    }

    /** Whether the detail card shows: a block of the card's colour. */
    static bool cardIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y) == card ? 1 : 0;
        return count > 2000;
    }

    /** Clay bar pixels between two times on the roll. */
    bool barsBetween (const juce::Image& image, double from, double to)
    {
        const int left = (int) view.timeToX (from), right = (int) view.timeToX (to);
        return areaHoldsNear (image, { left, 40, right - left, strip.getHeight() - 70 }, clay, 40);
    }
};
} // namespace

TEST_F (ToneCompareTest, TheSourceFallsBackToUsualOrThisTake)
{
    struct Case
    {
        int stored, toneTakes;
        bool reference;
        int effective;
    };
    for (const auto& c : { Case { 0, 0, false, 0 }, Case { 1, 0, false, 0 }, Case { 2, 0, false, 0 }, Case { 1, 3, false, 1 },
                           Case { 2, 3, false, 1 }, Case { 2, 0, true, 2 }, Case { 0, 3, true, 0 } })
    {
        lanes.profile.compare = c.stored;
        lanes.profile.toneTakes = c.toneTakes;
        lanes.profile.hasReference = c.reference;
        lanes.profile.referenceName = "Chorus";
        EXPECT_EQ (lanes.effectiveCompare(), c.effective) << c.stored << " " << c.toneTakes << " " << c.reference;
        paint();
        EXPECT_FALSE (lanes.chipAreas[0].isEmpty());
        EXPECT_EQ (lanes.chipAreas[1].isEmpty(), c.toneTakes == 0);
        EXPECT_EQ (lanes.chipAreas[2].isEmpty(), ! c.reference);
        EXPECT_FALSE (lanes.chipAreas[3].isEmpty()); // a wide strip has room for the reference button
    }

    // A narrow strip leaves the button out.
    strip.setSize (560, 260);
    paint();
    EXPECT_TRUE (lanes.chipAreas[3].isEmpty());
}

TEST_F (ToneCompareTest, PressesOnTheChipsChooseTheSourceAndTheReference)
{
    lanes.profile.toneTakes = 2;
    int changes = 0;
    lanes.onChanged = [&] { ++changes; };
    paint();
    const auto press = [&] (juce::Point<float> at) {
        strip.mouseDown (mouseAt (strip, at));
        strip.mouseUp (mouseAt (strip, at));
    };
    press (lanes.chipAreas[0].getCentre());
    EXPECT_EQ (lanes.profile.compare, 0);
    press (lanes.chipAreas[1].getCentre());
    EXPECT_EQ (lanes.profile.compare, 1);
    press (lanes.chipAreas[3].getCentre());
    EXPECT_TRUE (lanes.profile.hasReference);
    EXPECT_EQ (lanes.profile.referenceName, "Verse");
    EXPECT_EQ (lanes.profile.compare, 2);
    EXPECT_GE (changes, 3); // each press tells the editor to repaint
    paint();
    EXPECT_FALSE (lanes.chipAreas[2].isEmpty());
    press ({ lanes.chipAreas[0].getCentreX(), 4.0f }); // the top edge resizes instead
    EXPECT_EQ (lanes.profile.compare, 2);
}

TEST_F (ToneCompareTest, AShortStripAsksToBeDraggedUp)
{
    const auto lineOf = [&] (const juce::String& text) {
        // The line as the view sets it, over the body of a 96 px strip.
        juce::Image expected (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xff111111));
        g.setColour (juce::Colour (0xff666666));
        g.setFont (regularFont (10.5f));
        g.drawText (text, juce::Rectangle<float> (68.0f, 34.0f, (float) strip.getWidth() - 80.0f, 16.0f), juce::Justification::centredLeft, true);
        const auto painted = paint();
        for (int y = 34; y < 50; ++y)
            for (int x = 68; x < strip.getWidth() - 12; ++x)
                if (! near (painted.getPixelAt (x, y), expected.getPixelAt (x, y), 3))
                    return false;
        return true;
    };
    strip.setSize (1100, 96);
    EXPECT_TRUE (lineOf (juce::String::fromUTF8 ("Drag the strip\xe2\x80\x99s top edge up to see the tone rows")));
    EXPECT_FALSE (barsBetween (paint(), 0.5, 1.5));
    lanes.measured = false;
    EXPECT_TRUE (lineOf (juce::String::fromUTF8 ("measuring\xe2\x80\xa6")));
    strip.setSize (1100, 100); // an area 96 px tall has the rows
    lanes.measured = true;
    EXPECT_TRUE (barsBetween (paint(), 0.5, 1.5));
}

TEST_F (ToneCompareTest, BarsSitUnderTheSungNotesAfterATimeMove)
{
    // The second note, sung at 2 ... 3 s, is moved to 2.6 s.
    auto moved = std::make_shared<AnalysisResult> (*take);
    moved->sungStarts = { 0.5, 2.0, 4.0 };
    moved->sungEnds = { 1.5, 3.0, 4.1 };
    moved->notes[1].start = 2.6;
    strip.analysis = moved;
    lanes.result = moved;
    const auto image = paint();
    EXPECT_TRUE (barsBetween (image, 2.6, 3.6));
    EXPECT_FALSE (barsBetween (image, 2.0, 2.58));
    EXPECT_TRUE (barsBetween (image, 0.5, 1.5));

    // The pointer over the moved note finds it where it now stands.
    hover (3.4);
    const auto hovered = paint();
    EXPECT_TRUE (cardIn (hovered, { (int) view.timeToX (3.6), 40, 260, 150 }));
}

TEST_F (ToneCompareTest, TheDetailCardShowsForEveryNoteWithItsRows)
{
    // The 10 px note gets no bars, but its card when hovered.
    auto image = paint();
    EXPECT_FALSE (barsBetween (image, 4.0, 4.1));
    EXPECT_FALSE (cardIn (image, { 0, 30, 1100, 200 }));
    hover (4.05);
    image = paint();
    EXPECT_TRUE (cardIn (image, { (int) view.timeToX (4.1) + 8, 40, 230, 150 }));
    strip.mouseExit (mouseAt (strip, { 0.0f, 0.0f }));
    EXPECT_FALSE (cardIn (paint(), { 0, 30, 1100, 200 }));

    using Rows = std::vector<std::pair<juce::String, juce::String>>;
    const auto rowsOf = [&] (size_t note) {
        Rows out;
        for (const auto& row : lanes.detailRows (note))
            out.push_back ({ row.value, row.difference });
        return out;
    };
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (rowsOf (0), (Rows { { "-8.0 dB", "+2.0" }, { "3.0 dB", "+1.0" }, { "3.0 dB", "-9.0" }, { "25 % air", "+5" },
                                   { "1.25 oct", "-0.25" }, { "4.0 c" + dot + "0.50 dB", "" }, { "5.0 Hz" + dot + "30 c", "-5 c" } }));
    EXPECT_EQ (rowsOf (1).back(), (std::pair<juce::String, juce::String> { "none", "" }));

    // Fewer than five known frames in a series: "-"; the last frame past
    // the series' end counts up to its end.
    lanes.smoothedLanes[0].assign (800, std::numeric_limits<float>::quiet_NaN());
    std::fill_n (lanes.smoothedLanes[0].begin() + 50, 4, -6.0f);
    EXPECT_EQ (rowsOf (0)[0].first, "-");
    lanes.smoothedLanes[0][60] = -6.0f;
    EXPECT_EQ (rowsOf (0)[0].first, "-6.0 dB");
    lanes.airLane.resize (403); // note 2 ends at 4.1 s, frame 410
    EXPECT_EQ (rowsOf (2)[3].first, "-");
    lanes.airLane.resize (406, 0.25f);
    EXPECT_EQ (rowsOf (2)[3].first, "25 % air");
}

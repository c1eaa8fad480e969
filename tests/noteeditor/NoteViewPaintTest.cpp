#include <gtest/gtest.h>

#include "analysis/LiveLine.h"
#include "editor/TakeBuilder.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/NoteViewDrawing.h"
#include "noteeditor/LyricsPanel.h"
#include "noteeditor/Overview.h"
#include "ui/Typefaces.h"

#include <cmath>

// The roll painted into an image by the software renderer. The view is
// 600 x 300 at the default zooms: host time t at x = 56 + 80 t, and MIDI
// row n from y = (83 - n) x 12 + 26, 12 px high. A note is drawn one pixel
// inside its row: pitch 72 at 1 ... 1.5 s covers x 136 ... 175, y 159 ... 169.

namespace
{
using namespace rollColours;

NoteView& sized (NoteView& view)
{
    view.setSize (600, 300);
    return view;
}

/** A (min, max) summary of a take of seconds at rate, as loud as amplitude. */
void addPeaks (AnalysisResult& take, double seconds, double rate = 48000.0, float amplitude = 0.5f)
{
    take.peaksSampleRate = rate;
    const int sizes[] = { 8, 64, 512 };
    for (size_t level = 0; level < 3; ++level)
    {
        auto pairs = std::make_shared<std::vector<float>>();
        const auto blocks = (size_t) std::ceil (seconds * rate / sizes[level]);
        for (size_t b = 0; b < blocks; ++b)
        {
            pairs->push_back (-amplitude);
            pairs->push_back (amplitude);
        }
        take.peaks[level] = pairs;
    }
}

float brightness (juce::Colour c)
{
    return c.getPerceivedBrightness();
}

/** The greatest brightness in an area. */
float brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, brightness (image.getPixelAt (x, y)));
    return most;
}

/** The middle between the leftmost and rightmost pixel of row y (x0 ... x1) brighter than the roll. */
float middleOfBright (const juce::Image& image, int y, int x0, int x1)
{
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x)
        if (brightness (image.getPixelAt (x, y)) > 0.25f)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? -1.0f : (first + last + 1) / 2.0f;
}
} // namespace

TEST (NoteViewPaint, RulerKeyboardAndRowsTakeTheirColoursAndNotesTheirVelocity)
{
    NoteView view;
    sized (view);
    auto take = TakeBuilder().note (1.0, 0.5, 72.0).note (2.0, 0.5, 72.0).lasting (4.0).build();
    take->notes[0].velocity = 110;
    take->notes[1].velocity = 74;
    view.analysis = take;
    const auto image = snapshotOf (view);

    EXPECT_EQ (image.getPixelAt (20, 10), ruler);  // the corner
    EXPECT_EQ (image.getPixelAt (120, 2), ruler);  // the ruler between labels
    EXPECT_EQ (image.getPixelAt (120, 25), rule);  // its base line
    EXPECT_EQ (image.getPixelAt (2, 140), ruler);  // the keyboard (D5)
    EXPECT_EQ (image.getPixelAt (55, 140), rule);  // its edge
    EXPECT_EQ (image.getPixelAt (100, 150), background);                    // a black-key row
    EXPECT_TRUE (near (image.getPixelAt (100, 140), background.interpolatedWith (ink, 0.022f))); // a white-key row

    const auto low = note.withMultipliedSaturation (0.3f).interpolatedWith (background, 0.68f);
    const auto high = note.withSaturation (std::min (1.0f, note.getSaturation() * 1.35f))
                          .withBrightness (std::min (1.0f, note.getBrightness() + 0.05f));
    EXPECT_TRUE (near (image.getPixelAt (156, 166), high, 3)) << image.getPixelAt (156, 166).toString();
    EXPECT_TRUE (near (image.getPixelAt (236, 166), low, 3)) << image.getPixelAt (236, 166).toString();
}

TEST (NoteViewPaint, OutlinesStripesAndBadgesMarkTheNotes)
{
    NoteView view;
    sized (view);
    view.analysis = TakeBuilder()
                        .note (1.0, 0.5, 73.0)  // 0: C#5, out of C major
                        .note (2.0, 0.5, 72.0)  // 1: clashes
                        .note (3.0, 0.5, 72.0)  // 2: its edit is not heard yet
                        .note (4.0, 0.5, 72.0)  // 3: plain
                        .note (5.0, 0.5, 72.0)  // 4: to check, wide
                        .note (6.0, 0.09, 72.0) // 5: to check, narrow
                        .lasting (8.0)
                        .build();
    view.scaleCode = 0;
    EditMap edits;
    edits[2].levelDb = -3.0;
    view.setEdits (edits);
    view.clashLabels = { "", "a minor second against Lead", "", "", "", "" };
    view.checkReasons = { "", "", "", "", "a short note", "a short note" };
    const auto image = snapshotOf (view);

    // Out of the scale: a warm outline and a warm bar along the bottom.
    EXPECT_TRUE (near (image.getPixelAt (156, 156), warm, 3));
    EXPECT_TRUE (near (image.getPixelAt (136, 150), warm, 40));
    EXPECT_FALSE (near (image.getPixelAt (156, 151), warm, 40)) << "the note's middle keeps its body";

    // A clash: the warm dot at the top right.
    EXPECT_TRUE (near (image.getPixelAt (250, 161), warm, 3)); // above the pitch line (y 164)

    // Pending: darker stripes across the body; the plain note is even.
    const auto darkest = [&] (int x0)
    {
        float least = 1.0f;
        for (int x = x0 + 3; x < x0 + 36; ++x)
            least = std::min (least, brightness (image.getPixelAt (x, 164)));
        return least;
    };
    const float plain = brightness (image.getPixelAt (396, 164));
    EXPECT_LT (darkest (296), plain - 0.15f);
    EXPECT_GT (darkest (376), plain - 0.02f);

    // The badge, 8 px across, 6 px above the note: 2 px inside a wide
    // note, over the middle of a narrow one.
    EXPECT_NEAR (middleOfBright (image, 157, 448, 480), 462.0f, 1.0f);
    EXPECT_NEAR (middleOfBright (image, 157, 526, 552), 539.1f, 1.0f);
}

TEST (NoteViewPaint, PlayheadColumnAndProgressCard)
{
    NoteView view;
    sized (view);
    view.playhead = 2.0; // x 216
    view.playing = true;
    view.progress = 0.5;
    view.progressTitle = "Reading the take";
    const auto image = snapshotOf (view);

    const float column = std::max (brightness (image.getPixelAt (215, 100)), brightness (image.getPixelAt (216, 100)));
    EXPECT_GT (column, 0.12f) << "the column, under the card's veil";
    EXPECT_LT (brightness (image.getPixelAt (300, 100)), 0.08f);
    EXPECT_GT (brightness (image.getPixelAt (216, 10)), 0.4f) << "over the ruler";
    EXPECT_GT (brightness (image.getPixelAt (216, 1)), 0.9f) << "the triangle";
    EXPECT_LT (brightness (image.getPixelAt (300, 10)), 0.2f);

    // The card, 260 x 70 in the middle of the roll (x 198 ... 458, y 128 ... 198).
    EXPECT_EQ (image.getPixelAt (205, 135), chip);
    EXPECT_TRUE (near (image.getPixelAt (100, 100), background));
    EXPECT_TRUE (near (image.getPixelAt (250, 181), paper, 3)) << "the filled half of the bar";
    EXPECT_TRUE (near (image.getPixelAt (400, 181), rule, 3));
    EXPECT_FALSE (areaHoldsNear (image, { 60, 30, 120, 80 }, muted, 8)) << "no empty-roll text under a card";
}

TEST (NoteViewPaint, AnEmptyRollShowsItsTextsUnlessALiveLineIsDrawn)
{
    const juce::Rectangle<int> texts (150, 130, 360, 60);
    {
        NoteView view;
        sized (view);
        view.formatsText = "wav, aiff, flac, mp3";
        const auto image = snapshotOf (view);
        EXPECT_TRUE (areaHoldsNear (image, texts, muted, 10));
        EXPECT_TRUE (areaHoldsNear (image, texts, faint, 6));
    }

    LiveLine live;
    PitchLine line; // 440 Hz over the first second: y 200 from x 56 to 136
    for (int i = 0; i < 100; ++i)
        line.frames.write().push_back ({ 0.01 * i, 440.0, 0.9, 0.1 });
    live.deliver (line, 0.0, 0.0, 1.0);

    NoteView view;
    sized (view);
    view.formatsText = "wav, aiff, flac, mp3";
    view.liveLine = &live;
    const auto image = snapshotOf (view);
    EXPECT_FALSE (areaHoldsNear (image, texts, muted, 10));
    EXPECT_GT (brightness (image.getPixelAt (100, 200)) + brightness (image.getPixelAt (100, 199)), 0.35f);
}

TEST (NoteViewPaint, ATooltipNearTheTopOpensBelowItsNote)
{
    struct Case
    {
        double pitch;
        int boxTop;
    };
    const Case cases[] = {
        { 70.0, 183 - 30 }, // room above: 30 px above the note's top (y 183)
        { 83.0, 37 + 6 },   // at the top: 6 px below its bottom (y 37)
    };
    for (const auto& c : cases)
    {
        NoteView view;
        sized (view);
        view.analysis = TakeBuilder().note (1.0, 0.5, c.pitch).lasting (2.0).build();
        view.hoverNote = 0;
        const auto image = snapshotOf (view);
        EXPECT_EQ (image.getPixelAt (140, c.boxTop + 3), chip) << c.pitch;
        EXPECT_EQ (image.getPixelAt (140, c.boxTop + 20), chip) << c.pitch;
    }
}

TEST (NoteViewPaint, RulerStepsAndLabelsWithTheGridOff)
{
    EXPECT_EQ (NoteView::gridStepFor (280.0), 0.25);
    EXPECT_EQ (NoteView::gridStepFor (80.0), 1.0);
    EXPECT_EQ (NoteView::gridStepFor (700.0), 0.1);
    EXPECT_EQ (NoteView::gridStepFor (1.0), 60.0);

    const std::tuple<double, double, const char*> labels[] = {
        { 0.25, 0.25, "0.25" }, { 0.5, 0.25, "0.50" }, { 0.3, 0.1, "0.3" },
        { 3.0, 1.0, "0:03" },   { 65.0, 1.0, "1:05" }, { 120.0, 60.0, "2:00" },
    };
    for (const auto& [t, step, text] : labels)
        EXPECT_EQ (NoteView::gridLabel (t, step), juce::String (text)) << t;
}

TEST (NoteViewPaint, CentsLabelsShowOnlyPastTenCents)
{
    for (const double cents : { 10.0, -10.0, 11.0, -25.0 })
    {
        NoteView view;
        sized (view);
        view.analysis = TakeBuilder().note (1.0, 0.5, 72.0).lasting (2.0).build();
        EditMap edits;
        edits[0].cents = cents;
        view.setEdits (edits);
        view.latestRender = renderOf (view.analysis, edits); // heard: no pending stripes
        view.setSelection ({ 0 });
        const auto image = snapshotOf (view);
        const auto r = view.noteBounds (0).toNearestInt();
        bool dark = false;
        for (int y = r.getY() + 2; y < r.getBottom() - 2; ++y)
            for (int x = r.getX() + 3; x < r.getX() + 24; ++x)
                dark = dark || brightness (image.getPixelAt (x, y)) < 0.5f;
        EXPECT_EQ (dark, std::abs (cents) > 10.0) << cents;
    }
}

TEST (NoteViewPaint, TheSpeedStripSaysWhenThereIsNothingToSlowDown)
{
    // A 300 px view: the strip is 60.28 px high along the bottom, its texts from x 126 in rows of 15 px from y 243.7.
    for (const bool shaped : { false, true })
    {
        NoteView view;
        sized (view);
        view.analysis = TakeBuilder().note (1.0, 0.5, 72.0).lasting (2.0).build();
        view.setTool (4);
        EditMap edits;
        edits[0].speedMs = 300.0; // a line at y 284.9 from x 136 to 176
        if (shaped)
            edits[0].cents = 50.0;
        view.setEdits (edits);
        const auto image = snapshotOf (view);
        if (! shaped)
            if (const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_SCREENSHOTS", {}); folder.isNotEmpty())
                if (juce::FileOutputStream out (juce::File (folder).getChildFile ("speed-strip.png")); out.openedOk())
                    juce::PNGImageFormat().writeImageToStream (image, out);

        EXPECT_TRUE (near (image.getPixelAt (560, 290), background.interpolatedWith (chip, 0.9f), 3)) << shaped;
        EXPECT_EQ (brightest (image, { 126, 276, 400, 12 }) > 0.7f, ! shaped) << shaped;
        EXPECT_GT (brightest (image, { 126, 246, 100, 12 }), 0.7f) << "the heading";
        if (shaped)
            EXPECT_GT (brightness (image.getPixelAt (156, 284)) + brightness (image.getPixelAt (156, 285)),
                       brightness (image.getPixelAt (560, 284)) + brightness (image.getPixelAt (560, 285)) + 0.1f);
    }
}

// Run under AddressSanitizer: nothing is read outside the take's summary,
// the level line, the lines or the live pitch store.
TEST (NoteViewPaint, AViewPastBothEndsOfATakeReadsNothingOutsideIt)
{
    auto take = TakeBuilder().startingAt (2.0).note (0.2, 0.5, 60.0).note (1.0, 0.6, 64.0).lasting (2.0).build();
    addPeaks (*take, 2.0);
    NoteView view;
    sized (view);
    view.analysis = take;
    view.timeMap.knots = { { 0.0, 0.0 }, { 1.0, 1.5 }, { 3.0, 6.0 } }; // sung times past the audio
    view.levelLine.assign (50, -6.0f);
    ++view.levelGeneration;

    struct Case
    {
        double start, pixelsPerSecond;
    };
    for (const auto& c : { Case { -1.0, 4.0 }, Case { 3.5, 2000.0 }, Case { -1.0, 2000.0 }, Case { 1.0, 80.0 } })
    {
        view.view.viewStart = c.start;
        view.view.pixelsPerSecond = c.pixelsPerSecond;
        snapshotOf (view);
        const auto bounds = view.waveform.getBounds();
        if (! bounds.isEmpty())
        {
            EXPECT_GE (bounds.getX(), (float) view.timeToX (2.0) - 1.0f) << c.start << " " << c.pixelsPerSecond;
            EXPECT_LE (bounds.getRight(), (float) view.timeToX (2.0 + view.timeMap.editedTime (2.0)) + 1.0f);
        }
    }
    view.view.viewStart = 1.0;
    view.view.pixelsPerSecond = 80.0;
    snapshotOf (view);
    EXPECT_FALSE (view.waveform.isEmpty());
}

TEST (NoteViewPaint, ALiveLinePastItsLastFrameStopsThere)
{
    LiveLine live;
    PitchLine line;
    for (int i = 0; i < 20; ++i)
        line.frames.write().push_back ({ 0.01 * i, 220.0, 0.9, 0.1 });
    live.deliver (line, 10799.9, 0.0, 20000.0); // the table's last ten frames and ten past it
    NoteView view;
    sized (view);
    view.liveLine = &live;
    view.view.viewStart = 10799.0;
    view.view.topPitch = 70.0;
    const auto image = snapshotOf (view);
    EXPECT_FALSE (areaHoldsNear (image, { 60, 30, 500, 250 }, muted, 10));
}

// The roll for a look by eye, with the overview under it and the words
// beside it as the editor lays them out: notes (one clashing with a ghost
// track), harmony notes, syllables, edited pitch lines and a waveform. Set
// VELMORA_SCREENSHOTS to a folder to keep the picture.
TEST (NoteViewPaint, ABusyRollPaintsEveryLayer)
{
    TakeBuilder builder;
    const char* texts[] = { "Don't", "stop", "me", "now", "-", "I'm", "hav", "-", "ing", "such", "a", "good", "time" };
    for (int i = 0; i < 13; ++i)
        builder.note (0.5 + i * 0.75, 0.6, 62.0 + (i * 5) % 9 + 0.2 * std::sin (i));
    auto take = builder.lasting (11.0).build();
    addPeaks (*take, 11.0, 48000.0, 0.3f);
    auto words = std::make_shared<Syllables>();
    words->result = take;
    for (const auto* t : texts)
    {
        words->syllables.push_back (t);
        words->fromWords.push_back (true);
    }

    NoteView view;
    view.setSize (840, 602);
    view.analysis = take;
    view.syllables = words;
    view.view.topPitch = 80.0;
    view.view.pixelsPerSemitone = 22.0f;
    view.otherNotes = ghostTrack ("Harmony", { { 2.0, 3.5, 64.0 }, { 6.0, 7.0, 70.0 } });
    EditMap edits;
    edits[3].cents = 60.0;
    edits[5].correction = 1.0;
    view.setEdits (edits);
    view.setSelection ({ 3 });
    view.playhead = 4.0;
    view.harmonyNotes = { { 7.25, 7.85, 66.0, 9, 0 }, { 8.0, 8.6, 70.0, 10, 0 } }; // a third above "such a"
    view.voiceNames = { "3rd above" };
    view.voiceMuted = { false };

    Overview overview (view);
    overview.setSize (840, 18);
    overview.analysis = take;
    overview.lowestNote = 62;
    overview.highestNote = 70;

    LyricsPanel panel;
    panel.words = { { "Don't", 0, 0, 0.5, 1.1 }, { "stop", 1, 1, 1.25, 1.85 }, { "me", 2, 2, 2.0, 2.6 },
                    { "now", 3, 4, 2.75, 4.1 },  { "I'm", 5, 5, 4.25, 4.85 },  { "having", 6, 8, 5.0, 7.1 },
                    { "such", 9, 9, 7.25, 7.85 }, { "a", 10, 10, 8.0, 8.6 },   { "good", 11, 11, 8.75, 9.35 },
                    { "time", 12, 12, 9.5, 10.1 } };
    panel.language = "en";
    panel.playingWord = 3;
    panel.foundWords = { 8 };
    panel.currentWord = 8;
    panel.setSize (260, 620);
    panel.resized();

    juce::Image shot (juce::Image::RGB, 1100, 620, true, juce::SoftwareImageType());
    {
        juce::Graphics g (shot);
        g.drawImageAt (snapshotOf (view), 0, 0);
        g.drawImageAt (snapshotOf (overview), 0, 602);
        g.drawImageAt (snapshotOf (panel), 840, 0);
    }
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_SCREENSHOTS", {});
    if (folder.isNotEmpty())
        if (juce::FileOutputStream out (juce::File (folder).getChildFile ("note-view.png")); out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }

    EXPECT_FALSE (view.waveform.isEmpty());
    EXPECT_TRUE (areaHoldsNear (shot, view.harmonyNoteBounds (view.harmonyNotes[0], 66.0).toNearestInt().translated (0, -14).withHeight (12),
                                background.interpolatedWith (harmonyColour (0), 0.6f), 60))
        << "the voice's name above its first note";
    EXPECT_TRUE (view.clashLabels[2].isNotEmpty()) << "the ghost note under the third note clashes";
    EXPECT_TRUE (areaHoldsNear (shot, view.noteBounds (3).toNearestInt(), selected, 2));
    EXPECT_TRUE (areaHoldsNear (shot, view.noteBounds (0).toNearestInt().translated (0, -14).withHeight (13), light, 30))
        << "the first syllable above its note";
}

namespace
{
/** Whether the line lights pixel (x, y) of image: it differs from the image without the line by more than 16 in a channel. */
bool lit (const juce::Image& image, const juce::Image& bare, int x, int y)
{
    const auto p = image.getPixelAt (x, y), q = bare.getPixelAt (x, y);
    return std::abs (p.getRed() - q.getRed()) > 16 || std::abs (p.getGreen() - q.getGreen()) > 16
           || std::abs (p.getBlue() - q.getBlue()) > 16;
}

/** The pixels a's line lights in area with no pixel lit by b's line within one pixel's reach. */
int litUnmatched (const juce::Image& a, const juce::Image& b, const juce::Image& bare, juce::Rectangle<int> area)
{
    int unmatched = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (! lit (a, bare, x, y))
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && ! found; ++dy)
                for (int dx = -1; dx <= 1 && ! found; ++dx)
                    found = lit (b, bare, x + dx, y + dy);
            unmatched += found ? 0 : 1;
        }
    return unmatched;
}
} // namespace

TEST (NoteViewPaint, ZoomedFarOutThePitchLineLooksAsItsStrokeThroughEveryFrame)
{
    // A voiced run over three legato notes with vibrato, a jump, and a steady note on its own.
    auto take = TakeBuilder().note (1.0, 3.0, 60.0).note (4.0, 2.0, 64.0).note (6.0, 4.0, 62.0).note (14.0, 6.0, 67.0).lasting (40.0).build();
    std::vector<double> run, steady;
    for (int i = 100; i < 1000; ++i)
    {
        const double t = i * 0.01;
        const double sung = t < 4.0 ? 60.0 : t < 6.0 ? 64.0 : 62.0;
        run.insert (run.end(), { t, sung + 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t) });
    }
    for (int i = 1400; i < 2000; ++i)
        steady.insert (steady.end(), { i * 0.01, 67.0 + 0.1 * std::sin (i * 0.05) });
    take->voicedSegments = { run, steady };
    auto bare = std::make_shared<AnalysisResult> (*take);
    bare->voicedSegments = std::vector<std::vector<double>>();

    for (const double pixelsPerSecond : { 4.0, 12.0 })
    {
        const auto viewOf = [&] (NoteView& view, std::shared_ptr<const AnalysisResult> analysis)
        {
            sized (view);
            view.analysis = analysis;
            view.view.pixelsPerSecond = pixelsPerSecond;
            view.view.topPitch = 72.0;
            view.playhead = -100.0;
        };
        NoteView view, without;
        viewOf (view, take);
        viewOf (without, bare);

        // The line as it was drawn before zoomed-out views were thinned: stroked through every frame.
        std::vector<juce::Point<float>> points;
        for (size_t k = 0; k < run.size() / 2; ++k)
            points.push_back (view.linePoint (run, k, false));
        ASSERT_TRUE (rollDrawing::denseLine (points)) << pixelsPerSecond;
        juce::Path stroked;
        for (const auto& segment : take->voicedSegments)
            for (size_t k = 0; k < segment.size() / 2; ++k)
                if (k == 0)
                    stroked.startNewSubPath (view.linePoint (segment, k, false));
                else
                    stroked.lineTo (view.linePoint (segment, k, false));

        const auto drawn = snapshotOf (view);
        const auto bareImage = snapshotOf (without);
        auto expected = bareImage.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (NoteView::keyboardWidth, NoteView::rulerHeight, 600 - NoteView::keyboardWidth, 300 - NoteView::rulerHeight);
            g.setColour (ink.withAlpha (0.9f));
            rollDrawing::strokeRound (g, stroked, 1.0f);
        }

        const juce::Rectangle<int> roll (NoteView::keyboardWidth + 1, NoteView::rulerHeight + 1, 600 - NoteView::keyboardWidth - 2,
                                         300 - NoteView::rulerHeight - 2);
        int footprint = 0;
        for (int y = roll.getY(); y < roll.getBottom(); ++y)
            for (int x = roll.getX(); x < roll.getRight(); ++x)
                footprint += lit (expected, bareImage, x, y) ? 1 : 0;
        EXPECT_GT (footprint, 150) << pixelsPerSecond;
        EXPECT_LE (litUnmatched (drawn, expected, bareImage, roll), footprint / 50) << pixelsPerSecond;
        EXPECT_LE (litUnmatched (expected, drawn, bareImage, roll), footprint / 50) << pixelsPerSecond;
    }
}

TEST (NoteViewPaint, NotesStandingAloneLookTheSameFilledTogetherAsOneByOne)
{
    // Notes one by one, touching, overlapping, under a long one, some moved
    // (their sung places dashed), some to check, some out of the scale.
    TakeBuilder builder;
    builder.note (0.3, 5.0, 66.0);
    for (int i = 0; i < 40; ++i)
        builder.note (0.2 + i * (i % 3 == 0 ? 0.11 : 0.13), 0.1 + 0.03 * (i % 4), 60.0 + (i * 5) % 9);
    auto take = builder.lasting (8.0).build();
    std::sort (take->notes.begin(), take->notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    EditMap edits;
    for (int i = 1; i < 41; i += 3)
        edits[i].cents = 40.0;
    std::vector<juce::String> reasons (take->notes.size());
    for (size_t i = 2; i < reasons.size(); i += 7)
        reasons[i] = "check";

    for (const double pixelsPerSecond : { 4.0, 20.0, 80.0 })
    {
        NoteView view;
        sized (view);
        view.analysis = take;
        view.setEdits (edits);
        view.checkReasons = reasons;
        view.scaleCode = 0;
        view.clock = [] { return (juce::uint32) 1000; }; // the stripes of notes still to render stand still
        view.view.pixelsPerSecond = pixelsPerSecond;
        view.view.topPitch = 72.0;
        const auto together = snapshotOf (view);

        // A move of no notes by nothing paints every note in its turn.
        view.dragMode = 3;
        const auto oneByOne = snapshotOf (view);
        view.dragMode = 0;

        int differing = 0;
        for (int y = 0; y < together.getHeight(); ++y)
            for (int x = 0; x < together.getWidth(); ++x)
                differing += together.getPixelAt (x, y) != oneByOne.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << pixelsPerSecond;
    }
}

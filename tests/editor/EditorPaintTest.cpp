/*
 * Checks what the editor paints by asking its text functions directly and by reading pixels from
 * snapshots. Takes are made up in memory and handed to both the processor's analysis and the
 * retuner, with the timer stopped, so the texts follow from known numbers of tempo, pitch and
 * time. The snapshots need the window on a display, a flush after changes, and coordinates counted
 * from the find field or the window's edges. Where the plugin and the program differ, in track
 * name and tempo source, both are tried.
 */
#include "../OnScreen.h"
#include "EditorFixture.h"
#include "MatchTakes.h"
#include "retune/HarmonyRetuner.h"

#include <cmath>

// The editor's own painting: the header's take name and summary, the
// status line's readouts and tempo, and snapshots of the bands, dividers
// and progress bars under the test display.

namespace
{
// Sets the processor's current result and hands the same one to the retuner, with no edits. The
// lock is held for the pointer alone and released before the retuner is called.
void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    p.retuner->setAnalysisAndEdits (r, {});
}

std::shared_ptr<AnalysisResult> namedTake (const juce::String& name)
{
    auto r = std::make_shared<AnalysisResult>();
    // A new id for each take keeps one from being taken for another when several are published to
    // the same processor.
    r->id = nextAnalysisId();
    r->name = name;
    return r;
}

juce::StringArray textsOf (const std::vector<VelmoraVocalEditor::StatusItem>& items)
{
    juce::StringArray texts;
    for (const auto& item : items)
        texts.add (item.text);
    return texts;
}

/** Pixels of the area brighter than the bands (text drawn there). */
int brightPixels (const juce::Image& shot, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (shot.getPixelAt (x, y).getBrightness() > 0.45f)
                ++count;
    return count;
}

void saveShot (const juce::Image& shot, const juce::String& name)
{
    if (const char* folder = std::getenv ("VELMORA_SCREENSHOTS"))
    {
        juce::File file (juce::File (folder).getChildFile (name));
        // A FileOutputStream writes at the end of an existing file, so an old picture is deleted
        // first or the new one would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (shot, out);
    }
}

struct EditorPaint : ::testing::Test
{
    EditorPaint() { forgiveXErrors(); }
    ShownMessages messages;
};
} // namespace

TEST_F (EditorPaint, TheTakeNameAndTheSummary)
{
    VelmoraVocalProcessor plugin;
    plugin.trackName = "Lead";
    VelmoraVocalEditor e (plugin);
    e.stopTimer();
    EXPECT_EQ (e.headerTakeName(), "Lead") << "no take: the DAW track's name";
    EXPECT_TRUE (e.headerSummary().isEmpty());

    // Just the last extension goes: the dot inside the name stays.
    publish (plugin, namedTake ("take.final.wav"));
    EXPECT_EQ (e.headerTakeName(), "take.final");
    // For the name playback the header falls back to the DAW track's name, which the program
    // leaves empty below.
    publish (plugin, namedTake ("playback"));
    EXPECT_EQ (e.headerTakeName(), "Lead");

    MainProcessor program;
    program.trackName = "Lead";
    VelmoraVocalEditor standalone (program);
    standalone.stopTimer();
    publish (program, namedTake ("playback"));
    EXPECT_TRUE (standalone.headerTakeName().isEmpty()) << "the program shows no DAW name";

    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    auto r = namedTake ("take.wav");
    // 119.97 rounds to 120.0 at one decimal and shows as 120, while 119.9 further down keeps its
    // decimal; 83 s shows as 1:23.
    r->tempo = { 119.97, 3, 4, 0.0, true };
    r->duration = 83.0;
    r->notes.resize (1);
    publish (plugin, r);
    EXPECT_EQ (e.headerSummary(), "120 bpm" + dot + "3/4" + dot + "1:23" + dot + "1 note");
    r = namedTake ("take.wav");
    r->tempo = { 119.9, 4, 4, 0.0, true };
    r->notes.resize (2);
    // Expected under scale index 21, which is 9 + 12. With no length set for this take, the
    // summary leaves the time out.
    r->key = { 9, true, true };
    publish (plugin, r);
    const auto key = e.scaleName (21);
    EXPECT_EQ (e.headerSummary(), (key.isEmpty() ? juce::String() : key + dot) + "119.9 bpm" + dot + "4/4" + dot + "2 notes");
}

TEST_F (EditorPaint, TheStatusLinesReadoutsAndTempo)
{
    VelmoraVocalProcessor plugin;
    VelmoraVocalEditor e (plugin);
    e.stopTimer();
    auto& view = e.noteView;
    EXPECT_TRUE (textsOf (e.statusReadout())[0].contains ("(or ctrl / alt + scroll)")) << "no analysis: the hint";
    EXPECT_EQ (e.statusTempo(), (std::pair<juce::String, juce::String> {})) << "no tempo anywhere";

    auto r = namedTake ("take.wav");
    r->duration = 120.0;
    r->notes.push_back ({ 60.0, 0.3004, 60, 101, 60.25, 1 });
    r->f0Hop = 0.01;
    r->f0.write().assign (12000, 0.0f);
    // 57.3 is A3, note 57, plus 30 cents. At 0.01 s a frame, index 7000 is the frame at 70 s; the
    // other frames stay 0, which is unvoiced.
    r->f0.write()[7000] = (float) (440.0 * std::pow (2.0, (57.3 - 69.0) / 12.0)); // A3 + 30 c at 70 s
    publish (plugin, r);

    plugin.tempoMode = 2; // a fixed grid of 120 bpm, 4 beats a bar
    plugin.manualBpm = 120.0;
    plugin.beatsPerBar = 4;
    // The text cuts to milliseconds and does not round: 62.0456 s shows as 1:02.045, not 1:02.046.
    view.hoverTime = 62.0456;
    view.hoverNote = -1;
    auto texts = textsOf (e.statusReadout());
    ASSERT_GE (texts.size(), 2);
    EXPECT_EQ (texts[0], "1:02.045");
    EXPECT_EQ (texts[1], e.positionText (62.0456));
    EXPECT_EQ (texts.size(), 2) << "an unvoiced frame between notes: time and bar only";

    view.hoverNote = 0;
    EXPECT_EQ (textsOf (e.statusReadout()).joinIntoString ("|"), "1:02.045|" + e.positionText (62.0456) + "|C4|+25 c|300 ms|-4 dB")
        << "-4.5 rounds to the even -4";

    view.hoverNote = -1;
    view.hoverTime = 70.0;
    EXPECT_EQ (textsOf (e.statusReadout()).joinIntoString ("|"), "1:10.000|" + e.positionText (70.0) + "|sung|A3|+30 c");

    // The bars: a steady grid counts from its origin; a DAW map's bars
    // start at its first point, and before it there is no bar text.
    const auto grid = e.barGrid();
    ASSERT_TRUE (grid.on);
    // 6.5 beats at 4 to the bar are one whole bar and 2.5 beats, which lies in the third beat of
    // bar 2.
    EXPECT_EQ (e.positionText (grid.origin + 6.5 * grid.beatLength), "bar 2 " + juce::String::fromUTF8 ("\xc2\xb7") + " 3");

    // A host tempo that is not finite gives beats of no length: no bar text.
    plugin.tempoMode = 0;
    plugin.metreKnown = true;
    plugin.hostBpm = HUGE_VAL;
    ASSERT_TRUE (e.barGrid().on);
    EXPECT_TRUE (e.positionText (62.0).isEmpty());

    plugin.tempoMode = 0;
    plugin.metreKnown = true;
    plugin.hostBpm = 120.0;
    // The point says beat 20 falls at 10 s; in 4/4 that begins bar 6. At 120 bpm, 12.6 s is 5.2
    // beats on, at beat 25.2, which is 1.2 beats into bar 7 and so its beat 2.
    plugin.tempoMap.record ({ 10.0, 20.0, 120.0, 20.0, 4, 4 });
    EXPECT_EQ (e.statusTempo(), (std::pair<juce::String, juce::String> { "DAW tempo", "120 BPM  4/4" }));
    const auto bars = e.barGrid().bars;
    ASSERT_FALSE (bars.empty());
    const double beforeBars = bars.front().start - 0.5;
    EXPECT_TRUE (e.positionText (beforeBars).isEmpty());
    EXPECT_EQ (e.positionText (12.6), "bar 7 " + juce::String::fromUTF8 ("\xc2\xb7") + " 2") << "bar 6 begins at the point, 10 s";
    // Before the bars begin the readout still has an item at index 1, with empty text, so the
    // items after it keep their places.
    view.hoverTime = beforeBars;
    texts = textsOf (e.statusReadout());
    EXPECT_TRUE (texts[1].isEmpty()) << "before the first bar";

    // The program always takes the singing's tempo.
    MainProcessor program;
    // With the metre known the plugin would report the DAW's tempo; the program reports none until
    // a take brings its own.
    program.metreKnown = true;
    VelmoraVocalEditor standalone (program);
    standalone.stopTimer();
    EXPECT_EQ (standalone.statusTempo(), (std::pair<juce::String, juce::String> {}));
    auto sung = namedTake ("take.wav");
    sung->tempo = { 96.0, 3, 4, 0.0, true };
    publish (program, sung);
    EXPECT_EQ (standalone.statusTempo(), (std::pair<juce::String, juce::String> { "Tempo from the singing", "96 BPM  3/4" }));
}

TEST_F (EditorPaint, SnapshotsOfTheBandsTheTakeAndTheProgressBars)
{
    MainProcessor track, lead;
    lead.trackName = "Lead vocal";
    publish (lead, matchtakes::take (8.0, 0.0, 440.0, 0.5, "lead.wav"));
    auto take = matchtakes::take (8.0, 0.1, 330.0, 0.5, "Verse double.wav");
    take->tempo = { 92.0, 4, 4, 0.0, true };
    take->key = { 2, false, true };
    publish (track, take);
    {
        const std::lock_guard<std::mutex> lock (track.stateLock);
        HarmonyVoice third, fifth;
        fifth.interval = 4;
        fifth.levelDb = -8.0;
        track.harmonies = { third, fifth };
    }
    for (int i = 0; i < 2; ++i)
    {
        track.harmonyRetuners.push_back (std::make_unique<HarmonyRetuner> (*track.retuner));
        // One retuner for each voice, with the same offset on each note: 400 cents for the third
        // and 700 for the fifth.
        for (int n = 0; n < (int) take->notes.size(); ++n)
            track.harmonyRetuners.back()->voiceEdits[n].cents = i == 0 ? 400.0 : 700.0;
    }
    track.harmonyCount = 2;

    VelmoraVocalEditor e (track);
    e.stopTimer();
    OnScreen screen (e, { 0, 0, 1400, 620 }); // wide enough for the status block beside the take
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    e.noteView.analysis = take;
    e.refreshHarmonies();
    e.refreshEditPanel();
    e.noteView.hoverTime = 2.345;
    e.noteView.hoverNote = 4;
    e.repaint();
    screen.flush();

    auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    saveShot (shot, "editor-take-harmonies-lead.png");
    const int W = shot.getWidth(), H = shot.getHeight();
    EXPECT_EQ (shot.getPixelAt (5, 10), juce::Colour (0xff181818)) << "the header band";
    EXPECT_EQ (shot.getPixelAt (5, 49), juce::Colour (0xff2b2b2b)) << "its bottom line";
    EXPECT_EQ (shot.getPixelAt (W / 2, H - 24), juce::Colour (0xff222222)) << "the status rule";
    EXPECT_EQ (shot.getPixelAt (98, 20), juce::Colour (0xff2b2b2b)) << "the wordmark's divider";
    const int fx = e.findField.getX();
    EXPECT_GT (brightPixels (shot, { 190, 5, fx - 200, 40 }), 50) << "the take's name and summary";
    EXPECT_GT (brightPixels (shot, { 20, H - 22, 300, 20 }), 20) << "the readout of the note under the pointer";

    // The words pass runs: a full bar at y 34 and 30 % at y 40; the text above.
    e.wordsProgress = 0.3;
    e.statusText = juce::String::fromUTF8 ("Listening to the words\xe2\x80\xa6");
    e.repaint();
    screen.flush();
    shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    saveShot (shot, "editor-words-progress.png");
    // The bars end 16 px left of the find field and are 140 px wide. At 0.3 the lower one is
    // filled for 42 px, so pixels 20 and 40 are lit and 44 is not.
    const int right = fx - 16;
    EXPECT_EQ (shot.getPixelAt (right - 10, 34), juce::Colour (0xffeeeeee));
    EXPECT_EQ (shot.getPixelAt (right - 140 + 20, 40), juce::Colour (0xffc8c8c8));
    EXPECT_EQ (shot.getPixelAt (right - 140 + 40, 40), juce::Colour (0xffc8c8c8));
    EXPECT_EQ (shot.getPixelAt (right - 140 + 44, 40), juce::Colour (0xff2b2b2b)) << "42 px of 140";
    EXPECT_EQ (shot.getPixelAt (right - 10, 38), juce::Colour (0xff181818)) << "nothing between the bars";

    // With no take the header shows no take information; in a window of
    // 1100 px the status block has no room beside the wordmark (B below
    // both its need and 110 px), so it is not drawn.
    MainProcessor empty;
    VelmoraVocalEditor bare (empty);
    bare.stopTimer();
    // Progress and text are set just as above, so a blank header shows the lack of room and not
    // the lack of something to draw.
    bare.wordsProgress = 0.3;
    bare.statusText = e.statusText;
    OnScreen other (bare, { 0, 0, 1100, 620 });
    other.flush();
    const auto plain = bare.createComponentSnapshot (bare.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (brightPixels (plain, { 190, 5, bare.findField.getX() - 200, 40 }), 0);
    // The same spot as right - 10 above, where the full bar was lit: 16 + 10 = 26 px left of the
    // find field.
    EXPECT_EQ (plain.getPixelAt (bare.findField.getX() - 26, 34), juce::Colour (0xff181818)) << "no progress bar";
}

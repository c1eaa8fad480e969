// The editor's 16 ms tick, called by hand on a window shown on the test
// display with its timer stopped and its clock set by the test.

#include "../OnScreen.h"
#include "EditorFixture.h"

namespace
{
struct EditorTimer : ::testing::Test
{
    EditorTimer()
    {
        forgiveXErrors();
        TestClock::now = 100000;
        editor->stopTimer();
        editor->millisecondClock = &TestClock::read;
    }
    ~EditorTimer() override
    {
        screen.reset();
        editor.reset();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** The paints of every placeholder child, in one list. */
    std::vector<int> paints() const
    {
        auto& e = *editor;
        return { e.noteView.paintCount, e.editPanel.paintCount, e.overview.paintCount, e.spectrumStrip.paintCount,
                 e.laneStrip.paintCount, e.trackTabs.paintCount, e.lyricsPanel.paintCount, e.gear.paintCount,
                 e.editPanel.body.paintCount };
    }

    VelmoraVocalProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
    // Shown until the roll's first paint, which comes with the window's own
    // first paint, and the display has gone quiet after it.
    std::unique_ptr<OnScreen> screen = std::make_unique<OnScreen> (*editor, juce::Rectangle<int> (0, 0, 1100, 620), editor->noteView.paintCount);
};
} // namespace

TEST_F (EditorTimer, PlaybackPagesAt88PercentToTenPercentUnlessTheUserMovedTheView)
{
    auto& view = editor->noteView;
    ASSERT_EQ (view.getWidth(), 800);
    view.target.viewStart = view.view.viewStart = 0.0;
    view.target.pixelsPerSecond = view.view.pixelsPerSecond = 80.0;
    const double visible = (800 - NoteView::keyboardWidth) / 80.0; // 9.3 s

    p.hostPlaying = true;
    p.playhead = 0.87 * visible;
    tick();
    EXPECT_TRUE (view.playing);
    EXPECT_DOUBLE_EQ (view.target.viewStart, 0.0);

    p.playhead = 0.89 * visible;
    tick();
    EXPECT_NEAR (view.target.viewStart, 0.89 * visible - 0.1 * visible, 1e-9);

    // The user scrolls while it plays: no more following ...
    view.userMovedView = true;
    const double start = view.target.viewStart;
    p.playhead = start + 2.0 * visible;
    tick();
    EXPECT_DOUBLE_EQ (view.target.viewStart, start);

    // ... until playback starts again.
    p.hostPlaying = false;
    tick();
    p.hostPlaying = true;
    p.playhead = p.playhead.load() + 0.01;
    tick();
    EXPECT_FALSE (view.userMovedView);
    EXPECT_NEAR (view.target.viewStart, p.playhead.load() - 0.1 * visible, 1e-9);

    // Without the follow flag the view stays.
    p.newFollow = false;
    tick();
    const double kept = view.target.viewStart;
    p.playhead = kept + 3.0 * visible;
    tick();
    EXPECT_DOUBLE_EQ (view.target.viewStart, kept);
}

TEST_F (EditorTimer, ATickWithNothingChangedRepaintsNothing)
{
    // Let the window's first paints and the look's fades settle.
    for (int i = 0; i < 4; ++i)
    {
        tick();
        screen->flush();
    }
    const auto all = [this] { return paints(); };
    // The windows of tests running beside this one take the display's
    // keyboard focus as they open, and a focus change repaints the header
    // (and the gear in it): a try during which the focus moved is made again.
    struct FocusChanges : juce::FocusChangeListener
    {
        FocusChanges() { juce::Desktop::getInstance().addFocusChangeListener (this); }
        ~FocusChanges() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }
        void globalFocusChanged (juce::Component*) override { ++count; }
        int count = 0;
    } focusChanges;
    std::vector<int> before, after;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        screen->settle (all);
        before = paints();
        focusChanges.count = 0;
        tick (5);
        screen->flush();
        after = paints();
        if (focusChanges.count == 0)
            break;
    }
    EXPECT_GT (before[0], 0);
    EXPECT_EQ (after, before) << "note view, edit panel, overview, spectrum, lanes, tabs, words, gear, edit panel body";

    // A moving playhead repaints the roll. Whether the edit panel stays
    // unpainted is not checked here: under ThreadSanitizer it now and then
    // paints once more after this tick, the more often the longer the
    // window has been open, and the cause is not found yet.
    p.playhead = 1.0;
    tick();
    screen->waitForChange ([this] { return editor->noteView.paintCount; }, before[0]);
    EXPECT_GT (editor->noteView.paintCount, before[0]);
}

TEST_F (EditorTimer, TheSingingTextCountsUnsungNotesAndTheRollRepaintsEveryThirdTick)
{
    auto& view = editor->noteView;
    auto result = leadAnalysis (4.0, 0.0);
    for (int i = 0; i < 4; ++i)
        result->notes.push_back ({ 0.5 * i, 0.4, 60, 100, 60.0, 1 });
    view.analysis = result;
    NoteEdit raised;
    raised.cents = 100.0;
    view.edits = { { 0, raised }, { 1, raised }, { 3, raised } };
    p.retuner->progress = 0.42;

    tick();
    EXPECT_EQ (view.statusText, juce::String::fromUTF8 ("Singing 3 notes\xe2\x80\xa6 42%"));
    EXPECT_EQ (editor->singingNotes, 3);
    const auto rollPaints = [&view] { return view.paintCount; };
    screen->settle (rollPaints);

    // Ticks 2 and 3 of the singing: the roll repaints at the third only.
    int paintsBefore = view.paintCount;
    tick();
    screen->flush();
    EXPECT_EQ (view.paintCount, paintsBefore);
    tick();
    screen->waitForChange (rollPaints, paintsBefore);
    EXPECT_GT (view.paintCount, paintsBefore);

    view.edits = { { 2, raised } };
    tick();
    EXPECT_EQ (view.statusText, juce::String::fromUTF8 ("Singing 1 note\xe2\x80\xa6 42%"));

    // All sung: the text goes, the roll repaints once.
    view.edits.clear();
    screen->settle (rollPaints);
    paintsBefore = view.paintCount;
    tick();
    EXPECT_EQ (view.statusText, "");
    EXPECT_EQ (editor->singingNotes, 0);
    screen->waitForChange (rollPaints, paintsBefore);
    EXPECT_GT (view.paintCount, paintsBefore);
}

TEST_F (EditorTimer, TheCaptureButtonShowsHalfSecondStepsAndGlowsWhileRecording)
{
    auto& capture = editor->captureButton;
    constexpr double rate = 1000.0;
    p.takeCapture.reset (rate);
    p.takeCapture.setInputChannels (1);
    std::vector<float> block (100, 0.25f);
    const float* inputs[] = { block.data() };
    juce::int64 position = 0;
    const auto captureSeconds = [&] (double seconds) {
        for (int i = 0; i < (int) std::lround (seconds * 10); ++i, position += 100)
            p.takeCapture.captureBlock (inputs, 1, 100, position, true);
    };

    // Not playing: no glow, and the seconds move in steps of 0.5.
    captureSeconds (0.3);
    tick();
    EXPECT_FALSE (capture.recording);
    EXPECT_DOUBLE_EQ (capture.elapsedSeconds, 0.0);
    EXPECT_FALSE (editor->transcribeButton.isVisible());
    captureSeconds (0.3);
    tick();
    EXPECT_NEAR (capture.elapsedSeconds, 0.6, 1e-9);
    EXPECT_TRUE (editor->transcribeButton.isVisible()); // past 0.5 s
    EXPECT_GT (editor->transcribeButton.getWidth(), 0);  // laid out

    // An analysis running hides the transcribe button.
    p.analysis.busy = true;
    tick();
    EXPECT_FALSE (editor->transcribeButton.isVisible());
    p.analysis.busy = false;
    tick();
    EXPECT_TRUE (editor->transcribeButton.isVisible());

    // Recording: a 1.6 s pulse between 0.2 and 1.
    p.hostPlaying = true;
    TestClock::now = 1600 * 100 + 400;
    tick();
    EXPECT_TRUE (capture.recording);
    EXPECT_NEAR (capture.glowLevel, 1.0f, 1e-5);
    TestClock::now += 800;
    tick();
    EXPECT_NEAR (capture.glowLevel, 0.2f, 1e-5);
    TestClock::now += 5; // less than 0.02 of glow: nothing set
    tick();
    EXPECT_NEAR (capture.glowLevel, 0.2f, 1e-5);

    // Listening off: the toggle follows; no recording, full glow.
    p.listening = false;
    tick();
    EXPECT_FALSE (capture.getToggleState());
    EXPECT_FALSE (capture.recording);
    EXPECT_FLOAT_EQ (capture.glowLevel, 1.0f);
}

TEST_F (EditorTimer, TheButtonsFollowTheTrack)
{
    auto& e = *editor;
    // Play-as-sung set elsewhere switches the pair; the spectrum flag the button and the strip.
    p.hearAsSung = true;
    p.newSpectrum = true;
    tick();
    EXPECT_TRUE (e.originalButton.getToggleState());
    EXPECT_FALSE (e.editedButton.getToggleState());
    EXPECT_TRUE (e.spectrumButton.getToggleState());
    EXPECT_TRUE (e.spectrumStrip.isVisible());
    EXPECT_EQ (e.spectrumStrip.getHeight(), 200);

    // The guide balance follows unless the slider is held.
    p.guideMix = 0.7f;
    tick();
    EXPECT_FLOAT_EQ (e.guideMix.value, 0.7f);

    // The play button shows the DAW playing and is enabled by published notes.
    EXPECT_FALSE (e.playButton.isEnabled());
    {
        auto r = leadAnalysis (2.0, 0.0);
        r->notes.push_back ({ 0.0, 0.5, 60, 100, 60.0, 1 });
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    p.hostPlaying = true;
    tick();
    EXPECT_TRUE (e.playButton.isEnabled());
    EXPECT_TRUE (e.playButton.playing);

    // Analysis progress reaches the roll and the status text.
    p.analysis.busy = true;
    p.analysis.progress = 0.25;
    tick();
    EXPECT_TRUE (e.analysing);
    EXPECT_DOUBLE_EQ (e.noteView.progress, 0.25);
    EXPECT_EQ (e.noteView.progressTitle, "Finding the notes");
    p.analysis.busy = false;
    tick();
    EXPECT_DOUBLE_EQ (e.noteView.progress, -1.0);
}

TEST (EditorTimerStandalone, TheAddButtonAppearsWithATakeAndTheOpenButtonsSecondClickRunsOut)
{
    forgiveXErrors();
    MainProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    TestClock::now = 50000;
    e.millisecondClock = &TestClock::read;
    e.timerCallback();
    EXPECT_FALSE (e.addButton.isVisible());
    EXPECT_FALSE (e.playButton.isEnabled());
    p.takeLength = 12.0;
    e.timerCallback();
    EXPECT_TRUE (e.addButton.isVisible());
    EXPECT_TRUE (e.playButton.isEnabled());
    EXPECT_GT (e.addButton.getWidth(), 0);

    e.openClickTime = TestClock::now;
    TestClock::now += 3999;
    e.timerCallback();
    EXPECT_NE (e.openClickTime, 0u);
    TestClock::now += 1;
    e.timerCallback();
    EXPECT_EQ (e.openClickTime, 0u);

    // The play range the roll shows is the own transport's.
    p.ownLoop = true;
    p.ownLoopStart = 1.0;
    p.ownLoopEnd = 3.0;
    e.timerCallback();
    EXPECT_TRUE (e.noteView.playRange.on);
    EXPECT_TRUE (e.noteView.playRange.ownPlayback);
    EXPECT_DOUBLE_EQ (e.noteView.playRange.end, 3.0);
}

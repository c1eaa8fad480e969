// Files dropped on the window, the open button's texts, the notice card over
// the roll and the Updater's change messages.

#include "../OnScreen.h"
#include "../persistence/BlobWalk.h"
#include "../persistence/OldStateBlob.h"
#include "EditValues.h"
#include "SungTakes.h"

#include "persistence/StateReader.h"

#include "core/Updater.h"
#include "editor/DragOut.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
juce::String wavFile (const juce::String& name)
{
    return writeStereoWav ("Drop " + name, 44100.0, 4410).getFullPathName();
}

/** Gives the track something a new take would lose. */
void giveVoices (VelmoraVocalProcessor& p)
{
    const std::lock_guard<std::mutex> lock (p.stateLock);
    p.harmonies.resize (1);
}

void keepNewerState (VelmoraVocalProcessor& p, bool keep)
{
    const std::lock_guard<std::mutex> lock (p.stateLock);
    // The tests depend on whether the block is empty, not on its bytes, which are left unset. The
    // same holds for the cut state below.
    p.keptNewerState.setSize (keep ? 16 : 0);
}

void keepCutState (VelmoraVocalProcessor& p, bool keep)
{
    const std::lock_guard<std::mutex> lock (p.stateLock);
    p.keptCutState.setSize (keep ? 16 : 0);
}

const juce::String dropAgainHint = "Drop it again to replace this take: its edits, harmonies and note fixes go";
} // namespace

// Only the extension of the file's own name counts: a dot in a folder name, an audio extension
// before another one, or the letters without a dot are not enough.
TEST (OpenFiles, ADropTakesAudioExtensionsInAnyCaseAfterADot)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    const struct
    {
        const char* path;
        bool taken;
    } cases[] = {
        { "/x/Take.WAV", true },  { "/x/take.Flac", true }, { "/x/a.aif", true },     { "/x/a.aiff", true },
        { "/x/a.mp3", true },     { "/x/a.ogg", true },     { "/x/a.m4a", true },     { "/x/a.caf", true },
        { "/x/wav", false },      { "/x.wav/notes", false }, { "/x/a.wav.txt", false }, { "/x/a.opus", false },
        { "/x/notes.txt", false }, { "/x/awav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (e.isInterestedInFileDrag ({ c.path }), c.taken) << c.path;
    // One audio file among the dropped ones is enough to take the drag.
    EXPECT_TRUE (e.isInterestedInFileDrag ({ "/x/notes.txt", "/x/b.flac" }));
    EXPECT_FALSE (e.isInterestedInFileDrag ({}));
}

TEST (OpenFiles, InThePlugInADropOnlySaysToUseTheDaw)
{
    ShownMessages messages;
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    // A file from the drag-out folder leads the list, followed by a text file and two takes, so a
    // single drop covers all three kinds.
    const auto own = dragOutFolder().getChildFile ("Take (edited).wav");
    ASSERT_TRUE (dragOutFolder().createDirectory());
    ASSERT_TRUE (juce::File (wavFile ("Own.wav")).copyFileTo (own));

    e.filesDropped ({ own.getFullPathName(), "/x/notes.txt", wavFile ("One.wav"), wavFile ("Two.wav") }, 5, 5);
    EXPECT_EQ (e.noteView.hintText,
               "In a DAW the take is the track: put the file on this track in the DAW (or open it in the Velmora Vocal app)");
    EXPECT_TRUE (p.takeFilePath.isEmpty());
    EXPECT_TRUE (messages.shown.empty());
    // No first drop is remembered, so dropping again cannot turn into a replacement.
    EXPECT_EQ (e.dropTime, 0u);
}

TEST (OpenFiles, TheSecondDropWindowIsFourSecondsOnTheWrappingCounter)
{
    ShownMessages messages;
    const auto take = wavFile ("Again.wav"), other = wavFile ("Other.wav");
    const juce::uint32 nearWrap = 0xffffffffu - 999u; // 1 s before the counter wraps
    const struct
    {
        // The first value is a clock reading, the second the milliseconds that pass until the next
        // drop.
        juce::uint32 first, later;
        bool sameFile;
        bool replaced;
    } cases[] = {
        { nearWrap, 3000, true, true },    // across the wrap, within the window
        { 50000, 4000, true, true },       // 4000 ms is still within
        { 50000, 4001, true, false },      // too late: asks again
        { nearWrap - 2000, 6000, true, false }, // too late across the wrap
        { 50000, 1000, false, false },     // another file asks again, for that file
    };
    for (const auto& c : cases)
    {
        MainProcessor p;
        VelmoraVocalEditor e (p);
        e.stopTimer();
        e.millisecondClock = &TestClock::read;
        // Without work on the track the first drop would open at once and there would be no window
        // to test.
        giveVoices (p);
        ASSERT_TRUE (e.trackHasWork());

        TestClock::now = c.first;
        e.filesDropped ({ take }, 0, 0);
        EXPECT_EQ (e.dropTime, c.first);
        EXPECT_EQ (e.noteView.hintText, dropAgainHint);
        // Cleared so that the check after the second drop cannot pass on the first drop's text.
        e.noteView.hintText = {};

        // Unsigned addition: 1000 ms before the wrap plus 3000 gives 2000. Subtracting the first
        // reading in the same type gives 3000 again, inside the window, whereas a plain "now is
        // later" comparison would fail here.
        TestClock::now = c.first + c.later; // wraps as the counter does
        const auto second = c.sameFile ? take : other;
        e.filesDropped ({ second }, 0, 0);
        const auto what = juce::String::toHexString ((juce::int64) c.first) + " + " + juce::String (c.later);
        EXPECT_EQ (p.takeFilePath.isNotEmpty(), c.replaced) << what;
        if (c.replaced)
        {
            EXPECT_EQ (p.takeFilePath, take);
            EXPECT_EQ (e.dropTime, 0u);
        }
        else
        {
            // A second drop that comes too late, or with another file, becomes a new first drop:
            // its time and path are stored, and the four seconds run from it.
            EXPECT_EQ (e.noteView.hintText, dropAgainHint) << what;
            EXPECT_EQ (e.dropTime, TestClock::now);
            EXPECT_EQ (e.dropPath, second);
        }
    }
    EXPECT_TRUE (messages.shown.empty());
}

TEST (OpenFiles, WithNothingToLoseADropOpensAtOnceAndWithATakeEachFileIsATrack)
{
    ShownMessages messages;
    MainProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    const auto first = wavFile ("First.wav");
    // The empty main track takes the file itself, without the question that a track with work
    // gets.
    e.filesDropped ({ first }, 0, 0);
    EXPECT_EQ (p.takeFilePath, first);
    EXPECT_TRUE (e.noteView.hintText.isEmpty());

    const auto x = wavFile ("X.wav"), y = wavFile ("Y.wav"), z = wavFile ("Z.wav");
    e.filesDropped ({ x, y, z }, 0, 0);
    // Must hold before the index 2 below is read.
    ASSERT_EQ (p.extraTracks.size(), 3u);
    EXPECT_EQ (p.extraTracks[2]->takeFilePath, z);
    EXPECT_EQ (e.shown, p.extraTracks[2].get()) << "the last one added is shown";
    EXPECT_EQ (p.takeFilePath, first);
    EXPECT_TRUE (messages.shown.empty());
}

TEST (OpenFiles, TheOpenButtonSaysWhatAClickWouldDo)
{
    forgiveXErrors();
    MainProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    e.millisecondClock = &TestClock::read;
    TestClock::now = 10000;
    // The three escaped bytes are one ellipsis in UTF-8. fromUTF8 is needed because juce::String's
    // plain char constructor expects ASCII.
    const auto open = juce::String::fromUTF8 ("Open audio\xe2\x80\xa6"), replace = juce::String::fromUTF8 ("Replace audio\xe2\x80\xa6");

    e.refreshOpenButton();
    EXPECT_EQ (e.openButton.getButtonText(), open);
    EXPECT_EQ (e.openButton.getTooltip(), "A file to transcribe and edit");

    // A take name alone is enough to turn the button to replacing.
    p.takeName = "verse";
    e.refreshOpenButton();
    EXPECT_EQ (e.openButton.getButtonText(), replace);
    EXPECT_EQ (e.openButton.getTooltip(), "Another file in place of this track's (its notes and edits go). For one more track: + Add audio");

    // The name is cleared again so that the analysis result is the only sign of a take.
    p.takeName = {};
    {
        // The result is written directly into the shared analysis state, so its mutex is held for
        // the write.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = leadAnalysis (2.0, 0.0);
    }
    e.refreshOpenButton();
    EXPECT_EQ (e.openButton.getButtonText(), replace) << "an analysis result is a take too";

    // The question lasts while less than 4000 ms have passed: at 13999 it is 3999 and still shown,
    // at 14000 the plain text is back. This differs from the drop, where exactly 4000 ms still
    // counts.
    e.openClickTime = 10000;
    for (const auto& [now, text] : { std::pair { 10000u, juce::String ("Click again to replace: the edits go") },
                                    std::pair { 13999u, juce::String ("Click again to replace: the edits go") },
                                    std::pair { 14000u, replace } })
    {
        TestClock::now = now;
        e.refreshOpenButton();
        EXPECT_EQ (e.openButton.getButtonText(), text) << now;
    }
}

TEST (OpenFiles, WhatReplacingTheTakeWouldLose)
{
    forgiveXErrors();
    // Each entry adds one kind of work to a fresh track, so every kind has to be enough without
    // the others.
    const std::function<void (VelmoraVocalProcessor&)> works[] = {
        [] (VelmoraVocalProcessor& p) { giveVoices (p); },
        [] (VelmoraVocalProcessor& p) {
            // Tops the history up to two steps, the fewest that count as work.
            while (p.history.size() < 2)
                p.history.push_back ({});
        },
        [] (VelmoraVocalProcessor& p) { keepNewerState (p, true); },
        [] (VelmoraVocalProcessor& p) { p.archiveIsNewer = true; },
        [] (VelmoraVocalProcessor& p) {
            auto r = leadAnalysis (1.0, 0.0);
            r->edited = true;
            p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (441, 0.0f), 44100.0, {});
        },
        [] (VelmoraVocalProcessor& p) {
            // This entry sets neither the edited flag nor any edit; the note and its sung start
            // have to count by themselves.
            auto r = leadAnalysis (1.0, 0.0);
            r->notes.push_back ({ 0.1, 0.3, 60, 100, 60.0, 1 });
            r->sungStarts = { 0.1 };
            p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (441, 0.0f), 44100.0, {});
        },
    };
    for (size_t i = 0; i < std::size (works); ++i)
    {
        MainProcessor p;
        VelmoraVocalEditor e (p);
        e.stopTimer();
        // The track must report no work before the entry runs, or the final check would pass for
        // every entry.
        EXPECT_FALSE (e.trackHasWork());
        p.history.clear();
        p.history.push_back ({}); // one step is no work
        EXPECT_FALSE (e.trackHasWork());
        works[i] (p);
        EXPECT_TRUE (e.trackHasWork()) << i;
    }
}

TEST (OpenFiles, TheNoticeFollowsTheFlagsInItsOrder)
{
    forgiveXErrors();
    const juce::String newer = "Saved by a newer Velmora Vocal", off = "What the track plays is not the take: the edits are off",
                       warped = "The clip plays warped: the edits are off", unheard = "The edits cannot be heard yet",
                       bounce = "The last bounce went out without the edits", damaged = "This track's saved state was damaged";
    // The rows overlap their flags to fix the order: a newer state (4) comes before damage (5),
    // then edits off (1), a bounce without edits (3) and pending edits (2). The state numbers are
    // therefore not a ranking. A standalone track shows only the first two.
    const struct
    {
        bool standalone, kept, archive, editsOff, bounced, pending;
        // Warped clips choose the title and text of state 1 but raise no notice by themselves.
        int warpedClips;
        int state;
        juce::String title;
        bool cut = false;
    } cases[] = {
        { false, false, false, false, false, false, 0, 0, {} },
        { false, true, false, true, true, true, 0, 4, newer },
        { false, false, true, true, true, true, 0, 4, newer },
        { true, true, false, false, false, false, 0, 4, newer }, // in the program too
        { true, false, false, true, true, true, 1, 0, {} },      // no other notice in the program
        { false, false, false, true, true, true, 0, 1, off },
        { false, false, false, true, false, false, 1, 1, warped },
        { false, false, false, false, true, true, 0, 3, bounce },
        { false, false, false, false, false, true, 0, 2, unheard },
        { false, false, false, true, true, true, 0, 5, damaged, true },
        { true, false, false, false, false, false, 0, 5, damaged, true }, // in the program too
        { false, true, false, false, false, false, 0, 4, newer, true },
    };
    for (const auto& c : cases)
    {
        VelmoraVocalProcessor p;
        p.standalone = c.standalone;
        // The editor is made after the standalone flag is set, so it is built for the right kind
        // of track.
        VelmoraVocalEditor e (p);
        e.stopTimer();
        keepNewerState (p, c.kept);
        keepCutState (p, c.cut);
        p.archiveIsNewer = c.archive;
        p.playbackMatch.matchFailed = c.editsOff;
        p.bouncedWhilePending = c.bounced;
        p.keepPending = c.pending;
        p.warpedLinkClips = c.warpedClips;
        // Read before the tick: the state is computed from the flags alone, and the tick then
        // brings the card in line with it.
        EXPECT_EQ (e.currentNoticeState(), c.state) << c.title;
        e.timerCallback(); // the tick shows a changed state
        EXPECT_EQ (e.noticeState, c.state);
        EXPECT_EQ (e.notice.isVisible(), c.state != 0);
        if (c.state != 0)
        {
            EXPECT_EQ (e.notice.title, c.title);
        }
    }

    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    p.playbackMatch.matchFailed = true;
    p.warpedLinkClips = 2;
    e.showNotice();
    EXPECT_EQ (e.notice.body, "Live plays it at another timing than its file, so the edits would sound beside it, late. Turn Warp off on "
                              "the clip, or select it and Consolidate (Ctrl+J); the edits come back as soon as it matches.");
    // The warped clip count is still 2, yet the card goes as soon as the match no longer fails.
    p.playbackMatch.matchFailed = false;
    e.showNotice();
    EXPECT_FALSE (e.notice.isVisible());
}

TEST (OpenFiles, TheNoticeCardSitsOverTheRollBySizeOfTheRoll)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    p.keepPending = true;
    // The narrow roll gets a narrower card that ends at 228 + 460 = 688, 12 pixels inside its
    // right edge. The last row moves the roll by 30 and 32 pixels, and the card follows by the
    // same amounts.
    const struct
    {
        juce::Rectangle<int> roll;
        int x, w;
    } cases[] = {
        { { 0, 50, 700, 400 }, 228, 460 },
        { { 0, 50, 1200, 400 }, 348, 560 },
        { { 30, 82, 1200, 400 }, 378, 560 },
    };
    for (const auto& c : cases)
    {
        // The bounds are set first because showNotice places the card from them.
        e.noteView.setBounds (c.roll);
        e.showNotice();
        EXPECT_EQ (e.notice.getX(), c.x);
        EXPECT_EQ (e.notice.getWidth(), c.w);
        EXPECT_EQ (e.notice.getY(), c.roll.getY() + 34);

        juce::AttributedString body;
        body.append (e.notice.body, regularFont (12.0f), juce::Colour (0xffc8c8c8));
        body.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (body, (float) (c.w - 34));
        // The expected height is measured from the text itself, wrapped to the card's width less
        // 34, then rounded up and given 38 for the rest of the card.
        EXPECT_EQ (e.notice.getHeight(), (int) std::ceil (layout.getHeight()) + 38);
        // Ensures the text really wraps, so the height check covers more than a single line.
        EXPECT_GT (layout.getNumLines(), 1);
    }
}

TEST (OpenFiles, OnlyTheUpdatersMessagesReachTheHeader)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    e.updateButton.setVisible (true); // an offer the updater no longer makes
    juce::ChangeBroadcaster other;
    e.changeListenerCallback (&other);
    EXPECT_TRUE (e.updateButton.isVisible());
    // Sent synchronously, so the button can be checked on the next line without running the
    // message loop.
    Updater::instance().sendSynchronousChangeMessage();
    EXPECT_FALSE (e.updateButton.isVisible());
}

TEST (OpenFiles, ScreenshotOfANoticeOverTheRoll)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    OnScreen screen (e, { 0, 0, 1100, 620 });
    e.stopTimer();
    p.playbackMatch.matchFailed = true;
    p.warpedLinkClips = 1;
    e.showNotice();
    screen.flush();
    ASSERT_TRUE (e.notice.isVisible());
    EXPECT_TRUE (e.notice.isShowing());
    // At scale 1 the image's pixels match the editor's coordinates, which lets the card's bounds
    // pick the points to compare.
    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    const int x = e.notice.getX() + 16, y = e.notice.getBounds().getCentreY(); // between the accent bar and the text
    // The second point has the same x but lies 6 pixels above the card, so the two differ only if
    // the card was painted.
    EXPECT_NE (shot.getPixelAt (x, y), shot.getPixelAt (x, e.notice.getY() - 6)) << "the card is drawn over the roll";
    saveScreenshot (shot, "notice-over-roll.png");
}

namespace
{
struct DamagedState : SungTrackEditor
{
    // The bytes a host would store at this moment, taken through the same call it uses.
    juce::MemoryBlock saved()
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }
};
} // namespace

// A saved state cut short in its voices: the notes and the edit before the
// cut are shown with the damaged notice, and the cut bytes are saved back
// as they came, also once the history has its first step; the user's first
// edit makes the saves write the track as it is, with the edit, and the
// notice goes.
TEST_F (DamagedState, IsSavedBackUntilTheFirstEditThenTheTrackIs)
{
    OldStateBlob written;
    written.voices = 2;
    const auto whole = written.write (39);
    const auto ends = walkBlob (whole);
    ASSERT_TRUE (ends.complete);
    // Ten bytes before the end of the voices: everything written ahead of them stays whole, and
    // the voice data breaks off partway.
    const juce::MemoryBlock cut (whole.getData(), (size_t) ends.voices - 10);

    p.setStateInformation (cut.getData(), (int) cut.getSize());
    adoptPublished();
    tick();
    const auto shown = p.retuner->analysis();
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->notes.size(), 2u);
    EXPECT_EQ (p.retuner->currentEdits().size(), 1u);
    // The blob was written with two voices, but none is kept from a section that is cut.
    EXPECT_TRUE (p.harmonies.empty());
    EXPECT_EQ (editor->noticeState, 5);
    EXPECT_TRUE (editor->notice.isVisible());
    EXPECT_EQ (editor->notice.title, "This track's saved state was damaged");
    EXPECT_TRUE (editor->trackHasWork());
    // Compared byte for byte, after the tick: taking the restored notes into the editor must not
    // count as a change by the user.
    EXPECT_EQ (saved(), cut);

    // Starts from the restored edits and sets that of note 0, so the final comparison also covers
    // what was read before the cut.
    auto edits = p.retuner->currentEdits();
    edits[0] = cents (30.0);
    // The true commits the edit, and the tick after it lets the notice follow.
    editor->applyEdits (edits, true);
    tick();
    EXPECT_EQ (editor->noticeState, 0);
    const auto blob = saved();
    const auto s = parseStateBlob (blob.getData(), (int) blob.getSize());
    // The new blob is checked twice: the reader must accept it as not cut short, and the separate
    // walk must reach its end.
    ASSERT_EQ (s.kind, ParsedState::Kind::accepted);
    EXPECT_FALSE (s.cutShort);
    EXPECT_TRUE (walkBlob (blob).complete);
    ASSERT_NE (s.result, nullptr);
    EXPECT_EQ (s.result->notes.size(), 2u);
    EXPECT_EQ (s.edits, edits);
}

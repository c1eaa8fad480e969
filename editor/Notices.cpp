// The notice card over the roll, which says why the shown track's edits
// cannot be heard (or why its notes are kept unread, or came damaged), and
// the editor's one change listener, the Updater's. The timer calls
// showNotice when the state changes and every layout pass calls it too.
// Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/Updater.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
/** The card's title and body for a state (1 ... 5). */
std::pair<juce::String, juce::String> noticeTexts (int state, bool warpedClips)
{
    // The numbers are those currentNoticeState returns; warpedClips only chooses between the two
    // texts of state 1.
    switch (state)
    {
        case 4:
            return { "Saved by a newer Velmora Vocal",
                     "This track's notes and edits were saved by a newer version, which this one cannot read. They are kept as "
                     "they are and saved back unchanged: update Velmora Vocal (Settings) to open them. Nothing is transcribed "
                     "here meanwhile; dropping or opening a file on this track replaces them." };
        case 5:
            return { "This track's saved state was damaged",
                     "It ends early, as if cut short, so only what came whole before the damage is here (the notes and "
                     "edits, when they lay in that part); the rest of it is lost. Until you change this track it is saved "
                     "back as it came; from your first change on, the track is saved as you see it." };
        case 2:
            return { "The edits cannot be heard yet",
                     "This project's take is not on this computer (Velmora keeps it where it was edited), so the edits have "
                     "nothing to be sung from: play the track through once, start to end, and they come back. A bounce before "
                     "that goes out without them. (Settings, Performance: keep the take's audio in the project, and it travels "
                     "with it.)" };
        case 3:
            return { "The last bounce went out without the edits",
                     "It ran before the take was heard on this computer, so it has the singing as recorded. Play the track "
                     "through once, then bounce again." };
        case 1:
            if (warpedClips)
                return { "The clip plays warped: the edits are off",
                         "Live plays it at another timing than its file, so the edits would sound beside it, late. Turn Warp "
                         "off on the clip, or select it and Consolidate (Ctrl+J); the edits come back as soon as it matches." };
            return { "What the track plays is not the take: the edits are off",
                     "The clip was moved, stretched or changed in the DAW since it was heard (or an effect before Velmora "
                     "Vocal changes it), so the edits would sound beside it. Put it back, or turn Capture on and play it "
                     "through once to hear it again; the edits come back as soon as it matches." };
        default:
            return {};
    }
}
} // namespace

// Returns the first state that applies, so the order of the tests is the order of importance: what
// happened to the saved state comes before whether the edits can be heard. 0 means no notice.
int VelmoraVocalEditor::currentNoticeState()
{
    auto& track = *shown;
    bool keptNewer = false, keptCut = false;
    {
        // stateLock guards both kept blocks. Only their sizes are looked at, and the lock is
        // released before the other tests.
        const std::lock_guard<std::mutex> lock (track.stateLock);
        keptNewer = track.keptNewerState.getSize() > 0;
        keptCut = track.keptCutState.getSize() > 0;
    }
    if (keptNewer || track.archiveIsNewer)
        return 4;
    if (keptCut)
        return 5;
    // Placed after the two saved-state notices, which therefore appear in the standalone program
    // as well; the ones below concern playing inside a DAW.
    if (track.standalone)
        return 0;
    if (track.matchFailed())
        return 1;
    // Tested before keepPending, so when both are set the notice tells of the bounce that already
    // went out rather than of the wait.
    if (track.bouncedWhilePending.load())
        return 3;
    if (track.keepPending.load())
        return 2;
    return 0;
}

void VelmoraVocalEditor::showNotice()
{
    noticeState = currentNoticeState();
    notice.setVisible (noticeState != 0);
    if (noticeState == 0)
        return;

    // The texts depend on more than the state number, so they are set anew on each call; setText
    // ignores an unchanged pair.
    const auto [title, body] = noticeTexts (noticeState, shown->warpedLinkClips >= 1);
    notice.setText (title, body);

    const auto roll = noteView.getBounds();
    const int x = roll.getX(), y = roll.getY(), W = roll.getWidth();
    // At most 560 wide and 240 less than the roll: a roll of 1000 gives 560, one of 600 gives 360,
    // and one under 240 gives 0.
    const int w = juce::jmax (0, juce::jmin (W - 240, 560));
    juce::AttributedString text;
    text.append (body, regularFont (12.0f), juce::Colour (0xffc8c8c8));
    text.setWordWrap (juce::AttributedString::byWord);
    text.setJustification (juce::Justification::left);
    juce::TextLayout layout;
    // The same font size and width as in Notice::paint, so the lines break alike and the measured
    // height fits what is drawn. Changing one means changing the other.
    layout.createLayout (text, (float) juce::jmax (0, w - 34));
    // The 38 is what Notice::paint sets aside around the body: 10 above, 16 for the title, 2 for
    // the gap and 10 below.
    const int h = (int) std::ceil (layout.getHeight()) + 38;
    // Centred in the roll right of its first 56 pixels, but never starting before 228. With a roll
    // of 1000 the card starts at 248; with 800 the centre would put it at 148, so 228 is used and
    // it ends 12 short of the right edge.
    notice.setBounds (juce::jmax (x + 228, x + 56 + (W - w - 56) / 2), y + 34, w, h);
    // false keeps the keyboard focus where it is.
    notice.toFront (false);
}

void VelmoraVocalEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Other broadcasters are ignored.
    if (source == &Updater::instance())
        showUpdateNotice();
}

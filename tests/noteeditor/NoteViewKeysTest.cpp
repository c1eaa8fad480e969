/*
 * Presses keys on a note view held in a RecordedView and checks three things: whether the view
 * says it used the key, what it then reports or commits, and how its selection, tool and zoom
 * change. A key that returns false is left to the window around the view, so that answer matters
 * as much as the effect. Some keys depend on state set up before, such as the selection, the
 * hovered note, a chosen harmony note or a running mouse gesture. Auditions also schedule a timer,
 * which the tests run by hand.
 */
#include <gtest/gtest.h>

#include "NoteViewRecorder.h"

#include <algorithm>

// The view's keys, pressed as the editor window hands them on.

namespace
{
constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;
constexpr int shiftKey = juce::ModifierKeys::shiftModifier;
constexpr int altKey = juce::ModifierKeys::altModifier;
} // namespace

TEST (NoteViewKeys, EachRowDoesItsThing)
{
    struct Case
    {
        const char* what;
        int code, mods;
        juce::juce_wchar typed;
        bool handled;
        int tool; // the tool after the key, from the select tool
    };
    // A modifier makes another key of it: Alt+P does not pick the pen, and Ctrl+Z is passed on
    // although plain Z is the view's. V is used even though the select tool is already on.
    const Case cases[] = {
        { "D", 'D', 0, 'd', true, 3 },
        { "M", 'M', 0, 'm', true, 2 },
        { "P", 'P', 0, 'p', true, 1 },
        { "R", 'R', 0, 'r', true, 4 },
        { "V", 'V', 0, 'v', true, 0 },
        { "Alt+P is not the pen", 'P', altKey, 'p', false, 0 },
        { "Ctrl+Z is the editor's", 'Z', ctrlKey, 'z', false, 0 },
        { "Ctrl+=", '=', ctrlKey, '=', true, 0 },
        { "Ctrl+number-pad 0", juce::KeyPress::numberPad0, ctrlKey, 0, true, 0 },
        { "S with no note under the pointer", 'S', 0, 's', false, 0 },
        { "J with one note selected", 'J', 0, 'j', false, 0 },
        { "Q", 'Q', 0, 'q', false, 0 },
    };
    for (const auto& c : cases)
    {
        RecordedView r;
        // One selected note is too few to join, which is what the J row needs; without a selection
        // it would not show that limit.
        r.view.setSelection ({ 1 });
        EXPECT_EQ (r.key (c.code, c.mods, c.typed), c.handled) << c.what;
        EXPECT_EQ (r.view.tool, c.tool) << c.what;
    }

    // The tool keys go back to select when their tool is on.
    RecordedView r;
    r.key ('P', 0, 'p');
    r.key ('P', 0, 'p');
    EXPECT_EQ (r.calls, (std::vector<std::string> { "tool 1", "tool 0" }));

    // Ctrl+A, J, S over a note, Ctrl+Backspace.
    r.calls.clear();
    EXPECT_TRUE (r.key ('A', ctrlKey, 'a'));
    EXPECT_EQ (r.view.selection, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (r.key ('J', 0, 'j'));
    // S splits at the pointer, so the mouse has to be moved over note 1 first. The 2.20 in the
    // call is that position.
    r.view.mouseMove (mouseAt (r.view, r.at (2.2, 64.0)));
    EXPECT_TRUE (r.key ('S', 0, 's'));
    EXPECT_TRUE (r.key (juce::KeyPress::backspaceKey, ctrlKey));
    EXPECT_EQ (r.calls, (std::vector<std::string> { "join", "split 1 2.20", "remove" }));
}

// Each Esc undoes one thing, the tool before the selection. With nothing left it returns false, so
// the window can use the key.
TEST (NoteViewKeys, EscapeLeavesTheToolThenTheSelectionThenTheHarmonyNote)
{
    RecordedView r;
    r.view.setSelection ({ 0 });
    r.view.setTool (1);
    EXPECT_TRUE (r.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.view.tool, 0);
    EXPECT_EQ (r.view.selection, (std::vector<int> { 0 }));
    EXPECT_TRUE (r.key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (r.view.selection.empty());
    EXPECT_FALSE (r.key (juce::KeyPress::escapeKey));

    // A harmony note: Up and Down step it, Shift+Esc lets it go.
    r.view.harmonyVoice = 1;
    r.view.harmonyNote = 2;
    // Plain Esc is passed on while a harmony note is chosen; it takes Shift to let the note go.
    EXPECT_FALSE (r.key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (r.key (juce::KeyPress::upKey));
    EXPECT_TRUE (r.key (juce::KeyPress::escapeKey, shiftKey));
    EXPECT_EQ (r.view.harmonyVoice, -1);
    // Shift+Esc has cleared the choice, so it is set again for Delete, which resets the harmony
    // note instead of touching the take's notes.
    r.view.harmonyVoice = 1;
    r.view.harmonyNote = 2;
    EXPECT_TRUE (r.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (r.calls, (std::vector<std::string> { "tool 1", "tool 0", "harmony step 1 2 1", "harmony reset 1 2" }));
}

TEST (NoteViewKeys, ZFitsTheNotesAndGoesBackUnlessTheViewMoved)
{
    RecordedView r;
    const auto before = r.view.target;
    EXPECT_TRUE (r.key ('Z', 0, 'z'));
    // The text goes through CharPointer_UTF8 because a juce::String made from a plain char literal
    // expects ASCII.
    EXPECT_EQ (r.view.hintText, juce::String (juce::CharPointer_UTF8 ("Every note in view \xc2\xb7 Z again goes back")));
    // Notes 1 ... 3.5 s, pitches 60 ... 67.
    EXPECT_NEAR (r.view.target.pixelsPerSecond, 744.0 / (2.5 * 1.16), 1e-9);
    EXPECT_NEAR (r.view.target.viewStart, 1.0 - 0.2, 1e-9);
    EXPECT_NEAR (r.view.target.pixelsPerSemitone, 374.0 / 13.0, 1e-4);
    EXPECT_TRUE (r.key ('Z', 0, 'z'));
    EXPECT_EQ (r.view.target, before);

    // After a scroll the second Z fits again.
    r.key ('Z', 0, 'z');
    // Moving the target makes the remembered view stale. Going back would give a start of 0 s,
    // while a new fit gives 0.8 s.
    r.view.target.viewStart += 1.0;
    r.key ('Z', 0, 'z');
    EXPECT_NEAR (r.view.target.viewStart, 0.8, 1e-9);

    // One selected note: at least 0.5 s across.
    RecordedView one;
    one.view.setSelection ({ 2 });
    one.key ('Z', 0, 'z');
    EXPECT_EQ (one.view.hintText, juce::String (juce::CharPointer_UTF8 ("1 note in view \xc2\xb7 Z again goes back")));
    EXPECT_NEAR (one.view.target.pixelsPerSecond, 744.0 / (0.5 * 1.16), 1e-9);

    // Ctrl+Up zooms the rows about the middle row.
    RecordedView rows;
    // The roll is 374 px high, so its middle row is 187 px down: 84 - 187 / 12 is about 68.4. The
    // zoom must move the top pitch to about 80.4 to keep that row in place.
    const double middle = rows.view.view.topPitch - 187.0 / 12.0;
    rows.key (juce::KeyPress::upKey, ctrlKey);
    EXPECT_FLOAT_EQ (rows.view.target.pixelsPerSemitone, 12.0f * 1.3f);
    EXPECT_NEAR (rows.view.target.topPitch - 187.0 / rows.view.target.pixelsPerSemitone, middle, 1e-4);
}

// Up and Down step by 100 cents, or by 10 with Shift, for all selected notes, and commit at once.
// The steps add up: -10 and then +100 leaves 90. Only the first selected note is sounded.
TEST (NoteViewKeys, UpAndDownTransposeAndAuditionUntilTheirOwnStop)
{
    RecordedView r;
    r.view.setSelection ({ 0, 1 });
    EXPECT_TRUE (r.key (juce::KeyPress::downKey, shiftKey));
    auto commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_DOUBLE_EQ (commits[0].at (0).cents, -10.0);
    EXPECT_DOUBLE_EQ (commits[0].at (1).cents, -10.0);
    EXPECT_TRUE (r.key (juce::KeyPress::upKey));
    commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_DOUBLE_EQ (commits[0].at (1).cents, 90.0);

    // Two auditions: only the second one's timer stops the sound.
    ASSERT_EQ (r.scheduled.size(), 2u);
    EXPECT_EQ (r.scheduled[0].first, 650); // 0.5 s + 0.15 s
    // Both timers run here, yet "stop" appears once: the first belongs to an audition that a newer
    // one has replaced and must not cut that one short.
    r.runScheduled();
    EXPECT_EQ (r.calls, (std::vector<std::string> { "audition 0 -10", "audition 0 90", "stop" }));

    // A timer that comes after the view is gone does nothing.
    std::function<void()> late;
    {
        RecordedView gone;
        gone.view.setSelection ({ 0 });
        gone.key (juce::KeyPress::upKey);
        // The callback is copied out before the view goes at the end of this block, as a timer of
        // the message loop could outlive it.
        late = gone.scheduled.at (0).second;
    }
    late();
}

TEST (NoteViewKeys, BackspaceTakesTheEditsOffWithItsHint)
{
    RecordedView r;
    EditMap edited;
    edited[1].cents = 50.0;
    // Note 2 has an edit but is not selected, so its edit must survive.
    edited[2].vibrato = 0.5;
    r.view.setEdits (edited);
    r.view.setSelection ({ 0, 1 });
    EXPECT_TRUE (r.key (juce::KeyPress::backspaceKey));
    auto commits = r.commits();
    ASSERT_EQ (commits.size(), 1u);
    EXPECT_EQ (commits[0].count (1), 0u);
    EXPECT_EQ (commits[0].count (2), 1u);
    EXPECT_EQ (r.view.hintText, juce::String (juce::CharPointer_UTF8 ("Back as sung \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes")));

    // Delete does the same as Backspace. With no edits left it is still used and shows a hint, but
    // commits nothing.
    EXPECT_TRUE (r.key (juce::KeyPress::deleteKey));
    EXPECT_TRUE (r.commits().empty());
    EXPECT_EQ (r.view.hintText, juce::String (juce::CharPointer_UTF8 ("No edits to take off \xc2\xb7 \xe2\x8c\x98\xe2\x8c\xab removes the notes")));
}

// N selects the next note with a reason, and Shift+N the one before, going round at the ends. The
// search starts from the current note, or from the matching end when there is none.
TEST (NoteViewKeys, NStepsThroughTheNotesToCheckAndWraps)
{
    RecordedView r;
    EXPECT_FALSE (r.view.stepToNoteToCheck (false)); // no reasons
    // One text per note, by index. An empty one means nothing to check, so note 1 is skipped.
    r.view.checkReasons = { "Low confidence", "", "Pitch jumps" };

    struct Step
    {
        bool backwards;
        int selected;
    };
    // From nothing: forwards 0, then 2, then round to 0; backwards 2.
    for (const auto& s : { Step { false, 0 }, Step { false, 2 }, Step { false, 0 }, Step { true, 2 }, Step { true, 0 }, Step { true, 2 } })
    {
        EXPECT_TRUE (r.key ('N', s.backwards ? shiftKey : 0, s.backwards ? 'N' : 'n'));
        EXPECT_EQ (r.view.selection, (std::vector<int> { s.selected })) << s.backwards;
        EXPECT_EQ (r.view.currentNote, s.selected);
    }
    RecordedView fresh;
    fresh.view.checkReasons = { "", "", "Pitch jumps" };
    EXPECT_TRUE (fresh.view.stepToNoteToCheck (true));
    EXPECT_EQ (fresh.view.selection, (std::vector<int> { 2 }));
    // With a single note to check, the step goes round to the same note and still counts as done.
    EXPECT_TRUE (fresh.view.stepToNoteToCheck (true));
    EXPECT_EQ (fresh.view.selection, (std::vector<int> { 2 }));
    fresh.view.checkReasons = { "", "", "" };
    EXPECT_FALSE (fresh.view.stepToNoteToCheck (false));
}

TEST (NoteViewKeys, WithoutNotesNoKeyIsTheViews)
{
    // No take and a take without notes must behave the same: even Esc and the tool key are passed
    // on.
    for (auto take : { std::shared_ptr<const AnalysisResult>(), std::shared_ptr<const AnalysisResult> (TakeBuilder().lasting (2.0).build()) })
    {
        RecordedView r (take);
        for (const int code : { (int) 'Z', (int) 'P', (int) 'N', juce::KeyPress::escapeKey, juce::KeyPress::upKey, juce::KeyPress::backspaceKey })
            for (const int mods : { 0, ctrlKey, shiftKey })
                EXPECT_FALSE (r.key (code, mods, code < 128 ? (juce::juce_wchar) code : 0)) << code;
        EXPECT_TRUE (r.calls.empty());
    }
}

// Tries each key in the middle of each gesture. The key must be used, so that the window does not
// act on it, but must change nothing, since the gesture still holds notes and edits from its
// press.
TEST (NoteViewKeys, KeysThatChangeNotesAreUsedAndIgnoredWhileAGestureRuns)
{
    struct Gesture
    {
        const char* what;
        int tool;
        double t, pitch; // the press, take seconds and pitch
        int mode;
    };
    const Gesture gestures[] = {
        { "move", 0, 1.25, 60.0, 3 },
        { "edge drag", 0, 1.01, 60.0, 6 },
        { "vibrato brush", 2, 1.25, 60.0, 9 },
        { "pen stroke", 1, 1.25, 70.0, 8 },
        { "speed stroke", 4, 1.25, 60.0, 8 },
    };
    struct Key
    {
        const char* what;
        int code, mods;
        juce::juce_wchar typed;
        bool harmonyNote; // a harmony note chosen
    };
    const Key keys[] = {
        { "Up", juce::KeyPress::upKey, 0, 0, false },
        { "Shift+Down", juce::KeyPress::downKey, shiftKey, 0, false },
        { "Backspace", juce::KeyPress::backspaceKey, 0, 0, false },
        { "Delete", juce::KeyPress::deleteKey, 0, 0, false },
        { "Ctrl+Backspace", juce::KeyPress::backspaceKey, ctrlKey, 0, false },
        { "S", 'S', 0, 's', false },
        { "J", 'J', 0, 'j', false },
        { "Up on a harmony note", juce::KeyPress::upKey, 0, 0, true },
        { "Backspace on a harmony note", juce::KeyPress::backspaceKey, 0, 0, true },
    };
    EditMap edited;
    edited[0].cents = 30.0;
    edited[1].vibrato = 0.5;
    for (const auto& g : gestures)
        for (const auto& k : keys)
        {
            const auto what = std::string (k.what) + " during a " + g.what;
            RecordedView r;
            r.view.setEdits (edited);
            r.view.setSelection ({ 0, 1 });
            r.view.setTool (g.tool);
            r.press (r.at (g.t, g.pitch));
            // 0.1 s and one semitone are 8 px across and 12 px up, enough to get a move going,
            // with pitch as its axis.
            r.drag (r.at (g.t + 0.1, g.pitch + 1.0));
            ASSERT_EQ (r.view.dragMode, g.mode) << what;

            // Without the gesture each key would act: a note under the
            // pointer, two notes selected with edits, a harmony note chosen.
            r.view.hoverNote = 0;
            r.view.hoverTime = 1.25;
            if (k.harmonyNote)
                r.view.harmonyVoice = r.view.harmonyNote = 0;
            // Taken after the drag, because the pen, speed and brush strokes have already changed
            // the view's edits by now. Clearing the lists below leaves only what the key itself
            // causes.
            const auto drawn = r.view.edits;
            r.calls.clear();
            r.editsSent.clear();

            EXPECT_TRUE (r.key (k.code, k.mods, k.typed)) << what;
            EXPECT_TRUE (r.calls.empty()) << what << ": " << (r.calls.empty() ? "" : r.calls.front());
            EXPECT_TRUE (r.editsSent.empty()) << what;
            EXPECT_EQ (r.view.edits, drawn) << what;
            EXPECT_EQ (r.view.dragMode, g.mode) << what;
            EXPECT_EQ (r.view.selection, (std::vector<int> { 0, 1 })) << what;

            // The release writes the gesture, once.
            r.release (r.at (g.t + 0.1, g.pitch + 1.0));
            const auto commits = r.commits();
            // An edge drag reports its result as a "range" call and the other gestures commit an
            // edit map, so the two counts together must be one. Auditions and stops are not
            // counted.
            const auto ranges = std::count_if (r.calls.begin(), r.calls.end(),
                                               [] (const std::string& c) { return c.rfind ("range", 0) == 0; });
            EXPECT_EQ (commits.size() + (size_t) ranges, 1u) << what;
            if (! commits.empty())
                EXPECT_EQ (commits.back(), r.view.edits) << what;
        }
}

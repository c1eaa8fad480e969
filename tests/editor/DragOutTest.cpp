/*
 * Checks what leaves the editor when notes or audio are dragged into a DAW: the file names, the
 * temporary folder, the hints when nothing can be dragged, and the question about muting dragged
 * harmonies. The tests build a track with a ready render, open an editor on it, pick a drag mode
 * and compare the returned paths, hint text or recorded message boxes. Files are really written,
 * into one folder per user that the fixture deletes before and after every test, so the numbering
 * of repeated names starts afresh. A track is declared before its editor, because the editor
 * refers to the processor and has to be destroyed first.
 */
#include "EditorFixture.h"

#include "editor/DragOut.h"
#include "persistence/WavExport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// At this rate the 12000 samples given to the lead and to the voices last 0.25 s, which holds the
// note at 0.05 to 0.15 s.
constexpr double kRate = 48000.0;

/** A track whose take (named name) has a current render, with its analysis
    published; voices harmony voices of the given intervals. */
template <typename Processor>
struct DragTrack
{
    // MainProcessor in most tests; the test of missing take audio uses VelmoraVocalProcessor
    // instead, which is why this is a template.
    Processor p;
    // Kept after construction because setVoices makes its voice renders from this same analysis.
    std::shared_ptr<AnalysisResult> lead;

    explicit DragTrack (const juce::String& name)
    {
        lead = leadAnalysis (0.25, 0.0, name);
        // Added before setLead, so that the analysis already holds its note when the render is
        // built from it.
        lead->notes.push_back ({ 0.05, 0.1, 60, 100, 60.0, 1 });
        setLead (p, lead, std::vector<float> (12000, 0.5f), kRate, {}, renderWithPiece (lead, kRate, 0, { 0.1f }));
        // Published last, under the mutex that guards currentResult, once the lead and its render
        // are in place.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = lead;
    }

    // Replaces the voices and their mix together, so a second call does not add to the first.
    // Entry i of the mix belongs to voice i; the two lists have to stay the same length and order.
    void setVoices (std::vector<int> intervals, bool muted = false)
    {
        std::vector<HarmonyVoice> voices;
        std::vector<MixVoice> mix;
        for (const auto interval : intervals)
        {
            HarmonyVoice v;
            v.interval = interval;
            v.muted = muted;
            voices.push_back (v);
            // Constant audio as long as the lead's, at 0.25 against the lead's 0.5.
            mix.push_back (mixVoiceOf (voiceRender (lead, std::vector<float> (12000, 0.25f), kRate)));
        }
        setHarmonies (p, std::move (voices), std::move (mix));
    }

    // Copies the mute flags under stateLock, so a test can compare them after the lock is
    // released.
    std::vector<bool> mutedVoices()
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        std::vector<bool> muted;
        for (const auto& v : p.harmonies)
            muted.push_back (v.muted);
        return muted;
    }
};

// An empty path means that nothing was written. It stays empty here, so tests can compare the
// result with an empty string directly.
juce::String nameOf (const juce::String& path)
{
    return path.isEmpty() ? juce::String() : juce::File (path).getFileName();
}

/** A menu item as a user sees it: its text, with "[x]" when ticked. */
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators and section headers are told apart first, as neither carries a tick. A ticked
        // entry reads "The singing as edited [x]", a header "[Drag]".
        items.add (item.isSeparator ? "---" : item.isSectionHeader ? "[" + item.text + "]" : item.text + (item.isTicked ? " [x]" : ""));
    }
    return items;
}

// The folder outlives a test run on disk, so it is cleared on the way in as well: a file left by
// an aborted run would shift the numbers the tests expect.
struct DragOut : ::testing::Test
{
    DragOut() { dragOutFolder().deleteRecursively(); }
    ~DragOut() override { dragOutFolder().deleteRecursively(); }
    // Collects the message boxes, so a test can read their title and text and give the answer
    // itself through answered.
    ShownMessages messages;
};
} // namespace

TEST_F (DragOut, TheMidiFilesTakeTheTrackAndTakeNamesAndTheFirstFreeName)
{
    struct Case
    {
        const char* dawName;
        const char* take;
        const char* first;
        const char* second;
    };
    // Only the last extension goes, so "verse.take.wav" keeps "verse.take", and the colon of
    // "Lead: Vox" is dropped. How the second name counts on depends on the ending: "verse" gets 2,
    // "take 3" gets _2 because 32 would read as another number, and "vocal (3)" counts its bracket
    // up to (4).
    const Case cases[] = {
        { "Lead: Vox", "verse.take.wav", "Lead Vox - verse.take.mid", "Lead Vox - verse.take2.mid" },
        { "", "take 3.wav", "take 3.mid", "take 3_2.mid" },
        { "", "vocal (3).wav", "vocal (3).mid", "vocal (4).mid" },
        { "", "verse", "verse.mid", "verse2.mid" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.take);
        DragTrack<MainProcessor> t (c.take);
        t.p.trackName = c.dawName;
        VelmoraVocalEditor editor (t.p);
        EXPECT_EQ (nameOf (editor.midiDragFile()), c.first);
        // The first file is still on disk, so asking again has to find the next free name instead
        // of overwriting it.
        const auto second = editor.midiDragFile();
        EXPECT_EQ (nameOf (second), c.second);
        EXPECT_TRUE (juce::File (second).isAChildOf (dragOutFolder()));
        // Standard MIDI files begin with these four bytes, so the file holds real content and not
        // just a name.
        EXPECT_EQ (juce::File (second).loadFileAsString().substring (0, 4), "MThd");
    }

    // No analysis: nothing to write, nothing dragged.
    MainProcessor bare;
    VelmoraVocalEditor editor (bare);
    EXPECT_EQ (editor.midiDragFile(), "");
    // The files of the cases above are still in the folder, so the check is for one name pattern
    // and not for an empty folder.
    EXPECT_EQ (dragOutFolder().getNumberOfChildFiles (juce::File::findFiles, "notes*"), 0);
}

TEST_F (DragOut, TheAudioFilesAreNamedAfterWhatTheyHold)
{
    DragTrack<MainProcessor> t ("verse.wav");
    VelmoraVocalEditor editor (t.p);
    EXPECT_EQ (nameOf (editor.wavDragFile()), "verse (edited).wav");
    // For the singing, dragFiles writes a file of its own, and "verse (edited).wav" is taken by
    // the call before. The name ends in a bracket without a number, so "(2)" is appended.
    EXPECT_EQ (editor.dragFiles(), juce::StringArray (dragOutFolder().getChildFile ("verse (edited)(2).wav").getFullPathName()));

    editor.setDragMode (VelmoraVocalEditor::DragMode::harmoniesMixed);
    EXPECT_EQ (nameOf (editor.wavDragFile()), "verse (edited)(3).wav") << "no voices: the singing";
    // Intervals count scale steps from the sung note: 2 is a 3rd above, -2 a 3rd below. A single
    // voice is named by its interval, several together only as harmonies.
    t.setVoices ({ 2 });
    EXPECT_EQ (nameOf (editor.wavDragFile()), "verse (harmony, 3rd above).wav");
    t.setVoices ({ 2, -2 });
    EXPECT_EQ (nameOf (editor.wavDragFile()), "verse (harmonies).wav");

    // From here on the DAW's track name goes in front of the take's name, in both the folder and
    // the files.
    t.p.trackName = "Backing";
    editor.setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    // With a file for each voice, the drag gets a folder of its own. The voices are numbered from
    // 1 in their order in the track.
    const auto files = editor.dragFiles();
    ASSERT_EQ (files.size(), 2);
    const auto folder = dragOutFolder().getChildFile ("Backing - verse (harmonies)");
    EXPECT_EQ (juce::File (files[0]), folder.getChildFile ("Backing - verse (harmony 1, 3rd above).wav"));
    EXPECT_EQ (juce::File (files[1]), folder.getChildFile ("Backing - verse (harmony 2, 3rd below).wav"));
    // A second drag takes a new folder with the next free number, so the files inside keep the
    // same names and the first drag's files are not touched.
    EXPECT_EQ (juce::File (editor.dragFiles()[0]).getParentDirectory().getFileName(), "Backing - verse (harmonies)(2)");

    // A failed render leaves no file and no empty folder behind.
    RetunerTestAccess::publish (*t.p.retuner, renderWithPiece (leadAnalysis (0.25, 0.0), kRate, 0, { 0.1f }));
    // The render just published was built from a new analysis and not from the track's lead, so
    // the export has no usable audio for this take.
    editor.setDragMode (VelmoraVocalEditor::DragMode::singingAsEdited);
    EXPECT_TRUE (editor.dragFiles().isEmpty());
}

TEST_F (DragOut, AMissingTakeAudioShowsTheHintAndDragsNothing)
{
    DragTrack<VelmoraVocalProcessor> t ("verse.wav"); // the plug-in, not bound to ARA
    // Marks the take's audio as not fully received. The notes and the voices are there, so audio
    // is the one thing missing.
    t.p.takeComplete = false;
    t.setVoices ({ 2, 4 });
    VelmoraVocalEditor editor (t.p);
    // Both ways of dragging are tried: one file for the singing and a folder of files for the
    // harmonies.
    for (const auto mode : { VelmoraVocalEditor::DragMode::singingAsEdited, VelmoraVocalEditor::DragMode::eachHarmony })
    {
        editor.setDragMode (mode);
        // Cleared for each mode, otherwise the hint left by the first would satisfy the check for
        // the second.
        editor.noteView.hintText = {};
        EXPECT_TRUE (editor.dragFiles().isEmpty());
        EXPECT_EQ (editor.noteView.hintText, "Play the track through once first: this take's audio is not here yet, so there is nothing to drag");
    }
    EXPECT_EQ (editor.wavDragFile(), "");
    // The folder may exist as long as it is empty. This has to be checked before midiDragFile
    // below, which does write a file.
    EXPECT_FALSE (dragOutFolder().exists() && dragOutFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    EXPECT_NE (nameOf (editor.midiDragFile()), "") << "the notes are still there";
}

TEST_F (DragOut, TheDragFolderIsTheUsersOwnPrivateOneOrNothingIsDragged)
{
    const auto folder = dragOutFolder();
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    // The user id in the name keeps two users of one machine from meeting in the same temporary
    // folder.
    EXPECT_EQ (folder.getFileName(), "Velmora Vocal drags-" + juce::String ((juce::int64) ::geteuid()));

    DragTrack<MainProcessor> t ("verse.wav");
    t.setVoices ({ 2, 4 });
    VelmoraVocalEditor editor (t.p);
    // This drag creates the folder whose mode is checked next.
    ASSERT_NE (editor.midiDragFile(), "");
    struct stat info {};
    // lstat describes the entry itself and does not follow a link, so a link to a private folder
    // would not pass for one.
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // Read, write and enter for the owner, and nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Made first by someone else, or a symlink put in its place: refused as it
    // is, nothing written there, and the hint says why.
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("elsewhere");
    // A real folder of the same user, so in the second case the link itself is the only reason to
    // refuse.
    elsewhere.createDirectory();
    // Two ways the path can be occupied: a folder open to everybody, and a link. The mode is set
    // by chmod after creation, because the umask would take bits away from a mode given at
    // creation.
    const std::function<void()> taken[] = {
        [&] { folder.createDirectory(); ::chmod (folder.getFullPathName().toRawUTF8(), 0777); },
        [&] { ::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()); },
    };
    for (const auto& take : taken)
    {
        // The first call clears a real folder with its contents; the unlink after it removes a
        // link standing at the path.
        folder.deleteRecursively();
        ::unlink (folder.getFullPathName().toRawUTF8());
        take();
        for (const auto mode : { VelmoraVocalEditor::DragMode::singingAsEdited, VelmoraVocalEditor::DragMode::eachHarmony })
        {
            editor.setDragMode (mode);
            editor.noteView.hintText = {};
            EXPECT_TRUE (editor.dragFiles().isEmpty());
            EXPECT_TRUE (editor.noteView.hintText.startsWith ("Nothing dragged: " + folder.getFullPathName() + " is not your own private folder"));
        }
        EXPECT_EQ (editor.midiDragFile(), "");
        // For the link this looks through into the other folder, so it also shows that nothing was
        // written there.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
    ::unlink (folder.getFullPathName().toRawUTF8());
}

TEST_F (DragOut, TheMuteQuestionMutesTheDraggedTrackEvenAfterASwitch)
{
    DragTrack<MainProcessor> a ("a.wav");
    DragTrack<MainProcessor> b ("b.wav");
    a.setVoices ({ 2, 4 });
    b.setVoices ({ 2 });
    VelmoraVocalEditor editor (a.p);

    // A new editor drags the singing, which needs no question because no harmony has left the
    // plug-in.
    editor.afterAudioDrag();
    EXPECT_TRUE (messages.shown.empty()) << "the singing was dragged";

    editor.setDragMode (VelmoraVocalEditor::DragMode::harmoniesMixed);
    editor.afterAudioDrag();
    ASSERT_EQ (messages.shown.size(), 1u);
    // A copy, because its callback is answered twice below: first 0 for "Keep them", then 1 for
    // "Mute them here".
    const auto asked = messages.shown.back();
    EXPECT_EQ (asked.title, "The harmonies are on tracks of their own");
    EXPECT_EQ (asked.text, "If you dropped them in the DAW, they play from there too. Mute them here, so they are not heard twice?"
                           "\n\n(Unmute them on the Harmony step any time.)");
    EXPECT_EQ (asked.buttons, juce::StringArray ("Mute them here", "Keep them"));
    EXPECT_EQ (asked.icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (asked.attachedTo, &editor);
    ASSERT_TRUE (asked.answered != nullptr);

    asked.answered (0);
    EXPECT_EQ (a.mutedVoices(), (std::vector<bool> { false, false })) << "Keep them";

    const auto generation = a.p.editGeneration.load();
    const auto steps = a.p.history.size();
    // The window moves to the other track while the question is still open. The answer has to act
    // on the track that was dragged, not on the one shown.
    editor.selectTrack (&b.p);
    asked.answered (1);
    EXPECT_EQ (a.mutedVoices(), (std::vector<bool> { true, true }));
    EXPECT_EQ (b.mutedVoices(), std::vector<bool> { false }) << "the track shown at the answer";
    EXPECT_GT (a.p.editGeneration.load(), generation);
    // Both voices are muted by one answer and come back with one undo.
    EXPECT_EQ (a.p.history.size(), steps + 1) << "one undo step";

    // One voice, and every voice muted.
    messages.shown.clear();
    // The editor now shows b, which has one voice that is not muted, so the question is asked in
    // the singular.
    editor.afterAudioDrag();
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_EQ (messages.lastTitle(), "The harmony is on a track of its own");
    EXPECT_EQ (messages.shown.back().buttons, juce::StringArray ("Mute it here", "Keep them"));
    EXPECT_TRUE (messages.lastText().startsWith ("If you dropped it in the DAW, it plays from there too. Mute it here"));
    // Both of this track's voices were muted above, so nothing could be heard twice and no
    // question comes.
    editor.selectTrack (&a.p);
    messages.shown.clear();
    editor.afterAudioDrag();
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (DragOut, ChangingAVoiceOutOfRangeChangesNothing)
{
    DragTrack<MainProcessor> t ("a.wav");
    t.setVoices ({ 2 });
    VelmoraVocalEditor editor (t.p);
    const auto generation = t.p.editGeneration.load();
    // The indices just outside a track with one voice, on either side. Neither may count as an
    // edit or leave an undo step.
    for (const int index : { -1, 1 })
        editor.changeHarmonyVoice (index, [] (HarmonyVoice& v) { v.muted = true; }, true);
    EXPECT_EQ (t.p.editGeneration.load(), generation);
    EXPECT_TRUE (t.p.history.empty());
    editor.changeHarmonyVoice (0, [] (HarmonyVoice& v) { v.interval = 4; }, false);
    EXPECT_EQ (voicesOf (t.p).front().interval, 4);
    // The generation moves on even when the change is not recorded for undo: the last argument
    // decides only about the history.
    EXPECT_EQ (t.p.editGeneration.load(), generation + 1);
    EXPECT_TRUE (t.p.history.empty()) << "not recorded";
}

TEST_F (DragOut, TheDragMenuFollowsTheVoicesAndTheMode)
{
    DragTrack<MainProcessor> t ("a.wav");
    VelmoraVocalEditor editor (t.p);
    // The mode is kept although there are no voices, but the menu then has no drag choices and
    // saves the singing.
    editor.setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    EXPECT_EQ (itemsOf (editor.dragMenu()), juce::StringArray ("Save as WAV file...")) << "no voices, whatever the mode";

    t.setVoices ({ 2 });
    editor.setDragMode (VelmoraVocalEditor::DragMode::singingAsEdited);
    EXPECT_EQ (itemsOf (editor.dragMenu()),
               juce::StringArray ({ "[Drag]", "The singing as edited [x]", "The harmony alone", "---", "Save as WAV file..." }));
    // Choosing an entry changes the drag mode, and with it the chip's label, the tick and what the
    // save entry offers.
    editor.dragMenuChosen (VelmoraVocalEditor::harmoniesMixedItem);
    EXPECT_EQ (editor.audioChip.label, "Drag harmony");
    EXPECT_EQ (itemsOf (editor.dragMenu()),
               juce::StringArray ({ "[Drag]", "The singing as edited", "The harmony alone [x]", "---", "Save the harmonies as WAV file..." }));

    // With a second voice the menu also offers a file for each; with one voice that would be the
    // same as the harmony alone.
    t.setVoices ({ 2, 4 });
    editor.dragMenuChosen (VelmoraVocalEditor::eachHarmonyItem);
    EXPECT_EQ (editor.audioChip.label, "Drag harmonies");
    EXPECT_EQ (itemsOf (editor.dragMenu()),
               juce::StringArray ({ "[Drag]", "The singing as edited", "The harmonies alone, mixed", "Each harmony alone, a file each [x]",
                                    "---", "Save each harmony as a WAV file..." }));
    editor.dragMenuChosen (VelmoraVocalEditor::singingItem);
    EXPECT_EQ (editor.audioChip.label, "Drag audio");
    EXPECT_FALSE (editor.dragHarmonies);

    // The editor keeps the chooser as a member while it is open. The test sees only that it was
    // made; nothing is saved.
    editor.dragMenuChosen (VelmoraVocalEditor::saveWavItem);
    EXPECT_NE (editor.chooser, nullptr);
}

TEST_F (DragOut, HarmoniesThatCannotAllBeWrittenAreNotDraggedAndAreNamed)
{
    DragTrack<MainProcessor> t ("verse.wav");
    // The middle voice has interval 0, which the hint calls "Double".
    t.setVoices ({ 2, 0, 4 });
    {
        // The second voice's render holds no samples: it cannot be written.
        auto mix = std::make_shared<HarmonyMix> (*t.p.harmonyMix);
        // Changed in a copy that then replaces the shared mix, so the old mix stays as it was for
        // whoever still holds it.
        mix->voices[1] = mixVoiceOf (voiceRender (t.lead, {}, kRate));
        t.p.harmonyMix = std::move (mix);
    }
    VelmoraVocalEditor editor (t.p);
    editor.setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    // One voice that cannot be written cancels the whole drag; the two good ones are not handed
    // over alone.
    EXPECT_TRUE (editor.dragFiles().isEmpty());
    EXPECT_EQ (editor.noteView.hintText, "These harmonies could not be written, so nothing was dragged: harmony 2 (Double)");
    EXPECT_EQ (dragOutFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the drag's folder is gone";
}

TEST_F (DragOut, TheMuteQuestionLeavesANewTrackAtTheDraggedOnesAddressAlone)
{
    DragTrack<MainProcessor> a ("a.wav");
    VelmoraVocalEditor editor (a.p);
    // Builds one processor after another in the same storage, so a new track can have the address
    // of one that is gone.
    OneAddress place;
    HarmonyVoice voice;
    voice.interval = 2;
    auto& dragged = place.make();
    setHarmonies (dragged, { voice }, {});
    editor.selectTrack (&dragged);
    editor.setDragMode (VelmoraVocalEditor::DragMode::harmoniesMixed);
    editor.afterAudioDrag();
    ASSERT_EQ (messages.shown.size(), 1u);
    // The editor has to leave the dragged track before that track is destroyed, or it would go on
    // showing a dead processor.
    editor.selectTrack (&a.p);

    auto& added = place.make();
    // Without equal addresses the test would prove nothing: a remembered pointer would then differ
    // anyway.
    ASSERT_EQ (&added, &dragged);
    setHarmonies (added, { voice }, {});
    // The answer comes after the dragged track is gone. Comparing addresses alone would take the
    // new track for the old one and mute its voice.
    messages.shown.back().answered (1);
    EXPECT_FALSE (voicesOf (added).front().muted);
}

/*
 * Checks how the editor saves notes as MIDI: one track, all tracks merged into one file, the menu
 * that starts this, and the reader that takes the one-track files back in. Tests publish notes as
 * a processor's current analysis, write files, then read them back with JUCE and boil chunks down
 * to name, channels, note ticks and tempo counts. Write failures are brought about by a file size
 * cap, a missing temporary folder and a file name with no room to grow, and judged by the bytes
 * left on disk and the messages shown.
 */
#include "EditorFixture.h"

#include "../ScopedEnv.h"
#include "core/Settings.h"
#include "editor/MidiCommands.h"
#include "persistence/MidiFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
/** Publishes an analysis of the given notes as the track's result. */
std::shared_ptr<AnalysisResult> publishNotes (VelmoraVocalProcessor& p, std::vector<Note> notes, const juce::String& name = "Take.wav")
{
    auto r = leadAnalysis (4.0, 0.0, name);
    r->notes = std::move (notes);
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = r;
    return r;
}

Note noteAt (double start, int midi = 60)
{
    return { start, 0.5, midi, 100, (double) midi, 1 };
}

juce::MidiFile readMidi (const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream in (file);
    // A failed read is reported but doesn't end the test, so callers must check the track count
    // before they use a track. Times stay in ticks, as nothing here converts them to seconds.
    EXPECT_TRUE (in.openedOk() && midi.readFrom (in)) << file.getFullPathName();
    return midi;
}

/** What one chunk of a merged file holds. */
struct Chunk
{
    juce::String firstEvent; // the name of a leading track-name event, else "?"
    std::vector<int> channels; // of the note-ons
    std::vector<double> noteOnTicks;
    int tempos = 0, timeSignatures = 0;
};

Chunk chunkOf (const juce::MidiMessageSequence& track)
{
    Chunk c;
    // A name counts when it is the very first event and stands at tick 0; any other start gives
    // the question mark.
    if (track.getNumEvents() > 0 && track.getEventPointer (0)->message.isTrackNameEvent()
        && ! (track.getEventPointer (0)->message.getTimeStamp() > 0.0))
        c.firstEvent = track.getEventPointer (0)->message.getTextFromTextMetaEvent();
    else
        c.firstEvent = "?";
    for (const auto* e : track)
    {
        c.tempos += e->message.isTempoMetaEvent() ? 1 : 0;
        c.timeSignatures += e->message.isTimeSignatureMetaEvent() ? 1 : 0;
        // isNoteOn is false for a note-on with velocity 0, which means a note-off in MIDI, so just
        // real starts are counted. The two lists run in step: entry n of both belongs to the same
        // note.
        if (e->message.isNoteOn())
        {
            c.channels.push_back (e->message.getChannel());
            c.noteOnTicks.push_back (e->message.getTimeStamp());
        }
    }
    return c;
}

/** A menu item as a user sees it. */
struct Item
{
    juce::String text;
    bool enabled, ticked;
    bool operator== (const Item&) const = default;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.push_back ({ "---", false, false });
        else if (item.isSectionHeader)
            items.push_back ({ "[" + item.text + "]", false, false });
        else
            items.push_back ({ item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

// Counted before and after a merge to show that it leaves none of its one-track files behind.
int temporaryMidiFiles()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNumberOfChildFiles (juce::File::findFiles, "*.mid");
}

/** Caps the size of every file the process writes, as a full disk or a
    quota would, while alive: a write past the cap fails (its signal is
    ignored meanwhile). */
struct FileSizeCap
{
    explicit FileSizeCap (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &before);
        // Going over the limit raises SIGXFSZ, which ends the process by default. It is ignored
        // before the cap is set, so a write that goes over simply fails with an error.
        signalBefore = std::signal (SIGXFSZ, SIG_IGN);
        auto capped = before;
        // Just the soft limit is lowered: a process without privileges can raise that again up to
        // the hard limit, but not a hard limit once lowered. The min keeps the value one that
        // setrlimit accepts.
        capped.rlim_cur = std::min (bytes, before.rlim_max);
        setrlimit (RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        // The limit goes back first, so no write can meet the cap once the signal has its old
        // effect again.
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, signalBefore);
    }

    rlimit before {};
    void (*signalBefore) (int) = nullptr;
};

struct MidiCommands : MainEditor
{
    MidiCommands() : MainEditor ("MidiCommands") {}

    /** n more standalone programs' tracks behind the editor's own. */
    void addTracks (int n)
    {
        // Held by pointer so that a processor keeps its address when the vector grows. more[0] is
        // Track 2, as the editor's own is Track 1.
        for (int i = 0; i < n; ++i)
            more.push_back (std::make_unique<MainProcessor>());
    }

    std::vector<std::unique_ptr<MainProcessor>> more;
};
} // namespace

TEST_F (MidiCommands, EveryTrackGetsANamedChunkOnAChannelOfItsOwnSkippingTenAndWrapping)
{
    // With the editor's own that makes 17 tracks for 15 usable channels. Channel 10 is left out,
    // which General MIDI keeps for percussion, so tracks 16 and 17 start again at 1 and 2.
    addTracks (16);
    p.tempoMode = 2; // the first track's fixed 60 bpm in 4/4 is the file's tempo
    p.manualBpm = 60.0;
    // Unnamed takes, so that the tracks go by their numbers.
    publishNotes (p, { noteAt (0.0) }, "");
    for (auto& t : more)
        publishNotes (*t, { noteAt (0.0) }, "");
    more[3]->trackName = "Lead";
    const int temporaries = temporaryMidiFiles();

    const auto target = folder.getChildFile ("All");
    const auto outcome = writeAllTracksMidi (*editor, target);
    ASSERT_TRUE (outcome.saved);
    EXPECT_TRUE (outcome.notWritten.isEmpty());
    EXPECT_EQ (editor->shown, &p);
    EXPECT_EQ (temporaryMidiFiles(), temporaries) << "the temporary files are gone";

    const auto midi = readMidi (target);
    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_EQ (midi.getNumTracks(), 17);
    const std::vector<int> channels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 1, 2 };
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (i);
        const auto c = chunkOf (*midi.getTrack (i));
        EXPECT_EQ (c.firstEvent, i == 4 ? juce::String ("Lead") : "Track " + juce::String (i + 1));
        EXPECT_EQ (c.channels, std::vector<int> { channels[(size_t) i] });
        // Tempo and time signature stand just once, in the first chunk, and hold for the whole
        // file.
        EXPECT_EQ (c.tempos, i == 0 ? 1 : 0);
        EXPECT_EQ (c.timeSignatures, i == 0 ? 1 : 0);
    }
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    // 60 beats a minute make one second a quarter note, hence 960 ticks a second.
    EXPECT_DOUBLE_EQ (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 1.0);
}

TEST_F (MidiCommands, TheFirstTrackWithNotesGivesTheTimeBaseAndTheEarliestNotePlacesEveryTrack)
{
    addTracks (2);
    // No analysis on the editor's own track. The second track's fixed
    // 60 bpm grid starts at its first note (3 s) and is moved back a bar
    // (4 s) to the earliest first note of all, the third track's at 1 s.
    auto& second = *more[0];
    second.tempoMode = 2;
    second.manualBpm = 60.0;
    publishNotes (second, { noteAt (3.0) }, "");
    publishNotes (*more[1], { noteAt (1.0) }, "");

    const auto target = folder.getChildFile ("All.mid");
    ASSERT_TRUE (writeAllTracksMidi (*editor, target).saved);
    const auto midi = readMidi (target);
    // The track without notes gets no chunk, and channels go by chunk: Track 3 keeps its number in
    // the name but plays on channel 2.
    ASSERT_EQ (midi.getNumTracks(), 2);
    const auto a = chunkOf (*midi.getTrack (0));
    const auto b = chunkOf (*midi.getTrack (1));
    EXPECT_EQ (a.firstEvent, "Track 2");
    EXPECT_EQ (a.channels, std::vector<int> { 1 });
    EXPECT_EQ (a.tempos, 1);
    EXPECT_EQ (a.noteOnTicks, std::vector<double> { 3840.0 }); // 3 s from -1 s at 960 a second
    EXPECT_EQ (b.firstEvent, "Track 3");
    EXPECT_EQ (b.channels, std::vector<int> { 2 });
    EXPECT_EQ (b.tempos, 0);
    // From the zero at -1 s the third track's note at 1 s is 2 s away, 2 * 960 = 1920. Moving the
    // zero by a whole bar keeps the second track's first note on a bar line: 3840 ticks are four
    // beats.
    EXPECT_EQ (b.noteOnTicks, std::vector<double> { 1920.0 }); // the first track's ticks
}

TEST_F (MidiCommands, TracksWhoseNotesCannotBeWrittenAreNamedAndNoEmptyFileReplacesTheTarget)
{
    addTracks (2);
    publishNotes (p, { noteAt (0.0) }, "");
    std::vector<Note> many;
    // An on and an off for each of 3000 notes take at least three bytes apiece, 18000 in all, far
    // over the 8192 the cap allows; the single-note files fit.
    for (int i = 0; i < 3000; ++i)
        many.push_back (noteAt (0.6 * i, 60 + i % 12));
    publishNotes (*more[0], many, "");
    more[0]->trackName = "Choir";
    publishNotes (*more[1], { noteAt (1.0) }, "");
    const auto target = folder.getChildFile ("All.mid");

    // The long track's file does not fit under the cap: the others are saved, and it is named.
    {
        const FileSizeCap cap (8192);
        editor->saveAllTracksMidiChosen (target);
    }
    const auto midi = readMidi (target);
    ASSERT_EQ (midi.getNumTracks(), 2);
    EXPECT_EQ (chunkOf (*midi.getTrack (0)).firstEvent, "Track 1");
    EXPECT_EQ (chunkOf (*midi.getTrack (1)).firstEvent, "Track 3");
    EXPECT_EQ (messages.lastTitle(), "Saved without some tracks");
    EXPECT_EQ (messages.lastText(), "The notes of Choir could not be written, so " + target.getFullPathName() + " holds only the other tracks.");

    // No track written (no temporary folder), or none with notes: the old file stays.
    struct Case
    {
        bool notes;
        juce::String title, text;
    };
    // Order matters: the second case takes every analysis away, and the first still needs them.
    const Case cases[] = {
        { true, "Not saved", "The notes could not be written to " + target.getFullPathName() },
        { false, "Nothing to save", "No track has notes yet: All.mid was not written." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        target.deleteFile();
        ASSERT_TRUE (writeOldFile (target, "old"));
        if (! c.notes)
            for (auto* t : std::initializer_list<VelmoraVocalProcessor*> { &p, more[0].get(), more[1].get() })
            {
                const std::lock_guard<std::mutex> lock (t->analysis.mutex);
                t->analysis.currentResult.reset();
            }
        messages.shown.clear();
        {
            // The merge writes a temporary file per track first. With TMPDIR naming a folder that
            // isn't there, none of these can be made.
            const ScopedEnv noTemporaries ("TMPDIR", folder.getChildFile ("missing").getFullPathName().toStdString());
            const auto outcome = writeAllTracksMidi (*editor, target);
            EXPECT_FALSE (outcome.saved);
            EXPECT_EQ (outcome.merged, 0);
            // Just tracks with notes count as not written; one with nothing to write is no failure
            // and is passed over.
            EXPECT_EQ (outcome.notWritten, c.notes ? juce::StringArray ("Track 1", "Choir", "Track 3") : juce::StringArray());
            editor->saveAllTracksMidiChosen (target);
        }
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (messages.lastTitle(), c.title);
        EXPECT_EQ (messages.lastText(), c.text);
    }
}

TEST_F (MidiCommands, TheSaveCommandsWriteTheChosenFileOrSayItWasNotSaved)
{
    addTracks (1);
    publishNotes (p, { noteAt (0.5) }, "verse.take.wav");

    editor->saveMidiChosen (folder.getChildFile ("Notes"));
    EXPECT_EQ (readMidi (folder.getChildFile ("Notes.mid")).getNumTracks(), 1) << "the one-track save adds .mid";
    editor->saveAllTracksMidiChosen (folder.getChildFile ("Everything"));
    EXPECT_EQ (readMidi (folder.getChildFile ("Everything")).getNumTracks(), 1) << "the all-tracks save keeps the name";
    EXPECT_TRUE (messages.shown.empty());

    // Targets whose safe-write sibling cannot be made keep their old bytes.
    for (const bool all : { false, true })
    {
        // The name is already as long as a file name may be, so a sibling with something added to
        // it can't be created.
        const auto old = folder.getChildFile (longestFileName (".mid"));
        old.deleteFile();
        ASSERT_TRUE (writeOldFile (old, "old"));
        messages.shown.clear();
        if (all)
            editor->saveAllTracksMidiChosen (old);
        else
            editor->saveMidiChosen (old);
        EXPECT_EQ (old.loadFileAsString(), "old");
        EXPECT_EQ (messages.lastTitle(), "Not saved");
        EXPECT_EQ (messages.lastText(), "The notes could not be written to " + old.getFullPathName());
    }

    // A name typed without ".mid" replaces the file of that name only when asked.
    const auto notes = folder.getChildFile ("Notes.mid");
    // Answer 0 leaves the file, answer 1 replaces it; in both rounds nothing is written until the
    // question is answered.
    for (const int answer : { 0, 1 })
    {
        ASSERT_TRUE (notes.replaceWithText ("old"));
        messages.shown.clear();
        editor->saveMidiChosen (folder.getChildFile ("Notes"));
        ASSERT_EQ (messages.shown.size(), 1u);
        EXPECT_EQ (messages.lastTitle(), "Replace Notes.mid?");
        EXPECT_EQ (notes.loadFileAsString(), "old");
        // Copied out first, so that the callback lives on whatever answering does to the list.
        const auto answered = messages.shown[0].answered;
        answered (answer);
        if (answer == 1)
        {
            EXPECT_EQ (readMidi (notes).getNumTracks(), 1);
        }
        else
        {
            EXPECT_EQ (notes.loadFileAsString(), "old");
        }
    }

    // A cancelled chooser does nothing; without an analysis there is no chooser.
    messages.shown.clear();
    editor->saveMidiChosen (juce::File());
    editor->saveAllTracksMidiChosen (juce::File());
    EXPECT_TRUE (messages.shown.empty());
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult.reset();
    }
    editor->saveMidiAs();
    EXPECT_EQ (editor->chooser, nullptr);
}

TEST_F (MidiCommands, TheMenuShowsTheSaveItemsAndTheOptionsThatFlipTheTrackAndTheDefaults)
{
    p.midiSnap = false;
    p.midiBend = true;
    p.midiVelocity = true;
    // With one track there is no item for saving them all. Without an analysis the save item is
    // disabled, while the options can still be changed.
    const std::vector<Item> alone {
        { "Save as MIDI file" + ellipsis, false, false },
        { "---", false, false },
        { "[How the notes go out]", false, false },
        { "Snap to the grid (16ths)", true, false },
        { "Pitch bend: vibrato and slides", true, true },
        { "Velocity from loudness", true, true },
    };
    EXPECT_EQ (itemsOf (editor->midiMenu()), alone) << "one track without an analysis";

    addTracks (1);
    publishNotes (p, { noteAt (0.5) });
    auto items = itemsOf (editor->midiMenu());
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[0], (Item { "Save as MIDI file" + ellipsis, true, false }));
    EXPECT_EQ (items[1], (Item { "Save every track as one MIDI file" + ellipsis, true, false }));

    editor->midiMenuChosen (VelmoraVocalEditor::snapItem);
    editor->midiMenuChosen (VelmoraVocalEditor::velocityItem);
    EXPECT_TRUE (p.midiSnap.load());
    EXPECT_FALSE (p.midiVelocity.load());
    EXPECT_TRUE (p.midiBend.load());
    auto& settings = Settings::instance();
    EXPECT_TRUE (settings.getBool ("midiSnap"));
    EXPECT_TRUE (settings.getBool ("midiBend"));
    EXPECT_FALSE (settings.getBool ("midiVelocity"));
    EXPECT_FALSE (more[0]->midiSnap.load()) << "other tracks keep their own";
    // Built after the flips, so it reads the changed settings; more[0] was built before them.
    MainProcessor fresh;
    EXPECT_TRUE (fresh.midiSnap.load()) << "a new track takes the new defaults";
    EXPECT_FALSE (fresh.midiVelocity.load());
    items = itemsOf (editor->midiMenu());
    // The item for every track moves the rest down by one: 4 is the snap and 6 the velocity.
    EXPECT_TRUE (items[4].ticked);
    EXPECT_FALSE (items[6].ticked);

    editor->midiMenuChosen (VelmoraVocalEditor::saveMidiItem);
    ASSERT_NE (editor->chooser, nullptr);
    EXPECT_EQ (editor->chooser->getResult(), juce::File()); // not answered yet
}

TEST (MidiMergeReader, EveryCutOfATrackFileIsRefusedAndTheWholeReadsBackExactly)
{
    VelmoraVocalProcessor p;
    publishNotes (p, { noteAt (0.5), noteAt (1.25, 64), noteAt (2.0, 67) });
    p.midiBend = true;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("midi-cuts", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto written = folder.getChildFile ("track.mid");
    ASSERT_TRUE (writeMidiFile (p, written).isNotEmpty()); // the one-track writer the merge reads back
    juce::MemoryBlock whole;
    ASSERT_TRUE (written.loadFileAsData (whole));

    juce::MidiMessageSequence read;
    ASSERT_TRUE (readFirstMidiTrack (written, read));
    std::vector<int> keys;
    for (const auto* e : read)
        if (e->message.isNoteOn())
            keys.push_back (e->message.getNoteNumber());
    EXPECT_EQ (keys, (std::vector<int> { 60, 64, 67 }));

    const auto cut = folder.getChildFile ("cut.mid");
    // Each proper prefix is tried, from 0 bytes to one short of the whole, so a cut inside the
    // header, a length field or an event must be refused alike.
    for (size_t n = 0; n < whole.getSize(); ++n)
    {
        // With 0 bytes JUCE deletes the file instead of writing one, so the first round isn't held
        // to the return value.
        ASSERT_TRUE (cut.replaceWithData (whole.getData(), n) || n == 0);
        juce::MidiMessageSequence partial;
        EXPECT_FALSE (readFirstMidiTrack (cut, partial)) << n;
    }
    EXPECT_FALSE (readFirstMidiTrack (folder.getChildFile ("missing.mid"), read));
    folder.deleteRecursively();
}

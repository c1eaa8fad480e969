/*
 * Drives the editor's save and open of session files against a main track and one extra track, and
 * checks what reaches the disk, the processor and the user. Saves run from a chosen or remembered
 * path through the extension rule and, where needed, a question whose stored answer the test calls
 * itself. Opens run from hand-built bytes through a pre-check, then the opening of the tracks,
 * with the earlier tracks put back if none opens. The tests share the fixture's processor p, its
 * editor and the recorded messages, so the messages are cleared wherever a later count would
 * otherwise include earlier ones.
 */
#include "EditorFixture.h"

#include "../persistence/BlobBytes.h"

namespace
{
/** The main processor's editor with two take files at hand. */
struct EditorSessions : MainEditor
{
    EditorSessions() : MainEditor ("EditorSessions") {}

    juce::String a = writeStereoWav ("Sessions A.wav", 44100.0, 4410).getFullPathName();
    juce::String b = writeStereoWav ("Sessions B.wav", 44100.0, 4410).getFullPathName();

    /** The main track on a, an extra track on b named "Bee". */
    void openTwoTracks()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so a test goes on
        // with whatever tracks are open by then.
        ASSERT_TRUE (p.openTakeFile (a));
        auto* extra = p.addTrack (b, nullptr);
        ASSERT_NE (extra, nullptr);
        extra->trackName = "Bee";
    }

    // Run after a refused open. It compares the name as well as the paths, so tracks reopened from
    // their files alone, without their settings, would not pass.
    void expectTwoTracks()
    {
        EXPECT_EQ (p.takeFilePath, a);
        ASSERT_EQ (p.extraTracks.size(), 1u);
        EXPECT_EQ (p.extraTracks[0]->takeFilePath, b);
        EXPECT_EQ (p.extraTracks[0]->trackName, "Bee");
    }
};

// The two texts tell apart the stages of an open: the first comes from the pre-check, before any
// open track is touched, the second after the tracks were put back.
const juce::String firstRefusal = "No file of that session could be read (moved, from a newer Velmora Vocal, or not a session). What is open stays.";
const juce::String secondRefusal = "No file of that session could be read (moved, unreadable, or not an Velmora Vocal session). What was open stays.";

// Builds a session file by hand, so that tests can write versions and contents a save would not
// produce. The header is the magic, the version and the entry count; a negative count stands for
// the number of paths.
juce::MemoryBlock sessionOf (int32_t version, const std::vector<juce::String>& paths, int32_t count = -1)
{
    BlobBytes bytes;
    bytes.raw ("QXSN", 4).i32 (version).i32 (count >= 0 ? count : (int32_t) paths.size());
    for (const auto& path : paths)
    {
        // The number after the path is the length of a block of bytes that follows it. It is 0
        // here, so no bytes come; the damage test below writes 3 and then "abc".
        bytes.str (path.toRawUTF8()).i32 (0);
        if (version >= 2)
            bytes.str ("").f32 (0.0f).b (false);
    }
    return bytes.block();
}
} // namespace

TEST_F (EditorSessions, SaveNeedsATakeFileAndDoesNothingInThePlugin)
{
    editor->saveSessionAs (false);
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_EQ (messages.lastTitle(), "Nothing to save");
    EXPECT_EQ (messages.lastText(), "Open a file first: the session keeps the files, their notes and edits, and the mix.");
    EXPECT_EQ (messages.shown[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (messages.shown[0].icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (messages.shown[0].attachedTo, editor.get());
    EXPECT_EQ (editor->chooser, nullptr);

    // The message count stays at the one from the main editor above, so the plugin's editor must
    // neither ask nor explain. The processor is declared first because its editor refers to it and
    // has to be destroyed before it.
    VelmoraVocalProcessor plugin;
    VelmoraVocalEditor pluginEditor (plugin);
    pluginEditor.saveSessionAs (true);
    EXPECT_EQ (messages.shown.size(), 1u);
    EXPECT_EQ (pluginEditor.chooser, nullptr);
}

TEST_F (EditorSessions, ChosenNamesGetTheSessionExtensionAndAPlainSaveReusesTheFile)
{
    openTwoTracks();
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // The extension is replaced, not appended: "a.b" becomes "a.velmora", not "a.b.velmora". Song
    // comes last because the plain save below writes to the file remembered from the last turn.
    for (const auto& c : { Case { "mix", "mix.velmora" }, Case { "a.b", "a.velmora" }, Case { "Song.velmora", "Song.velmora" } })
    {
        editor->saveSessionChosen (folder.getChildFile (c.chosen));
        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile()) << c.chosen;
        EXPECT_EQ (editor->sessionFile, folder.getChildFile (c.written).getFullPathName());
    }
    editor->saveSessionChosen (juce::File()); // cancelled
    EXPECT_TRUE (messages.shown.empty());

    // Ctrl+S writes to the remembered file without a chooser.
    const auto song = folder.getChildFile ("Song.velmora");
    // With the file deleted, its presence afterwards can only come from the plain save. That also
    // shows that the cancelled choice above did not clear the remembered path.
    ASSERT_TRUE (song.deleteFile());
    editor->saveSessionAs (false);
    EXPECT_EQ (editor->chooser, nullptr);
    ASSERT_TRUE (song.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "QXSN");
    // The three are mix.velmora, a.velmora and Song.velmora; the cancelled choice added none.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3); // no temporary file left
}

TEST_F (EditorSessions, ANameWithoutTheExtensionAsksBeforeReplacingTheSessionOfThatName)
{
    openTwoTracks();
    const auto song = folder.getChildFile ("Song.velmora");
    // This file is never created, so the link dangles. An existence test that follows links would
    // report its name as free.
    const auto pointedAt = folder.getChildFile ("elsewhere");
    const auto link = folder.getChildFile ("Link.velmora");
    ASSERT_TRUE (pointedAt.createSymbolicLink (link, false)); // a link that points nowhere is replaced only when asked too

    struct Case
    {
        juce::File chosen, replaced;
    };
    // In each case the name chosen differs from the name written, so a file dialog could only have
    // asked about the former. The editor has to ask about the latter itself.
    for (const auto& c : { Case { folder.getChildFile ("Song"), song }, Case { folder.getChildFile ("Song.vel"), song },
                           Case { folder.getChildFile ("Link"), link } })
    {
        // 0 is Cancel and 1 is Replace. Cancel has to come first: Replace turns the link into a
        // real file, and the dangling case would be gone for the second turn.
        for (const int answer : { 0, 1 })
        {
            if (c.replaced == song)
            {
                ASSERT_TRUE (song.replaceWithText ("the old session"));
            }
            messages.shown.clear();
            // An earlier Replace leaves its path here, which would make the check for an empty
            // path before the answer fail.
            editor->sessionFile = {};
            editor->saveSessionChosen (c.chosen);
            ASSERT_EQ (messages.shown.size(), 1u) << c.chosen.getFileName();
            const auto& question = messages.shown[0];
            EXPECT_EQ (question.title, "Replace " + c.replaced.getFileName() + "?");
            EXPECT_EQ (question.text, c.replaced.getFileName() + " is already in " + folder.getFullPathName()
                                          + ". Replacing it writes the session over it.");
            EXPECT_EQ (question.buttons, juce::StringArray ({ "Replace", "Cancel" }));
            EXPECT_TRUE (editor->sessionFile.isEmpty());
            if (c.replaced == song)
            {
                EXPECT_EQ (song.loadFileAsString(), "the old session");
            }

            const auto answered = question.answered; // a copy: an answer may show a message
            answered (answer);
            EXPECT_EQ (messages.shown.size(), 1u);
            EXPECT_EQ (editor->sessionFile, answer == 1 ? c.replaced.getFullPathName() : juce::String());
            if (answer == 1)
            {
                EXPECT_EQ (c.replaced.loadFileAsString().substring (0, 4), "QXSN");
            }
            else if (c.replaced == song)
            {
                EXPECT_EQ (song.loadFileAsString(), "the old session");
            }
            // Replacing the link must put a file in its place. Writing through it would create the
            // file it points at.
            EXPECT_FALSE (pointedAt.exists());
        }
    }

    // The name the dialog asked about is written without a second question;
    // an answer after the editor has gone does nothing.
    ASSERT_TRUE (song.replaceWithText ("the old session"));
    messages.shown.clear();
    editor->saveSessionChosen (song);
    EXPECT_TRUE (messages.shown.empty());
    EXPECT_EQ (song.loadFileAsString().substring (0, 4), "QXSN");

    ASSERT_TRUE (song.replaceWithText ("the old session"));
    editor->saveSessionChosen (folder.getChildFile ("Song"));
    ASSERT_EQ (messages.shown.size(), 1u);
    const auto answer = messages.shown[0].answered;
    // The answer was copied out beforehand and is now called with no editor behind it. It is
    // Replace, the answer that would have written over the file.
    editor.reset();
    answer (1);
    EXPECT_EQ (song.loadFileAsString(), "the old session");
}

TEST_F (EditorSessions, ASaveThatCannotBeWrittenKeepsTheOldFileAndSaysSo)
{
    openTwoTracks();
    const auto old = folder.getChildFile (longestFileName (".velmora"));
    // A save to this name fails although the old file is there. The count of one file below shows
    // that the attempt leaves nothing beside it.
    ASSERT_TRUE (writeOldFile (old, "the old session"));
    editor->sessionFile = old.getFullPathName();

    editor->saveSessionAs (false);
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_EQ (messages.lastTitle(), "Not saved");
    EXPECT_EQ (messages.lastText(), "The session could not be written to " + old.getFullPathName());
    EXPECT_EQ (old.loadFileAsString(), "the old session");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // A chosen target that is a folder.
    const auto taken = folder.getChildFile ("Taken.velmora");
    ASSERT_TRUE (taken.createDirectory());
    // The name already has the extension, so no question comes first and the folder is met only
    // when writing. The remembered path must stay at the earlier file, not move to a target that
    // was never written.
    editor->saveSessionChosen (taken);
    EXPECT_EQ (messages.lastText(), "The session could not be written to " + taken.getFullPathName());
    EXPECT_EQ (editor->sessionFile, old.getFullPathName());
}

TEST_F (EditorSessions, AnOpenThatThePreCheckRefusesChangesNothing)
{
    openTwoTracks();
    // A path that no open here would set, so any change to the remembered session shows.
    editor->sessionFile = "/remembered.velmora";
    const juce::String gone = "/nonexistent/velmora/Gone.wav";
    auto wrongMagic = sessionOf (2, { a });
    static_cast<char*> (wrongMagic.getData())[1] = 'Y';
    // The header takes 4 + 4 + 4 = 12 bytes, so 11 bytes end one short of a full entry count.
    const juce::MemoryBlock refused[] = {
        juce::MemoryBlock ("QXSN\2\0\0\0\1\0\0", 11), // too short
        wrongMagic,
        sessionOf (3, { a }),                        // a newer version
        sessionOf (2, {}, 0),                        // no entries
        sessionOf (2, { gone, "", folder.getFullPathName() }), // no entry names an existing file
        sessionOf (1, { gone }),
        sessionOf (0, { a }),                        // a version below 1
        juce::MemoryBlock (sessionOf (2, { a }).getData(), sessionOf (2, { a }).getSize() - 3), // cut inside the last entry
    };
    // The tracks are checked after each file, so a refusal that disturbs them is reported with the
    // bytes that caused it and not at the end.
    for (const auto& bytes : refused)
    {
        const auto file = folder.getChildFile ("Refused.velmora");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        messages.shown.clear();
        editor->openSessionFile (file);
        ASSERT_EQ (messages.shown.size(), 1u);
        EXPECT_EQ (messages.lastTitle(), "Nothing opened");
        EXPECT_EQ (messages.lastText(), firstRefusal);
        expectTwoTracks();
        EXPECT_EQ (editor->sessionFile, "/remembered.velmora");
    }

    // Cancelled, a folder, a missing file: nothing at all.
    messages.shown.clear();
    for (const auto& f : { juce::File(), folder, folder.getChildFile ("missing.velmora") })
        editor->openSessionFile (f);
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (EditorSessions, WhenNoTrackOpensTheOpenTracksComeBack)
{
    openTwoTracks();
    p.trackLevelDb = -4.0f;
    const auto text = folder.getChildFile ("Notes.wav");
    // The file exists, so it passes the pre-check, and it fails only when it is read as audio.
    // This is how the test reaches the later stage, where the open tracks have to be restored.
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto bytes = sessionOf (2, { text.getFullPathName() });
    const auto file = folder.getChildFile ("Unreadable.velmora");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // Showing the extra track first gives the check on editor->shown a meaning; otherwise the main
    // track would be shown already.
    editor->selectTrack (p.extraTracks[0].get());
    editor->openSessionFile (file);
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_EQ (messages.lastTitle(), "Nothing opened");
    EXPECT_EQ (messages.lastText(), secondRefusal);
    expectTwoTracks();
    EXPECT_EQ (p.trackLevelDb.load(), -4.0f);
    EXPECT_EQ (editor->shown, &p); // the open shows the main track
    EXPECT_TRUE (editor->sessionFile.isEmpty());
}

TEST_F (EditorSessions, ASavedSessionOpensItsTracksInAnotherWindow)
{
    openTwoTracks();
    const auto file = folder.getChildFile ("Both.velmora");
    ASSERT_TRUE (editor->saveSession (file.getFullPathName()));

    MainProcessor other;
    VelmoraVocalEditor otherEditor (other);
    otherEditor.openSessionFile (file);
    EXPECT_TRUE (messages.shown.empty());
    EXPECT_EQ (other.takeFilePath, a);
    ASSERT_EQ (other.extraTracks.size(), 1u);
    EXPECT_EQ (other.extraTracks[0]->takeFilePath, b);
    EXPECT_EQ (other.extraTracks[0]->trackName, "Bee");
    EXPECT_EQ (otherEditor.sessionFile, file.getFullPathName());
    // Of the fixture's window only the main track is listed, not its extra track "Bee", which
    // makes three and not four.
    const auto tracks = otherEditor.tracks(); // its own two, then the other window's
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0], &other);
    EXPECT_EQ (tracks[1], other.extraTracks[0].get());
    EXPECT_EQ (tracks[2], &p);
}

TEST_F (EditorSessions, DamagedAndTruncatedSessionFilesEndInACleanRefusalOrAnOpen)
{
    openTwoTracks();
    BlobBytes bytes;
    bytes.raw ("QXSN", 4).i32 (2).i32 (2);
    for (const auto& path : { a, b })
        bytes.str (path.toRawUTF8()).i32 (3).raw ("abc", 3).str ("Name").f32 (-2.0f).b (true);
    const auto whole = bytes.block();
    const auto file = folder.getChildFile ("Damaged.velmora");

    const auto tryOpen = [&] (const juce::MemoryBlock& damaged) {
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        editor->openSessionFile (file);
        // Either file may end up as the main track, since damage can make the first entry unusable
        // and leave the second.
        EXPECT_TRUE (p.takeFilePath == a || p.takeFilePath == b); // something is always open
        EXPECT_LE (p.extraTracks.size(), 1u);
    };
    // The first cut is 0, and replaceWithData deletes the file when given no bytes, so that turn
    // opens a missing file. The step of 3 lets the cuts fall at different places within the
    // fields.
    for (size_t cut = 0; cut < whole.getSize(); cut += 3)
        tryOpen (juce::MemoryBlock (whole.getData(), cut));
    // The fixed seed gives the same 40 damaged files on each run, so a failure can be repeated.
    juce::Random random (26);
    for (int i = 0; i < 40; ++i)
    {
        auto damaged = whole;
        // The right side is evaluated first since C++17, so the new value is drawn before its
        // position. The value may equal the old byte, and the file then opens undamaged.
        static_cast<uint8_t*> (damaged.getData())[random.nextInt ((int) damaged.getSize())] = (uint8_t) random.nextInt (256);
        tryOpen (damaged);
    }
}

/*
 * Opens WAV files in a standalone processor, alone or with a saved state, and checks the members
 * that each opening leaves behind. An opening reads the file, brings it to the prepared rate and
 * installs audio, name, path, length and fingerprint. With a state, the saved notes and edits are
 * then taken over, carried along or dropped, depending on how well they read and fit. A failed
 * opening must leave the members as they were. The tests read these members directly, so state
 * shared with the analysis thread needs its mutex or a stopped thread.
 */
#include <gtest/gtest.h>

#include "../persistence/OldStateBlob.h"
#include "core/TakeFileReader.h"
#include "persistence/StateReader.h"
#include "processor/VelmoraVocalProcessor.h"
#include "core/StereoWav.h"

TEST (TakeSources, AFileOpensAtTheProcessorsRateAndIsAnalysed)
{
    const auto file = writeStereoWav ("Lead Vocal.wav", 44100.0, 44100);
    VelmoraVocalProcessor p;
    p.standalone = true;
    // The rate has to be set before the opening, as it is what the file is resampled to: 44100
    // frames at 44.1 kHz become 48000 at 48 kHz, still 1.0 s.
    p.prepareToPlay (48000.0, 512);

    ASSERT_TRUE (p.openTakeFile (file.getFullPathName()));
    EXPECT_EQ (p.takeName, "Lead Vocal");
    EXPECT_EQ (p.takeFilePath, file.getFullPathName());
    EXPECT_DOUBLE_EQ (p.takeRate, 48000.0);
    ASSERT_NE (p.takeAudio0, nullptr);
    EXPECT_EQ (p.takeAudio0->size(), 48000u);
    ASSERT_NE (p.takeAudio1, nullptr);
    EXPECT_NEAR (p.takeLength.load(), 1.0, 1e-9);
    EXPECT_TRUE (p.resetRequest.load());

    // The fingerprint is the file's, before resampling.
    const auto asRead = takefiles::readTakeAudio (file);
    EXPECT_EQ (p.takeFingerprint, asRead.fingerprint);
    // The same value worked out from channel 0 and the file's own rate, which pins down what the
    // fingerprint depends on.
    EXPECT_EQ (p.takeFingerprint, takefiles::takeFingerprint (asRead.channel0, 44100.0));
}

TEST (TakeSources, AnUnreadableFileChangesNothing)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    // The file exists and can be read as bytes, so the refusal comes from its content and not from
    // a missing path.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("notes.txt");
    file.replaceWithText ("not audio");

    EXPECT_FALSE (p.openTakeFile (file.getFullPathName()));
    EXPECT_EQ (p.takeAudio0, nullptr);
    EXPECT_TRUE (p.takeName.isEmpty());
    EXPECT_TRUE (p.lastTakeFileError.isNotEmpty());
}

TEST (TakeSources, AFileWithItsStateKeepsTheSavedAnalysisOnlyWhileItFits)
{
    const auto file = writeStereoWav ("Saved Take.wav", 44100.0, 44100); // 1.0 s

    struct Case
    {
        double savedDuration;
        bool kept;
    };
    // The file lasts 1.0 s. A saved analysis 0.4 s longer still fits and one 0.6 s longer does
    // not, so the limit lies between those two differences.
    const Case cases[] = { { 1.4, true }, { 1.6, false } };

    for (const auto& c : cases)
    {
        VelmoraVocalProcessor p;
        p.standalone = true;

        // A saved state whose analysis lasts savedDuration, with an edit of
        // its second note.
        OldStateBlob saved;
        saved.duration = c.savedDuration;
        const auto blob = saved.write (39);

        ASSERT_TRUE (p.openTakeWithState (file.getFullPathName(), blob.getData(), (int) blob.getSize()));
        const auto stored = p.analysis.result();
        if (c.kept)
        {
            // Edits that belong to the kept analysis sit in storedEdits; those that must be
            // matched to other notes go to keptEdits. An edit is expected in just one of the two.
            EXPECT_EQ (p.storedEdits.size(), 1u);
            EXPECT_TRUE (p.keptEdits.empty());
        }
        else
        {
            EXPECT_TRUE (p.storedEdits.empty());
            ASSERT_EQ (p.keptEdits.size(), 1u); // carried to the new analysis' notes
            EXPECT_DOUBLE_EQ (p.keptEdits[0].pitch, 61.9);
            ASSERT_NE (stored, nullptr);
            // A result is present here even though the saved analysis does not fit, and
            // keptAppliedId has to name that very result.
            EXPECT_EQ (p.keptAppliedId, stored->id);
        }
    }
}

// A file whose saved state cannot be read (cut before its notes are whole,
// not a state, empty, or with an analysis the reader refuses) opens alone: nothing of the take
// open before stays for it (its analysis, edits and voices), and the file
// is analysed.
TEST (TakeSources, AFileWithAStateThatCannotBeReadOpensAlone)
{
    const auto before = writeStereoWav ("Take Before.wav", 44100.0, 44100); // 1.0 s
    const auto unread = writeStereoWav ("Unread State.wav", 44100.0, 44100);
    OldStateBlob saved;
    saved.duration = 1.4; // fits both files
    const auto whole = saved.write (39);

    auto foreign = whole;
    // Changes one byte of a copy, so that whole stays readable for the first opening of each
    // round.
    static_cast<char*> (foreign.getData())[0] = 'X';
    OldStateBlob refused = saved;
    // The blob is well formed and its duration fits; only this start time makes the reader refuse
    // the analysis.
    refused.takeStart = 2e7;
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "cut in its first note", juce::MemoryBlock (whole.getData(), 170) },
        { "another magic", foreign },
        { "empty", {} },
        { "a refused analysis", refused.write (39) },
    };
    for (const auto& [name, state] : cases)
    {
        SCOPED_TRACE (name);
        VelmoraVocalProcessor p;
        p.standalone = true;
        p.analysis.signalThreadShouldExit(); // the queued job stays to be seen
        // Signalled after the exit flag is set, so that a thread woken by it finds the flag and
        // ends within the 4 s. With the thread still running, pending could be taken before the
        // checks below.
        p.analysis.wake.signal();
        p.analysis.stopThread (4000);

        // Fills the processor with a result, an edit and a voice first. Without them the empty
        // members checked after the second opening would prove nothing.
        ASSERT_TRUE (p.openTakeWithState (before.getFullPathName(), whole.getData(), (int) whole.getSize()));
        ASSERT_NE (p.analysis.result(), nullptr);
        ASSERT_EQ (p.storedEdits.size(), 1u);
        ASSERT_EQ (p.harmonies.size(), 1u);

        // The opening succeeds although the state is unreadable, because the audio file itself is
        // good.
        ASSERT_TRUE (p.openTakeWithState (unread.getFullPathName(), state.getData(), (int) state.getSize()));
        EXPECT_EQ (p.takeFilePath, unread.getFullPathName());
        EXPECT_EQ (p.analysis.result(), nullptr);
        EXPECT_TRUE (p.storedEdits.empty());
        EXPECT_TRUE (p.keptEdits.empty());
        EXPECT_TRUE (p.harmonies.empty());
        EXPECT_EQ (p.keptNewerState.getSize(), 0u);
        // A blob cut in its first note is not kept for saving back either, unlike the later cut in
        // the next test.
        EXPECT_EQ (p.keptCutState.getSize(), 0u);
        EXPECT_FALSE (p.notesFromState.load());

        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        ASSERT_NE (p.analysis.pending, nullptr);
        EXPECT_EQ (p.analysis.pending->name, takefiles::analysisNameOf (unread, false));
        // Compares pointers: the queued job shares the take's audio and has no copy of its own.
        EXPECT_EQ (p.analysis.pending->samples, p.takeAudio0);
    }
}

// A file whose saved state was cut after its edits opens with the notes
// and the edit that came whole before the cut (not the voices the cut runs
// through); the session saves the cut state back until the track changes.
TEST (TakeSources, AFileWithACutStateKeepsWhatCameWholeBeforeTheCut)
{
    const auto file = writeStereoWav ("Cut State.wav", 44100.0, 44100); // 1.0 s
    OldStateBlob saved;
    saved.duration = 1.4;
    saved.voices = 2;
    const auto whole = saved.write (39);
    const juce::MemoryBlock cut (whole.getData(), whole.getSize() - 120); // in the second voice

    VelmoraVocalProcessor p;
    p.standalone = true;
    ASSERT_TRUE (p.openTakeWithState (file.getFullPathName(), cut.getData(), (int) cut.getSize()));
    ASSERT_NE (p.analysis.result(), nullptr);
    EXPECT_EQ (p.analysis.result()->notes.size(), 2u);
    EXPECT_EQ (p.storedEdits.size(), 1u);
    // The first voice lies whole before the cut, yet it is left out too: the voices come back
    // together or not at all.
    EXPECT_TRUE (p.harmonies.empty());

    juce::MemoryBlock written;
    p.getStateInformation (written);
    // Byte for byte the cut blob, so saving an untouched session loses nothing of what the reader
    // could not use.
    EXPECT_EQ (written, cut);
    // From here the cut blob no longer stands for the track. The next save writes a new state from
    // what was loaded, which must parse as complete, with two notes, one edit and no voices.
    p.markChanged();
    p.getStateInformation (written);
    const auto s = parseStateBlob (written.getData(), (int) written.getSize());
    ASSERT_EQ (s.kind, ParsedState::Kind::accepted);
    EXPECT_FALSE (s.cutShort);
    EXPECT_EQ (s.result->notes.size(), 2u);
    EXPECT_EQ (s.edits.size(), 1u);
    EXPECT_TRUE (s.harmonies.empty());
}

TEST (TakeSources, RunningOutOfMemoryWhileResamplingKeepsTheOpenTake)
{
    // The lengths differ, 0.1 s against 0.2 s, so that takeLength at the end tells which take is
    // open.
    const auto first = writeStereoWav ("First Take.wav", 44100.0, 4410);
    const auto second = writeStereoWav ("Second Take.wav", 44100.0, 8820);
    VelmoraVocalProcessor p;
    p.standalone = true;
    // A rate other than the files' 44.1 kHz makes resampling necessary; otherwise the replaced
    // resampler below might not be reached.
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.readTakeFile (first.getFullPathName()));
    const auto audio = p.takeAudio0;
    const auto fingerprint = p.takeFingerprint;

    // Stands in for an allocation that fails midway. readTakeFile has to catch the exception,
    // report it as an error text and install nothing before the resampling is done.
    p.takeFileResampler = [] (std::vector<float>&&, double, double) -> std::vector<float> { throw std::bad_alloc(); };
    EXPECT_FALSE (p.readTakeFile (second.getFullPathName()));
    EXPECT_EQ (p.lastTakeFileError, "\"Second Take.wav\" cannot be opened: there is not enough memory to read it.");
    // The same pointer as before, so the open take was not even rebuilt.
    EXPECT_EQ (p.takeAudio0, audio);
    EXPECT_EQ (p.takeName, "First Take");
    EXPECT_EQ (p.takeFilePath, first.getFullPathName());
    EXPECT_EQ (p.takeFingerprint, fingerprint);
    EXPECT_NEAR (p.takeLength.load(), 0.1, 1e-9);
}

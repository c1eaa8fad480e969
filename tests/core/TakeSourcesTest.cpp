/*
 * Checks how a standalone processor takes over an audio file: its sample rate, name, length and
 * fingerprint, a saved state that comes with it, and what stays in place when opening fails. Tests
 * make WAV files with writeStereoWav, set standalone on a fresh processor, open the file and then
 * read the processor's fields directly. Where the resampled result matters, prepareToPlay has to
 * come first, because it gives the processor the rate the file is converted to.
 */
#include <gtest/gtest.h>

#include "../persistence/OldStateBlob.h"
#include "StereoWav.h"
#include "core/TakeFileReader.h"
#include "core/VelmoraVocalProcessor.h"

TEST (TakeSources, AFileOpensAtTheProcessorsRateAndIsAnalysed)
{
    // 44100 frames at 44100 Hz last exactly 1.0 s, so at the processor's 48000 Hz the take must
    // hold 48000 samples and keep its length.
    const auto file = writeStereoWav ("Lead Vocal.wav", 44100.0, 44100);
    VelmoraVocalProcessor p;
    p.standalone = true;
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
    // Hashed with the file's own 44100 Hz, not with takeRate, which is 48000 by now.
    EXPECT_EQ (p.takeFingerprint, takefiles::takeFingerprint (asRead.channel0, 44100.0));
}

TEST (TakeSources, AnUnreadableFileChangesNothing)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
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
    // The file lasts 1.0 s. A saved analysis of 1.4 s is 0.4 s off and still fits; one of 1.6 s is
    // 0.6 s off and is dropped, while its edit is kept aside.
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
            EXPECT_EQ (p.storedEdits.size(), 1u);
            EXPECT_TRUE (p.keptEdits.empty());
        }
        else
        {
            EXPECT_TRUE (p.storedEdits.empty());
            ASSERT_EQ (p.keptEdits.size(), 1u); // carried to the new analysis' notes
            EXPECT_DOUBLE_EQ (p.keptEdits[0].pitch, 61.9);
            ASSERT_NE (stored, nullptr);
            EXPECT_EQ (p.keptAppliedId, stored->id);
        }
    }
}

TEST (TakeSources, RunningOutOfMemoryWhileResamplingKeepsTheOpenTake)
{
    const auto first = writeStereoWav ("First Take.wav", 44100.0, 4410);
    const auto second = writeStereoWav ("Second Take.wav", 44100.0, 8820);
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.readTakeFile (first.getFullPathName()));
    // Held as a pointer, so the comparison below shows that the very same buffer stayed open.
    const auto audio = p.takeAudio0;
    const auto fingerprint = p.takeFingerprint;

    // Throws where the 44100 Hz samples would be converted to 48000, after the second file was
    // read. The exception must end as a false return with an error text, and no field may have
    // taken a value of the second file by then.
    p.takeFileResampler = [] (std::vector<float>&&, double, double) -> std::vector<float> { throw std::bad_alloc(); };
    EXPECT_FALSE (p.readTakeFile (second.getFullPathName()));
    EXPECT_EQ (p.lastTakeFileError, "\"Second Take.wav\" cannot be opened: there is not enough memory to read it.");
    EXPECT_EQ (p.takeAudio0, audio);
    EXPECT_EQ (p.takeName, "First Take");
    EXPECT_EQ (p.takeFilePath, first.getFullPathName());
    EXPECT_EQ (p.takeFingerprint, fingerprint);
    // 4410 frames at 44100 Hz are 0.1 s; the second file would have given 0.2.
    EXPECT_NEAR (p.takeLength.load(), 0.1, 1e-9);
}

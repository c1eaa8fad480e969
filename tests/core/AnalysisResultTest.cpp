/*
 * Checks the rules a result keeps when it is built, copied and filled: a fresh one reads as empty
 * without null picture buffers, copies share their buffers until one side changes, and a copy
 * carries its id along instead of drawing a new one. The later tests fill a result from a pitch
 * line and from a whole analysis, where the f0 track is derived from the line.
 */
#include "core/AnalysisResult.h"
#include "core/TakeAnalysis.h"

#include <gtest/gtest.h>

TEST (AnalysisResult, DefaultsAndNeverNullPictureBuffers)
{
    const auto result = std::make_shared<AnalysisResult>();

    EXPECT_EQ (result->id, 0);
    for (const auto& level : result->peaks)
    {
        ASSERT_NE (level, nullptr);
        EXPECT_TRUE (level->empty());
    }
    ASSERT_NE (result->spectrum, nullptr);
    ASSERT_NE (result->harmonics, nullptr);
    EXPECT_TRUE (result->spectrum->empty());
    EXPECT_NE (result->peaks[0], result->peaks[1]); // each its own buffer
    EXPECT_NE (result->spectrum, result->harmonics);

    EXPECT_EQ (result->peaksSampleRate, 44100.0);
    EXPECT_EQ (result->f0Hop, 0.01);
    EXPECT_EQ (result->pitchLine.hop, 0.01);
    EXPECT_EQ (result->sensitivity, 0.5);
    EXPECT_TRUE (result->clean);
    EXPECT_FALSE (result->edited);
    EXPECT_FALSE (result->tempo.valid);
    EXPECT_FALSE (result->key.found);
    EXPECT_EQ (result->decode.offset, 0.6);
    EXPECT_EQ (result->decode.lo, 0.03);

    const Note note;
    EXPECT_EQ (note.onsetKind, 1);
    EXPECT_EQ (note.velocity, 0);
    EXPECT_EQ (note.midiNote, 0);
}

TEST (AnalysisResult, IdsComeFromOneCounterAndCopiesKeepThem)
{
    const auto first = nextAnalysisId();
    const auto second = nextAnalysisId();
    // At least 1, so a drawn id differs from the 0 of a fresh result.
    EXPECT_GE (first, 1);
    // Holds only while nothing else draws an id between the two calls.
    EXPECT_EQ (second, first + 1);

    AnalysisResult original;
    original.id = second;
    const auto copy = std::make_shared<AnalysisResult> (original);
    EXPECT_EQ (copy->id, second);
}

TEST (AnalysisResult, CopiesShareThePictureBuffersUntilReplaced)
{
    AnalysisResult original;
    original.spectrum = std::make_shared<std::vector<uint8_t>> (std::vector<uint8_t> { 1, 2, 3 });
    original.peaks[2] = std::make_shared<std::vector<float>> (4, 0.5f);
    original.notes.push_back ({ 0.5, 0.25, 60, 100, 60.1, 4 });

    auto copy = original;
    EXPECT_EQ (copy.spectrum, original.spectrum);
    EXPECT_EQ (copy.peaks[2], original.peaks[2]);
    EXPECT_EQ (copy.harmonics, original.harmonics);
    ASSERT_EQ (copy.notes.size(), 1u);
    EXPECT_EQ (copy.notes[0].onsetKind, 4);

    copy.spectrum = std::make_shared<std::vector<uint8_t>> (std::vector<uint8_t> { 9 });
    // Replacing the copy's pointer leaves the original's vector alone; writing through the shared
    // pointer would have changed both.
    EXPECT_EQ (*original.spectrum, (std::vector<uint8_t> { 1, 2, 3 }));
}

TEST (AnalysisResult, CopiesShareThePerFrameBuffersAndAChangeTouchesOnlyItsOwn)
{
    AnalysisResult original;
    original.f0 = std::vector<float> { 220.0f, 0.0f, 221.0f };
    original.noteProbabilities = std::vector<float> { 0.1f, 0.2f, 0.7f };
    original.intended = std::vector<int32_t> { 57, 0, 57 };
    original.breathMask = std::vector<uint8_t> { 0, 1, 0 };
    original.pitchLine.frames = std::vector<PitchFrame> { { 0.0, 220.0, 0.9, 0.1 }, { 0.01, 0.0, 0.0, 0.0 } };
    original.voicedSegments = std::vector<std::vector<double>> { { 57.0, 57.1 } };
    original.beats = std::vector<double> { 0.5, 1.0 };

    auto copy = original;
    EXPECT_TRUE (copy.f0.sharesWith (original.f0));
    EXPECT_TRUE (copy.pitchLine.frames.sharesWith (original.pitchLine.frames));

    // The copy's change makes its own buffer; the original and the other buffers stay.
    copy.f0.write()[1] = 330.0f;
    // This holder sits one level down, inside pitchLine, and must still detach on write although
    // pitchLine was copied as a whole.
    copy.pitchLine.frames.write()[1].f0 = 330.0;
    copy.intended = std::vector<int32_t> { 60 };
    EXPECT_EQ (original.f0.get(), (std::vector<float> { 220.0f, 0.0f, 221.0f }));
    EXPECT_EQ (original.pitchLine.frames[1].f0, 0.0);
    EXPECT_EQ (original.intended.get(), (std::vector<int32_t> { 57, 0, 57 }));
    EXPECT_EQ (copy.f0[1], 330.0f);
    EXPECT_EQ (copy.pitchLine.frames[1].f0, 330.0);
    EXPECT_FALSE (copy.f0.sharesWith (original.f0));
    // None of these four was written, so detaching must work per buffer and not for the whole
    // result.
    for (const bool shared : { copy.noteProbabilities.sharesWith (original.noteProbabilities),
                               copy.breathMask.sharesWith (original.breathMask),
                               copy.voicedSegments.sharesWith (original.voicedSegments), copy.beats.sharesWith (original.beats) })
        EXPECT_TRUE (shared);

    // A buffer nobody else reads is changed where it is.
    const auto* before = copy.f0.data();
    // The write to index 1 above already gave the copy its own f0, so this one must keep the
    // address; were f0 still shared, write() would have to move it.
    copy.f0.write()[0] = 1.0f;
    EXPECT_EQ (copy.f0.data(), before);

    // A default holder reads as empty.
    const AnalysisResult empty;
    EXPECT_TRUE (empty.f0.empty());
    EXPECT_EQ (empty.pitchLine.frames.size(), 0u);
}

TEST (AnalysisResult, HasSungTimesNeedsOneSungStartPerNote)
{
    AnalysisResult result;
    // Zero starts for zero notes match in number, yet this must be false, so comparing the sizes
    // is not enough.
    EXPECT_FALSE (result.hasSungTimes()); // no notes, no sung starts

    result.notes.resize (3);
    // Two starts for three notes: a partial set counts as none.
    result.sungStarts = { 0.0, 1.0 };
    EXPECT_FALSE (result.hasSungTimes());

    result.sungStarts.push_back (2.0);
    EXPECT_TRUE (result.hasSungTimes());
}

TEST (AnalysisResult, F0KeepsOnlyConfidentVoicedFrames)
{
    PitchLine line;
    line.hop = 0.01;
    // Each frame gives time, f0 and confidence first. 0.449 falls below the limit and 0.45 just
    // meets it; the third frame is confident but has f0 0. Dropped frames become 0 and keep their
    // place, so index 3 is still three hops after f0Start.
    line.frames = { { 0.25, 220.0, 0.449, 0.1 },
                    { 0.26, 220.0, 0.45, 0.1 },
                    { 0.27, 0.0, 0.9, 0.1 },
                    { 0.28, 440.5, 1.0, 0.1 } };

    AnalysisResult result;
    setF0FromLine (result, line);
    EXPECT_EQ (result.f0, (std::vector<float> { 0.0f, 220.0f, 0.0f, 440.5f }));
    // Comes from the first frame's time even though that frame's f0 was dropped.
    EXPECT_EQ (result.f0Start, 0.25);
    EXPECT_EQ (result.f0Hop, 0.01);

    // An empty line must also clear what the earlier call left in the same result.
    setF0FromLine (result, PitchLine {});
    EXPECT_TRUE (result.f0.empty());
    EXPECT_EQ (result.f0Start, 0.0);
}

TEST (AnalysisResult, TakesOverWhatThePathMade)
{
    TakeAnalysis analysis;
    analysis.sound.clean = false;
    analysis.line.frames = { { 0.0, 200.0, 0.9, 0.2 } };
    analysis.notes = { Note { 0.1, 0.2, 55, 90, 55.2, 2 } };
    analysis.key = { 9, true, true };
    analysis.tempo = { 120.0, 4, 4, 0.5, true };
    analysis.beats = { 0.5, 1.0 };
    analysis.noteProbabilities = { 0.1f, 0.2f, 0.3f };
    analysis.breaths = { 0, 1 };
    analysis.segments = { { 0.0, 200.0 } };
    analysis.intended = { 55 };
    analysis.onsets = { 1.0f };

    AnalysisResult result;
    takeOverAnalysis (result, std::move (analysis));
    EXPECT_FALSE (result.clean);
    ASSERT_EQ (result.notes.size(), 1u);
    EXPECT_EQ (result.notes[0].midiNote, 55);
    // 9 with both flags set comes out as 21, which is 9 + 12.
    EXPECT_EQ (result.key.number(), 21);
    EXPECT_TRUE (result.tempo.valid);
    EXPECT_EQ (result.beats.size(), 2u);
    EXPECT_EQ (result.noteProbabilities.size(), 3u);
    EXPECT_EQ (result.breathMask, (std::vector<uint8_t> { 0, 1 }));
    EXPECT_EQ (result.voicedSegments.size(), 1u);
    EXPECT_EQ (result.intended, (std::vector<int32_t> { 55 }));
    ASSERT_EQ (result.pitchLine.frames.size(), 1u);
    // No f0 was set above: this one is made from the line, where 200.0 at 0.9 passes the 0.45
    // limit.
    EXPECT_EQ (result.f0, (std::vector<float> { 200.0f }));
}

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
    EXPECT_GE (first, 1);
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
    EXPECT_EQ (*original.spectrum, (std::vector<uint8_t> { 1, 2, 3 }));
}

TEST (AnalysisResult, HasSungTimesNeedsOneSungStartPerNote)
{
    AnalysisResult result;
    EXPECT_FALSE (result.hasSungTimes()); // no notes, no sung starts

    result.notes.resize (3);
    result.sungStarts = { 0.0, 1.0 };
    EXPECT_FALSE (result.hasSungTimes());

    result.sungStarts.push_back (2.0);
    EXPECT_TRUE (result.hasSungTimes());
}

TEST (AnalysisResult, F0KeepsOnlyConfidentVoicedFrames)
{
    PitchLine line;
    line.hop = 0.01;
    line.frames = { { 0.25, 220.0, 0.449, 0.1 },
                    { 0.26, 220.0, 0.45, 0.1 },
                    { 0.27, 0.0, 0.9, 0.1 },
                    { 0.28, 440.5, 1.0, 0.1 } };

    AnalysisResult result;
    setF0FromLine (result, line);
    EXPECT_EQ (result.f0, (std::vector<float> { 0.0f, 220.0f, 0.0f, 440.5f }));
    EXPECT_EQ (result.f0Start, 0.25);
    EXPECT_EQ (result.f0Hop, 0.01);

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
    EXPECT_EQ (result.key.number(), 21);
    EXPECT_TRUE (result.tempo.valid);
    EXPECT_EQ (result.beats.size(), 2u);
    EXPECT_EQ (result.noteProbabilities.size(), 3u);
    EXPECT_EQ (result.breathMask, (std::vector<uint8_t> { 0, 1 }));
    EXPECT_EQ (result.voicedSegments.size(), 1u);
    EXPECT_EQ (result.intended, (std::vector<int32_t> { 55 }));
    ASSERT_EQ (result.pitchLine.frames.size(), 1u);
    EXPECT_EQ (result.f0, (std::vector<float> { 200.0f }));
}

/*
 * Runs complete takes of synthesised singing through both analysis paths and checks notes,
 * breaths, progress reports, cancelling and the verdict on the sound. The models are loaded once
 * and shared by the tests, so a test must confirm that loading worked before it uses them. The
 * parameterised tests call one helper, which picks the path and pairs it with its own segmenter
 * and decode settings. Environment variables switch parts of the analysis, and a scoped object
 * sets or clears them around a run. The last test calls the Ctx path directly to count what
 * reaches its models.
 */
#include "analysis/Analysis.h"
#include "analysis/CtxAnalysisPath.h"
#include "analysis/ModelConfig.h"
#include "analysis/OnnxRuntime.h"
#include "analysis/OnnxSessions.h"
#include "analysis/RmvpeAnalysisPath.h"
#include "tests/analysis/SungTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string modelPath (const char* name)
{
    return std::string (VELMORA_TEST_MODELS_DIR) + "/" + name;
}

// Either the whole set is loaded or every pointer is null, so testing ctx is enough.
struct Models
{
    std::unique_ptr<voice::OnnxCtx> ctx;
    std::unique_ptr<voice::OnnxRmvpe> rmvpe;
    std::unique_ptr<voice::OnnxSegmenter> segmenter, segmenterCtx, breath;
    DecodeConfig decode, decodeCtx;
    BreathGate gate;
};

Models& models()
{
    // A function-local static: the first call loads the models and later calls return the same
    // sessions. If the runtime is absent, the empty set is kept for the rest of the run.
    static Models m = []
    {
        Models made;
        if (! voice::ensureOrtLoaded())
            return made;
        made.ctx = std::make_unique<voice::OnnxCtx> (modelPath ("ctx.onnx"), 1, false);
        made.rmvpe = std::make_unique<voice::OnnxRmvpe> (modelPath ("rmvpe.onnx"), 1, false);
        made.segmenter = std::make_unique<voice::OnnxSegmenter> (modelPath ("segmenter.onnx"), 1, 136, false);
        made.segmenterCtx = std::make_unique<voice::OnnxSegmenter> (modelPath ("segmenter-ctx.onnx"), 1, 143, false);
        made.breath = std::make_unique<voice::OnnxSegmenter> (modelPath ("breath.onnx"), 1, 135, false);
        readDecodeConfig (juce::File (modelPath ("segmenter.json")), made.decode);
        readDecodeConfig (juce::File (modelPath ("segmenter-ctx.json")), made.decodeCtx);
        readGateConfig (juce::File (modelPath ("breath.json")), made.gate);
        return made;
    }();
    return m;
}

/** Adds one sung tone (five harmonics, 20 ms fades at either end, no
    vibrato) from start to end that moves from fromMidi to toMidi over 10 ms
    at change. */
void addSteppedTone (std::vector<float>& out, double rate, double start, double change, double end,
                     double fromMidi, double toMidi)
{
    const auto first = static_cast<size_t> (start * rate);
    const auto count = static_cast<size_t> ((end - start) * rate);
    const double fade = 0.02 * rate;
    double phase = 0.0;
    for (size_t i = 0; i < count && first + i < out.size(); ++i)
    {
        const double t = start + static_cast<double> (i) / rate;
        // Goes from 0 to 1 in the 10 ms after change. For a step from 60 to 60.9 at 1.2 s, the
        // pitch at 1.205 s is 60.45.
        const double along = std::clamp ((t - change) / 0.01, 0.0, 1.0);
        // Summing the phase sample by sample keeps the wave continuous through the step. Computing
        // it from t and the current pitch would add a jump, which could pass for an onset.
        phase += 2.0 * M_PI * sungtake::hzOf (fromMidi + (toMidi - fromMidi) * along) / rate;
        // The smallest of the three gives both fades. At 16 kHz a fade is 320 samples, so sample
        // 160 is at half level.
        const double envelope = std::min ({ 1.0, static_cast<double> (i) / fade, static_cast<double> (count - i) / fade });
        double value = 0.0;
        for (int k = 1; k <= 5; ++k)
            value += std::sin (k * phase) / (k * k);
        out[first + i] += static_cast<float> (0.2 * envelope * value);
    }
}

enum class Path
{
    ctx,
    rmvpe
};

// Test names accept only letters, digits and underscores, so the parameter is spelled out as a
// plain word.
std::string nameOf (const testing::TestParamInfo<Path>& info)
{
    return info.param == Path::ctx ? "Ctx" : "Rmvpe";
}

/** Sets (or clears) an environment variable for one test. */
struct EnvVariable
{
    // A null value clears the variable, which differs from setting it to an empty text.
    EnvVariable (const char* n, const char* value) : name (n)
    {
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    // Leaves the variable unset; a value it had before the test is not put back.
    ~EnvVariable() { unsetenv (name); }
    // Not copied, so the text must outlive this object; string literals do.
    const char* name;
};

class TakeAnalysisPathTest : public testing::TestWithParam<Path>
{
protected:
    // A fatal failure here keeps the test body from running, so analyse can use the models without
    // checking them.
    void SetUp() override { ASSERT_NE (models().ctx, nullptr) << "ONNX Runtime did not load"; }

    TakeAnalysis analyse (const std::vector<float>& samples, double rate, const ProgressCall& progress = {},
                          bool withBreath = true)
    {
        auto& m = models();
        // Stays empty when the test wants no breath model, and the analysis then runs without one.
        std::optional<BreathDetector> breath;
        if (withBreath)
            breath = BreathDetector { segmenterRunner (m.breath.get()), m.gate };

        if (GetParam() == Path::ctx)
        {
            // The two paths differ in segmenter and decode settings as well as in the pitch model;
            // these belong together and must not be mixed.
            const CtxModelCall ctx = [&m] (const std::vector<float>& mel) { return m.ctx->run (mel); };
            return analyseWithCtx (samples, rate, ctx, segmenterRunner (m.segmenterCtx.get()), m.decodeCtx, progress, breath);
        }
        return analyseWithRmvpe (samples, rate, rmvpeRunner (m.rmvpe.get()), segmenterRunner (m.segmenter.get()),
                                 m.decode, progress, breath);
    }
};

TEST_P (TakeAnalysisPathTest, FiveSungNotesBecomeFiveNotes)
{
    // Clears a value inherited from the shell, which could change how the notes are split.
    EnvVariable steps ("VELMORA_NO_PITCH_STEPS", nullptr);
    // Unlike the other takes, this one is not at 16 kHz, yet the frame count below must still come
    // out on the 16 kHz grid.
    const double rate = 44100.0;
    std::vector<double> reports;
    const auto analysis = analyse (sungtake::fiveNoteTake (rate), rate, [&reports] (double x) { reports.push_back (x); });

    const auto expected = sungtake::fiveNotes();
    ASSERT_EQ (analysis.notes.size(), expected.size());
    int loudest = 0;

    for (size_t k = 0; k < expected.size(); ++k)
    {
        const auto& note = analysis.notes[k];
        SCOPED_TRACE (k);
        EXPECT_EQ (note.midiNote, static_cast<int> (expected[k].midi));
        EXPECT_NEAR (note.pitch, expected[k].midi, 0.5);
        EXPECT_NEAR (note.start, expected[k].start, 0.05);
        EXPECT_NEAR (note.duration, expected[k].duration, 0.08);
        EXPECT_EQ (note.onsetKind, 4);
        EXPECT_GE (note.velocity, 20);
        EXPECT_LE (note.velocity, 127);
        loudest = std::max (loudest, note.velocity);
    }

    EXPECT_NEAR (loudest, 110, 2);
    EXPECT_LT (analysis.notes[4].velocity, analysis.notes[0].velocity); // quieter note, lower velocity

    const size_t frames = analysis.line.frames.size();
    // Six seconds at 100 frames a second, plus one: 601, whatever the input rate.
    EXPECT_EQ (frames, 6 * 16000 / 160 + 1);
    EXPECT_EQ (analysis.noteProbabilities.size(), 3 * frames);
    EXPECT_EQ (analysis.onsets.size(), frames);
    // Only the Ctx path fills the intended pitch; the other leaves it empty.
    EXPECT_EQ (analysis.intended.size(), GetParam() == Path::ctx ? frames : 0u);

    // The breath between the second and third notes, and nowhere inside a note.
    ASSERT_EQ (analysis.breaths.size(), frames);
    EXPECT_EQ (analysis.breathProbabilities.size(), frames);
    int inBreath = 0, elsewhere = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) * 0.01;
        // The conditional picks which counter to increase, depending on whether the frame lies
        // within the generated breath.
        if (analysis.breaths[i] != 0)
            (t >= sungtake::breathStart && t < sungtake::breathStart + sungtake::breathLength ? inBreath : elsewhere)++;
    }
    // The breath lasts 36 frames but swells and fades as a sine, so its quiet ends may go
    // unmarked. A frame marked outside it is a failure.
    EXPECT_GE (inBreath, 10);
    EXPECT_EQ (elsewhere, 0);

    EXPECT_TRUE (analysis.sound.clean) << analysis.sound.medianConfidence << " " << analysis.sound.unvoicedShare;

    ASSERT_FALSE (reports.empty());
    EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
    EXPECT_EQ (reports.back(), 1.0);
    EXPECT_GE (reports.front(), 0.0);
}

TEST_P (TakeAnalysisPathTest, NoPitchStepsWhenTheVariableIsSet)
{
    // One sung stretch that jumps 0.9 semitone after 0.4 s: a pitch step the
    // onset column barely marks and the heuristic cuts do not split. Without
    // the variable it becomes a second note (the control that the take does
    // hold a step); with it the stretch stays one note.
    const double rate = 16000.0;
    std::vector<float> take (static_cast<size_t> (4.0 * rate), 0.0f);
    addSteppedTone (take, rate, 0.8, 1.2, 2.4, 60.0, 60.9);

    // The cast gives both list elements one type, which the loop needs. The value "0" shows that
    // setting the variable is what counts, not what it says.
    for (const char* variable : { static_cast<const char*> (nullptr), "0" })
    {
        SCOPED_TRACE (variable == nullptr ? "unset" : "set");
        EnvVariable steps ("VELMORA_NO_PITCH_STEPS", variable);
        const auto notes = analyse (take, rate).notes;
        ASSERT_EQ (notes.size(), variable == nullptr ? 2u : 1u);
        EXPECT_NEAR (notes[0].start, 0.8, 0.02);
        // Kind 2 is expected on the note that a pitch step creates, so the first note must not
        // carry it.
        EXPECT_NE (notes[0].onsetKind, 2);
        if (variable == nullptr)
        {
            EXPECT_EQ (notes[1].onsetKind, 2);
            EXPECT_NEAR (notes[1].start, 1.2, 0.02);
        }
    }
}

TEST_P (TakeAnalysisPathTest, WithoutABreathModelTheBreathFieldsStayEmpty)
{
    const double rate = 16000.0;
    const auto analysis = analyse (sungtake::fiveNoteTake (rate), rate, {}, false);
    EXPECT_TRUE (analysis.breaths.empty());
    EXPECT_TRUE (analysis.breathProbabilities.empty());
    EXPECT_EQ (analysis.notes.size(), 5u);
}

TEST_P (TakeAnalysisPathTest, ASecondVoiceIsNotClean)
{
    const double rate = 16000.0;
    // Made without the breath, so that noise cannot be the reason for the verdict.
    auto take = sungtake::fiveNoteTake (rate, false);
    // A second singer a sixth apart, as loud, through the whole take.
    sungtake::addNote (take, rate, { 0.9, 4.2, 66.0, 0.18 });

    const auto sound = analyse (take, rate).sound;
    EXPECT_FALSE (sound.clean) << sound.medianConfidence << " " << sound.unvoicedShare;
}

TEST_P (TakeAnalysisPathTest, CancellingStopsBetweenChunks)
{
    // 100 s: several model windows and segmenter chunks on either path.
    const double rate = 16000.0;
    const auto take = sungtake::singing (rate, 100.0);
    int reports = 0;
    std::vector<double> seen;

    const ProgressCall progress = [&] (double x)
    {
        seen.push_back (x);
        // Reports up to 0.2 are not counted, so the exception comes on the second report above
        // that, once the work is well under way.
        if (x > 0.2 && ++reports == 2)
            throw Analysis::Cancelled();
    };

    EXPECT_THROW (analyse (take, rate, progress), Analysis::Cancelled);
    ASSERT_FALSE (seen.empty());
    // The last value seen is the one that cancelled. A value below 0.6 shows that reports come in
    // small steps and that none followed the exception.
    EXPECT_LT (seen.back(), 0.6);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
}

INSTANTIATE_TEST_SUITE_P (BothPaths, TakeAnalysisPathTest, testing::Values (Path::ctx, Path::rmvpe), nameOf);

TEST (CtxAnalysisPath, TheModelsSeeOnlyTheLoudStretchUnlessTheWholeTakeIsAsked)
{
    // This test has no fixture, so it makes the check itself before using the models.
    ASSERT_NE (models().ctx, nullptr);
    auto& m = models();
    const double rate = 16000.0;
    std::vector<float> take (static_cast<size_t> (60.0 * rate), 0.0f);
    sungtake::addNote (take, rate, { 20.0, 3.0, 60.0, 0.2 });

    for (const char* whole : { static_cast<const char*> (nullptr), "" })
    {
        EnvVariable variable ("VELMORA_CTX_WHOLE", whole);
        int64_t segmented = 0;
        int ctxCalls = 0;
        // Both wrappers count and then pass the call on, so the analysis still gets real model
        // output.
        const CtxModelCall ctx = [&] (const std::vector<float>& mel) { ++ctxCalls; return m.ctx->run (mel); };
        const SegmenterCall segmenter = [&] (const std::vector<float>& rows, int64_t frames)
        {
            segmented += frames;
            return m.segmenterCtx->run (rows, frames);
        };

        const auto analysis = analyseWithCtx (take, rate, ctx, segmenter, m.decodeCtx, {}, std::nullopt);
        SCOPED_TRACE (whole == nullptr ? "loud stretch" : "whole take");
        ASSERT_EQ (analysis.notes.size(), 1u);
        EXPECT_EQ (analysis.notes[0].midiNote, 60);

        if (whole == nullptr)
        {
            // Three seconds make 300 frames and the margins 200 more, so about 500 are expected.
            EXPECT_LT (segmented, 600);  // about 3 s of singing and a second either side
            EXPECT_GT (segmented, 400);
            // The third of the three values of frame 100, at 1 s. This is far before the note at
            // 20 s, so no model saw it and it stays zero.
            EXPECT_EQ (analysis.noteProbabilities[3 * 100 + 2], 0.0f);
        }
        else
        {
            EXPECT_EQ (segmented, 6001);
            // Three chunks cover 4608 frames and the fourth takes the remaining 1393.
            EXPECT_EQ (ctxCalls, 4); // 6001 frames in chunks of 1536
        }
    }
}
} // namespace

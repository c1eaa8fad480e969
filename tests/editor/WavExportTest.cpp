#include "EditorFixture.h"

#include "persistence/WavExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double kRate = 48000.0;

/** A track whose take is `seconds` of constant main 0.5 (side 0.25 when
    stereo) starting at `start` on the DAW timeline, with a piece of
    differences 0.1 / -0.1 over samples [100, 200). */
struct ExportTrack
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> lead;

    ExportTrack (bool standalone, double start, double seconds, int sideLength = -1)
    {
        p.standalone = standalone;
        lead = leadAnalysis (seconds, start);
        const auto n = (size_t) std::lround (seconds * kRate);
        std::vector<float> side (sideLength < 0 ? 0 : (size_t) sideLength, 0.25f);
        setLead (p, lead, std::vector<float> (n, 0.5f), kRate, side,
                 renderWithPiece (lead, kRate, 100, std::vector<float> (100, 0.1f), std::vector<float> (100, -0.1f)));
    }
};
} // namespace

TEST (WavExport, TheTakeIsPlacedOnTheProjectTimelineInThePluginAndAtZeroStandalone)
{
    struct Case
    {
        bool standalone;
        double start;
        juce::int64 length, firstTakeSample;
    };
    const Case cases[] = {
        { false, 12.5, 600000 + 72000, 600000 }, // 12.5 s of silence before the take
        { true, 12.5, 72000, 0 },
        { false, -1.0, 72000 - 48000, -48000 },  // its first second is cut
        { false, 0.0, 72000, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        ExportTrack t (c.standalone, c.start, 1.5, 72000);
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        ASSERT_TRUE (renderTakeForExport (t.p, out, rate));
        EXPECT_EQ (rate, kRate);
        EXPECT_EQ (out.getNumSamples(), c.length);
        ASSERT_EQ (out.getNumChannels(), 2);
        const auto at = [&] (juce::int64 takeSample) { return (int) (takeSample + c.firstTakeSample); };
        if (c.firstTakeSample > 0)
        {
            EXPECT_EQ (out.getSample (0, at (0) - 1), 0.0f);
        }
        const auto kept = c.firstTakeSample < 0 ? -c.firstTakeSample : 0;
        EXPECT_FLOAT_EQ (out.getSample (0, at (kept)), 0.75f);  // main + side
        EXPECT_FLOAT_EQ (out.getSample (1, at (kept)), 0.25f);  // main - side
        if (c.firstTakeSample >= 0)
        {
            EXPECT_FLOAT_EQ (out.getSample (0, at (150)), 0.85f); // plus the render's difference
            EXPECT_FLOAT_EQ (out.getSample (1, at (150)), 0.15f);
        }
    }
}

TEST (WavExport, MonoTakesAndSideChannelsOfAnotherLengthGiveOneChannel)
{
    for (int side : { -1, 1000 })
    {
        ExportTrack t (true, 0.0, 0.5, side);
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        ASSERT_TRUE (renderTakeForExport (t.p, out, rate));
        EXPECT_EQ (out.getNumChannels(), 1);
        EXPECT_EQ (out.getNumSamples(), 24000);
        EXPECT_FLOAT_EQ (out.getSample (0, 150), 0.6f);
    }
}

TEST (WavExport, RendersRefuseStaleOrMissingAudio)
{
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    {
        VelmoraVocalProcessor p; // no analysis
        EXPECT_FALSE (renderTakeForExport (p, out, rate));
        EXPECT_FALSE (renderHarmoniesForExport (p, out, rate, false));
    }
    {
        ExportTrack t (true, 0.0, 0.5);
        RetunerTestAccess::publish (*t.p.retuner, renderWithPiece (leadAnalysis (0.5, 0.0), kRate, 0, { 0.1f }));
        EXPECT_FALSE (renderTakeForExport (t.p, out, rate)); // the newest render is of another analysis
    }
    {
        ExportTrack t (false, 0.0, 0.5);
        t.p.takeComplete = false; // the plug-in's take not heard on this computer yet
        EXPECT_TRUE (t.p.takeAudioMissing());
        EXPECT_FALSE (renderTakeForExport (t.p, out, rate));
        t.p.standalone = true;
        EXPECT_FALSE (t.p.takeAudioMissing());
    }
    {
        // A take placed so late that its buffer would not fit an AudioBuffer.
        ExportTrack t (false, 1.0e6, 0.5);
        EXPECT_FALSE (renderTakeForExport (t.p, out, rate));
    }
}

TEST (WavExport, HarmoniesMixAtTheirLevelsAndPansIgnoringSoloAndMute)
{
    ExportTrack t (true, 0.0, 0.5);
    const auto n = 24000;
    HarmonyVoice left, right, muted;
    left.levelDb = -6.0;
    left.pan = -1.0;
    right.levelDb = 0.0;
    right.pan = 1.0;
    muted.levelDb = 0.0;
    muted.muted = true;
    setHarmonies (t.p, { left, right, muted },
                  { mixVoiceOf (voiceRender (t.lead, std::vector<float> (n, 0.5f), kRate)),
                    mixVoiceOf (voiceRender (t.lead, std::vector<float> (n, 0.25f), kRate)),
                    mixVoiceOf (voiceRender (t.lead, std::vector<float> (n, 0.125f), kRate)) });

    const float minus6 = (float) std::pow (10.0, -0.3);
    const float root2 = juce::MathConstants<float>::sqrt2;
    const float centre = 0.125f; // pan 0: both gains 1
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (renderHarmoniesForExport (t.p, out, rate, false));
    EXPECT_EQ (rate, kRate);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), n);
    EXPECT_NEAR (out.getSample (0, 1000), 0.5f * minus6 * root2 + centre, 1e-5);
    EXPECT_NEAR (out.getSample (1, 1000), 0.25f * root2 + centre, 1e-5);

    ASSERT_TRUE (renderHarmoniesForExport (t.p, out, rate, true)); // the standalone mix leaves muted voices out
    EXPECT_NEAR (out.getSample (0, 1000), 0.5f * minus6 * root2, 1e-5);

    // A voice at another rate than the first is left out; at -100 dB a voice is silent.
    left.levelDb = -100.0;
    setHarmonies (t.p, { right, left }, { mixVoiceOf (voiceRender (t.lead, std::vector<float> (n, 0.25f), kRate)),
                                           mixVoiceOf (voiceRender (t.lead, std::vector<float> (2 * n, 0.5f), 44100.0)) });
    ASSERT_TRUE (renderHarmoniesForExport (t.p, out, rate, false));
    EXPECT_EQ (out.getNumSamples(), n);
    EXPECT_NEAR (out.getSample (0, 10), 0.0f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 10), 0.25f * root2, 1e-5);

    juce::AudioBuffer<float> one;
    ASSERT_TRUE (renderHarmonyVoiceForExport (t.p, 0, one, rate));
    EXPECT_EQ (one.getNumChannels(), 1);
    EXPECT_NEAR (one.getSample (0, 10), 0.25f, 1e-6); // no pan on a voice of its own
    EXPECT_FALSE (renderHarmonyVoiceForExport (t.p, 2, one, rate));
}

TEST (WavExport, HarmoniesArePlacedInTimeLikeTheTake)
{
    ExportTrack t (false, 0.5, 0.5);
    setHarmonies (t.p, { HarmonyVoice {} }, { mixVoiceOf (voiceRender (t.lead, std::vector<float> (24000, 0.5f), kRate)) });
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (renderHarmoniesForExport (t.p, out, rate, false));
    EXPECT_EQ (out.getNumSamples(), 24000 + 24000);
    EXPECT_EQ (out.getSample (0, 23999), 0.0f);
    EXPECT_GT (out.getSample (0, 24000 + 100), 0.0f);
}

TEST (WavExport, TheWavFileHoldsFloatsAtTheRenderRateAndAFailedWriteKeepsTheOldFile)
{
    const auto folder = freshFolder ("WavExport");
    const auto file = folder.getChildFile ("mix.wav");
    juce::AudioBuffer<float> buffer (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        buffer.setSample (0, i, 0.001f * (float) i);
        buffer.setSample (1, i, -1.5f); // beyond full scale: floats keep it
    }
    ASSERT_TRUE (writeWavFile (file, buffer, 44100.0));
    const auto read = readWav (file);
    EXPECT_EQ (read.rate, 44100.0);
    EXPECT_EQ (read.bits, 32u);
    EXPECT_TRUE (read.floating);
    ASSERT_EQ (read.samples.getNumChannels(), 2);
    ASSERT_EQ (read.samples.getNumSamples(), 300);
    EXPECT_FLOAT_EQ (read.samples.getSample (0, 299), 0.299f);
    EXPECT_FLOAT_EQ (read.samples.getSample (1, 7), -1.5f);

    // A target whose temporary file cannot be made (its name would be too
    // long) keeps its old content; a folder is never replaced.
    const auto old = folder.getChildFile (longestFileName (".wav"));
    ASSERT_TRUE (writeOldFile (old, "old"));
    EXPECT_FALSE (writeWavFile (old, buffer, 44100.0));
    EXPECT_EQ (old.loadFileAsString(), "old");
    EXPECT_FALSE (writeWavFile (folder.getChildFile ("sub"), buffer, 0.0));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    EXPECT_FALSE (writeWavFile (folder.getChildFile ("sub"), buffer, 44100.0));
    EXPECT_TRUE (folder.getChildFile ("sub").isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2); // mix.wav and the old file: no temporary file left
}

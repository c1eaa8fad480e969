/*
 * Checks what becomes of a take once its regions have been read and laid into one buffer: whether
 * it is sent for analysis, and whether earlier notes, edits and render buffers are kept. Tests
 * place regions in a fake host, run an update with its read, then look at the processor's take and
 * at the job waiting in the analysis. The analysis thread is stopped beforehand, so a job stays
 * there until a test takes it, and finished results are put in by hand under the same mutex. The
 * last test passes a read result straight to composeTake.
 */
#include <gtest/gtest.h>

#include "ara/ReadAraSources.h"
#include "daw/AraFakeHost.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ScopedEnv.h"

using namespace fakehost;

namespace
{
constexpr double rate = 8000.0;

std::vector<float> level (double seconds, float value)
{
    // Rounds instead of truncating, so a product that lands just under a whole number does not
    // lose a sample; 2.0 s gives 16000.
    return std::vector<float> ((size_t) std::llrint (seconds * rate), value);
}

std::shared_ptr<AnalysisResult> takeWithNotes (juce::int64 id, double start, double duration, std::vector<std::pair<double, double>> notes)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = id;
    r->startTime = start;
    r->duration = duration;
    for (const auto& [at, length] : notes)
    {
        Note n;
        n.start = at;
        n.duration = length;
        n.pitch = 60.0;
        n.midiNote = 60;
        r->notes.push_back (n);
    }
    return r;
}

// Stops the analysis thread, so that what a composition submits stays waiting.
void holdAnalysis (Analysis& analysis)
{
    // The exit flag is raised before the wake, so a thread sleeping on this event finds the flag
    // set when it comes round; stopThread then waits up to 4 s for it to end.
    analysis.signalThreadShouldExit();
    analysis.wake.signal();
    analysis.stopThread (4000);
}

// A playback renderer of a fresh document at 8 kHz whose analysis thread is
// held.
struct ComposeTake : ::testing::Test
{
    ComposeTake()
    {
        araLogFile().deleteFile();
        holdAnalysis (p.analysis);
        p.prepareToPlay (rate, 512);
        daw.bind (p, ara::playbackRendererRole);
    }

    ara::PlaybackRegion* play (ara::AudioSource* from, double start, double duration, double sourceStart = 0.0)
    {
        auto* region = daw.addRegion (track, from, start, duration, sourceStart, "mod " + std::to_string (start));
        daw.giveRegion (p, region);
        return region;
    }

    // The job the composition submitted for analysis, taken away; null when none.
    std::unique_ptr<Analysis::Job> submitted()
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        // Moving the job out leaves pending null, so a later call returns a job only if another
        // composition has submitted one since.
        return std::move (p.analysis.pending);
    }

    void restore (std::shared_ptr<AnalysisResult> r, EditMap edits)
    {
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = r;
        }
        p.retuner->setAnalysisAndEdits (r, std::move (edits));
    }

    // Declared before the processor, so it is destroyed after it; the track and the source below
    // are made from it and have to follow it.
    FakeDaw daw;
    VelmoraVocalProcessor p;
    ara::RegionSequence* track = daw.addSequence();
    // Mid is (0.5 + 0.1) / 2 = 0.3 and side (0.5 - 0.1) / 2 = 0.2.
    ara::AudioSource* source = daw.addSource ("vocal", { level (2.0, 0.5f), level (2.0, 0.1f) }, rate);
};
} // namespace

TEST_F (ComposeTake, TheSavedTakesAudioKeepsItsNotesAndEditsElseTheEditsFollowTheirNotes)
{
    struct Case
    {
        const char* what;
        double savedDuration; // of the restored analysis; the clip lasts 2 s
        bool kept;
    };
    const Case cases[] = {
        { "the saved take's start and length (within 50 ms)", 2.04, true },
        { "the clip lengthened by 0.1 s since", 1.9, false },
    };
    for (const auto& c : cases)
    {
        // Each case builds its own document and processor, so no take, cache or job of the case
        // before can decide the outcome.
        araLogFile().deleteFile();
        FakeDaw doc;
        VelmoraVocalProcessor fresh;
        holdAnalysis (fresh.analysis);
        fresh.prepareToPlay (rate, 512);
        doc.bind (fresh, ara::playbackRendererRole);
        auto* vocal = doc.addSource ("vocal", { level (2.0, 0.5f), level (2.0, 0.1f) }, rate);
        doc.giveRegion (fresh, doc.addRegion (doc.addSequence(), vocal, 1.0, 2.0));

        // The saved start is 0.5 ms off the clip's 1.0 s, and 2.04 s is 40 ms off its 2 s, both
        // within the tolerance; 1.9 s misses by 100 ms.
        const auto saved = takeWithNotes (7, 1.0005, c.savedDuration, { { 0.5, 1.0 } });
        {
            const std::lock_guard<std::mutex> lock (fresh.analysis.mutex);
            fresh.analysis.currentResult = saved;
        }
        NoteEdit edit;
        edit.cents = 30.0;
        fresh.retuner->setAnalysisAndEdits (saved, { { 0, edit } });
        // Cleared so that the kept case can find it true only if composing set it.
        fresh.takeComplete = false;

        fresh.updateAra();
        ASSERT_TRUE (waitForRead (fresh)) << c.what;
        std::unique_ptr<Analysis::Job> job;
        {
            const std::lock_guard<std::mutex> lock (fresh.analysis.mutex);
            job = std::move (fresh.analysis.pending);
        }
        ASSERT_NE (fresh.takeAudio0, nullptr) << c.what;
        EXPECT_TRUE (fresh.araComposed.load()) << c.what;
        EXPECT_DOUBLE_EQ (fresh.takeStart.load(), 1.0) << c.what;
        EXPECT_DOUBLE_EQ (fresh.takeLength.load(), 2.0) << c.what;
        EXPECT_TRUE (doc.playbackRequests.empty()) << c.what; // the transport hook is not set

        if (c.kept)
        {
            EXPECT_EQ (logLinesOf (fresh, "composed").joinIntoString ("|"), "composed: the saved take's audio again (notes and edits kept)");
            EXPECT_EQ (job, nullptr);
            // Pointers are compared: the retuner has to hold the take's very buffer, not a copy of
            // it.
            EXPECT_EQ (fresh.retuner->audio(), fresh.takeAudio0);
            ASSERT_NE (fresh.retuner->sideChannel(), nullptr);
            EXPECT_FLOAT_EQ ((*fresh.retuner->sideChannel())[10], 0.2f);
            EXPECT_EQ (fresh.audition->requestedAudio(), fresh.takeAudio0);
            EXPECT_TRUE (fresh.takeComplete.load());
            EXPECT_EQ (fresh.retuner->currentEdits().size(), 1u);
            EXPECT_FALSE (fresh.renderBypass.load());
            continue;
        }

        EXPECT_EQ (logLinesOf (fresh, "composed").joinIntoString ("|"), "composed 2.00 s from 1.00 s at 8000 Hz; transcribing");
        ASSERT_NE (job, nullptr);
        EXPECT_EQ (job->name, "the clip");
        EXPECT_DOUBLE_EQ (job->startTime, 1.0);
        EXPECT_DOUBLE_EQ (job->sampleRate, rate);
        EXPECT_EQ (job->samples, fresh.takeAudio0);
        EXPECT_TRUE (fresh.renderBypass.load());

        // The new analysis finds the note a little later, after another one:
        // the edit goes with it.
        const auto analysed = takeWithNotes (8, 1.0, 2.0, { { 0.1, 0.3 }, { 0.52, 1.0 } });
        {
            const std::lock_guard<std::mutex> lock (fresh.analysis.mutex);
            fresh.analysis.currentResult = analysed;
        }
        fresh.adoptAnalysis();
        const auto& carried = fresh.retuner->currentEdits();
        ASSERT_EQ (carried.size(), 1u);
        EXPECT_DOUBLE_EQ (carried.begin()->second.cents, 30.0);
        EXPECT_EQ (carried.begin()->first, 1);
        EXPECT_EQ (fresh.retuner->audio(), fresh.takeAudio0);
    }
}

TEST_F (ComposeTake, TheSameAudioAgainKeepsTheRendersBuffers)
{
    play (source, 0.0, 2.0);
    ASSERT_TRUE (tickAndRead (p));
    // Takes the first job out, so that a null below means the second composition submitted none.
    ASSERT_NE (submitted(), nullptr);
    const auto installed0 = p.takeAudio0;
    const auto installed1 = p.takeAudio1;
    // Set as if the analysis had finished. A composition that takes the audio for new turns it on
    // again, as the end of this test shows.
    p.renderBypass = false;

    // The host says the content changed, but the samples are the same.
    daw.changeContent (source, 0);
    ASSERT_TRUE (tickAndRead (p));
    EXPECT_EQ (logLinesOf (p, "composed again").joinIntoString ("|"), "composed again: the same audio (notes and edits kept)");
    EXPECT_EQ (p.takeAudio0, installed0);
    EXPECT_EQ (p.takeAudio1, installed1);
    EXPECT_EQ (submitted(), nullptr);
    EXPECT_FALSE (p.renderBypass.load());
    EXPECT_EQ (p.composeCount.load(), 2);

    // Now they differ: a new take.
    for (auto& s : daw.audioOf (source).channels[1])
        s = 0.3f;
    daw.changeContent (source, 0);
    ASSERT_TRUE (tickAndRead (p));
    EXPECT_NE (p.takeAudio0, installed0);
    // The side is now (0.5 - 0.3) / 2 = 0.1.
    EXPECT_FLOAT_EQ ((*p.takeAudio1)[10], 0.1f);
    EXPECT_NE (submitted(), nullptr);
    EXPECT_TRUE (p.renderBypass.load());
}

TEST_F (ComposeTake, ATakeOfThreeRegionsIsAnalysedAsThreeClips)
{
    play (source, 0.0, 0.5);
    play (source, 1.0, 0.5, 0.5);
    play (source, 2.0, 0.5, 1.0);
    ASSERT_TRUE (tickAndRead (p));
    const auto job = submitted();
    ASSERT_NE (job, nullptr);
    EXPECT_EQ (job->name, "3 clips");
    // The take runs from 0.0 to 2.5 s with the gaps included: 2.5 * 8000 = 20000 samples, not the
    // 12000 of the clips alone.
    EXPECT_EQ (job->samples->size(), 20000u);
    EXPECT_EQ (p.takeRegions.size(), 3u);
    EXPECT_EQ (p.stretchedClips, 0);
}

TEST_F (ComposeTake, NoAnalysisStartsWhileANewerStateOrArchiveIsKept)
{
    struct Case
    {
        const char* what;
        std::function<void()> keepNewer;
    };
    const Case cases[] = {
        { "a newer version's plug-in state", [this] { p.keptNewerState.append ("VVS9", 4); } },
        { "a newer version's archive", [this] { daw.velmora().keptArchive.append ("RADQ", 4); } },
    };
    double start = 0.0;
    for (const auto& c : cases)
    {
        c.keepNewer();
        play (source, start, 1.0);
        start += 5.0;
        ASSERT_TRUE (tickAndRead (p));
        EXPECT_NE (p.takeAudio0, nullptr) << c.what;
        EXPECT_EQ (submitted(), nullptr) << c.what;
        EXPECT_FALSE (logLinesOf (p, "composed ").isEmpty()) << c.what;
        // Cleared so that the second case is held back by the archive alone.
        p.keptNewerState.reset();
    }
}

TEST_F (ComposeTake, TheTransportHookAsksTheDawToGoToTheTakeAndPlay)
{
    ScopedEnv hook ("VELMORA_ARA_TEST_TRANSPORT", "1");
    play (source, 1.0, 1.0);
    ASSERT_TRUE (tickAndRead (p));
    // The take runs from 1.0 to 2.0 s, so the position asked for lies half a second into it. The
    // request is compared as text, with the six decimals to_string writes.
    EXPECT_EQ (daw.playbackRequests, (std::vector<std::string> { "go " + std::to_string (1.5), "play" }));
}

TEST_F (ComposeTake, AnswersOfAnOlderReadOrForAGoneProcessorAreDropped)
{
    AraReadResult r;
    r.processor = &p;
    r.sampleRate = rate;
    r.mid = std::make_shared<std::vector<float>> (100);
    // The fields are source, start, end, source start, source end and modification ID.
    r.regions = { { source, 0.0, 1.0, 0.0, 1.0, {} } };

    p.araReading = true;
    p.araReadPending = true;
    r.alive = std::make_shared<std::atomic<bool>> (false);
    p.composeTake (r);
    // A result whose processor is marked as gone is dropped before the reading flags are touched.
    EXPECT_TRUE (p.araReading);

    r.alive = std::make_shared<std::atomic<bool>> (true);
    p.requestedRegions = { { source, 0.0, 2.0, 0.0, 2.0, {} } }; // a newer read was started
    p.composeTake (r);
    // The regions asked for end at 2.0 s, the answer's at 1.0 s. The reading flags are cleared,
    // but no audio, count or regions are taken from the answer.
    EXPECT_FALSE (p.araReading);
    EXPECT_FALSE (p.araReadPending.load());
    EXPECT_EQ (p.takeAudio0, nullptr);
    EXPECT_EQ (p.composeCount.load(), 0);
    EXPECT_TRUE (p.takeRegions.empty());
}

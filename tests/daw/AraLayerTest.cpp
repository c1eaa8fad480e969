/*
 * Checks the plug-in's ARA layer against an in-memory host: which regions a view selection stands
 * for, how a removal reaches whatever still lists the region, how an audio reader answers once its
 * samples go away, and how archive streams report failure. The tests play the host's part through
 * calls on FakeDaw or MemoryArchive, then look at the plug-in's own objects. The region tests
 * share a fixture that gives each a fresh document; the reader test makes its own and the archive
 * test needs none.
 */
#include <gtest/gtest.h>

#include "AraFakeHost.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

using namespace fakehost;

namespace
{
// Sample i is from + 0.001 * i, so a value read back tells its position: in a ramp from 0, 0.8 is
// sample 800.
std::vector<float> ramp (int n, float from)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = from + 0.001f * (float) i;
    return v;
}

// A document with one source and two sequences to lay its regions on.
struct TwoSequences : ::testing::Test
{
    // Declared first because the members below are initialised through it; a processor local to a
    // test is also gone before it.
    FakeDaw daw;
    ara::AudioSource* source = daw.addSource ("s", { ramp (480, 0.0f) }, 48000.0);
    ara::RegionSequence* verse = daw.addSequence ("verse");
    ara::RegionSequence* chorus = daw.addSequence ("chorus");
};
} // namespace

TEST_F (TwoSequences, TheEffectiveRegionsOfASelectionAreTheSelectedOnesElseThoseOfTheSelectedSequences)
{
    auto* v1 = daw.addRegion (verse, source, 0.0, 2.0);
    auto* v2 = daw.addRegion (verse, source, 4.0, 2.0);
    auto* c1 = daw.addRegion (chorus, source, 1.0, 1.0);

    struct Case
    {
        const char* what;
        ara::ViewSelection selection;
        std::vector<ara::PlaybackRegion*> effective;
    };
    // TimeRange holds a start and a duration: { 1.5, 3.0 } spans 1.5 to 4.5 and so reaches v2 at
    // 4, while { 2.0, 2.0 } spans 2 to 4, from the end of v1 to the start of v2. Results follow
    // the sequences' order, so c1 comes after v2 though it starts earlier.
    const Case cases[] = {
        { "regions win", { { c1 }, { verse }, ara::TimeRange { 0.0, 10.0 } }, { c1 } },
        { "a sequence without a time range", { {}, { verse }, std::nullopt }, { v1, v2 } },
        { "overlapping the time range", { {}, { verse, chorus }, ara::TimeRange { 1.5, 3.0 } }, { v1, v2, c1 } },
        { "touching is no overlap", { {}, { verse }, ara::TimeRange { 2.0, 2.0 } }, {} },
        { "nothing", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.selection.getEffectivePlaybackRegions(), c.effective) << c.what;
}

TEST_F (TwoSequences, ADestroyedRegionLeavesItsRenderersSelectionsAndSequence)
{
    auto* track = verse;
    auto* other = chorus;
    auto* kept = daw.addRegion (track, source, 0.0, 0.005);
    auto* gone = daw.addRegion (track, source, 0.005, 0.005);
    VelmoraVocalProcessor p;
    daw.bind (p, ara::playbackRendererRole | ara::editorViewRole);
    daw.giveRegion (p, kept);
    daw.giveRegion (p, gone);
    daw.select (p, { { gone }, { track }, std::nullopt });

    // The renderer, the selection and the sequence all list the region now, and this one call has
    // to clear it from the three.
    daw.destroyRegion (gone);
    EXPECT_EQ (p.getPlaybackRenderer()->getPlaybackRegions(), (std::vector<ara::PlaybackRegion*> { kept }));
    EXPECT_EQ (p.getPlaybackRenderer()->getNumPlaybackRegions(), 1);
    EXPECT_TRUE (p.getEditorView()->getViewSelection().getPlaybackRegions().empty());
    EXPECT_EQ (track->getPlaybackRegions(), (std::vector<ara::PlaybackRegion*> { kept }));

    // Re-laid on another sequence, a region leaves the first one.
    daw.controller().updatePlaybackRegionProperties (kept, { other, 0.0, 0.005, 1.0, 0.005 });
    EXPECT_TRUE (track->getPlaybackRegions().empty());
    EXPECT_EQ (other->getPlaybackRegions(), (std::vector<ara::PlaybackRegion*> { kept }));
    EXPECT_DOUBLE_EQ (kept->getStartInPlaybackTime(), 1.0);

    // A destroyed source takes its modifications and regions with it.
    daw.destroySource (source);
    EXPECT_TRUE (other->getPlaybackRegions().empty());
    EXPECT_EQ (p.getPlaybackRenderer()->getNumPlaybackRegions(), 0);
    EXPECT_TRUE (daw.controller().getDocument().getAudioSources().empty());
}

TEST (AraAudioSourceReader, ReadsTheHostsSamplesAndFailsOnceTheyCannotBeRead)
{
    FakeDaw daw;
    auto* source = daw.addSource ("s", { ramp (1000, 0.0f), ramp (1000, 0.5f) }, 44100.0);
    auto reader = std::make_unique<ara::AudioSourceReader> (*source);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 1000);

    juce::AudioBuffer<float> buffer (2, 300);
    // Samples 800 to 999 fill the first 200 places, so index 199 holds the last sample and index
    // 200 the first zero.
    ASSERT_TRUE (reader->read (&buffer, 0, 300, 800, true, true)); // runs past the end: zeros there
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.8f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 199), 0.5f + 0.999f);
    EXPECT_EQ (buffer.getSample (1, 200), 0.0f);

    // The host's reader fails from its third call on: mid-read.
    daw.audioOf (source).reads = 0;
    // Calls count from 1 and the counter was just reset, so the reads at 0 and 100 pass and the
    // one at 200 fails.
    daw.audioOf (source).failFromRead = 3;
    EXPECT_TRUE (reader->read (&buffer, 0, 100, 0, true, true));
    EXPECT_TRUE (reader->read (&buffer, 0, 100, 100, true, true));
    EXPECT_FALSE (reader->read (&buffer, 0, 100, 200, true, true));
    daw.audioOf (source).failFromRead = 0;

    // Withdrawing access makes the reader invalid but does not use it up: the same object reads
    // again once access is back.
    daw.enableSampleAccess (source, false);
    EXPECT_FALSE (reader->isValid());
    EXPECT_FALSE (reader->read (&buffer, 0, 100, 0, true, true));
    daw.enableSampleAccess (source, true);
    EXPECT_TRUE (reader->read (&buffer, 0, 100, 0, true, true));

    // Reading on another thread while the host destroys the source.
    std::atomic<bool> failed { false };
    // Starts stay below 900, so 64 samples always fit into the 1000 and running past the end plays
    // no part. The loop may finish before the source goes, hence no check on failed itself.
    std::thread job ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        for (int i = 0; i < 2000 && ! failed; ++i)
            failed = ! reader->read (&b, 0, 64, (i * 64) % 900, true, true);
    });
    daw.destroySource (source);
    job.join();
    EXPECT_FALSE (reader->read (&buffer, 0, 100, 0, true, true));
    reader.reset(); // after its source: nothing to detach from
}

TEST (AraArchiveStreams, StreamsOverTheHostsArchiveReportAFailedCall)
{
    MemoryArchive archive;
    {
        ara::OutputStream out (archive);
        EXPECT_TRUE (out.writeInt (0x51444152));
        EXPECT_TRUE (out.writeString ("id"));
        EXPECT_FALSE (out.failed());
        archive.failAt = 8;
        // The int and the string with its terminating zero take 4 + 3 = 7 bytes, so these 8 bytes
        // start at 7 and cross the failing position 8. Nothing of them is stored: the length read
        // back below is still 7.
        EXPECT_FALSE (out.writeInt64 (5));
        EXPECT_TRUE (out.failed());
    }
    archive.failAt = -1;
    {
        ara::InputStream in (archive);
        EXPECT_EQ (in.getTotalLength(), 7);
        EXPECT_EQ (in.readInt(), 0x51444152);
        EXPECT_EQ (in.readString(), "id");
        EXPECT_TRUE (in.isExhausted());
        EXPECT_FALSE (in.failed());
    }
    archive.failAt = 2;
    ara::InputStream damaged (archive);
    // A failed read gives 0, which a stored 0 would give too; only failed() tells them apart.
    EXPECT_EQ (damaged.readInt(), 0);
    EXPECT_TRUE (damaged.failed());
}

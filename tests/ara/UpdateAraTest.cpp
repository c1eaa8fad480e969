/*
 * Checks when an update starts a read, which regions, sources and rate it asks for, and what it
 * settles without reading. Reads are recorded instead of run, so a test inspects the request and
 * then calls composeAsRead to finish it; until then the processor counts as reading and starts no
 * other. The tests change the document through the fake host, call updateAra and compare the
 * processor's regions, flags and log with what is expected. The record and the log file are shared
 * between tests, so they are emptied before use.
 */
#include <gtest/gtest.h>

#include "daw/AraFakeHost.h"
#include "core/AraLog.h"
#include "daw/AraInstances.h"
#include "processor/VelmoraVocalProcessor.h"

using namespace fakehost;

namespace
{
std::vector<float> tone (double seconds, double rate = 48000.0)
{
    return std::vector<float> ((size_t) (seconds * rate), 0.25f);
}

void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = std::move (r);
}

std::shared_ptr<AnalysisResult> takeAt (double start, double duration)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = 7;
    r->startTime = start;
    r->duration = duration;
    Note n;
    n.start = 0.5;
    n.duration = 1.0;
    n.pitch = 60.0;
    r->notes.push_back (n);
    return r;
}

// A playback renderer of a document with two sources and one region on
// each, composed as if read: the state the tests below start from.
struct ComposedRenderer : ::testing::Test
{
    ComposedRenderer() { araLogFile().deleteFile(); }

    FakeDaw daw;
    VelmoraVocalProcessor p;
    ara::AudioSource* a = daw.addSource ("a", { tone (10.0), tone (10.0) }, 48000.0);
    ara::AudioSource* b = daw.addSource ("b", { tone (10.0) }, 48000.0);
    ara::RegionSequence* track = daw.addSequence();
    ara::PlaybackRegion* first = daw.addRegion (track, a, 1.0, 2.0, 0.0, "mod-a");
    ara::PlaybackRegion* second = daw.addRegion (track, b, 4.0, 3.0, 1.0, "mod-b");

    void SetUp() override
    {
        // The recorder is put in before the binding and the first update, so that the very first
        // read is already caught by it.
        forgetRecordedReads();
        recordReadsOf (p);
        daw.bind (p, ara::playbackRendererRole);
        daw.giveRegion (p, first);
        daw.giveRegion (p, second);
        p.updateAra();
        // Fatal assertions need a function returning void, so these checks could not stand in the
        // constructor.
        ASSERT_TRUE (p.araReading);
        ASSERT_EQ (recordedReads (1).size(), 1u);
        // Ends the recorded read; while araReading is true an update starts no other.
        composeAsRead (p);
        forgetRecordedReads();
    }
};
} // namespace

TEST_F (ComposedRenderer, TheFirstReadGetsTheSortedRegionsAndEverySourceOnce)
{
    ASSERT_EQ (p.takeRegions.size(), 2u);
    EXPECT_EQ (p.takeRegions[0].source, a);
    // On the track 4.0 + 3.0 = 7.0, and in the source 1.0 + 3.0 = 4.0, as the region is not
    // stretched.
    EXPECT_DOUBLE_EQ (p.takeRegions[1].end, 7.0);
    EXPECT_DOUBLE_EQ (p.takeRegions[1].sourceStart, 1.0);
    EXPECT_DOUBLE_EQ (p.takeRegions[1].sourceEnd, 4.0);
    EXPECT_EQ (p.takeRegions[1].modificationId, "mod-b");
    EXPECT_EQ (p.watchedSources, (std::set<ara::AudioSource*> { a, b }));
    EXPECT_FALSE (p.regionsFromDocument);
}

TEST_F (ComposedRenderer, TheSameRegionsInAnotherOrderReadNothing)
{
    // Taking the region away and giving it back moves it to the end of the renderer's list. Sorted
    // by start the regions are the same as before, so nothing has to be read.
    daw.takeRegion (p, first);
    daw.giveRegion (p, first); // now [second, first]
    p.updateAra();
    EXPECT_FALSE (p.araReading);

    // A changed persistent ID reaches the take's regions without a read.
    daw.controller().updateAudioModificationProperties (&second->getAudioModification(), { "m", "mod-b2" });
    p.updateAra();
    EXPECT_FALSE (p.araReading);
    EXPECT_EQ (p.takeRegions[1].modificationId, "mod-b2");
}

TEST_F (ComposedRenderer, ACommonShiftMovesOnlyTheTakeStartAndRepublishesTheNotesThere)
{
    publish (p, takeAt (1.0, 6.0));
    // Emptied so that the count of lines below covers only the move.
    araLogFile().deleteFile();

    // Both regions move by 2.5 s, so the audio inside the take is unchanged and only its place on
    // the track differs.
    daw.moveRegion (first, 3.5);
    daw.moveRegion (second, 6.5);
    p.updateAra();

    EXPECT_FALSE (p.araReading);
    EXPECT_DOUBLE_EQ (p.takeStart.load(), 3.5);
    EXPECT_DOUBLE_EQ (p.takeRegions[1].start, 6.5);
    const auto moved = p.analysis.result();
    ASSERT_NE (moved, nullptr);
    // The result is published again with its start moved from 1.0 to 3.5; otherwise the notes
    // would stay at the take's old place.
    EXPECT_DOUBLE_EQ (moved->startTime, 3.5);
    EXPECT_EQ (moved->notes.size(), 1u);
    EXPECT_TRUE (p.keepRetunerEdits); // the render's own edits go with the notes

    // Nothing is logged for the move but the binding's own new line.
    EXPECT_EQ (logLinesOf (p).size(), 1);
    EXPECT_TRUE (recordedReads (0).empty());
}

TEST_F (ComposedRenderer, ATrimOrOneMovedRegionStartsARead)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        double firstStart, firstSourceStart;
    };
    // The cases build on each other: the second still expects the 1.5 s and 0.5 s the trim left.
    // Moving only the second region, from 4.0 to 5.0, widens the gap between the two, so it is no
    // common shift and the audio has to be laid anew.
    const Case cases[] = {
        { "trimmed at its start", [this] { daw.trimRegionStart (first, 0.5); }, 1.5, 0.5 },
        { "then one of two moved", [this] { daw.moveRegion (second, 5.0); }, 1.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        forgetRecordedReads();
        c.change();
        p.updateAra();
        ASSERT_TRUE (p.araReading) << c.what;
        const auto reads = recordedReads (1);
        ASSERT_EQ (reads.size(), 1u) << c.what;
        EXPECT_TRUE (sameRegions (reads[0].regions, p.requestedRegions)) << c.what;
        EXPECT_DOUBLE_EQ (p.requestedRegions[0].start, c.firstStart) << c.what;
        EXPECT_DOUBLE_EQ (p.requestedRegions[0].sourceStart, c.firstSourceStart) << c.what;

        p.updateAra(); // a read runs: no second one
        // Gives a second read a short while to turn up; a single entry means the update during the
        // running read started none.
        EXPECT_EQ (recordedReads (2, 50).size(), 1u) << c.what;
        // Without this araReading would stay true and the next case would start no read.
        composeAsRead (p);
    }
}

TEST_F (ComposedRenderer, ASourceChangeReadsThatSourceAgainAndTakesTheOthersFromTheCache)
{
    // Makes an entry without samples, just a rate and a count; 480000 is 10 s at 48000 Hz, the
    // length of the sources.
    const auto cached = [] (double rate, juce::int64 samples)
    {
        auto audio = std::make_shared<VelmoraVocalProcessor::AraSourceAudio>();
        audio->sampleRate = rate;
        audio->sourceSamples = samples;
        return audio;
    };
    p.sourceAudio[a] = cached (48000.0, 480000);
    p.sourceAudio[b] = cached (48000.0, 480000);

    daw.changeContent (a, ara::ContentUpdateScopes::signalScopeRemainsUnchanged); // a rename
    p.updateAra();
    EXPECT_FALSE (p.araReading);

    // No scope is declared unchanged, so the samples may differ. The cached audio is dropped and
    // the flag raised in the notification itself, before the next update.
    daw.changeContent (a, 0);
    EXPECT_TRUE (p.araRecompose);
    EXPECT_EQ (p.sourceAudio.count (a), 0u);
    p.updateAra();
    auto reads = recordedReads (1);
    ASSERT_EQ (reads.size(), 1u);
    EXPECT_EQ (reads[0].readers, 1);
    EXPECT_EQ (reads[0].cached, 1);
    EXPECT_FALSE (p.araRecompose);
    composeAsRead (p);

    // After a rate change every source cached at the old rate is read again.
    forgetRecordedReads();
    p.prepareToPlay (44100.0, 512);
    // The move makes the regions differ and so brings on a read; audio cached at 48000 Hz does not
    // fit the new rate, so both sources need a reader.
    daw.moveRegion (second, 8.0);
    p.updateAra();
    reads = recordedReads (1);
    ASSERT_EQ (reads.size(), 1u);
    EXPECT_EQ (reads[0].readers, 2);
    EXPECT_DOUBLE_EQ (reads[0].rate, 44100.0);
}

TEST_F (ComposedRenderer, ADestroyedSourceIsForgottenAndTheRestComposedAgain)
{
    daw.destroySource (b);
    // Forgotten in the notification, before the next update, because a pointer to a destroyed
    // source must not be used again.
    EXPECT_EQ (p.watchedSources, (std::set<ara::AudioSource*> { a }));
    EXPECT_TRUE (p.araRecompose);
    EXPECT_EQ (logLinesOf (p, "a source the take is made of was deleted").size(), 1);
    p.updateAra();
    const auto reads = recordedReads (1);
    ASSERT_EQ (reads.size(), 1u);
    EXPECT_EQ (reads[0].regions.size(), 1u);
}

namespace
{
// One instance of a fresh document, bound in the given roles, its reads
// recorded, with a fresh log.
struct BoundInstance
{
    explicit BoundInstance (unsigned roles)
    {
        araLogFile().deleteFile();
        forgetRecordedReads();
        recordReadsOf (p);
        daw.bind (p, roles);
    }

    FakeDaw daw;
    VelmoraVocalProcessor p;
};
} // namespace

TEST (UpdateAra, ASourceWithoutSampleAccessWaitsAndIsSaidOnce)
{
    BoundInstance bound (ara::playbackRendererRole);
    // The names are bound in the order of declaration, so swapping the two members of
    // BoundInstance would swap them here.
    auto& [daw, p] = bound;
    auto* track = daw.addSequence();
    auto* named = daw.addSource ("lead vocal", { tone (2.0) }, 48000.0, false);
    auto* nameless = daw.addSource ("", { tone (2.0) }, 48000.0, false);
    daw.giveRegion (p, daw.addRegion (track, named, 0.0, 1.0));
    daw.giveRegion (p, daw.addRegion (track, nameless, 1.0, 1.0));

    // Three ticks in one state must give one line. Opening the first source changes which one is
    // reported, so one more line follows, and again just one.
    for (int i = 0; i < 3; ++i)
        p.updateAra();
    daw.enableSampleAccess (named, true);
    for (int i = 0; i < 3; ++i)
        p.updateAra();
    EXPECT_EQ (logLinesOf (p, "playback renderer"),
               juce::StringArray ("playback renderer: 2 region(s); a source not readable yet (lead vocal)",
                                  "playback renderer: 2 region(s); a source not readable yet (?)"));
    EXPECT_EQ (araInstances()[&daw.controller()], (std::vector<VelmoraVocalProcessor*> { &p })); // registered all the same
    // One source that cannot be read holds back the read of the whole take.
    EXPECT_FALSE (p.araReading);

    daw.enableSampleAccess (nameless, true);
    p.updateAra();
    EXPECT_TRUE (p.araReading);
    EXPECT_EQ (recordedReads (1).size(), 1u);
}

namespace
{
// Records whether the state arrived before a read was started.
struct RestoringProcessor final : VelmoraVocalProcessor
{
    // Replaces the restoring and only notes the size and whether a read was already running. The
    // starting values, -1 and true, differ from what the test expects of a restored instance.
    void setStateInformation (const void*, int size) override
    {
        restoredBytes = size;
        restoredWhileReading = araReading;
    }
    int restoredBytes = -1;
    bool restoredWhileReading = true;
};
} // namespace

TEST (UpdateAra, AFreshInstanceAdoptsItsArchivedStateBeforeItsFirstRead)
{
    araLogFile().deleteFile();
    forgetRecordedReads();
    FakeDaw daw;
    RestoringProcessor fresh, analysed;
    auto block = std::make_shared<juce::MemoryBlock> (3000, true);
    // Only the second region's modification has an entry, so the search has to go past the first
    // region. The 3000 bytes are logged as 2 KB, 3000 / 1024 being cut off.
    daw.velmora().araArchive["mod-2"] = block;
    daw.velmora().keptArchive.append ("RADQ", 4);

    auto* source = daw.addSource ("vocal", { tone (4.0) }, 48000.0);
    auto* track = daw.addSequence();
    auto* plain = daw.addRegion (track, source, 0.0, 1.0, 0.0, "mod-1");
    auto* stored = daw.addRegion (track, source, 1.0, 1.0, 1.0, "mod-2");
    // Published before the first update: an instance that has a result is not given the archived
    // state, so its restoredBytes stays -1.
    publish (analysed, takeAt (0.0, 2.0));
    for (auto* p : { &fresh, &analysed })
    {
        recordReadsOf (*p);
        daw.bind (*p, ara::playbackRendererRole);
        daw.giveRegion (*p, plain);
        daw.giveRegion (*p, stored);
        p->updateAra();
    }

    EXPECT_EQ (fresh.restoredBytes, 3000);
    EXPECT_FALSE (fresh.restoredWhileReading);
    EXPECT_EQ (logLinesOf (fresh, "the track's notes and edits from the project's ARA archive (2 KB)").size(), 1);
    EXPECT_EQ (analysed.restoredBytes, -1); // it has notes of its own
    EXPECT_TRUE (fresh.archiveIsNewer);
    EXPECT_EQ (recordedReads (2).size(), 2u);
}

TEST (UpdateAra, TheReadRateFallsBackToAnotherInstanceThenTo48000)
{
    araLogFile().deleteFile();
    forgetRecordedReads();
    FakeDaw daw;
    VelmoraVocalProcessor first, second;
    auto* source = daw.addSource ("vocal", { tone (2.0) }, 44100.0);
    auto* region = daw.addRegion (daw.addSequence(), source, 0.0, 1.0);
    for (auto* p : { &first, &second })
    {
        recordReadsOf (*p);
        daw.bind (*p, ara::playbackRendererRole);
        daw.giveRegion (*p, region);
    }

    // Each read is waited for, so that the record keeps their order.
    second.updateAra(); // nobody has a project rate
    recordedReads (1);
    first.prepareToPlay (96000.0, 512);
    first.updateAra();
    recordedReads (2);
    // Ends the second instance's first read, so that the next update can start another.
    composeAsRead (second);
    second.araRecompose = true; // read again, now with a rate beside it
    second.updateAra();

    const auto reads = recordedReads (3);
    ASSERT_EQ (reads.size(), 3u);
    // The source's 44100 Hz plays no part. With no project rate in either instance the read uses
    // 48000; later the second one, still without a rate, takes 96000 from the first.
    EXPECT_DOUBLE_EQ (reads[0].rate, 48000.0);
    EXPECT_DOUBLE_EQ (reads[1].rate, 96000.0);
    EXPECT_DOUBLE_EQ (reads[2].rate, 96000.0);
}

TEST (UpdateAra, AnEditorViewTakesItsSelectionThenTheDocumentsRegions)
{
    BoundInstance bound (ara::editorViewRole);
    auto& [daw, p] = bound;

    p.updateAra(); // an empty document: registered, nothing read
    EXPECT_EQ (araInstances()[&daw.controller()], (std::vector<VelmoraVocalProcessor*> { &p }));
    EXPECT_TRUE (p.regionsFromDocument);
    EXPECT_FALSE (p.araReading);
    EXPECT_EQ (logLinesOf (p).size(), 1);
    EXPECT_EQ (logLinesOf (p)[0], "editor view: 0 region(s)");

    auto* source = daw.addSource ("vocal", { tone (8.0) }, 48000.0);
    auto* verse = daw.addSequence ("verse");
    auto* chorus = daw.addSequence ("chorus");
    // Regions are added verse, chorus, verse, so the order expected from the fresh view below is
    // not that of creation.
    auto* v1 = daw.addRegion (verse, source, 0.0, 1.0);
    auto* c1 = daw.addRegion (chorus, source, 5.0, 1.0, 5.0);
    auto* v2 = daw.addRegion (verse, source, 2.0, 1.0, 2.0);

    // The selection counts only while a window is open, so the window is made before the region is
    // selected.
    std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorAndMakeActive());
    ara::ViewSelection selection;
    selection.playbackRegions = { c1 };
    daw.select (p, selection);
    p.updateAra();
    EXPECT_FALSE (p.regionsFromDocument);
    EXPECT_EQ (logLinesOf (p).joinIntoString ("|"),
               "editor view: 0 region(s)|editor view (the document's regions): 1 region(s) [5.00..6.00 s from 5.00]");
    composeAsRead (p);

    // With the window closed the selection no longer counts, and a view that
    // has its take keeps it.
    p.editorBeingDeleted (window.get());
    window.reset();
    p.updateAra();
    EXPECT_EQ (p.takeRegions.size(), 1u);

    // A fresh view with no selection takes every region of the document,
    // sequences in order, regions in each sequence's order.
    VelmoraVocalProcessor fresh;
    recordReadsOf (fresh);
    daw.bind (fresh, ara::editorViewRole);
    fresh.updateAra();
    EXPECT_TRUE (fresh.regionsFromDocument);
    const auto lines = logLinesOf (fresh);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "editor view (the document's regions): 3 region(s) [0.00..1.00 s from 0.00] [2.00..3.00 s from 2.00] "
                         "[5.00..6.00 s from 5.00]");
    // The selection made in the first view does not reach this one, which asks for the three
    // regions of the document.
    EXPECT_EQ (fresh.requestedRegions.size(), 3u);
    (void) v1;
    (void) v2;
}

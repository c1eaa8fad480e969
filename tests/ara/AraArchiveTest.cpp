/*
 * Checks how the ARA document controller writes the tracks of its live instances into the
 * project's archive and takes them back. Each test builds a Project, which holds a fake host
 * document; composes TaggedProcessor instances on its regions; then stores or restores through
 * in-memory streams. Bytes are built and read by the separate Archive struct, so an error in the
 * tested writer cannot hide behind the same error in the reader. The outcome is judged by the
 * stored tracks, the controller's araArchive and keptArchive, and the lines in the shared log
 * file, which each new Project deletes.
 */
#include <gtest/gtest.h>

#include "ara/AraArchive.h"
#include "daw/AraFakeHost.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cstring>
#include <map>
#include <random>
#include <thread>

using namespace fakehost;

namespace
{
// A processor whose state blob is its tag (the real blob when it has
// none), and which records the blob it is restored from.
struct TaggedProcessor final : VelmoraVocalProcessor
{
    // With no tag the processor keeps its real state, as the round trip test needs; with a tag,
    // the stored state names the instance that won.
    explicit TaggedProcessor (std::string t = {}) : tag (std::move (t)) {}

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        // A tag goes out as its bare bytes without a terminator, so the parsed state compares
        // equal to the plain string.
        if (tag.empty())
            VelmoraVocalProcessor::getStateInformation (destination);
        else
            destination.replaceAll (tag.data(), tag.size());
    }

    // The base class is not called: the blob is only recorded, so a test can compare what arrived
    // byte for byte and the processor's own state stays as it was.
    void setStateInformation (const void* data, int size) override { restored.replaceAll (data, (size_t) size); }

    std::string tag;
    juce::MemoryBlock restored;
};

// An archive as the tests write and read it, independent of the code under test.
struct Archive
{
    int version = 1;
    std::vector<std::pair<std::vector<std::string>, std::string>> tracks; // IDs, state

    juce::MemoryBlock bytes() const
    {
        // The layout is magic, version and track count as 4 bytes each, then for each track an ID
        // count, the IDs with a zero byte after each, an 8-byte state size and the state. One
        // track "a" with state "s" takes 12 + 4 + 2 + 8 + 1 = 27 bytes.
        juce::MemoryOutputStream out;
        out.writeInt (0x51444152);
        out.writeInt (version);
        out.writeInt ((int) tracks.size());
        for (const auto& [ids, state] : tracks)
        {
            out.writeInt ((int) ids.size());
            for (const auto& id : ids)
                out.write (id.c_str(), id.size() + 1);
            out.writeInt64 ((juce::int64) state.size());
            out.write (state.data(), state.size());
        }
        return out.getMemoryBlock();
    }

    // Reads the layout that bytes() writes. The counts and sizes are used as they come, so it is
    // meant for well-formed output of a store, not for the damaged blocks some tests build.
    static Archive parse (const juce::MemoryBlock& block)
    {
        // The stream refers to the block without copying it, so the block has to outlive the
        // parse.
        juce::MemoryInputStream in (block, false);
        Archive a;
        EXPECT_EQ (in.readInt(), 0x51444152);
        a.version = in.readInt();
        const int count = in.readInt();
        for (int i = 0; i < count && ! in.isExhausted(); ++i)
        {
            std::vector<std::string> ids ((size_t) in.readInt());
            for (auto& id : ids)
                id = in.readString().toStdString();
            std::string state ((size_t) in.readInt64(), '\0');
            in.read (state.data(), (int) state.size());
            a.tracks.push_back ({ std::move (ids), std::move (state) });
        }
        // Bytes left over after the last track would mean that the written count or a size is too
        // small.
        EXPECT_TRUE (in.isExhausted());
        return a;
    }
};

// A document with sources and regions on modifications with persistent IDs,
// and instances bound to it as playback renderers, composed as if read.
struct Project
{
    // The members are initialised before this body runs, so lines logged while the fake document
    // was set up are deleted too. Counts of log lines therefore start at zero for each Project.
    Project() { araLogFile().deleteFile(); }

    // Each region is one second long and reads the source from its start. The ID belongs to the
    // region's audio modification, and an empty one makes it nameless.
    ara::PlaybackRegion* region (const std::string& id, double start = 0.0)
    {
        return daw.addRegion (track, source, start, 1.0, 0.0, id);
    }

    // A composed instance of these regions, with an analysis.
    void compose (TaggedProcessor& p, std::vector<ara::PlaybackRegion*> regions, bool withAnalysis = true)
    {
        // The order matters: role and regions are given first, then updateAra takes them up, and
        // only then is the instance composed and handed a result.
        recordReadsOf (p);
        daw.bind (p, ara::playbackRendererRole);
        for (auto* r : regions)
            daw.giveRegion (p, r);
        p.updateAra();
        composeAsRead (p);
        if (withAnalysis)
        {
            auto result = std::make_shared<AnalysisResult>();
            result->id = 5;
            result->duration = 1.0;
            // currentResult is shared state behind this mutex, which is held until the block ends.
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = result;
        }
    }

    // A null filter stands for the whole document. The result is the controller's own answer, so a
    // failed write shows here as false.
    bool store (MemoryArchive& out, const ara::StoreObjectsFilter* filter = nullptr)
    {
        return daw.controller().storeObjectsToStream (out, filter);
    }

    // Wraps the bytes in a fresh stream that has no failure set; a test that wants a failing read
    // has to call the controller itself.
    bool restore (const juce::MemoryBlock& bytes, const ara::RestoreObjectsFilter* filter = nullptr)
    {
        MemoryArchive in;
        in.bytes = bytes;
        return daw.controller().restoreObjectsFromStream (in, filter);
    }

    // Must stay the first member: track and source are created from it in declaration order, and
    // it is destroyed after them.
    FakeDaw daw;
    ara::RegionSequence* track = daw.addSequence();
    ara::AudioSource* source = daw.addSource ("vocal", { std::vector<float> (4800, 0.1f) }, 48000.0);
};

// Posts empty edits. Their number is what the store compares when the open windows do not decide
// between two instances of a track.
void moreEdits (VelmoraVocalProcessor& p, int count)
{
    for (int i = 0; i < count; ++i)
        p.retuner->post ({});
}
} // namespace

// An open window outranks the edit count, the edit count decides between equals, and a full tie
// goes to the instance registered first. In the first case the second instance wins with 0 edits
// against 3 because its window alone is open.
TEST (AraArchive, TwoInstancesOfOneTrackStoreOneStateTheOpenWindowsElseTheMoreEdited)
{
    struct Case
    {
        const char* what;
        bool firstOpen, secondOpen;
        int firstEdits, secondEdits;
        std::string winner;
    };
    const Case cases[] = {
        { "only the second has its window open", false, true, 3, 0, "second" },
        { "only the first has its window open", true, false, 0, 3, "first" },
        { "both closed, the first edited more", false, false, 2, 1, "first" },
        { "both closed, the second edited more", false, false, 1, 2, "second" },
        { "both open, a tie: the first registered", true, true, 1, 1, "first" },
    };
    for (const auto& c : cases)
    {
        Project project;
        // mod-b is created first and lies earlier on the timeline, and the two instances get the
        // regions in opposite orders. The stored list is still mod-a, mod-b, so it follows neither
        // creation, time nor the order of giving.
        auto* b = project.region ("mod-b");
        auto* a = project.region ("mod-a", 2.0);
        TaggedProcessor first ("first"), second ("second");
        project.compose (first, { a, b });
        project.compose (second, { b, a });
        moreEdits (first, c.firstEdits);
        moreEdits (second, c.secondEdits);
        // Declared after the processors, so the editors are destroyed before the processors they
        // refer to.
        std::unique_ptr<juce::AudioProcessorEditor> w1 (c.firstOpen ? first.createEditorAndMakeActive() : nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> w2 (c.secondOpen ? second.createEditorAndMakeActive() : nullptr);

        MemoryArchive out;
        EXPECT_TRUE (project.store (out)) << c.what;
        const auto stored = Archive::parse (out.bytes);
        EXPECT_EQ (stored.version, 1) << c.what;
        // An ASSERT leaves the test at once, which keeps the lines below from indexing an empty
        // vector.
        ASSERT_EQ (stored.tracks.size(), 1u) << c.what;
        EXPECT_EQ (stored.tracks[0].first, (std::vector<std::string> { "mod-a", "mod-b" })) << c.what;
        EXPECT_EQ (stored.tracks[0].second, c.winner) << c.what;

        // JUCE expects the processor to have let go of its active editor before that editor is
        // destroyed, which happens when w1 and w2 go out of scope.
        for (auto* p : { &first, &second })
            if (auto* w = p->getActiveEditor())
                p->editorBeingDeleted (w);
    }
}

// Four instances, one stored track: an instance is passed over when it has no analysis, when none
// of its modifications has an ID, or when its regions are those of the whole document. The partly
// named one is stored under the ID it does have.
TEST (AraArchive, InstancesWithoutATrackOfTheirOwnAreNotStored)
{
    Project project;
    auto* named = project.region ("mod-a");
    auto* nameless = project.region ("", 2.0);
    TaggedProcessor noAnalysis ("no analysis"), allNameless ("nameless"), partly ("partly named");
    // Shares mod-a with the partly named instance. Without an analysis it is no candidate,
    // although it was registered first.
    project.compose (noAnalysis, { named }, false);
    project.compose (allNameless, { nameless });
    project.compose (partly, { named, nameless });

    // An editor view that took the whole document's regions.
    TaggedProcessor wholeDocument ("document");
    recordReadsOf (wholeDocument);
    // Bound as a view and given no region of its own, so updateAra falls back on the document's
    // regions, as the flag asserted below confirms.
    project.daw.bind (wholeDocument, ara::editorViewRole);
    wholeDocument.updateAra();
    composeAsRead (wholeDocument);
    ASSERT_TRUE (wholeDocument.regionsFromDocument);
    {
        const std::lock_guard<std::mutex> lock (wholeDocument.analysis.mutex);
        // It gets a result as well, so a missing analysis cannot be the reason why it is left out.
        wholeDocument.analysis.currentResult = std::make_shared<AnalysisResult>();
    }

    MemoryArchive out;
    EXPECT_TRUE (project.store (out));
    const auto stored = Archive::parse (out.bytes);
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].first, std::vector<std::string> { "mod-a" });
    EXPECT_EQ (stored.tracks[0].second, "partly named");
    EXPECT_EQ (logLinesWith ("ARA: stored").size(), 1);
    // The state is a dozen bytes, hence 0 KB. Indexing a juce::StringArray out of range gives an
    // empty string, so a missing line fails the check instead of crashing.
    EXPECT_TRUE (logLinesWith ("ARA: stored 1 track(s) in the project's archive (0 KB)")[0].isNotEmpty());
}

// A store merges live instances with tracks restored earlier. An archived track is carried on if
// its modifications are in the document and no live instance covers them.
TEST (AraArchive, AFilterStoresWholeTracksAndArchivedTracksOfTheDocumentAreCarried)
{
    Project project;
    auto* a = project.region ("mod-a");
    auto* b = project.region ("mod-b", 2.0);
    project.region ("old-1", 4.0);
    project.region ("old-2", 6.0);
    TaggedProcessor live ("live");
    project.compose (live, { a, b });

    // The project's archive: a track of two modifications of the document
    // whose instance was not opened, one of modifications gone, and an old
    // state of the live track.
    Archive archived;
    archived.tracks = { { { "old-1", "old-2" }, "old state" }, { { "gone" }, "gone state" }, { { "mod-a" }, "stale" } };
    // Restored after the live instance was composed, so the stale entry for mod-a meets a track
    // that already has a newer state.
    ASSERT_TRUE (project.restore (archived.bytes()));

    MemoryArchive whole;
    EXPECT_TRUE (project.store (whole));
    auto stored = Archive::parse (whole.bytes);
    // Three tracks came in, and two go out: "gone" has no modification in this document, and
    // "stale" gives way to the live instance that holds mod-a. Live tracks come before carried
    // ones.
    ASSERT_EQ (stored.tracks.size(), 2u);
    EXPECT_EQ (stored.tracks[0].first, (std::vector<std::string> { "mod-a", "mod-b" }));
    EXPECT_EQ (stored.tracks[0].second, "live");
    EXPECT_EQ (stored.tracks[1].first, (std::vector<std::string> { "old-1", "old-2" }));
    EXPECT_EQ (stored.tracks[1].second, "old state");
    EXPECT_TRUE (logLinesWith ("ARA: stored 2 track(s) in the project's archive (0 KB)").size() == 1);

    // A filter naming one modification of each track stores both whole.
    ara::StoreObjectsFilter filter;
    filter.audioModificationsToStore = { &b->getAudioModification() };
    MemoryArchive part;
    EXPECT_TRUE (project.store (part, &filter));
    stored = Archive::parse (part.bytes);
    // The filter holds mod-b alone, yet the track is written with mod-a too, since a track has one
    // state for all its modifications. The track of old-1 and old-2, of which the filter names
    // nothing, stays out.
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].first, (std::vector<std::string> { "mod-a", "mod-b" }));
}

// Follows one newer archive through its stages: ignored in a partial restore, kept byte for byte
// in a full one, stored back unchanged while there is nothing to store here, and replaced once a
// live track exists.
TEST (AraArchive, ANewerVersionsArchiveIsKeptWholeUntilThisBuildHasTracksToStore)
{
    Project project;
    juce::MemoryOutputStream newer;
    newer.writeInt (0x51444152);
    newer.writeInt (2);
    // Text stands where version 1 has its track count, so nothing behind the version number can be
    // read as tracks.
    newer.writeString ("whatever a later version keeps");
    const auto bytes = newer.getMemoryBlock();

    // Passing a filter at all, even an empty one, makes this a partial restore. The answer is
    // still true, as declining a newer archive is not an error.
    ara::RestoreObjectsFilter filter;
    EXPECT_TRUE (project.restore (bytes, &filter)); // a part of a newer archive: nothing taken
    EXPECT_TRUE (project.daw.velmora().keptArchive.isEmpty());

    EXPECT_TRUE (project.restore (bytes));
    EXPECT_EQ (project.daw.velmora().keptArchive, bytes);
    // The kept bytes and the readable tracks are held apart: a newer archive adds no entry here.
    EXPECT_TRUE (project.daw.velmora().araArchive.empty());
    EXPECT_EQ (logLinesWith ("ARA: the archive is version 2, this reads 1: kept as it is").size(), 1);

    MemoryArchive back;
    EXPECT_TRUE (project.store (back));
    EXPECT_EQ (back.bytes, bytes);
    EXPECT_EQ (logLinesWith ("ARA: the archive is a newer version's, nothing done here: stored back as it came").size(), 1);

    TaggedProcessor live ("live");
    // From here on the document has an instance with an analysis, which is what tips the next
    // store from handing back the kept bytes to writing version 1.
    project.compose (live, { project.region ("mod-a") });
    MemoryArchive replaced;
    EXPECT_TRUE (project.store (replaced));
    const auto stored = Archive::parse (replaced.bytes);
    EXPECT_EQ (stored.version, 1);
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].second, "live");
    EXPECT_EQ (logLinesWith ("ARA: the newer version's archive replaced by this build's work on the tracks").size(), 1);
}

// A restore is all or nothing. Foreign or empty streams are accepted with nothing taken, damaged
// ones are refused with one log line, and unusable IDs are dropped one by one without failing the
// rest.
TEST (AraArchive, TheReaderKeepsPrintableIdsAndRefusesMalformedStates)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool ok;
        std::vector<std::string> keys;
        int logged; // the track count said, -1 for no line
    };
    const auto archiveOf = [] (int version, std::vector<std::pair<std::vector<std::string>, std::string>> tracks)
    {
        Archive a;
        a.version = version;
        a.tracks = std::move (tracks);
        return a.bytes();
    };
    // The last track has an empty state, so its size field forms the final 8 bytes of the block
    // and can be overwritten from the end.
    auto oversized = archiveOf (1, { { { "kept" }, "x" }, { { "big" }, {} } });
    {
        // 0x80000001 is 2147483649, two more than the largest signed 32-bit value. The intact
        // track "kept" before it must not be restored either.
        const juce::int64 size = 0x80000001; // the last track's byte count, the last 8 bytes
        std::memcpy (static_cast<char*> (oversized.getData()) + oversized.getSize() - 8, &size, 8);
    }
    auto longerThanLeft = archiveOf (1, { { { "first" }, "abc" }, { { "second" }, "defg" } });
    // With one byte gone, the second state announces 4 bytes and has 3.
    longerThanLeft.setSize (longerThanLeft.getSize() - 1);
    juce::MemoryBlock notOurs ("RIFF....", 8);

    // Two tracks, {"a", "b"} with "s" and {"c", "d"} with "t": the second starts at byte 29.
    const auto twoTracks = archiveOf (1, { { { "a", "b" }, "s" }, { { "c", "d" }, "t" } });
    const auto cutAt = [&twoTracks] (size_t size) { return juce::MemoryBlock (twoTracks.getData(), size); };
    // The block is taken by value, so each case patches its own copy and twoTracks stays intact.
    // memcpy writes the machine's byte order, which agrees with the stream's little-endian
    // integers on a little-endian machine.
    const auto withIntAt = [] (juce::MemoryBlock bytes, size_t at, juce::int32 value)
    {
        std::memcpy (static_cast<char*> (bytes.getData()) + at, &value, 4);
        return bytes;
    };

    // Counted from byte 29, the second track's IDs start at 33. A cut at 34 leaves "c" without its
    // terminator, one at 35 leaves "c" whole but no "d", and one at 37 leaves both IDs but no
    // size. Offset 8 is the track count and offset 12 the first track's ID count. In the case of
    // dropped IDs, the second track has no usable ID left, so the log counts 1 track, not 2.
    const Case cases[] = {
        { "an empty stream", {}, true, {}, -1 },
        { "another format", notOurs, true, {}, -1 },
        { "IDs with a control, a non-ASCII or an invalid byte are dropped",
          archiveOf (1, { { { "ok id ~", "tab\tid", "caf\xc3\xa9", "bad\xff" }, "s" }, { { "\x01", "" }, "t" } }), true, { "ok id ~" }, 1 },
        { "version 0 and below read as 1", archiveOf (-3, { { { "old" }, "s" } }), true, { "old" }, 1 },
        { "a state above 2 GiB: nothing restored", oversized, false, {}, -1 },
        { "a state longer than what is left", longerThanLeft, false, {}, -1 },
        { "fewer tracks than the count", withIntAt (twoTracks, 8, 3), false, {}, -1 },
        { "a cut inside the second track's ID list", cutAt (29 + 4 + 2), false, {}, -1 },
        { "a cut inside an ID", cutAt (29 + 4 + 1), false, {}, -1 },
        { "a cut before the second track's size", cutAt (29 + 4 + 4), false, {}, -1 },
        { "a cut inside the version", cutAt (6), false, {}, -1 },
        { "a cut inside the magic", cutAt (3), false, {}, -1 },
        { "a negative track count", withIntAt (twoTracks, 8, -1), false, {}, -1 },
        { "a negative ID count", withIntAt (twoTracks, 12, -2), false, {}, -1 },
    };
    for (const auto& c : cases)
    {
        // A new Project for each case, so neither restored tracks nor log lines carry over from
        // the one before.
        Project project;
        EXPECT_EQ (project.restore (c.bytes), c.ok) << c.what;
        std::vector<std::string> keys;
        for (const auto& [key, block] : project.daw.velmora().araArchive)
            keys.push_back (key);
        EXPECT_EQ (keys, c.keys) << c.what;
        EXPECT_EQ (logLinesWith ("ARA: the project's archive is cut short or damaged: nothing of it restored").size(),
                   c.ok ? 0 : 1) << c.what;
        const auto lines = logLinesWith ("ARA: the project's archive has");
        if (c.logged < 0)
            EXPECT_TRUE (lines.isEmpty()) << c.what;
        else
            EXPECT_TRUE (lines.size() == 1 && lines[0].endsWith ("has " + juce::String (c.logged) + " track(s) for this document"))
                << c.what;
    }
}

// The tracks are t0 to t100000, one above the limit. The surplus track is left out without failing
// the restore, which still answers true.
TEST (AraArchive, AtMostTheFirst100000TracksAreRead)
{
    Project project;
    Archive many;
    for (int i = 0; i < 100001; ++i)
        many.tracks.push_back ({ { "t" + std::to_string (i) }, {} });
    EXPECT_TRUE (project.restore (many.bytes()));
    EXPECT_EQ (project.daw.velmora().araArchive.size(), 100000u);
    EXPECT_EQ (project.daw.velmora().araArchive.count ("t100000"), 0u);
}

TEST (AraArchive, DamagedOrTruncatedArchivesEndInACleanAnswer)
{
    Archive good;
    good.tracks = { { { "mod-a", "mod-b" }, std::string (300, 's') }, { { "mod-c" }, "state" } };
    const auto bytes = good.bytes();
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random (30);
    for (int round = 0; round < 300; ++round)
    {
        auto damaged = bytes;
        // The first 120 rounds cut the 359 bytes at growing lengths: round 0 leaves none, round 60
        // leaves 179 and round 119 leaves 356. The other 180 keep the length and change bytes.
        if (round < 120)
            damaged.setSize ((size_t) round * bytes.getSize() / 120);
        else
            for (int flips = 0; flips < 4; ++flips)
                static_cast<char*> (damaged.getData())[random() % damaged.getSize()] ^= (char) (1 + random() % 255);
        Project project;
        project.restore (damaged); // any answer, no crash, no hang
        // Whatever survives the damage, a key that breaks the ID rules must not get into the
        // archive map.
        for (const auto& [key, block] : project.daw.velmora().araArchive)
            EXPECT_TRUE (archive::isArchiveId (key));
    }
}

// Tries each length from 0 to the full 87 bytes on top of an earlier restore. The earlier track
// must survive each refusal, so the new tracks may replace it only after the whole stream has been
// read.
TEST (AraArchive, EveryTruncationIsRefusedAndLeavesTheRestoredTracksAsTheyWere)
{
    Archive earlier;
    earlier.tracks = { { { "mod-a" }, "earlier" } };
    Archive good;
    // The tracks end at bytes 47, 65 and 87. Cuts at 47 and 65 fall exactly between tracks, and
    // only the count of 3 in the header gives them away. The empty state of mod-c is valid and
    // must not be taken for a cut.
    good.tracks = { { { "mod-a", "mod-b" }, "first state" }, { { "mod-c" }, "" }, { { "mod-d" }, "last" } };
    const auto bytes = good.bytes();
    using Keys = std::map<std::string, std::string>;
    const Keys before { { "mod-a", "earlier" } };
    // Each ID of a track maps to that track's state, and mod-a changes from "earlier" to the new
    // state.
    const Keys whole { { "mod-a", "first state" }, { "mod-b", "first state" }, { "mod-c", "" }, { "mod-d", "last" } };

    for (size_t size = 0; size <= bytes.getSize(); ++size)
    {
        Project project;
        ASSERT_TRUE (project.restore (earlier.bytes()));
        const bool ok = project.restore (juce::MemoryBlock (bytes.getData(), size));
        Keys restored;
        for (const auto& [key, block] : project.daw.velmora().araArchive)
            restored[key] = block->toString().toStdString();

        if (size == bytes.getSize())
        {
            EXPECT_TRUE (ok);
            EXPECT_EQ (restored, whole);
        }
        else
        {
            EXPECT_EQ (ok, size == 0) << size << " of " << bytes.getSize() << " bytes"; // an empty stream holds no archive
            EXPECT_EQ (restored, before) << size << " of " << bytes.getSize() << " bytes";
        }
    }
}

// A stream that fails part way must turn into a false answer to the host, in both directions.
TEST (AraArchive, AFailedWriteOrReadIsReported)
{
    Project project;
    TaggedProcessor live ("live state");
    project.compose (live, { project.region ("mod-a") });
    MemoryArchive out;
    out.failAt = 14; // inside the first track
    EXPECT_FALSE (project.store (out));
    EXPECT_EQ (logLinesWith ("ARA: stored 1 track(s)").size(), 1); // said all the same

    Archive archived;
    archived.tracks = { { { "mod-a" }, "state" } };
    MemoryArchive in;
    in.bytes = archived.bytes();
    // The header and the ID count take 16 bytes, so byte 20 lies within the ID "mod-a".
    in.failAt = 20;
    EXPECT_FALSE (project.daw.controller().restoreObjectsFromStream (in, nullptr));
}

// The only test that sends the real state blob through the archive. The first session is destroyed
// before the second begins, so the bytes in written are all that links them.
TEST (AraArchive, AStateGoesRoundTheArchiveToTheInstanceOfTheSameTrackInAnotherSession)
{
    // The first session: an instance with its real state blob.
    juce::MemoryBlock written, expected;
    {
        Project first;
        // No tag, so both the expected blob and the stored one come from the real
        // getStateInformation.
        TaggedProcessor editor;
        first.compose (editor, { first.region ("take-1"), first.region ("take-2", 2.0) });
        editor.getStateInformation (expected);
        MemoryArchive out;
        ASSERT_TRUE (first.store (out));
        written = out.bytes;
    }
    ASSERT_GT (expected.getSize(), 0u);

    // The second session restores it, one modification now under a new ID.
    Project second;
    auto* kept = second.region ("take-1");
    auto* renamed = second.region ("take-2 again", 2.0);
    ara::RestoreObjectsFilter filter;
    // Maps the ID in the archive to the modification that carries it now. The restored entry is
    // keyed by the current ID, so the state of "take-2" is found under "take-2 again".
    filter.audioModificationsByArchivedID = { { "take-1", &kept->getAudioModification() },
                                              { "take-2", &renamed->getAudioModification() } };
    ASSERT_TRUE (second.restore (written, &filter));
    auto& stored = second.daw.velmora().araArchive;
    ASSERT_EQ (stored.size(), 2u);
    EXPECT_EQ (stored.at ("take-1"), stored.at ("take-2 again")); // one block per track
    EXPECT_EQ (logLinesWith ("ARA: the project's archive has 1 track(s) for this document").size(), 1);

    TaggedProcessor reopened;
    recordReadsOf (reopened);
    second.daw.bind (reopened, ara::playbackRendererRole);
    // Only the renamed region is given, so the state can reach the instance only through the
    // mapped ID. updateAra then looks it up and hands it to setStateInformation.
    second.daw.giveRegion (reopened, renamed);
    reopened.updateAra();
    EXPECT_EQ (reopened.restored, expected);
}

// The store runs on a second thread and needs the message thread to supply the state, so this
// thread has to keep pumping messages while it waits.
TEST (AraArchive, AStoreOnTheHostsThreadWaitsForTheMessageThreadsState)
{
    Project project;
    TaggedProcessor live ("live");
    project.compose (live, { project.region ("mod-a") });

    // Atomic because it is read while the host thread runs. The plain ok and out are read only
    // after the join, which orders the two threads.
    std::atomic<bool> done { false };
    bool ok = false;
    MemoryArchive out;
    std::thread host ([&]
    {
        ok = project.store (out);
        done = true;
    });
    // Meanwhile the message thread goes on with its ticks and edits.
    for (int i = 0; i < 400 && ! done.load(); ++i)
    {
        live.timerCallback();
        moreEdits (live, 1);
        pumpMessages (5);
    }
    host.join();
    EXPECT_TRUE (ok);
    EXPECT_EQ (Archive::parse (out.bytes).tracks.size(), 1u);
}

/*
 * Covers how a session stream turns into tracks and back, and the rules for a main processor's
 * list of extra tracks. The helper stream builds input, including headers and sizes that
 * contradict the content, read hands it to a processor, and written with pathsOf shows what the
 * processor would save. Entries whose file can't be opened end up in keptEntries, so tests look
 * there as well as at the open tracks. The last three tests call addTrack, moveTrack and
 * removeTrack directly.
 */
#include <gtest/gtest.h>

#include "../core/StereoWav.h"
#include "BlobBytes.h"
#include "core/StreamReaders.h"
#include "processor/VelmoraVocalProcessor.h"

#include <limits>
#include <optional>

namespace
{
/** An entry of a test stream; state size -2 writes the real size. */
struct Entry
{
    juce::String path;
    juce::String name;
    float levelDb = 0.0f;
    bool muted = false;
    // The marker is -2 rather than -1 so that -1 stays available as a damaged size.
    int32_t stateSize = -2;
};

// A given count replaces the true number of entries in the header, so it can claim more than
// follow, or a negative number.
juce::MemoryBlock stream (int32_t version, const std::vector<Entry>& entries, std::optional<int32_t> count = {})
{
    BlobBytes b;
    b.raw ("QXSN", 4).i32 (version).i32 (count.value_or ((int32_t) entries.size()));
    for (const auto& e : entries)
    {
        // A made-up size is written without any state bytes. With 1000, for instance, a reader
        // that trusted it would run through the name and level and off the end.
        b.str (e.path.toRawUTF8()).i32 (e.stateSize == -2 ? 3 : e.stateSize).raw ("abc", e.stateSize == -2 ? 3 : 0);
        if (version >= 2)
            b.str (e.name.toRawUTF8()).f32 (e.levelDb).b (e.muted);
    }
    return b.block();
}

int read (VelmoraVocalProcessor& p, const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return p.readSession (in);
}

/** The paths of a written stream, in order. */
std::vector<juce::String> pathsOf (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    // Skips the four magic bytes and the version, so the next integer is the entry count.
    in.skipNextBytes (8);
    std::vector<juce::String> paths;
    for (int i = 0, n = in.readInt(); i < n; ++i)
    {
        paths.push_back (readTerminatedString (in));
        in.skipNextBytes (in.readInt());
        readTerminatedString (in);
        // Four bytes of level and one of mute. These exist only from version 2 on, so this parser
        // doesn't suit version 1 streams.
        in.skipNextBytes (5);
    }
    return paths;
}

juce::MemoryBlock written (VelmoraVocalProcessor& p)
{
    juce::MemoryOutputStream out;
    p.writeSession (out);
    return out.getMemoryBlock();
}

// A processor set up as the standalone program, since one left at its defaults refuses extra
// tracks.
struct Main : VelmoraVocalProcessor
{
    Main() { standalone = true; }
};

const juce::String missing = "/nonexistent/velmora/Gone.wav";
} // namespace

TEST (SessionStream, RefusedStreamsLeaveTheKeptEntries)
{
    Main p;
    p.keptEntries.push_back ({ missing, {}, "Kept", -3.0f, true });
    auto wrongMagic = stream (2, {});
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const std::vector<Entry> one { { missing, "One", -1.0f, true } };
    auto cutInTheLevel = stream (2, one);
    // The stream ends with four level bytes and one mute byte; taking off three leaves two bytes
    // of the level.
    cutInTheLevel.setSize (cutInTheLevel.getSize() - 3);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // Several cases sit right next to a limit: 11 bytes where the header needs 12, version 3 where
    // 2 is the newest, 65 entries where 64 are allowed, and a state size of 0x10000001.
    const Case refused[] = {
        { "shorter than a header", juce::MemoryBlock ("QXSN\2\0\0\0\0\0\0", 11) },
        { "another magic", wrongMagic },
        { "a newer version", stream (3, one) },
        { "version 0", stream (0, one) },
        { "a negative version", stream (-1, one) },
        { "a negative count", stream (2, one, -1) },
        { "more entries than a main processor holds", stream (2, std::vector<Entry> (65, Entry { missing, {} })) },
        { "more entries claimed than present", stream (2, one, 2) },
        { "cut inside the level", cutInTheLevel },
        { "a negative state size", stream (2, { { missing, {}, 0.0f, false, -1 } }) },
        { "a state size above the limit", stream (2, { { missing, {}, 0.0f, false, 0x10000001 } }) },
        { "a state size beyond the stream", stream (2, { { missing, {}, 0.0f, false, 1000 } }) },
    };
    // One processor goes through all the cases, so the kept entry has to survive each refusal in
    // turn.
    for (const auto& c : refused)
    {
        EXPECT_EQ (read (p, c.bytes), 0) << c.what;
        ASSERT_EQ (p.keptEntries.size(), 1u) << c.what;
        EXPECT_EQ (p.keptEntries[0].name, "Kept") << c.what;
    }
    EXPECT_EQ (read (p, stream (2, {}, 0)), 0); // an accepted header with no entries
    // Both a refusal and an empty session return 0; the cleared list is what tells them apart.
    EXPECT_TRUE (p.keptEntries.empty());
}

TEST (SessionStream, EntriesOpenIntoTheMainProcessorThenNewTracks)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Session B.wav", 44100.0, 4410).getFullPathName();
    {
        Main p;
        // Version 1 carries no name, level or mute, so the tracks must get an empty name, 0 dB and
        // unmuted.
        EXPECT_EQ (read (p, stream (1, { { a }, { b } })), 2);
        ASSERT_EQ (p.extraTracks.size(), 1u);
        EXPECT_EQ (p.takeFilePath, a);
        EXPECT_EQ (p.extraTracks[0]->takeFilePath, b);
        EXPECT_TRUE (p.extraTracks[0]->trackName.isEmpty());
        EXPECT_EQ (p.extraTracks[0]->trackLevelDb.load(), 0.0f);
        EXPECT_FALSE (p.extraTracks[0]->trackMuted.load());
    }
    {
        // A missing first file: the second becomes the main track, the first
        // is kept and written after the open tracks.
        Main p;
        const float nan = std::nanf ("");
        // Only one entry opens, and the return value counts opened tracks, not entries read.
        EXPECT_EQ (read (p, stream (2, { { missing, "Gone", -4.0f, true }, { b, "Bee", nan, true } })), 1);
        EXPECT_EQ (p.takeFilePath, b);
        EXPECT_EQ (p.trackName, "Bee");
        EXPECT_EQ (p.trackLevelDb.load(), 0.0f); // not a number reads as 0 dB
        EXPECT_TRUE (p.trackMuted.load());
        ASSERT_EQ (p.keptEntries.size(), 1u);
        EXPECT_EQ (p.keptEntries[0].name, "Gone");
        EXPECT_EQ (p.keptEntries[0].state, juce::MemoryBlock ("abc", 3));
        EXPECT_EQ (pathsOf (written (p)), (std::vector<juce::String> { b, missing }));

        // A kept entry of a file that is open again is not written.
        p.keptEntries.push_back ({ b, {}, {}, 0.0f, false });
        // The list now holds two kept entries beside the open track. Writing the one for b as well
        // would give three paths, with that file in the session twice.
        EXPECT_EQ (pathsOf (written (p)).size(), 2u);
    }
}

TEST (SessionStream, ADamagedEntryRefusesTheStreamBeforeAnyTrackOpens)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Session B.wav", 44100.0, 4410).getFullPathName();
    Main p;
    ASSERT_EQ (read (p, stream (2, { { a, "Lead", -2.0f } })), 1);
    // The first entry is sound and its file exists, so a reader that opened tracks while still
    // parsing would already have replaced Lead before it met the bad size in the second.
    for (int32_t size : { -1, 1000 })
    {
        EXPECT_EQ (read (p, stream (2, { { b, {} }, { missing, {}, 0.0f, false, size } })), 0) << size;
        EXPECT_EQ (p.takeFilePath, a);
        EXPECT_EQ (p.trackName, "Lead");
        EXPECT_EQ (p.trackLevelDb.load(), -2.0f);
        EXPECT_TRUE (p.extraTracks.empty());
        EXPECT_TRUE (p.keptEntries.empty());
    }

    // Sixty-four entries, as many as the writer writes, are read.
    EXPECT_EQ (read (p, stream (2, std::vector<Entry> (64, Entry { missing, {} }))), 0);
    // No file exists, so nothing opens and all 64 entries are kept; one more is refused in the
    // test of refused streams.
    EXPECT_EQ (p.keptEntries.size(), 64u);
}

TEST (SessionStream, LevelsAreHeldToTheirRange)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored, read;
    };
    // Finite levels are clamped to -100 to 6 dB, so 1000 becomes 6. Infinities are not clamped but
    // read as 0 dB, like a value that is not a number.
    for (const auto& c : { Case { 1000.0f, 6.0f }, Case { 6.0f, 6.0f }, Case { -30.0f, -30.0f }, Case { -1.0e30f, -100.0f },
                           Case { inf, 0.0f }, Case { -inf, 0.0f } })
    {
        Main p;
        // The same level is stored for a real and a missing file, since open tracks and kept
        // entries must both get the limited value.
        ASSERT_EQ (read (p, stream (2, { { a, {}, c.stored }, { missing, {}, c.stored } })), 1);
        EXPECT_EQ (p.trackLevelDb.load(), c.read) << c.stored;
        ASSERT_EQ (p.keptEntries.size(), 1u);
        EXPECT_EQ (p.keptEntries[0].levelDb, c.read) << c.stored;
    }
}

TEST (SessionStream, WritingLimitsOnlyTheKeptEntries)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Session B.wav", 44100.0, 4410).getFullPathName();
    Main p;
    ASSERT_EQ (read (p, stream (2, { { a }, { b } })), 2);
    // With the two open tracks this makes 65 entries, one too many. The last kept one is dropped,
    // so place 63 holds kept number 61 (2 + 61).
    for (int i = 0; i < 63; ++i)
        p.keptEntries.push_back ({ missing + juce::String (i), {}, {}, 0.0f, false });
    const auto paths = pathsOf (written (p));
    ASSERT_EQ (paths.size(), 64u);
    EXPECT_EQ (paths[0], a);
    EXPECT_EQ (paths[1], b);
    EXPECT_EQ (paths[63], missing + "61");
}

TEST (ExtraTracks, AddingRefusesAnythingButAMainProcessorWithAFile)
{
    const auto a = writeStereoWav ("Track A.wav", 44100.0, 4410).getFullPathName();
    VelmoraVocalProcessor plugin;
    // A processor left as a plug-in refuses even an existing file.
    EXPECT_EQ (plugin.addTrack (a, nullptr), nullptr);

    Main p;
    p.prepareToPlay (44100.0, 256);
    auto* child = p.addTrack (a, nullptr);
    ASSERT_NE (child, nullptr);
    EXPECT_TRUE (child->isChild && child->standalone);
    // A child is standalone as well, yet it can't have tracks of its own, so the list stays one
    // level deep.
    EXPECT_EQ (child->addTrack (a, nullptr), nullptr);
    // The temporary directory exists but is a folder, which shows that existence alone isn't
    // enough. The relative path must be refused too.
    for (const auto& path : { juce::String(), missing, juce::String ("relative.wav"),
                              juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() })
        EXPECT_EQ (p.addTrack (path, nullptr), nullptr) << path;
    EXPECT_EQ (p.extraTracks.size(), 1u);
}

TEST (ExtraTracks, MovingSwapsNeighboursWithinTheList)
{
    const auto a = writeStereoWav ("Track A.wav", 44100.0, 4410).getFullPathName();
    Main p;
    auto* first = p.addTrack (a, nullptr);
    auto* second = p.addTrack (a, nullptr);
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // Moving the first track up has nowhere to go and leaves the order as it is.
    p.moveTrack (first, -1);
    EXPECT_EQ (p.extraTracks[0].get(), first);
    p.moveTrack (first, +1);
    EXPECT_EQ (p.extraTracks[0].get(), second);
    EXPECT_EQ (p.extraTracks[1].get(), first);
    p.moveTrack (&p, +1); // not in the list
    p.removeTrack (&p);
    // Neither call may touch the list when given a processor that isn't in it.
    EXPECT_EQ (p.extraTracks.size(), 2u);
    // The list owns its tracks, so the pointer second must not be used after this.
    p.removeTrack (second);
    ASSERT_EQ (p.extraTracks.size(), 1u);
    EXPECT_EQ (p.extraTracks[0].get(), first);
    p.clearTracks();
    EXPECT_TRUE (p.extraTracks.empty());
}

TEST (ExtraTracks, AMainProcessorHoldsAtMostSixtyFourTracks)
{
    const auto a = writeStereoWav ("Track A.wav", 44100.0, 4410).getFullPathName();
    Main p;
    // Fills the list directly instead of opening a file 62 times. With the main track that makes
    // 63, so exactly one more fits.
    while (p.extraTracks.size() < 62)
        p.extraTracks.push_back (std::make_unique<VelmoraVocalProcessor>());
    EXPECT_NE (p.addTrack (a, nullptr), nullptr); // the 64th, the main track counted
    EXPECT_EQ (p.addTrack (a, nullptr), nullptr);
    EXPECT_EQ (p.extraTracks.size(), 63u);
}

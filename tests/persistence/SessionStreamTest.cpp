#include <gtest/gtest.h>

#include "../core/StereoWav.h"
#include "BlobBytes.h"
#include "core/StreamReaders.h"
#include "core/VelmoraVocalProcessor.h"

namespace
{
/** An entry of a test stream; state size -2 writes the real size. */
struct Entry
{
    juce::String path;
    juce::String name;
    float levelDb = 0.0f;
    bool muted = false;
    int32_t stateSize = -2;
};

juce::MemoryBlock stream (int32_t version, const std::vector<Entry>& entries, int32_t count = -1)
{
    BlobBytes b;
    b.raw ("QXSN", 4).i32 (version).i32 (count >= 0 ? count : (int32_t) entries.size());
    for (const auto& e : entries)
    {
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
    in.skipNextBytes (8);
    std::vector<juce::String> paths;
    for (int i = 0, n = in.readInt(); i < n; ++i)
    {
        paths.push_back (readTerminatedString (in));
        in.skipNextBytes (in.readInt());
        readTerminatedString (in);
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
    const juce::MemoryBlock refused[] = { juce::MemoryBlock ("QXSN\2\0\0\0\0\0\0", 11), wrongMagic, stream (3, { { missing } }) };
    for (const auto& bytes : refused)
    {
        EXPECT_EQ (read (p, bytes), 0);
        ASSERT_EQ (p.keptEntries.size(), 1u);
    }
    EXPECT_EQ (read (p, stream (2, {}, 0)), 0); // an accepted header with no entries
    EXPECT_TRUE (p.keptEntries.empty());
}

TEST (SessionStream, EntriesOpenIntoTheMainProcessorThenNewTracks)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Session B.wav", 44100.0, 4410).getFullPathName();
    {
        Main p;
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
        EXPECT_EQ (pathsOf (written (p)).size(), 2u);
    }
}

TEST (SessionStream, ReadingStopsAtTheLimitsAndAtDamagedEntries)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    Main p;
    std::vector<Entry> seventy (70, Entry { missing });
    EXPECT_EQ (read (p, stream (2, seventy)), 0);
    EXPECT_EQ (p.keptEntries.size(), 64u);

    EXPECT_EQ (read (p, stream (2, { { missing } }, 5)), 0); // more claimed than present
    EXPECT_EQ (p.keptEntries.size(), 1u);

    for (int32_t size : { -1, 0x10000001, 1000 })
    {
        Main q;
        EXPECT_EQ (read (q, stream (2, { { a }, { missing, {}, 0.0f, false, size } })), 1);
        EXPECT_EQ (q.takeFilePath, a);
        EXPECT_TRUE (q.keptEntries.empty());
    }
}

TEST (SessionStream, WritingLimitsOnlyTheKeptEntries)
{
    const auto a = writeStereoWav ("Session A.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Session B.wav", 44100.0, 4410).getFullPathName();
    Main p;
    ASSERT_EQ (read (p, stream (2, { { a }, { b } })), 2);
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
    EXPECT_EQ (plugin.addTrack (a, nullptr), nullptr);

    Main p;
    p.prepareToPlay (44100.0, 256);
    auto* child = p.addTrack (a, nullptr);
    ASSERT_NE (child, nullptr);
    EXPECT_TRUE (child->isChild && child->standalone);
    EXPECT_EQ (child->addTrack (a, nullptr), nullptr);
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

    p.moveTrack (first, -1);
    EXPECT_EQ (p.extraTracks[0].get(), first);
    p.moveTrack (first, +1);
    EXPECT_EQ (p.extraTracks[0].get(), second);
    EXPECT_EQ (p.extraTracks[1].get(), first);
    p.moveTrack (&p, +1); // not in the list
    p.removeTrack (&p);
    EXPECT_EQ (p.extraTracks.size(), 2u);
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
    while (p.extraTracks.size() < 62)
        p.extraTracks.push_back (std::make_unique<VelmoraVocalProcessor>());
    EXPECT_NE (p.addTrack (a, nullptr), nullptr); // the 64th, the main track counted
    EXPECT_EQ (p.addTrack (a, nullptr), nullptr);
    EXPECT_EQ (p.extraTracks.size(), 63u);
}

/*
 * Feeds damaged and intact session streams to readSession and readSessionEntries and checks what
 * the processor holds afterwards. Test streams are assembled field by field with BlobBytes and
 * carry an OldStateBlob as the entry state. In the random test, session and then mutate draw from
 * one generator, so the number and order of draws belong to what a seed means. The second test
 * lets a processor write a stream, reads it back in full and then hands it to the cut check.
 */
#include <gtest/gtest.h>

#include "../core/StereoWav.h"
#include "BlobBytes.h"
#include "CutPoints.h"
#include "OldStateBlob.h"
#include "persistence/SessionStream.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>
#include <cstdlib>
#include <random>

/*  Robustness of the session reader against damaged bytes: every cut of a
    session the processor wrote (and of a version 1 stream) is refused and
    changes nothing; seeded mutations (bit flips, byte runs, sizes at their
    extremes, cuts) of session streams of both versions end in a refusal or
    in tracks within the limits. Most entries name missing files, so most
    cases read the stream alone; every thousandth names real files and opens
    tracks. VELMORA_SESSION_MUTATIONS sets the number of cases (100,000
    unless set); a failing case prints its seed, and VELMORA_MUTATION_SEED
    replays it. */
namespace
{
// An empty variable counts as unset. Text that isn't a number becomes 0 through atoi, which as a
// case count means that no case runs.
int envInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}

// Makes an undamaged stream of version 1 or 2 with 0 to 3 entries. The choice of real or missing
// files takes no random draw, so it doesn't shift the numbers that mutate gets afterwards.
juce::MemoryBlock session (std::mt19937& rng, const juce::String& file, bool real)
{
    const int32_t version = 1 + (int32_t) (rng() % 2);
    const int entries = (int) (rng() % 4);
    const auto state = OldStateBlob().write (39);
    BlobBytes b;
    b.raw ("QXSN", 4).i32 (version).i32 (entries);
    for (int i = 0; i < entries; ++i)
    {
        b.str ((real ? file : "/nonexistent/velmora/take" + juce::String (i) + ".wav").toRawUTF8());
        b.i32 ((int32_t) state.getSize()).raw (state.getData(), state.getSize());
        // Version 1 entries end after the state; name, level and mute exist from version 2 on.
        if (version >= 2)
            b.str ("Track").f32 (-3.0f).b (i % 2 == 1);
    }
    return b.block();
}

struct Main : VelmoraVocalProcessor
{
    Main() { standalone = true; }
};

int read (VelmoraVocalProcessor& p, const void* bytes, size_t size)
{
    // The stream reads the caller's bytes without copying them, which is fine because it doesn't
    // outlive this call.
    juce::MemoryInputStream in (bytes, size, false);
    return p.readSession (in);
}

bool sameEntry (const SessionEntry& a, const SessionEntry& b)
{
    // Levels are compared exactly, without a tolerance, since a kept entry must come back
    // unchanged. A level that is not a number would make even identical entries differ.
    return a.path == b.path && a.state == b.state && a.name == b.name && juce::exactlyEqual (a.levelDb, b.levelDb) && a.muted == b.muted;
}

/** Entries as a version 2 stream holds them. */
juce::MemoryBlock streamOf (const std::vector<SessionEntry>& entries)
{
    // Field order and widths must equal those of the processor's writer, because the result is
    // compared with its output byte for byte.
    BlobBytes b;
    b.raw ("QXSN", 4).i32 (2).i32 ((int32_t) entries.size());
    for (const auto& e : entries)
    {
        b.str (e.path.toRawUTF8()).i32 ((int32_t) e.state.getSize()).raw (e.state.getData(), e.state.getSize());
        b.str (e.name.toRawUTF8()).f32 (e.levelDb).b (e.muted);
    }
    return b.block();
}

// Tries each cut on the entry parser alone and on a whole processor. The processor is shared by
// all cuts and starts with one kept entry of unusual values, so a refused stream that cleared,
// replaced or added anything is noticed at that cut.
void expectCutsRefused (const juce::MemoryBlock& bytes, const char* what)
{
    const SessionEntry before { "/nonexistent/velmora/Before.wav", juce::MemoryBlock ("state", 5), "Before", -7.5f, true };
    Main p;
    p.keptEntries.push_back (before);
    for (const auto cut : cutPoints (bytes.getSize()))
    {
        juce::MemoryInputStream in (bytes.getData(), cut, false);
        std::vector<SessionEntry> entries;
        ASSERT_FALSE (readSessionEntries (in, entries)) << what << " cut at " << cut;
        // This also holds for cuts behind a complete first entry: the parser hands out no partial
        // list.
        EXPECT_TRUE (entries.empty());

        ASSERT_EQ (read (p, bytes.getData(), cut), 0) << what << " cut at " << cut;
        ASSERT_TRUE (p.takeFilePath.isEmpty() && p.extraTracks.empty()) << what << " cut at " << cut;
        ASSERT_EQ (p.keptEntries.size(), 1u) << what << " cut at " << cut;
        ASSERT_TRUE (sameEntry (p.keptEntries[0], before)) << what << " cut at " << cut;
    }
}

// Applies one to three random damages in a row, each working on the result of the one before.
void mutate (juce::MemoryBlock& blob, std::mt19937& rng)
{
    // Gives an index from 0 to n - 1. The zero case avoids a modulo by zero once an earlier step
    // has cut the blob to nothing.
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t { 0 } : (size_t) (rng() % n); };
    const int steps = 1 + (int) (rng() % 3);
    for (int step = 0; step < steps; ++step)
    {
        // Pointer and size are fetched anew in each step, since a cut in the step before may have
        // moved or shortened the data.
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const size_t size = blob.getSize();
        switch (rng() % 4)
        {
            case 0:
                if (size > 0) bytes[pick (size)] ^= (uint8_t) (1u << (rng() % 8));
                break;
            case 1:
            {
                // The run is held to the end of the blob: at offset 95 of 100 bytes a drawn length
                // of 16 becomes 5. An empty blob gives length 0 and skips the memset.
                const size_t at = pick (size), length = std::min (size - at, (size_t) (1 + rng() % 16));
                if (length > 0)
                    std::memset (bytes + at, (int) (rng() % 256), length);
                break;
            }
            case 2:
            {
                // Values at the edges of the reader's checks: 0x10000000 is the largest state size
                // accepted below and 0x10000001 one more, while 65 is one above the 64 entries
                // allowed.
                static constexpr int32_t extremes[] = { -1, 0, 0x7fffffff, (int32_t) 0x80000000, 0x10000000, 0x10000001, 65, 3 };
                const size_t at = pick (size);
                const int32_t v = extremes[rng() % std::size (extremes)];
                // An offset within the last three bytes has no room for four, so the step then
                // changes nothing. Copying bytewise allows unaligned offsets.
                if (at + 4 <= size)
                    std::memcpy (bytes + at, &v, 4);
                break;
            }
            default:
                // The new size lies between 0 and the old size inclusive, so the blob only shrinks
                // and may stay as it is.
                blob.setSize (pick (size + 1));
                break;
        }
    }
}
} // namespace

TEST (SessionMutation, DamagedStreamsEndInARefusalOrTracksWithinTheLimits)
{
    const int count = envInt ("VELMORA_SESSION_MUTATIONS", 100000);
    const auto firstSeed = (uint32_t) envInt ("VELMORA_MUTATION_SEED", 25);
    const bool replay = std::getenv ("VELMORA_MUTATION_SEED") != nullptr;
    const auto file = writeStereoWav ("Mutated Session.wav", 44100.0, 2205).getFullPathName();

    VelmoraVocalProcessor p;
    p.standalone = true;
    for (int i = 0; i < (replay ? 1 : count); ++i)
    {
        const uint32_t seed = firstSeed + (uint32_t) i;
        std::mt19937 rng (seed);
        auto bytes = session (rng, file, i % 1000 == 0);
        mutate (bytes, rng);

        juce::MemoryInputStream in (bytes, false);
        const int opened = p.readSession (in);
        // Entries whose file opened and entries kept for missing files share one limit of 64.
        ASSERT_TRUE (opened >= 0 && opened + (int) p.keptEntries.size() <= 64) << "VELMORA_MUTATION_SEED=" << seed;
        // The main processor is a track too but isn't in extraTracks, hence the added one.
        ASSERT_LE (p.extraTracks.size() + 1, 64u) << "VELMORA_MUTATION_SEED=" << seed;
        // A level that is not a number fails both comparisons, so this also shows that none got
        // through.
        for (const auto& e : p.keptEntries)
            ASSERT_TRUE (e.levelDb >= -100.0f && e.levelDb <= 6.0f && e.state.getSize() <= 0x10000000u) << "VELMORA_MUTATION_SEED=" << seed;
        // One processor serves all cases; without this, tracks opened by one case would count
        // towards the limit in the next.
        p.clearTracks();
    }
}

TEST (SessionMutation, EveryCutIsRefusedAndTheWholeStreamReadsBackExactly)
{
    const auto a = writeStereoWav ("Cut Session A.wav", 44100.0, 2205).getFullPathName();
    const auto b = writeStereoWav ("Cut Session B.wav", 44100.0, 2205).getFullPathName();
    const auto state = OldStateBlob().write (39);

    // Two open tracks and an entry kept for a missing file, as the processor writes them.
    Main source;
    {
        BlobBytes stream;
        stream.raw ("QXSN", 4).i32 (2).i32 (3);
        // A state size of 0 is followed directly by the name. The missing file is put in the
        // middle so that the order changes on writing: the open tracks come first, and Gone moves
        // from place 1 to place 2.
        stream.str (a.toRawUTF8()).i32 (0).str ("Lead").f32 (-1.5f).b (false);
        stream.str ("/nonexistent/velmora/Gone.wav").i32 ((int32_t) state.getSize()).raw (state.getData(), state.getSize());
        stream.str ("Gone").f32 (-12.0f).b (true);
        stream.str (b.toRawUTF8()).i32 (0).str ("Harmony").f32 (3.0f).b (true);
        const auto bytes = stream.block();
        ASSERT_EQ (read (source, bytes.getData(), bytes.getSize()), 2);
    }
    juce::MemoryOutputStream out;
    source.writeSession (out);
    const auto written = out.getMemoryBlock();

    // Read whole: the entries hold every byte that was written.
    std::vector<SessionEntry> entries;
    juce::MemoryInputStream in (written, false);
    ASSERT_TRUE (readSessionEntries (in, entries));
    ASSERT_EQ (entries.size(), 3u);
    // Rebuilding the stream from the parsed entries gives the same bytes, so the parser neither
    // lost nor altered a field.
    EXPECT_EQ (streamOf (entries), written);

    Main p;
    ASSERT_EQ (read (p, written.getData(), written.getSize()), 2);
    ASSERT_EQ (p.extraTracks.size(), 1u);
    // Same order as in the stream: the main processor took the first entry and the extra track the
    // second.
    const VelmoraVocalProcessor* tracks[] = { &p, p.extraTracks[0].get() };
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (tracks[i]->takeFilePath, entries[i].path);
        EXPECT_EQ (tracks[i]->trackName, entries[i].name);
        EXPECT_EQ (tracks[i]->trackLevelDb.load(), entries[i].levelDb);
        EXPECT_EQ (tracks[i]->trackMuted.load(), entries[i].muted);
    }
    ASSERT_EQ (p.keptEntries.size(), 1u);
    EXPECT_TRUE (sameEntry (p.keptEntries[0], entries[2]));
    EXPECT_EQ (entries[2].state, state);

    expectCutsRefused (written, "a written session");

    // A stream of the first version: paths and states only.
    BlobBytes first;
    first.raw ("QXSN", 4).i32 (1).i32 (2);
    for (const char* path : { "/nonexistent/velmora/One.wav", "/nonexistent/velmora/Two.wav" })
        first.str (path).i32 ((int32_t) state.getSize()).raw (state.getData(), state.getSize());
    expectCutsRefused (first.block(), "a version 1 stream");
}

#include <gtest/gtest.h>

#include "../core/StereoWav.h"
#include "BlobBytes.h"
#include "OldStateBlob.h"
#include "core/VelmoraVocalProcessor.h"

#include <cmath>
#include <cstdlib>
#include <random>

/*  Robustness of the session reader against damaged bytes: seeded mutations
    (bit flips, byte runs, sizes at their extremes, cuts) of session streams
    of both versions. Most entries name missing files, so most cases read
    the stream alone; every thousandth names real files and opens tracks.
    VELMORA_SESSION_MUTATIONS sets the number of cases (100,000 unless
    set); a failing case prints its seed, and VELMORA_MUTATION_SEED replays
    it. */
namespace
{
int envInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}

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
        if (version >= 2)
            b.str ("Track").f32 (-3.0f).b (i % 2 == 1);
    }
    return b.block();
}

void mutate (juce::MemoryBlock& blob, std::mt19937& rng)
{
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t { 0 } : (size_t) (rng() % n); };
    const int steps = 1 + (int) (rng() % 3);
    for (int step = 0; step < steps; ++step)
    {
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const size_t size = blob.getSize();
        switch (rng() % 4)
        {
            case 0:
                if (size > 0) bytes[pick (size)] ^= (uint8_t) (1u << (rng() % 8));
                break;
            case 1:
            {
                const size_t at = pick (size), length = std::min (size - at, (size_t) (1 + rng() % 16));
                if (length > 0)
                    std::memset (bytes + at, (int) (rng() % 256), length);
                break;
            }
            case 2:
            {
                static constexpr int32_t extremes[] = { -1, 0, 0x7fffffff, (int32_t) 0x80000000, 0x10000000, 0x10000001, 65, 3 };
                const size_t at = pick (size);
                const int32_t v = extremes[rng() % std::size (extremes)];
                if (at + 4 <= size)
                    std::memcpy (bytes + at, &v, 4);
                break;
            }
            default:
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
        ASSERT_TRUE (opened >= 0 && opened + (int) p.keptEntries.size() <= 64) << "VELMORA_MUTATION_SEED=" << seed;
        ASSERT_LE (p.extraTracks.size() + 1, 64u) << "VELMORA_MUTATION_SEED=" << seed;
        for (const auto& e : p.keptEntries)
            ASSERT_TRUE (std::isfinite (e.levelDb) && e.state.getSize() <= 0x10000000u) << "VELMORA_MUTATION_SEED=" << seed;
        p.clearTracks();
    }
}

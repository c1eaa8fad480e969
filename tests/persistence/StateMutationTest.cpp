#include <gtest/gtest.h>

#include "OldStateBlob.h"
#include "core/VelmoraVocalProcessor.h"
#include "persistence/StateReader.h"
#include "persistence/StateFormat.h"

#include <cstdlib>
#include <random>

/*  Robustness of the state reader against damaged bytes: seeded mutations
    (bit flips, byte runs, counts and sizes at their extremes, cuts) of blobs
    of every version. Most cases go through the parse step alone; every
    thousandth through a live processor, whose next save must read back.
    VELMORA_STATE_MUTATIONS sets the number of cases (100,000 unless set);
    a failing case prints its seed, and VELMORA_MUTATION_SEED replays it. */
namespace
{
int envInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoi (text) : fallback;
}

void putInt (juce::MemoryBlock& b, size_t at, int32_t v)
{
    if (at + 4 <= b.getSize())
        std::memcpy (static_cast<char*> (b.getData()) + at, &v, 4);
}

juce::MemoryBlock mutated (std::mt19937& rng)
{
    OldStateBlob base;
    base.voices = (int32_t) (rng() % 6);
    auto blob = base.write ((int32_t) (1 + rng() % 40));
    auto pick = [&rng] (size_t n) { return n == 0 ? size_t { 0 } : (size_t) (rng() % n); };
    const int steps = 1 + (int) (rng() % 4);
    for (int step = 0; step < steps; ++step)
    {
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const size_t size = blob.getSize();
        switch (rng() % 5)
        {
            case 0: // a bit flip
                if (size > 0) bytes[pick (size)] ^= (uint8_t) (1u << (rng() % 8));
                break;
            case 1: // a run of one byte value
            {
                const size_t at = pick (size), length = std::min (size - at, (size_t) (1 + rng() % 16));
                if (length > 0)
                    std::memset (bytes + at, (int) (rng() % 2 == 0 ? 0xff : rng() % 256), length);
                break;
            }
            case 2: // a count or size at an extreme
            {
                static constexpr int32_t extremes[] = { -1, 0, 1, 0x7fffffff, (int32_t) 0x80000000, 0x10000000, 0x10000001, 0x3fffffff, 108001, 100001, 17 };
                putInt (blob, pick (size), extremes[rng() % std::size (extremes)]);
                break;
            }
            case 3: // a cut
                blob.setSize (pick (size + 1));
                break;
            default: // random bytes
                for (int k = 0; k < 8 && size > 0; ++k)
                    bytes[pick (size)] = (uint8_t) rng();
                break;
        }
    }
    return blob;
}

/** What an accepted read must keep to; empty when it does. */
std::string limitsBroken (const ParsedState& s)
{
    if (s.tempoSegments.has_value() && s.tempoSegments->size() > 108000)
        return "tempo segments";
    if (! std::isfinite (s.guideMix) || s.guideMix < 0.0f || s.guideMix > 1.0f)
        return "guide mix";
    if (s.harmonies.size() > 4)
        return "voices";
    for (const auto& h : s.harmonies)
        if (h.interval < -14 || h.interval > 14 || ! (h.levelDb >= -60.0 && h.levelDb <= 12.0) || ! (h.pan >= -1.0 && h.pan <= 1.0)
            || h.ranges.size() > 100000 || h.removed.size() > 100000)
            return "voice values";
    if (s.linkDigest.isNotEmpty() && (s.linkDigest.length() != 64 || ! s.linkDigest.containsOnly ("0123456789abcdef")))
        return "link digest";
    if (s.kind != ParsedState::Kind::accepted)
        return s.result == nullptr && s.edits.empty() ? "" : "a refused analysis kept";

    const auto& a = *s.result;
    if (! (a.duration >= 0.0 && a.duration <= 10860.0) || ! (std::abs (a.startTime) <= 1e7) || ! (a.pitchLine.hop >= 0.0 && a.pitchLine.hop <= 1.0))
        return "analysis range";
    for (const auto& n : a.notes)
        if (noteOutOfRange (n, a.duration))
            return "note";
    if (s.edits.size() > 100000 || (! s.edits.empty() && (s.edits.begin()->first < 0 || (size_t) s.edits.rbegin()->first >= a.notes.size())))
        return "edit keys";
    for (float f : a.f0)
        if (! (f >= 0.0f && f <= 20000.0f))
            return "f0";
    if (! a.sungStarts.empty() && a.sungStarts.size() != a.notes.size())
        return "sung starts";
    if ((double) a.breathMask.size() > std::floor (std::min (a.duration / 0.01, 1e9)) + 16.0)
        return "breath mask";
    if (a.tempo.valid && ! (a.tempo.bpm >= 20.0 && a.tempo.bpm <= 400.0))
        return "tempo";
    return {};
}
} // namespace

TEST (StateMutation, DamagedBlobsEndInARefusalOrAStateWithinTheLimits)
{
    const int count = envInt ("VELMORA_STATE_MUTATIONS", 100000);
    const auto firstSeed = (uint32_t) envInt ("VELMORA_MUTATION_SEED", 25);
    const bool replay = std::getenv ("VELMORA_MUTATION_SEED") != nullptr;
    VelmoraVocalProcessor live;

    for (int i = 0; i < (replay ? 1 : count); ++i)
    {
        const uint32_t seed = firstSeed + (uint32_t) i;
        std::mt19937 rng (seed);
        const auto blob = mutated (rng);
        const auto s = parseStateBlob (blob.getData(), (int) blob.getSize());
        const auto broken = limitsBroken (s);
        ASSERT_EQ (broken, "") << "VELMORA_MUTATION_SEED=" << seed;

        if (i % 1000 == 0)
        {
            live.setStateInformation (blob.getData(), (int) blob.getSize());
            juce::MemoryBlock again;
            live.getStateInformation (again);
            const auto reread = parseStateBlob (again.getData(), (int) again.getSize());
            if (s.kind == ParsedState::Kind::newer)
                ASSERT_EQ (again, blob) << "VELMORA_MUTATION_SEED=" << seed;
            else
                ASSERT_TRUE (reread.kind == ParsedState::Kind::accepted || reread.kind == ParsedState::Kind::noAnalysis
                             || (reread.kind == ParsedState::Kind::newer && again == live.keptNewerState)) // a refused blob keeps what was kept
                    << "VELMORA_MUTATION_SEED=" << seed;
        }
    }
}

#include <gtest/gtest.h>

#include "OldStateBlob.h"
#include "core/Settings.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"
#include "persistence/StateReader.h"
#include "persistence/StateWriter.h"
#include "processor/VelmoraVocalProcessor.h"
#include "words/NoisePhones.h"

#include <algorithm>
#include <cstdlib>
#include <random>

/*  Robustness of the state reader against damaged bytes: seeded mutations
    (bit flips, byte runs, counts and sizes at their extremes, cuts) of blobs
    of every version. Most cases go through the parse step alone; every
    thousandth through a live processor, whose next save must read back.
    VELMORA_STATE_MUTATIONS sets the number of cases (100,000 unless set);
    a failing case prints its seed, and VELMORA_MUTATION_SEED replays it.
    Cuts of valid blobs have a test of their own: each one is refused whole
    (kept as it came, nothing of it installed), and the whole blob reads back
    as it was written. */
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

/** What a read that keeps the blob whole must leave out: everything. */
bool readsNothing (const ParsedState& s)
{
    return ! s.spectrumShown && ! s.lanesHeight && ! s.midiSnap && ! s.followPlayhead && ! s.tempoSegments && ! s.barsFrom
           && ! s.fixedTempo && ! s.beatsABar && ! s.showHarmonics && ! s.chosenScale && s.result == nullptr && s.syllables == nullptr
           && s.noisePhones == nullptr && s.edits.empty() && s.embedded == nullptr && s.harmonies.empty() && s.linkDigest.isEmpty();
}

/** What an accepted read must keep to; empty when it does. */
std::string limitsBroken (const ParsedState& s)
{
    using Kind = ParsedState::Kind;
    if (s.kind == Kind::ignored || s.kind == Kind::newer || s.kind == Kind::cut)
        return readsNothing (s) && (s.kind == Kind::ignored) == (s.keptBlob.getSize() == 0) ? "" : "a blob not read installs something";
    if (s.tempoSegments.has_value() && s.tempoSegments->size() > 108000)
        return "tempo segments";
    if (s.lanesHeight.value_or (200) < 96 || s.lanesHeight.value_or (200) > 1200 || s.barsFrom.value_or (0) < 0 || s.barsFrom.value_or (0) > 2)
        return "lanes height or bars from";
    if (const double bpm = s.fixedTempo.value_or (120.0); ! (bpm >= 20.0 && bpm <= 400.0))
        return "fixed tempo";
    if (const int beats = s.beatsABar.value_or (0); beats != 0 && (beats < 2 || beats > 6 || beats == 5))
        return "beats a bar";
    if (s.chosenScale.value_or (-1) < -1 || s.chosenScale.value_or (-1) > 0x1FFFFFF)
        return "chosen scale";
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
            if (s.kind == ParsedState::Kind::newer || s.kind == ParsedState::Kind::cut)
                ASSERT_EQ (again, blob) << "VELMORA_MUTATION_SEED=" << seed;
            else
                ASSERT_TRUE (reread.kind == ParsedState::Kind::accepted || reread.kind == ParsedState::Kind::noAnalysis
                             || ((reread.kind == ParsedState::Kind::newer || reread.kind == ParsedState::Kind::cut)
                                 && again == live.keptNewerState)) // an ignored blob keeps what was kept
                    << "VELMORA_MUTATION_SEED=" << seed;
        }
    }
}

namespace
{
/** A long take's whole document as a plug-in writes it once its take is
    embedded: many notes, most with an edit, the words, the phones, the take
    as FLAC (the pictures left out, as then) and four voices. A plug-in
    that reads it writes the same bytes again. */
juce::MemoryBlock longTakeBlob()
{
    constexpr double rate = 8000.0, seconds = 6.0;
    constexpr int notes = 400, frames = 600;
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->startTime = 1.0;
    r->duration = seconds;
    r->analysisSeconds = 0.5;
    r->name = "long take";
    r->tempo = { 100.0, 4, 4, 0.25, true };
    r->key = { 2, false, true };
    for (int i = 0; i < notes; ++i)
    {
        Note n;
        n.start = 0.0125 * i;
        n.duration = 0.01;
        n.midiNote = 48 + i % 24;
        n.velocity = 80;
        n.pitch = n.midiNote + 0.25;
        r->notes.push_back (n);
        r->sungStarts.push_back (n.start);
        r->sungEnds.push_back (n.start + 0.0078125);
        r->intended.push_back (n.midiNote);
    }
    r->voicedSegments = { { 0.0, 2.5 }, { 3.0, 5.75 } };
    r->f0.assign (frames, 220.0f);
    r->peaksSampleRate = rate;
    r->beats = { 0.25, 0.85, 1.45, 2.05, 2.65 };
    r->noteProbabilities.assign (frames, 0.5f);
    r->pitchLine.hop = 0.01;
    for (int i = 0; i < frames; ++i)
        r->pitchLine.frames.push_back ({ 0.005 + 0.01 * i, i % 3 == 0 ? 0.0 : 220.0, 0.75, 0.125 });
    r->breathMask.assign (frames, 0);
    std::fill (r->breathMask.begin() + 100, r->breathMask.begin() + 140, (uint8_t) 1);
    r->edited = true;

    StateSnapshot s;
    s.listening = false;
    s.guideMix = 0.25f;
    s.stripHeight = 150;
    s.tempoSegments = { { 1.0, 2.0, 120.0, 0.0, 3, 4 } };
    s.tempoMode = 2;
    s.manualBpm = 90.5;
    s.beatsPerBar = 3;
    s.userKey = 14;
    s.result = r;
    auto words = std::make_shared<Syllables>();
    words->result = r;
    words->language = "en";
    words->text = "la";
    for (int i = 0; i < notes; ++i)
    {
        words->syllables.push_back ("la");
        words->fromWords.push_back (i % 2 == 0);
    }
    words->heardUpTo = seconds;
    words->complete = true;
    s.syllables = words;
    s.phones.resultId = r->id;
    s.phones.noise = std::make_shared<voice::retune::NoisePhones> (voice::retune::NoisePhones { { 0.02, 0.04 }, { 1.0 } });
    s.phones.line = std::make_shared<Analysis::PhoneLine> (Analysis::PhoneLine { { 0.5f, 1.5f }, { 1, 4 } });
    s.leaveOutPictures = true;
    for (int i = 0; i < notes; i += 2)
    {
        NoteEdit e;
        e.cents = 10.0 + i % 50;
        e.correction = 0.5;
        e.penLine = { 60.0f, 60.5f };
        s.edits[i] = e;
    }
    std::vector<float> tone ((size_t) (seconds * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (0.05 * (double) i);
    juce::MemoryBlock flac;
    EXPECT_TRUE (encodeTakeFlac (tone.data(), nullptr, tone.size(), rate, 1.0f, flac));
    s.takeBlock = std::make_shared<const juce::MemoryBlock> (std::move (flac));
    for (int v = 0; v < 4; ++v)
    {
        HarmonyVoice h;
        h.interval = v - 2;
        h.ranges = { { 0.5 * v, 0.5 * v + 1.0 } };
        h.intervalOverrides = { { 1000 + v, 3 } };
        h.removed = { 12 * v };
        s.harmonies.push_back (h);
    }
    s.linkDigest = juce::String::repeatedString ("0f", 32);

    juce::MemoryOutputStream out;
    writeStateBlob (s, out);
    return out.getMemoryBlock();
}

/** What a refused blob must leave of the track as it was. */
struct TrackSeen
{
    std::shared_ptr<AnalysisResult> result;
    size_t voices = 0, storedEdits = 0;
    std::shared_ptr<VelmoraVocalProcessor::Embedded> embedded;
    juce::String digest;
    bool listening = false;
    int lanes = 0, scale = 0;
    double tempo = 0.0;

    explicit TrackSeen (VelmoraVocalProcessor& p)
        : result (p.analysis.result()), voices (p.harmonies.size()), storedEdits (p.storedEdits.size()), embedded (p.embeddedTake),
          digest (p.linkDigest), listening (p.listening.load()), lanes (p.stripHeight.load()), scale (p.userKey.load()), tempo (p.manualBpm.load())
    {
    }

    bool operator== (const TrackSeen& o) const
    {
        return result == o.result && voices == o.voices && storedEdits == o.storedEdits && embedded == o.embedded && digest == o.digest
               && listening == o.listening && lanes == o.lanes && scale == o.scale && juce::exactlyEqual (tempo, o.tempo);
    }
};

/** Every byte offset of a short blob; of a long one the first and last 256
    and about 600 between. */
std::vector<size_t> cutsOf (size_t size)
{
    std::vector<size_t> cuts;
    const size_t step = size <= 4096 ? 1 : size / 600;
    for (size_t cut = 0; cut < size; cut += (cut < 256 || cut + 256 >= size) ? 1 : step)
        cuts.push_back (cut);
    return cuts;
}
} // namespace

TEST (StateMutation, EveryCutOfAValidBlobIsRefusedWholeAndTheWholeBlobReadsBack)
{
    using Kind = ParsedState::Kind;
    const bool embedding = Settings::instance().getBool ("embedTake");
    Settings::instance().set ("embedTake", true); // a read take block is written back

    std::vector<juce::MemoryBlock> blobs;
    for (int32_t version = 1; version <= stateformat::version; ++version)
    {
        OldStateBlob b;
        b.voices = 2;
        blobs.push_back (b.write (version));
    }
    blobs.push_back (longTakeBlob());

    VelmoraVocalProcessor live;
    for (const auto& blob : blobs)
    {
        const auto version = parseStateBlob (blob.getData(), (int) blob.getSize()).version;
        SCOPED_TRACE (version);
        const bool newest = version == stateformat::version;
        const auto cuts = cutsOf (blob.getSize());
        const auto whole = parseStateBlob (blob.getData(), (int) blob.getSize());
        ASSERT_EQ (whole.kind, Kind::accepted);

        // The whole blob reads back exactly: a blob of this version to the
        // same bytes, an older one as what this version writes of it.
        live.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock again;
        live.getStateInformation (again);
        if (newest)
        {
            ASSERT_EQ (again, blob);
        }
        const TrackSeen before (live);
        ASSERT_NE (before.result, nullptr);

        for (const size_t cut : cuts)
        {
            SCOPED_TRACE (cut);
            const auto s = parseStateBlob (blob.getData(), (int) cut);
            ASSERT_EQ (s.kind, cut < 4 ? Kind::ignored : Kind::cut);
            ASSERT_TRUE (readsNothing (s));
            if (s.kind == Kind::cut)
            {
                ASSERT_EQ (s.keptBlob, juce::MemoryBlock (blob.getData(), cut));
            }

            // A live track keeps all it had and writes the cut blob back
            // (every eighth cut of the long blob, each of the others).
            if (blob.getSize() > 4096 && cut % 8 != 0)
                continue;
            live.setStateInformation (blob.getData(), (int) cut);
            ASSERT_TRUE (TrackSeen (live) == before);
            juce::MemoryBlock written;
            live.getStateInformation (written);
            ASSERT_EQ (written, s.kind == Kind::cut ? s.keptBlob : again);
        }

        live.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock afterCuts;
        live.getStateInformation (afterCuts);
        ASSERT_EQ (afterCuts, again) << "the whole blob replaces the kept cut";
    }
    Settings::instance().set ("embedTake", embedding);
}

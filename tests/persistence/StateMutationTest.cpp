#include <gtest/gtest.h>

#include "BlobWalk.h"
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
    Cuts of valid blobs have a test of their own: each one either restores
    the sections that came whole before the cut (and nothing of the one the
    cut runs through) or, cut before its notes are whole, is refused whole;
    both are written back as they came until the track changes, and the
    whole blob reads back as it was written. */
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
    if (s.cutShort == (s.keptBlob.getSize() == 0))
        return "a cut blob is kept, and only a cut one";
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
            if (s.keptBlob.getSize() > 0)
                ASSERT_EQ (again, blob) << "VELMORA_MUTATION_SEED=" << seed;
            else
                ASSERT_TRUE ((! reread.cutShort && (reread.kind == ParsedState::Kind::accepted || reread.kind == ParsedState::Kind::noAnalysis))
                             || (reread.keptBlob.getSize() > 0
                                 && (again == live.keptNewerState || again == live.keptCutState))) // an ignored blob keeps what was kept
                    << "VELMORA_MUTATION_SEED=" << seed;
        }
    }
}

namespace
{
/** A take's whole document as a plug-in writes it once its take is
    embedded: the notes, every second one with an edit, the words, the
    phones, the take as FLAC (the pictures left out, as then) and four
    voices. A plug-in that reads it writes the same bytes again. */
juce::MemoryBlock takeBlob (int notes, double seconds)
{
    constexpr double rate = 8000.0;
    const auto frames = (size_t) std::lround (seconds * 100.0);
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
        r->intended.write().push_back (n.midiNote);
    }
    r->voicedSegments = { { 0.0, 2.5 }, { 3.0, 5.75 } };
    r->f0.write().assign (frames, 220.0f);
    r->peaksSampleRate = rate;
    r->beats = { 0.25, 0.85, 1.45, 2.05, 2.65 };
    r->noteProbabilities.write().assign (frames, 0.5f);
    r->pitchLine.hop = 0.01;
    for (size_t i = 0; i < frames; ++i)
        r->pitchLine.frames.write().push_back ({ 0.005 + 0.01 * i, i % 3 == 0 ? 0.0 : 220.0, 0.75, 0.125 });
    r->breathMask.write().assign (frames, 0);
    std::fill (r->breathMask.write().begin() + (std::ptrdiff_t) (frames / 6), r->breathMask.write().begin() + (std::ptrdiff_t) (frames / 4), (uint8_t) 1);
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
    auto edits = std::make_shared<EditMap>();
    for (int i = 0; i < notes; i += 2)
    {
        NoteEdit e;
        e.cents = 10.0 + i % 50;
        e.correction = 0.5;
        e.penLine = { 60.0f, 60.5f };
        (*edits)[i] = e;
    }
    s.edits = edits;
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

bool sameVoices (const std::vector<HarmonyVoice>& a, const std::vector<HarmonyVoice>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const HarmonyVoice& x, const HarmonyVoice& y)
                       {
                           return x.interval == y.interval && juce::exactlyEqual (x.levelDb, y.levelDb) && juce::exactlyEqual (x.humanize, y.humanize)
                                  && x.muted == y.muted && x.solo == y.solo && juce::exactlyEqual (x.pan, y.pan)
                                  && juce::exactlyEqual (x.formant, y.formant) && x.ranges == y.ranges
                                  && x.intervalOverrides == y.intervalOverrides && x.removed == y.removed;
                       });
}

bool sameNotes (const AnalysisResult& a, const AnalysisResult& b)
{
    return std::equal (a.notes.begin(), a.notes.end(), b.notes.begin(), b.notes.end(), [] (const Note& x, const Note& y)
                       {
                           return juce::exactlyEqual (x.start, y.start) && juce::exactlyEqual (x.duration, y.duration) && x.midiNote == y.midiNote
                                  && x.velocity == y.velocity && juce::exactlyEqual (x.pitch, y.pitch);
                       });
}

/** One part of a read that a cut may leave out: whether the read has it,
    and whether it is then what the whole blob's read has. */
struct Part
{
    const char* name;
    bool present, same;
};

/** The parts after the notes of the read s, in the blob's order,
    compared with the whole read w (the flags that versions 13 ... 26 keep
    after the edits are left out: they are settings). */
std::vector<Part> allPartsOf (const ParsedState& s, const ParsedState& w)
{
    const auto& a = *s.result;
    const auto& b = *w.result;
    auto syllablesSame = [&]
    {
        return s.syllables->language == w.syllables->language && s.syllables->text == w.syllables->text
               && s.syllables->syllables == w.syllables->syllables && s.syllables->fromWords == w.syllables->fromWords
               && juce::exactlyEqual (s.syllables->heardUpTo, w.syllables->heardUpTo) && s.syllables->complete == w.syllables->complete;
    };
    auto framesSame = [&]
    {
        return std::equal (a.pitchLine.frames.begin(), a.pitchLine.frames.end(), b.pitchLine.frames.begin(), b.pitchLine.frames.end(),
                           [] (const PitchFrame& x, const PitchFrame& y)
                           {
                               return juce::exactlyEqual (x.time, y.time) && juce::exactlyEqual (x.f0, y.f0)
                                      && juce::exactlyEqual (x.confidence, y.confidence) && juce::exactlyEqual (x.rms, y.rms);
                           })
               && juce::exactlyEqual (a.decode.onset, b.decode.onset) && juce::exactlyEqual (a.sensitivity, b.sensitivity);
    };
    return {
        { "voiced segments", ! a.voicedSegments.empty(), a.voicedSegments == b.voicedSegments },
        { "f0", ! a.f0.empty(), a.f0 == b.f0 && juce::exactlyEqual (a.f0Hop, b.f0Hop) && juce::exactlyEqual (a.peaksSampleRate, b.peaksSampleRate) },
        { "words", s.syllables != nullptr, s.syllables != nullptr && syllablesSame() },
        { "noise phones", s.noisePhones != nullptr,
          s.noisePhones != nullptr && s.noisePhones->sibilants == w.noisePhones->sibilants && s.noisePhones->noise == w.noisePhones->noise },
        { "edits", ! s.edits.empty(), s.edits == w.edits },
        { "sung times", ! a.sungStarts.empty(), a.sungStarts == b.sungStarts && a.sungEnds == b.sungEnds },
        { "beats", ! a.beats.empty(), a.beats == b.beats },
        { "pitch line", ! a.pitchLine.frames.empty(), framesSame() },
        { "breath mask", ! a.breathMask.empty(), a.breathMask == b.breathMask },
        { "take", s.embedded != nullptr,
          s.embedded != nullptr && s.embedded->main == w.embedded->main && s.embedded->side == w.embedded->side
              && juce::exactlyEqual (s.embedded->sampleRate, w.embedded->sampleRate) },
        { "voices", ! s.harmonies.empty(), sameVoices (s.harmonies, w.harmonies) },
        { "intended", ! a.intended.empty(), a.intended == b.intended },
        { "vowel line", s.vowelLine != nullptr, s.vowelLine != nullptr && s.vowelLine->times == w.vowelLine->times && s.vowelLine->vowels == w.vowelLine->vowels },
        { "link digest", s.linkDigest.isNotEmpty(), s.linkDigest == w.linkDigest },
        { "notes changed by hand", a.edited, a.edited == b.edited },
    };
}

/** The parts of s that the whole read w has. */
std::vector<Part> partsOf (const ParsedState& s, const ParsedState& w)
{
    const auto all = allPartsOf (s, w), whole = allPartsOf (w, w);
    std::vector<Part> had;
    for (size_t i = 0; i < all.size(); ++i)
        if (whole[i].present)
            had.push_back (all[i]);
    return had;
}

/** Empty when the read s of a cut blob holds the settings and the notes of
    the whole read w, and of the parts after them a run from the first on
    that is each as w has it, and nothing after the run; else what is not. */
std::string restoredBroken (const ParsedState& s, const ParsedState& w)
{
    if (s.kind != ParsedState::Kind::accepted || s.result == nullptr || ! s.cutShort)
        return "not restored";
    if (! sameNotes (*s.result, *w.result) || ! juce::exactlyEqual (s.result->duration, w.result->duration) || s.result->name != w.result->name)
        return "notes";
    if (s.listening != w.listening || ! juce::exactlyEqual (s.guideMix, w.guideMix) || s.lanesHeight != w.lanesHeight
        || s.tempoSegments != w.tempoSegments || s.barsFrom != w.barsFrom || s.beatsABar != w.beatsABar)
        return "settings";
    bool ended = false;
    for (const auto& part : partsOf (s, w))
    {
        if (part.present && (ended || ! part.same))
            return std::string (part.name) + (ended ? " after a part left out" : " not as it was written");
        ended = ended || ! part.present;
    }
    return {};
}

/** How many of the parts the whole read has that s has. */
size_t partsRead (const ParsedState& s, const ParsedState& w)
{
    const auto parts = partsOf (s, w);
    return (size_t) std::count_if (parts.begin(), parts.end(), [] (const Part& p) { return p.present; });
}
} // namespace

// Every cut of a blob of each version, of a real blob with notes, edits,
// words, an embedded take and voices, and of a long one: a cut before the
// notes are whole is refused and changes nothing; any later one restores
// the settings, the notes and the parts that came whole before the cut
// (never a part the cut runs through), more of them the later the cut. A
// live track writes the cut blob back as it came until it changes, and
// then the track as it is: what it restored, read back the same.
TEST (StateMutation, EveryCutOfAValidBlobRestoresWhatCameWholeBeforeItOrIsRefused)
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
    const auto real = takeBlob (6, 0.25);
    blobs.push_back (real);
    blobs.push_back (takeBlob (400, 6.0));

    // Where the real blob's parts end: each is read exactly when the cut
    // lies at or after its end.
    const auto ends = walkBlob (real);
    ASSERT_TRUE (ends.complete);
    ASSERT_LT (ends.notes, ends.words);
    ASSERT_LT (ends.edits, ends.take);
    ASSERT_LT (ends.take, ends.voices);

    VelmoraVocalProcessor live;
    for (const auto& blob : blobs)
    {
        const auto whole = parseStateBlob (blob.getData(), (int) blob.getSize());
        SCOPED_TRACE (whole.version);
        ASSERT_EQ (whole.kind, Kind::accepted);
        ASSERT_FALSE (whole.cutShort);
        const bool isReal = blob == real;
        if (isReal)
        {
            ASSERT_NE (whole.embedded, nullptr);
            ASSERT_EQ (whole.harmonies.size(), 4u);
            ASSERT_FALSE (whole.edits.empty());
        }

        // The whole blob reads back exactly: a blob of this version to the
        // same bytes, an older one as what this version writes of it.
        live.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock again;
        live.getStateInformation (again);
        if (whole.version == stateformat::version)
        {
            ASSERT_EQ (again, blob);
        }

        size_t partsBefore = 0;
        bool restoredBefore = false;
        for (const size_t cut : cutsOf (blob.getSize()))
        {
            SCOPED_TRACE (cut);
            const juce::MemoryBlock prefix (blob.getData(), cut);
            const auto s = parseStateBlob (prefix.getData(), (int) prefix.getSize());
            if (cut < 4)
            {
                ASSERT_EQ (s.kind, Kind::ignored);
            }
            else
            {
                ASSERT_TRUE (s.cutShort);
                ASSERT_EQ (s.keptBlob, prefix);
            }
            if (s.kind == Kind::ignored || s.kind == Kind::cut)
            {
                ASSERT_TRUE (readsNothing (s));
                ASSERT_FALSE (restoredBefore) << "a later cut refused after an earlier one restored";
                if (isReal)
                {
                    ASSERT_LT ((juce::int64) cut, ends.notes);
                }
            }
            else
            {
                ASSERT_EQ (restoredBroken (s, whole), "");
                const auto parts = partsRead (s, whole);
                ASSERT_GE (parts, partsBefore) << "a later cut restores less";
                partsBefore = parts;
                restoredBefore = true;
                if (isReal)
                {
                    ASSERT_GE ((juce::int64) cut, ends.notes);
                    ASSERT_EQ (s.syllables != nullptr, (juce::int64) cut >= ends.words);
                    ASSERT_EQ (! s.edits.empty(), (juce::int64) cut >= ends.edits);
                    ASSERT_EQ (s.embedded != nullptr, (juce::int64) cut >= ends.take);
                    ASSERT_EQ (! s.harmonies.empty(), (juce::int64) cut >= ends.voices);
                }
            }

            // A live track (every cut of the real blob, every fourth of the
            // others, every eighth of the long one).
            if (! isReal && cut % (blob.getSize() > 4096 ? 8 : 4) != 0)
                continue;
            const TrackSeen prior (live);
            live.setStateInformation (prefix.getData(), (int) prefix.getSize());
            juce::MemoryBlock written;
            live.getStateInformation (written);
            if (s.kind == Kind::ignored)
            {
                ASSERT_TRUE (TrackSeen (live) == prior);
                continue;
            }
            ASSERT_EQ (written, prefix) << "a cut blob is written back as it came";
            if (s.kind == Kind::cut)
            {
                ASSERT_TRUE (TrackSeen (live) == prior);
                continue;
            }
            ASSERT_NE (live.analysis.result(), nullptr);
            ASSERT_TRUE (sameNotes (*live.analysis.result(), *s.result));
            ASSERT_EQ (live.storedEdits, s.edits);
            ASSERT_TRUE (sameVoices (live.harmonies, s.harmonies));
            ASSERT_EQ (live.embeddedTake != nullptr, s.embedded != nullptr);

            // Once the track changes, what it holds is written.
            live.markChanged();
            live.getStateInformation (written);
            const auto reread = parseStateBlob (written.getData(), (int) written.getSize());
            ASSERT_EQ (reread.kind, Kind::accepted);
            ASSERT_FALSE (reread.cutShort);
            ASSERT_TRUE (sameNotes (*reread.result, *s.result));
            ASSERT_EQ (reread.edits, s.edits);
            ASSERT_TRUE (sameVoices (reread.harmonies, s.harmonies));
            ASSERT_EQ (reread.embedded != nullptr, s.embedded != nullptr);
        }

        live.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock afterCuts;
        live.getStateInformation (afterCuts);
        ASSERT_EQ (afterCuts, again) << "the whole blob replaces the kept cut";
    }
    Settings::instance().set ("embedTake", embedding);
}

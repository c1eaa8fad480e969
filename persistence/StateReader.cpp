#include "persistence/StateReader.h"
#include "core/Instances.h"
#include "core/StreamReaders.h"
#include "daw/AraLog.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"
#include "persistence/StateVersions.h"
#include "words/NoisePhones.h"

#include <cmath>
#include <cstring>

namespace
{
namespace v = stateversions;

constexpr int maxTempoSegments = 108000;
constexpr int maxEdits = 100000;
constexpr int maxVoicesRead = 16;
constexpr size_t maxVoicesKept = 4;
constexpr int maxVoiceEntries = 100000; // ranges, overrides and removed keys, each
constexpr int32_t maxSpectrumBytes = 0x3FFFFFFF;
constexpr int32_t maxPictureBytes = 0x0FFFFFFF;
constexpr double maxDuration = 10860.0;

bool bytesRemain (juce::InputStream& in) { return ! in.isExhausted(); }

bool within (double x, double lo, double hi) noexcept { return std::isfinite (x) && x >= lo && x <= hi; }

double finiteOr (double x, double fallback) noexcept { return std::isfinite (x) ? x : fallback; }

std::vector<double> asDoubles (const std::vector<float>& values)
{
    return { values.begin(), values.end() };
}

/** count bytes when 1 <= count <= limit and they remain; otherwise none
    and nothing read. */
std::optional<std::vector<uint8_t>> readByteBlock (juce::InputStream& in, int32_t count, int32_t limit)
{
    if (count < 1 || count > limit || ! hasBytesLeft (in, count))
        return std::nullopt;
    std::vector<uint8_t> bytes ((size_t) count);
    if (in.read (bytes.data(), count) != count)
        return std::nullopt;
    return bytes;
}

void readHeader (juce::InputStream& in, int32_t version, ParsedState& s)
{
    s.listening = in.readBool();
    const bool trackAudible = in.readBool();
    const bool guideAudible = in.readBool();
    in.readBool(); // spare
    s.guideMix = guideAudible ? (trackAudible ? 0.5f : 1.0f) : 0.0f;
    if (version >= v::spectrumShown)
        s.spectrumShown = in.readBool();
    if (version >= v::lanesHeight)
        s.lanesHeight = in.readInt();
    if (version >= v::guideMixFloat)
    {
        const float g = in.readFloat();
        s.guideMix = std::isfinite (g) ? std::clamp (g, 0.0f, 1.0f) : 0.0f;
        s.midiSnap = in.readBool();
        s.midiBend = in.readBool();
        s.midiVelocity = in.readBool();
    }
    if (version >= v::followPlayhead)
        s.followPlayhead = in.readBool();

    if (version >= v::tempoMap)
    {
        const int count = in.readInt();
        std::vector<TempoPoint> segments;
        while ((int) segments.size() < maxTempoSegments && (int) segments.size() < count && bytesRemain (in))
        {
            TempoPoint t;
            t.time = in.readDouble();
            t.ppq = in.readDouble();
            t.bpm = in.readDouble();
            t.barStartPpq = in.readDouble();
            t.numerator = in.readInt();
            t.denominator = in.readInt();
            segments.push_back (t);
        }
        s.tempoSegments = std::move (segments);
    }

    if (version >= v::barsFrom)
    {
        s.barsFrom = in.readInt();
        s.fixedTempo = in.readDouble();
        s.beatsABar = in.readInt();
    }
    if (version >= v::flagsInHeader)
    {
        s.reservedFlag = in.readBool();
        s.showHarmonics = in.readBool();
        s.chosenScale = in.readInt();
    }
}

void readNotesAndSegments (juce::InputStream& in, AnalysisResult& a)
{
    const int notes = in.readInt();
    for (int i = 0; i < notes && bytesRemain (in); ++i)
    {
        Note n;
        n.start = in.readDouble();
        n.duration = in.readDouble();
        n.midiNote = in.readInt();
        n.velocity = in.readInt();
        n.pitch = in.readDouble();
        a.notes.push_back (n);
    }

    const int segments = in.readInt();
    for (int i = 0; i < segments && bytesRemain (in); ++i)
    {
        auto& segment = a.voicedSegments.emplace_back();
        const int values = in.readInt();
        for (int k = 0; k < values && bytesRemain (in); ++k)
            segment.push_back (in.readFloat());
    }
}

void readPictures (juce::InputStream& in, int32_t version, AnalysisResult& a)
{
    a.f0 = readFloatArray (in);
    a.f0Start = in.readDouble();
    a.f0Hop = in.readDouble();
    a.peaksSampleRate = in.readDouble();
    auto middle = std::make_shared<std::vector<float>> (readFloatArray (in));
    auto coarse = std::make_shared<std::vector<float>> (readFloatArray (in));

    if (version >= v::spectrumBlock)
    {
        const int32_t n = in.readInt();
        const auto bytes = readByteBlock (in, n, maxSpectrumBytes);
        if (bytes.has_value() && version >= v::spectrumKept && n % stateformat::spectrumRowBytes == 0)
        {
            // Every stored row stands for two 5 ms rows.
            constexpr auto row = (size_t) stateformat::spectrumRowBytes;
            auto spectrum = std::make_shared<std::vector<uint8_t>>();
            spectrum->reserve (2 * bytes->size());
            for (size_t i = 0; i < bytes->size(); i += row)
                for (int twice = 0; twice < 2; ++twice)
                    spectrum->insert (spectrum->end(), bytes->begin() + (std::ptrdiff_t) i, bytes->begin() + (std::ptrdiff_t) (i + row));
            a.spectrum = std::move (spectrum);
        }
    }

    if (version >= v::harmonicsBlock)
    {
        const int32_t m = in.readInt();
        // A block that fits but belongs to no f0 line of this length is
        // skipped whole, so that the fields after it stay where they are.
        if (auto bytes = readByteBlock (in, m, maxPictureBytes);
            bytes.has_value() && (size_t) m == (size_t) stateformat::harmonicsBytesPerFrame * a.f0.size())
            a.harmonics = std::make_shared<std::vector<uint8_t>> (std::move (*bytes));
    }

    // The finest level is drawn again from the middle one: 64 samples a
    // pair there, 8 here.
    auto finest = std::make_shared<std::vector<float>>();
    finest->reserve (middle->size() * 8);
    for (size_t i = 0; i + 1 < middle->size(); i += 2)
        for (int k = 0; k < 8; ++k)
        {
            finest->push_back ((*middle)[i]);
            finest->push_back ((*middle)[i + 1]);
        }
    a.peaks = { std::move (finest), std::move (middle), std::move (coarse) };
}

std::shared_ptr<Syllables> readWords (juce::InputStream& in)
{
    if (! bytesRemain (in) || ! in.readBool())
        return nullptr;
    auto w = std::make_shared<Syllables>();
    w->language = readTerminatedString (in);
    w->text = readTerminatedString (in);
    const int count = in.readInt();
    for (int i = 0; i < count && bytesRemain (in); ++i)
    {
        w->syllables.push_back (readTerminatedString (in));
        w->fromWords.push_back (in.readBool());
    }
    w->heardUpTo = in.readDouble();
    w->complete = in.readBool();
    return w;
}

NoteEdit readEdit (juce::InputStream& in, int32_t version)
{
    NoteEdit e;
    e.cents = in.readDouble();
    e.vibrato = in.readDouble();
    e.drift = in.readDouble();
    if (version >= v::editCorrection)
        e.correction = in.readDouble();
    if (version >= v::editScaleFormantLevel)
    {
        e.scale = in.readInt();
        e.formant = in.readDouble();
        e.levelDb = in.readDouble();
    }
    if (version >= v::editSpeedHumanizeVibrato)
    {
        e.speedMs = in.readDouble();
        e.humanize = in.readDouble();
        e.addVibrato = in.readDouble();
        e.vibratoRate = in.readDouble();
    }
    if (version >= v::editPenLine)
    {
        e.penFirstFrame = in.readInt();
        e.penLine = readFloatArray (in);
    }
    if (version >= v::editLevelEvenFades)
    {
        e.levelEven = in.readDouble();
        e.fadeInMs = in.readDouble();
        e.fadeOutMs = in.readDouble();
    }
    if (version >= v::editNoiseLevels)
    {
        e.sibilantsDb = in.readDouble();
        e.breathsDb = in.readDouble();
    }
    if (version >= v::editSpeedLine)
    {
        e.speedFirstFrame = in.readInt();
        e.speedLine = readFloatArray (in);
    }
    if (version >= v::editHardTune)
        e.hardTune = in.readBool();

    if (version < v::editHardTune)
        e.hardTune = e.correction >= 0.999 && e.speedMs <= 0.0 && e.penLine.empty()
                     && std::all_of (e.speedLine.begin(), e.speedLine.end(), [] (float x) { return std::isnan (x); });
    if (version < v::speedInMs)
    {
        e.speedMs = v::speedMsFromOldUnit (e.speedMs);
        for (auto& x : e.speedLine)
            x = (float) v::speedMsFromOldUnit (x);
    }
    return e;
}

void readEdits (juce::InputStream& in, int32_t version, size_t notes, EditMap& edits)
{
    int32_t count = 0;
    if (! bytesRemain (in) || ! readRawInt (in, count))
        return;
    for (int read = 0; read < maxEdits && read < count && bytesRemain (in); ++read)
    {
        int32_t key = 0;
        readRawInt (in, key);
        const auto e = readEdit (in, version);
        if (key >= 0 && (size_t) key < notes)
            edits[key] = e.clamped();
    }
}

void readPitchLine (juce::InputStream& in, AnalysisResult& a, double& firstFrameTime)
{
    a.noteProbabilities = readFloatArray (in);
    a.pitchLine.hop = in.readDouble();
    firstFrameTime = in.readDouble();
    const auto f = readFloatArray (in);
    const auto c = readFloatArray (in);
    const auto r = readFloatArray (in);
    const size_t frames = std::min ({ f.size(), c.size(), r.size() });
    a.pitchLine.frames.clear();
    a.pitchLine.frames.reserve (frames);
    for (size_t i = 0; i < frames; ++i)
        a.pitchLine.frames.push_back ({ (double) i * a.pitchLine.hop + firstFrameTime, f[i], c[i], r[i] });

    auto& d = a.decode;
    for (double* field : { &d.onset, &d.inside, &d.offset, &d.min_note, &d.settle, &d.min_gap, &d.alpha, &d.quantile, &d.lo, &a.sensitivity })
        *field = in.readDouble();
    d.adaptive = in.readBool();
}

void readBreathMask (juce::InputStream& in, AnalysisResult& a)
{
    int32_t n = 0;
    readRawInt (in, n);
    const auto runs = readFloatArray (in);
    const double frames = std::isfinite (a.duration) ? std::min (a.duration / 0.01, 1e9) : 0.0;
    if (n < 1 || n > maxPictureBytes || ! (frames >= 0.0) || (double) n > std::floor (frames) + 16.0)
        return;
    a.breathMask.assign ((size_t) n, 0);
    auto bound = [n] (float x) { return std::isfinite (x) ? (int64_t) std::clamp ((double) x, 0.0, (double) n) : int64_t { 0 }; };
    for (size_t i = 0; i + 1 < runs.size(); i += 2)
        for (int64_t k = bound (runs[i]), hi = bound (runs[i + 1]); k < hi; ++k)
            a.breathMask[(size_t) k] = 1;
}

HarmonyVoice readVoice (juce::InputStream& in, int32_t version)
{
    HarmonyVoice h;
    readRawInt (in, h.interval);
    h.levelDb = in.readDouble();
    h.humanize = in.readDouble();
    h.muted = in.readBool();
    if (version >= v::voiceSoloPan)
    {
        h.solo = in.readBool();
        h.pan = in.readDouble();
    }
    if (version >= v::voiceFormant)
        h.formant = in.readDouble();

    int32_t count = 0;
    if (readRawInt (in, count))
        for (int i = 0; i < maxVoiceEntries && i < count && bytesRemain (in); ++i)
        {
            const double from = in.readDouble();
            const double to = in.readDouble();
            if (std::isfinite (from) && std::isfinite (to) && from <= to)
                h.ranges.emplace_back (from, to);
        }
    if (readRawInt (in, count))
        for (int i = 0; i < maxVoiceEntries && i < count && bytesRemain (in); ++i)
        {
            const auto key = (int64_t) in.readInt64();
            int32_t interval = 0;
            readRawInt (in, interval);
            h.intervalOverrides[key] = std::clamp (interval, -14, 14);
        }
    if (readRawInt (in, count))
        for (int i = 0; i < maxVoiceEntries && i < count && bytesRemain (in); ++i)
            h.removed.insert ((int64_t) in.readInt64());

    h.interval = std::clamp (h.interval, -14, 14);
    h.levelDb = std::clamp (finiteOr (h.levelDb, -6.0), -60.0, 12.0);
    h.humanize = std::clamp (finiteOr (h.humanize, 0.4), 0.0, 1.0);
    h.pan = std::clamp (finiteOr (h.pan, 0.0), -1.0, 1.0);
    h.formant = std::clamp (finiteOr (h.formant, 0.0), -12.0, 12.0);
    return h;
}

void readVoices (juce::InputStream& in, int32_t version, std::vector<HarmonyVoice>& voices)
{
    int32_t count = 0;
    if (! bytesRemain (in) || ! readRawInt (in, count))
        return;
    for (int read = 0; read < maxVoicesRead && read < count && bytesRemain (in); ++read)
    {
        auto voice = readVoice (in, version);
        if (voices.size() < maxVoicesKept)
            voices.push_back (std::move (voice));
    }
}

std::shared_ptr<Analysis::PhoneLine> readVowelLine (juce::InputStream& in)
{
    if (! bytesRemain (in) || ! in.readBool())
        return nullptr;
    auto line = std::make_shared<Analysis::PhoneLine>();
    line->times = readFloatArray (in);
    for (float x : readFloatArray (in))
        line->vowels.push_back (std::isfinite (x) ? (char) std::clamp (x, 0.0f, 5.0f) : char { 0 });
    return line->times.size() == line->vowels.size() ? line : nullptr;
}

bool isLinkDigest (const juce::String& s)
{
    return s.length() == 64 && s.containsOnly ("0123456789abcdef");
}

/** The checks that reject the whole analysis. */
bool withinLimits (const AnalysisResult& a, double firstFrameTime)
{
    return within (a.startTime, -1e7, 1e7) && within (a.duration, 0.0, maxDuration) && within (a.f0Start, -maxDuration, maxDuration)
           && within (a.f0Hop, 0.0, 1.0) && within (a.peaksSampleRate, 0.0, 1e6) && within (a.pitchLine.hop, 0.0, 1.0)
           && within (firstFrameTime, -maxDuration, maxDuration);
}

/** The repairs that keep the analysis. */
void repair (AnalysisResult& a, EditMap& edits)
{
    auto& t = a.tempo;
    if (t.valid && (! within (t.bpm, 20.0, 400.0) || t.beatsPerBar < 1 || t.beatsPerBar > 32 || t.beatUnit < 1 || t.beatUnit > 32 || ! std::isfinite (t.downbeat)))
        t.valid = false;
    if (a.key.found && (a.key.tonic < 0 || a.key.tonic > 11))
        a.key.found = false;

    const auto before = a.notes.size();
    std::erase_if (a.notes, [&a] (const Note& n) { return noteOutOfRange (n, a.duration); });
    if (a.notes.size() != before)
    {
        edits.clear();
        a.sungStarts.clear();
        a.sungEnds.clear();
    }
    auto finite = [] (const std::vector<double>& xs) { return std::all_of (xs.begin(), xs.end(), [] (double x) { return std::isfinite (x); }); };
    if (! finite (a.sungStarts) || ! finite (a.sungEnds))
    {
        a.sungStarts.clear();
        a.sungEnds.clear();
    }

    for (auto& f : a.f0)
        if (! within (f, 0.0, 20000.0))
            f = 0.0f;
    for (auto& frame : a.pitchLine.frames)
        if (! within (frame.f0, 0.0, 20000.0))
            frame.f0 = 0.0;
}

void readAnalysis (juce::InputStream& in, int32_t version, ParsedState& s)
{
    auto a = std::make_shared<AnalysisResult>();
    a->startTime = in.readDouble();
    a->duration = in.readDouble();
    a->analysisSeconds = in.readDouble();
    a->name = readTerminatedString (in);
    a->clean = version >= v::soundsSolo ? in.readBool() : false;
    if (in.readBool())
    {
        a->tempo.bpm = in.readDouble();
        a->tempo.beatsPerBar = in.readInt();
        a->tempo.beatUnit = in.readInt();
        a->tempo.downbeat = in.readDouble();
        a->tempo.valid = true;
    }
    if (in.readBool())
    {
        a->key.tonic = in.readInt();
        a->key.minor = ! in.readBool();
        a->key.found = true;
    }

    readNotesAndSegments (in, *a);
    readPictures (in, version, *a);
    s.syllables = readWords (in);

    if (version >= v::noisePhones && bytesRemain (in) && in.readBool())
    {
        auto noise = std::make_shared<voice::retune::NoisePhones>();
        noise->sibilants = asDoubles (readFloatArray (in));
        noise->noise = asDoubles (readFloatArray (in));
        s.noisePhones = std::move (noise);
    }

    if (version >= v::edits && bytesRemain (in))
        readEdits (in, version, a->notes.size(), s.edits);

    if (version >= v::flagsAfterEdits && version < v::flagsInHeader && bytesRemain (in))
    {
        s.reservedFlag = in.readBool();
        s.showHarmonics = in.readBool();
    }
    if (version >= v::scaleAfterEdits && version < v::flagsInHeader && bytesRemain (in))
    {
        int32_t scale = 0;
        readRawInt (in, scale);
        s.chosenScale = scale;
    }

    if (version >= v::sungTimes && bytesRemain (in))
    {
        const auto starts = readFloatArray (in);
        const auto ends = readFloatArray (in);
        if (starts.size() == a->notes.size() && ends.size() == a->notes.size())
        {
            a->sungStarts = asDoubles (starts);
            a->sungEnds = asDoubles (ends);
        }
    }
    if (version >= v::beats && bytesRemain (in))
        a->beats = asDoubles (readFloatArray (in));

    double firstFrameTime = 0.0;
    if (version >= v::pitchLine && bytesRemain (in))
        readPitchLine (in, *a, firstFrameTime);
    if (version >= v::breathMask && bytesRemain (in))
        readBreathMask (in, *a);

    if (version >= v::takeAudio && bytesRemain (in) && in.readBool())
        s.embedded = readEmbeddedBlock (in, version, *a);

    if (version >= v::harmonyVoices && bytesRemain (in))
        readVoices (in, version, s.harmonies);

    if (version >= v::intendedMidi && bytesRemain (in))
        for (float x : readFloatArray (in))
            a->intended.push_back (std::isfinite (x) && x > -2.0f && x < 200.0f ? (int32_t) std::lround (x) : 0);

    if (version >= v::vowelLine)
        s.vowelLine = readVowelLine (in);

    if (version >= v::linkDigest && bytesRemain (in))
        if (auto digest = readTerminatedString (in); isLinkDigest (digest))
            s.linkDigest = std::move (digest);

    if (version >= v::notesChangedByHand && bytesRemain (in))
        a->edited = in.readBool();

    if (version >= v::takeFingerprintField && bytesRemain (in))
    {
        const auto fingerprint = (juce::uint64) in.readInt64();
        s.takeFingerprint = version >= v::takeFingerprintMeant ? fingerprint : 0;
    }

    if (! withinLimits (*a, firstFrameTime))
    {
        s.kind = ParsedState::Kind::rejected;
        s.edits.clear();
        return;
    }
    repair (*a, s.edits);
    s.kind = ParsedState::Kind::accepted;
    s.result = std::move (a);
}
} // namespace

bool noteOutOfRange (const Note& n, double duration) noexcept
{
    return ! within (n.start, -1.0, duration + 1.0) || ! within (n.duration, 0.0, maxDuration) || n.midiNote < 0 || n.midiNote > 127
           || ! std::isfinite (n.pitch);
}

ParsedState parseStateBlob (const void* data, int size)
{
    ParsedState s;
    const auto bytes = (size_t) std::max (size, 0);
    if (data == nullptr || bytes < 8 || std::memcmp (data, stateformat::magic, sizeof (stateformat::magic)) != 0)
        return s;

    juce::MemoryInputStream in (data, bytes, false);
    in.skipNextBytes (4);
    s.version = in.readInt();
    if (s.version > stateformat::version)
    {
        s.kind = ParsedState::Kind::newer;
        s.newerBlob.replaceAll (data, bytes);
        return s;
    }

    readHeader (in, s.version, s);
    s.kind = ParsedState::Kind::noAnalysis;
    if (in.readBool())
        readAnalysis (in, s.version, s);
    return s;
}

namespace
{
/** Clears the undo history on the message thread: at once when called
    there, else by a posted message (never waiting for it). */
void clearHistorySoon (VelmoraVocalProcessor& p)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        p.clearHistory();
        return;
    }
    runOnMessageThread ([&p, alive = p.aliveFlag]
                        {
                            if (alive->load())
                                p.clearHistory();
                        },
                        false);
}

void applySettings (VelmoraVocalProcessor& p, const ParsedState& s)
{
    p.listening.exchange (s.listening);
    p.guideMix.exchange (s.guideMix);
    auto store = [] (auto& member, const auto& value)
    {
        if (value.has_value())
            member.exchange (*value);
    };
    store (p.newSpectrum, s.spectrumShown);
    store (p.stripHeight, s.lanesHeight);
    store (p.midiSnap, s.midiSnap);
    store (p.midiBend, s.midiBend);
    store (p.midiVelocity, s.midiVelocity);
    store (p.newFollow, s.followPlayhead);
    if (s.tempoSegments.has_value())
        p.tempoMap.restore (*s.tempoSegments);
    store (p.tempoMode, s.barsFrom);
    store (p.manualBpm, s.fixedTempo);
    store (p.beatsPerBar, s.beatsABar);
    store (p.viewFlagA, s.reservedFlag);
    store (p.viewFlagB, s.showHarmonics);
    store (p.userKey, s.chosenScale);
}

void applyNewer (VelmoraVocalProcessor& p, ParsedState&& s)
{
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.keptNewerState = std::move (s.newerBlob);
        p.keptEdits.clear();
        p.pendingLinkDigest = {};
        p.harmonies.clear();
        ++p.editGeneration;
        p.storedEdits.clear();
        p.notesFromState = false;
    }
    p.analysis.adoptStored (nullptr, nullptr);
    clearHistorySoon (p);
    writeAraLog (p, "a project from a newer version (state " + juce::String (s.version) + ", this reads "
                        + juce::String (stateformat::version) + "): kept as it is");
}

void applyWithoutAnalysis (VelmoraVocalProcessor& p)
{
    if (p.araComposed.load())
        return; // the composer brings the notes
    p.analysis.dropJobs();
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.notesFromState = false;
        p.storedEdits.clear();
        p.keptEdits.clear();
        if (! p.harmonies.empty())
        {
            p.harmonies.clear();
            ++p.editGeneration;
        }
    }
    if (p.analysis.result() != nullptr)
        p.analysis.adoptStored (nullptr, nullptr);
    clearHistorySoon (p);
}

void applyAnalysis (VelmoraVocalProcessor& p, ParsedState&& s)
{
    const bool accepted = s.kind == ParsedState::Kind::accepted;
    if (accepted)
        s.result->id = nextAnalysisId();
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.notesFromState = accepted;
        p.storedEdits = accepted ? std::move (s.edits) : EditMap();
        p.embeddedTake = std::move (s.embedded);
        p.harmonies = std::move (s.harmonies);
        p.linkDigest = std::move (s.linkDigest);
        p.storedFingerprint = s.takeFingerprint;
        if (accepted)
            p.linkDigestResult = s.result->id;
        ++p.editGeneration;
    }
    if (! accepted)
        return; // the Analysis object keeps its current result

    const auto id = s.result->id;
    p.analysis.adoptStored (s.result, s.syllables);
    if (s.noisePhones != nullptr)
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentPhones = { id, std::move (s.noisePhones), std::move (s.vowelLine) };
    }
}
} // namespace

void applyParsedState (VelmoraVocalProcessor& p, ParsedState&& s)
{
    using Kind = ParsedState::Kind;
    if (s.kind == Kind::ignored)
        return;
    if (s.kind == Kind::newer)
    {
        applyNewer (p, std::move (s));
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.keptNewerState.reset();
        p.pendingLinkDigest = {};
        p.linkDigestResult = 0; // the id of the result this state installs, if any
        p.keptEdits.clear();
    }
    applySettings (p, s);
    if (s.kind == Kind::noAnalysis)
        applyWithoutAnalysis (p);
    else
        applyAnalysis (p, std::move (s));
}

void VelmoraVocalProcessor::setStateInformation (const void* data, int size)
{
    applyParsedState (*this, parseStateBlob (data, size));
}

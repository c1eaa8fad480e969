/*
 * Turns a saved state blob into a ParsedState and installs that in a processor. parseStateBlob
 * touches no processor: it reads the fields strictly in order, each gated by the blob's version,
 * then checks and repairs them. BlobStream notes where the bytes run out, and a cut blob is read a
 * second time up to its last whole section. applyParsedState then chooses by the kind of the
 * result: keep the bytes, drop the analysis or install the new one. The processor's document
 * fields change under stateLock, while the Analysis object is updated after that lock is released.
 */
#include "persistence/StateReader.h"
#include "core/StreamReaders.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"
#include "persistence/StateVersions.h"
#include "processor/Instances.h"
#include "processor/ProcessorLog.h"
#include "words/NoisePhones.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
namespace v = stateversions;

// These limits bound the loops and allocations that counts in the blob drive, so a wrong count
// cannot make them run without end.
constexpr int maxTempoSegments = 108000;
constexpr int maxEdits = 100000;
constexpr int maxVoicesRead = 16;
constexpr size_t maxVoicesKept = 4;
constexpr int maxVoiceEntries = 100000; // ranges, overrides and removed keys, each
constexpr int32_t maxSpectrumBytes = 0x3FFFFFFF;
constexpr int32_t maxPictureBytes = 0x0FFFFFFF;
// Three hours and one minute in seconds: 3 * 3600 + 60.
constexpr double maxDuration = 10860.0;

// The settings' ranges, as the editor sets them: the lanes from 96 px up
// to 60 % of its tallest window (2000 px); bars from the DAW (0), the
// singing (1) or a fixed tempo (2); beats a bar automatic (0) or 2, 3, 4, 6.
constexpr int32_t minLanesHeight = 96, maxLanesHeight = 1200;
constexpr int32_t maxBarsFrom = 2;
constexpr double minFixedTempo = 20.0, maxFixedTempo = 400.0, defaultFixedTempo = 120.0;
constexpr int32_t beatsABarChoices[] = { 0, 2, 3, 4, 6 };

/** The blob's bytes as a stream that notes where the blob was cut: a read
    that gets fewer bytes than it asks for, or a count or size whose bytes
    are not all there (need). */
class BlobStream final : public juce::MemoryInputStream
{
public:
    // The stream reads the caller's bytes in place (no internal copy), so they must outlive it.
    BlobStream (const void* bytes, size_t byteCount) : juce::MemoryInputStream (bytes, byteCount, false) {}

    int read (void* destination, int wanted) override
    {
        // JUCE's typed reads (readInt, readDouble, readBool) come down to this call, so a short
        // one is noted here without a check at each field. They return 0 or false then, and cut
        // stays set once it is set.
        const int got = juce::MemoryInputStream::read (destination, wanted);
        cut = cut || got < wanted;
        return got;
    }

    /** Ends a section of the analysis: true when the reading stops here,
        at a cut or once the sections a read is limited to are read. */
    bool sectionEnds()
    {
        // A cut section is not counted, so wholeSections stays at the number that ended before the
        // cut. With a limit of 3, the third section's end returns true and the fourth is never
        // begun.
        if (cut)
            return true;
        ++wholeSections;
        return wholeSections >= sectionLimit;
    }

    /** Notes a cut unless at least n more bytes remain. */
    void need (juce::int64 n) { cut = cut || ! hasBytesLeft (*this, n); }

    /** The raw int32 at the read position, which stays where it is; none
        (a cut) when fewer than 4 bytes remain. */
    std::optional<int32_t> peekInt()
    {
        const auto start = getPosition();
        int32_t value = 0;
        const bool complete = readRawInt (*this, value);
        setPosition (start);
        return complete ? std::optional<int32_t> (value) : std::nullopt;
    }

    bool cut = false;
    int wholeSections = 0; // sections of the analysis read to their end before any cut
    // No limit for the first reading; parseStateBlob sets one for the second.
    int sectionLimit = std::numeric_limits<int>::max();
};

/** readFloatArray, noting a count whose floats are not all there as a cut. */
std::vector<float> readFloats (BlobStream& in)
{
    // The peek leaves the count for readFloatArray to read. Taken as unsigned, a count of -1 asks
    // for 4 + 4 * 4294967295 bytes and so is a cut; the 64-bit product cannot overflow.
    if (const auto count = in.peekInt())
        in.need (4 + 4 * (juce::int64) (juce::uint32) *count);
    return readFloatArray (in);
}

bool within (double x, double lo, double hi) noexcept { return std::isfinite (x) && x >= lo && x <= hi; }

double finiteOr (double x, double fallback) noexcept { return std::isfinite (x) ? x : fallback; }

std::vector<double> asDoubles (const std::vector<float>& values)
{
    return { values.begin(), values.end() };
}

/** count bytes when 1 <= count <= limit and they remain; otherwise none
    and nothing read (a count beyond what remains is a cut). */
std::optional<std::vector<uint8_t>> readByteBlock (BlobStream& in, int32_t count, int32_t limit)
{
    // A count of zero or less means an absent block and is no cut.
    if (count > 0)
        in.need (count);
    if (count < 1 || count > limit || ! hasBytesLeft (in, count))
        return std::nullopt;
    // Allocated only once the bytes are known to be there, so a wrong count cannot claim memory
    // the blob does not back.
    std::vector<uint8_t> bytes ((size_t) count);
    if (in.read (bytes.data(), count) != count)
        return std::nullopt;
    return bytes;
}

// Fields that came with a later version are optional in ParsedState: for an older blob they stay
// empty, and applySettings then leaves the processor's own value alone. Even the spare byte must
// be read, or the fields after it would shift.
void readHeader (BlobStream& in, int32_t version, ParsedState& s)
{
    s.listening = in.readBool();
    const bool trackAudible = in.readBool();
    const bool guideAudible = in.readBool();
    in.readBool(); // spare
    // The two old switches become one mix: guide and track give 0.5, the guide alone 1, no guide
    // 0. From guideMixFloat on, the stored float below replaces this.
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
        // The loop tests the cut flag as well as the count, so a huge count in a short blob stops
        // at the first segment that is not all there. A negative count gives an empty list.
        while ((int) segments.size() < maxTempoSegments && (int) segments.size() < count && ! in.cut)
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

void readNotes (BlobStream& in, AnalysisResult& a)
{
    const int notes = in.readInt();
    // Nothing is reserved from the count, and the loop ends with the first note that is cut, so a
    // wrong count costs no more than the bytes present.
    for (int i = 0; i < notes && ! in.cut; ++i)
    {
        Note n;
        n.start = in.readDouble();
        n.duration = in.readDouble();
        n.midiNote = in.readInt();
        n.velocity = in.readInt();
        n.pitch = in.readDouble();
        a.notes.push_back (n);
    }
}

void readVoicedSegments (BlobStream& in, AnalysisResult& a)
{
    const int segments = in.readInt();
    auto& read = a.voicedSegments.write();
    for (int i = 0; i < segments && ! in.cut; ++i)
        read.push_back (asDoubles (readFloats (in)));
}

void readPictures (BlobStream& in, int32_t version, AnalysisResult& a)
{
    a.f0 = readFloats (in);
    a.f0Start = in.readDouble();
    a.f0Hop = in.readDouble();
    a.peaksSampleRate = in.readDouble();
    auto middle = std::make_shared<std::vector<float>> (readFloats (in));
    auto coarse = std::make_shared<std::vector<float>> (readFloats (in));

    if (version >= v::spectrumBlock)
    {
        const int32_t n = in.readInt();
        const auto bytes = readByteBlock (in, n, maxSpectrumBytes);
        // The block is read before the version and size are tested, so one that is not used is
        // still passed over. A block of 400 bytes holds rows A and B and becomes 800 bytes: A, A,
        // B, B.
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
    // Each middle pair is repeated 8 times, as 64 / 8 = 8: 4 floats (2 pairs) become 32. An odd
    // last float has no partner and is left out.
    finest->reserve (middle->size() * 8);
    for (size_t i = 0; i + 1 < middle->size(); i += 2)
        for (int k = 0; k < 8; ++k)
        {
            finest->push_back ((*middle)[i]);
            finest->push_back ((*middle)[i + 1]);
        }
    // middle is moved away here, so the finest level has to be built before this line.
    a.peaks = { std::move (finest), std::move (middle), std::move (coarse) };
}

std::shared_ptr<Syllables> readWords (BlobStream& in)
{
    if (! in.readBool())
        return nullptr;
    auto w = std::make_shared<Syllables>();
    w->language = readTerminatedString (in);
    w->text = readTerminatedString (in);
    const int count = in.readInt();
    for (int i = 0; i < count && ! in.cut; ++i)
    {
        // Syllable and flag are added together, which keeps the two lists the same length and
        // matched by index.
        w->syllables.push_back (readTerminatedString (in));
        w->fromWords.push_back (in.readBool());
    }
    w->heardUpTo = in.readDouble();
    w->complete = in.readBool();
    return w;
}

// Reads one edit in the order of the blob. A field the version lacks keeps NoteEdit's default;
// nothing is limited here, as readEdits does that through clamped().
NoteEdit readEdit (BlobStream& in, int32_t version)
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
        e.penLine = readFloats (in);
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
        e.speedLine = readFloats (in);
    }
    if (version >= v::editHardTune)
        e.hardTune = in.readBool();

    // Older blobs have no such flag, so it is derived: correction of at least 0.999, speed 0 or
    // less, no pen line, and no number in the speed line (an empty line passes). The test uses the
    // speed as stored and so stands before the conversion below.
    if (version < v::editHardTune)
        e.hardTune = e.correction >= 0.999 && e.speedMs <= 0.0 && e.penLine.empty()
                     && std::all_of (e.speedLine.begin(), e.speedLine.end(), [] (float x) { return std::isnan (x); });
    // The single speed and the per-frame line share one unit, so both are converted together.
    if (version < v::speedInMs)
    {
        e.speedMs = v::speedMsFromOldUnit (e.speedMs);
        for (auto& x : e.speedLine)
            x = (float) v::speedMsFromOldUnit (x);
    }
    return e;
}

void readEdits (BlobStream& in, int32_t version, size_t notes, EditMap& edits)
{
    int32_t count = 0;
    if (! readRawInt (in, count))
        return;
    // An edit whose key names no note is still read whole, because the next edit starts right
    // after it. When a key comes twice, the later edit replaces the earlier one.
    for (int read = 0; read < maxEdits && read < count && ! in.cut; ++read)
    {
        int32_t key = 0;
        readRawInt (in, key);
        const auto e = readEdit (in, version);
        if (key >= 0 && (size_t) key < notes)
            edits[key] = e.clamped();
    }
}

void readPitchLine (BlobStream& in, AnalysisResult& a, double& firstFrameTime)
{
    // The three frame arrays are read in full and then used up to the shortest, so each frame has
    // its three values. Times are not stored but computed: with hop 0.01 and first time 0.5, frame
    // 3 lies at 0.53. The first time is handed out so that withinLimits can check it.
    a.noteProbabilities = readFloats (in);
    a.pitchLine.hop = in.readDouble();
    firstFrameTime = in.readDouble();
    const auto f = readFloats (in);
    const auto c = readFloats (in);
    const auto r = readFloats (in);
    const size_t frames = std::min ({ f.size(), c.size(), r.size() });
    std::vector<PitchFrame> line;
    line.reserve (frames);
    for (size_t i = 0; i < frames; ++i)
        line.push_back ({ (double) i * a.pitchLine.hop + firstFrameTime, f[i], c[i], r[i] });
    a.pitchLine.frames = std::move (line);

    auto& d = a.decode;
    // The order of this list is the order in the blob; changing it would put values into the wrong
    // fields.
    for (double* field : { &d.onset, &d.inside, &d.offset, &d.min_note, &d.settle, &d.min_gap, &d.alpha, &d.quantile, &d.lo, &a.sensitivity })
        *field = in.readDouble();
    d.adaptive = in.readBool();
}

void readBreathMask (BlobStream& in, AnalysisResult& a)
{
    int32_t n = 0;
    // The runs are read before any check, so a refused mask leaves the stream at the next field. A
    // frame is 10 ms and 16 extra frames are allowed: an analysis of 3 s has 300 frames and
    // accepts a mask of up to 316.
    readRawInt (in, n);
    const auto runs = readFloats (in);
    const double frames = std::isfinite (a.duration) ? std::min (a.duration / 0.01, 1e9) : 0.0;
    if (n < 1 || n > maxPictureBytes || ! (frames >= 0.0) || (double) n > std::floor (frames) + 16.0)
        return;
    auto& mask = a.breathMask.write();
    mask.assign ((size_t) n, 0);
    // Limits a run's end to 0..n, so the loop below cannot write outside the mask. The end is
    // exclusive: with n = 10, the run 2, 5 marks frames 2, 3 and 4. A reversed pair marks nothing.
    auto bound = [n] (float x) { return std::isfinite (x) ? (int64_t) std::clamp ((double) x, 0.0, (double) n) : int64_t { 0 }; };
    for (size_t i = 0; i + 1 < runs.size(); i += 2)
        for (int64_t k = bound (runs[i]), hi = bound (runs[i + 1]); k < hi; ++k)
            mask[(size_t) k] = 1;
}

// Reads one harmony voice: its settings, then three counted lists (ranges, interval overrides,
// removed keys). Its size is known only by reading it, so a voice that will not be kept must pass
// through here too.
HarmonyVoice readVoice (BlobStream& in, int32_t version)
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
        for (int i = 0; i < maxVoiceEntries && i < count && ! in.cut; ++i)
        {
            const double from = in.readDouble();
            const double to = in.readDouble();
            // A range that is reversed or not finite is dropped after both its ends were read.
            if (std::isfinite (from) && std::isfinite (to) && from <= to)
                h.ranges.emplace_back (from, to);
        }
    if (readRawInt (in, count))
        for (int i = 0; i < maxVoiceEntries && i < count && ! in.cut; ++i)
        {
            const auto key = (int64_t) in.readInt64();
            int32_t interval = 0;
            readRawInt (in, interval);
            // A later override for the same key replaces the earlier one.
            h.intervalOverrides[key] = std::clamp (interval, -14, 14);
        }
    if (readRawInt (in, count))
        for (int i = 0; i < maxVoiceEntries && i < count && ! in.cut; ++i)
            h.removed.insert ((int64_t) in.readInt64());

    // finiteOr comes before each clamp of a double because std::clamp hands a NaN through: a NaN
    // level becomes -6 dB, while 40 dB becomes 12.
    h.interval = std::clamp (h.interval, -14, 14);
    h.levelDb = std::clamp (finiteOr (h.levelDb, -6.0), -60.0, 12.0);
    h.humanize = std::clamp (finiteOr (h.humanize, 0.4), 0.0, 1.0);
    h.pan = std::clamp (finiteOr (h.pan, 0.0), -1.0, 1.0);
    h.formant = std::clamp (finiteOr (h.formant, 0.0), -12.0, 12.0);
    return h;
}

void readVoices (BlobStream& in, int32_t version, std::vector<HarmonyVoice>& voices)
{
    int32_t count = 0;
    if (! readRawInt (in, count))
        return;
    // Voices beyond the fourth are read and dropped, so that the sections after them start in the
    // right place: of 6 stored voices, 6 are read and the first 4 kept.
    for (int read = 0; read < maxVoicesRead && read < count && ! in.cut; ++read)
    {
        auto voice = readVoice (in, version);
        if (voices.size() < maxVoicesKept)
            voices.push_back (std::move (voice));
    }
}

std::shared_ptr<Analysis::PhoneLine> readVowelLine (BlobStream& in)
{
    if (! in.readBool())
        return nullptr;
    auto line = std::make_shared<Analysis::PhoneLine>();
    line->times = readFloats (in);
    // The cast cuts the fraction off, so 2.9 becomes 2; a value that is not finite becomes 0 and
    // keeps its place, as times and vowels are matched by index.
    for (float x : readFloats (in))
        line->vowels.push_back (std::isfinite (x) ? (char) std::clamp (x, 0.0f, 5.0f) : char { 0 });
    return line->times.size() == line->vowels.size() ? line : nullptr;
}

// Capital hex digits do not pass, nor does any length but 64.
bool isLinkDigest (const juce::String& s)
{
    return s.length() == 64 && s.containsOnly ("0123456789abcdef");
}

/** The checks that reject the whole analysis. */
bool withinLimits (const AnalysisResult& a, double firstFrameTime)
{
    // A single failure here, a NaN included, discards the analysis, because these times and hops
    // place everything else in it.
    return within (a.startTime, -1e7, 1e7) && within (a.duration, 0.0, maxDuration) && within (a.f0Start, -maxDuration, maxDuration)
           && within (a.f0Hop, 0.0, 1.0) && within (a.peaksSampleRate, 0.0, 1e6) && within (a.pitchLine.hop, 0.0, 1.0)
           && within (firstFrameTime, -maxDuration, maxDuration);
}

/** The repairs that keep the analysis. */
void repair (AnalysisResult& a, EditMap& edits)
{
    auto& t = a.tempo;
    // Only the flag is cleared, so the tempo counts as not found; 450 bpm or 0 beats a bar is
    // enough.
    if (t.valid && (! within (t.bpm, 20.0, 400.0) || t.beatsPerBar < 1 || t.beatsPerBar > 32 || t.beatUnit < 1 || t.beatUnit > 32 || ! std::isfinite (t.downbeat)))
        t.valid = false;
    if (a.key.found && (a.key.tonic < 0 || a.key.tonic > 11))
        a.key.found = false;

    const auto before = a.notes.size();
    // Edits are keyed by note index and sung times go by position, so removing a note would shift
    // them onto others: without note 2, the edit of note 3 would land on the former note 4. Hence
    // they are cleared as soon as one note goes.
    std::erase_if (a.notes, [&a] (const Note& n) { return noteOutOfRange (n, a.duration); });
    if (a.notes.size() != before)
    {
        edits.clear();
        a.sungStarts.clear();
        a.sungEnds.clear();
    }
    auto finite = [] (const std::vector<double>& xs) { return std::all_of (xs.begin(), xs.end(), [] (double x) { return std::isfinite (x); }); };
    // One value that is not finite drops both lists, so they are never left at different lengths.
    if (! finite (a.sungStarts) || ! finite (a.sungEnds))
    {
        a.sungStarts.clear();
        a.sungEnds.clear();
    }

    // A bad pitch becomes 0 and its frame stays, because removing it would move the frames after
    // it in time.
    for (auto& f : a.f0.write())
        if (! within (f, 0.0, 20000.0))
            f = 0.0f;
    for (auto& frame : a.pitchLine.frames.write())
        if (! within (frame.f0, 0.0, 20000.0))
            frame.f0 = 0.0;
}

/** Notes a cut unless the take block (its size, its bytes and, from the
    divisor's version on, the divisor) is all there; reads nothing. */
void needTakeBlock (BlobStream& in, int32_t version)
{
    // The 4 bytes of the size count too: a block of 1000 bytes needs 1008 from version 35 on and
    // 1004 before. A size of zero or less asks for nothing more.
    if (const auto size = in.peekInt(); size.has_value() && *size > 0)
        in.need (4 + (juce::int64) *size + (version >= stateformat::levelDivisorSince ? 4 : 0));
}

/** The fields of the analysis into a and s, section by section, from
    the notes on; it stops at the end of a section when the stream says so
    (BlobStream::sectionEnds), so a limited read leaves every later section
    absent. */
void readAnalysisSections (BlobStream& in, int32_t version, AnalysisResult& a, double& firstFrameTime, ParsedState& s)
{
    // These fields and the notes form the first section. A cut inside it leaves wholeSections at
    // 0, and parseStateBlob then keeps the blob without using any of it.
    a.startTime = in.readDouble();
    a.duration = in.readDouble();
    a.analysisSeconds = in.readDouble();
    a.name = readTerminatedString (in);
    a.clean = version >= v::soundsSolo ? in.readBool() : false;
    if (in.readBool())
    {
        a.tempo.bpm = in.readDouble();
        a.tempo.beatsPerBar = in.readInt();
        a.tempo.beatUnit = in.readInt();
        a.tempo.downbeat = in.readDouble();
        a.tempo.valid = true;
    }
    if (in.readBool())
    {
        a.key.tonic = in.readInt();
        // The stored byte says major, so it is inverted: true in the blob gives minor = false.
        a.key.minor = ! in.readBool();
        a.key.found = true;
    }
    readNotes (in, a);
    if (in.sectionEnds())
        return;

    readVoicedSegments (in, a);
    if (in.sectionEnds())
        return;
    readPictures (in, version, a);
    if (in.sectionEnds())
        return;
    s.syllables = readWords (in);
    if (in.sectionEnds())
        return;

    // The version test must stand before readBool: in an older blob the flag does not exist, and
    // reading it would consume the first byte of the next field.
    if (version >= v::noisePhones && in.readBool())
    {
        auto noise = std::make_shared<voice::retune::NoisePhones>();
        noise->sibilants = asDoubles (readFloats (in));
        noise->noise = asDoubles (readFloats (in));
        s.noisePhones = std::move (noise);
    }
    if (in.sectionEnds())
        return;

    // The note count passed on is the one stored, before repair() removes any, as the keys refer
    // to the stored order.
    if (version >= v::edits)
        readEdits (in, version, a.notes.size(), s.edits);
    if (in.sectionEnds())
        return;

    // Blobs from before flagsInHeader hold these values here and later ones in the header; the two
    // conditions exclude each other, so they are read once.
    if (version >= v::flagsAfterEdits && version < v::flagsInHeader)
    {
        s.reservedFlag = in.readBool();
        s.showHarmonics = in.readBool();
    }
    if (version >= v::scaleAfterEdits && version < v::flagsInHeader)
    {
        int32_t scale = 0;
        readRawInt (in, scale);
        s.chosenScale = scale;
    }
    if (in.sectionEnds())
        return;

    // Both arrays are read in any case but used only when each has one value per note as stored.
    if (version >= v::sungTimes)
    {
        const auto starts = readFloats (in);
        const auto ends = readFloats (in);
        if (starts.size() == a.notes.size() && ends.size() == a.notes.size())
        {
            a.sungStarts = asDoubles (starts);
            a.sungEnds = asDoubles (ends);
        }
    }
    if (in.sectionEnds())
        return;
    if (version >= v::beats)
        a.beats = asDoubles (readFloats (in));
    if (in.sectionEnds())
        return;

    if (version >= v::pitchLine)
        readPitchLine (in, a, firstFrameTime);
    if (in.sectionEnds())
        return;
    if (version >= v::breathMask)
        readBreathMask (in, a);
    if (in.sectionEnds())
        return;

    if (version >= v::takeAudio && in.readBool())
    {
        // The block is checked before it is handed on, so a take that was cut is not decoded.
        needTakeBlock (in, version);
        if (! in.cut)
            s.embedded = readEmbeddedBlock (in, version, a);
    }
    if (in.sectionEnds())
        return;

    if (version >= v::harmonyVoices)
        readVoices (in, version, s.harmonies);
    if (in.sectionEnds())
        return;

    // A value that is not finite or not between -2 and 200 becomes 0 instead of being left out,
    // which keeps the list's length: 60.4 gives 60, 250 gives 0.
    if (version >= v::intendedMidi)
        for (float x : readFloats (in))
            a.intended.write().push_back (std::isfinite (x) && x > -2.0f && x < 200.0f ? (int32_t) std::lround (x) : 0);
    if (in.sectionEnds())
        return;

    if (version >= v::vowelLine)
        s.vowelLine = readVowelLine (in);
    if (in.sectionEnds())
        return;

    // A string that is no digest is read and dropped.
    if (version >= v::linkDigest)
        if (auto digest = readTerminatedString (in); isLinkDigest (digest))
            s.linkDigest = std::move (digest);
    if (in.sectionEnds())
        return;

    if (version >= v::notesChangedByHand)
        a.edited = in.readBool();
    if (in.sectionEnds())
        return;

    // The 8 bytes are read wherever the field exists, but before takeFingerprintMeant the value is
    // taken as 0. No sectionEnds follows this last section: a cut in it still sets cut, and the
    // second reading ends with the section before.
    if (version >= v::takeFingerprintField)
    {
        const auto fingerprint = (juce::uint64) in.readInt64();
        s.takeFingerprint = version >= v::takeFingerprintMeant ? fingerprint : 0;
    }
}

void readAnalysis (BlobStream& in, int32_t version, ParsedState& s)
{
    auto a = std::make_shared<AnalysisResult>();
    double firstFrameTime = 0.0;
    readAnalysisSections (in, version, *a, firstFrameTime, s);

    // The limits come first because repair() measures the notes against a.duration. A rejected
    // analysis leaves s.result unset and loses its edits, while the other parts already read stay
    // in s.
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

/** The settings within their ranges: out of range, a choice reads as its
    default and a size or tempo as its nearest limit (a tempo that is not
    finite as the default). */
void limitSettings (ParsedState& s)
{
    if (s.lanesHeight.has_value())
        s.lanesHeight = std::clamp (*s.lanesHeight, minLanesHeight, maxLanesHeight);
    if (s.barsFrom.has_value() && (*s.barsFrom < 0 || *s.barsFrom > maxBarsFrom))
        s.barsFrom = 0;
    // 500 becomes 400 and 5 becomes 20, while a NaN, which std::clamp would hand through, is first
    // replaced by 120.
    if (s.fixedTempo.has_value())
        s.fixedTempo = std::clamp (finiteOr (*s.fixedTempo, defaultFixedTempo), minFixedTempo, maxFixedTempo);
    if (s.beatsABar.has_value() && std::find (std::begin (beatsABarChoices), std::end (beatsABarChoices), *s.beatsABar) == std::end (beatsABarChoices))
        s.beatsABar = 0;
    // A scale code (retune/ScaleCodes.h): -1 (none) ... 0x1FFFFFF, as an
    // edit's scale is limited; the "+1" is done unsigned.
    if (s.chosenScale.has_value() && (uint32_t) *s.chosenScale + 1u > 0x2000000u)
        s.chosenScale = -1;
}

/** A blob that is not read but kept whole. */
ParsedState keptWhole (ParsedState::Kind kind, int32_t version, const void* data, size_t bytes)
{
    ParsedState s;
    s.kind = kind;
    s.version = version;
    s.cutShort = kind == ParsedState::Kind::cut;
    // The bytes are copied, since the caller's buffer need not outlive the call.
    s.keptBlob.replaceAll (data, bytes);
    return s;
}

/** The header and the analysis of a blob of a readable version, the
    stream past its version. */
ParsedState readBlob (BlobStream& in, int32_t version)
{
    ParsedState s;
    s.version = version;
    readHeader (in, version, s);
    // Stands unless the flag byte says an analysis follows; readAnalysis then sets accepted or
    // rejected.
    s.kind = ParsedState::Kind::noAnalysis;
    if (in.readBool())
        readAnalysis (in, version, s);
    return s;
}
} // namespace

// True when a note cannot be kept. The start may lie up to one second outside the analysis: with a
// duration of 10 s, from -1 to 11. A NaN in start, duration or pitch counts as out of range.
bool noteOutOfRange (const Note& n, double duration) noexcept
{
    return ! within (n.start, -1.0, duration + 1.0) || ! within (n.duration, 0.0, maxDuration) || n.midiNote < 0 || n.midiNote > 127
           || ! std::isfinite (n.pitch);
}

ParsedState parseStateBlob (const void* data, int size)
{
    using Kind = ParsedState::Kind;
    // A negative size counts as no bytes, so it fails the length test instead of turning into a
    // huge unsigned number.
    const auto bytes = (size_t) std::max (size, 0);
    if (data == nullptr || bytes < sizeof (stateformat::magic) || std::memcmp (data, stateformat::magic, sizeof (stateformat::magic)) != 0)
        return {};

    BlobStream in (data, bytes);
    in.skipNextBytes (sizeof (stateformat::magic));
    const int32_t version = in.readInt();
    // The cut case covers a blob that ends inside its version number. A newer version may order
    // its fields differently, so nothing after the number is read.
    if (in.cut || version > stateformat::version)
        return keptWhole (in.cut ? Kind::cut : Kind::newer, version, data, bytes);

    auto s = readBlob (in, version);
    if (in.cut)
    {
        // Read again up to the last section that came whole before the cut:
        // nothing of the section the cut runs through is taken.
        if (in.wholeSections == 0)
            return keptWhole (Kind::cut, version, data, bytes);
        // A cut in the pitch line leaves wholeSections at 9, so this pass stops after the beats,
        // the ninth section. The first result is overwritten because it may hold half-read fields
        // of the cut section.
        BlobStream whole (data, bytes);
        whole.sectionLimit = in.wholeSections;
        whole.skipNextBytes (sizeof (stateformat::magic) + sizeof (int32_t));
        s = readBlob (whole, version);
        // The first pass read these same sections without a cut, so this one must as well; if it
        // fires, the two passes read differently.
        jassert (! whole.cut);
        s.cutShort = true;
        // The full bytes stay beside the parsed part, so that applyParsedState can keep what lies
        // past the cut.
        s.keptBlob.replaceAll (data, bytes);
    }
    limitSettings (s);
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
    // The processor may be destroyed before the message runs, so the alive flag is copied into the
    // lambda and tested before p is touched.
    runOnMessageThread ([&p, alive = p.aliveFlag]
                        {
                            if (alive->load())
                                p.clearHistory();
                        },
                        false);
}

void applySettings (VelmoraVocalProcessor& p, const ParsedState& s)
{
    // These two are set without a test because the header gives them in every version; the others
    // go through store, which skips a setting the blob did not have.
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

// Holds the unread blob in keptNewerState and empties the track's notes, edits and voices, so that
// nothing from the previous document stays beside it. The settings are left alone, as none were
// read.
void applyNewer (VelmoraVocalProcessor& p, ParsedState&& s)
{
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.keptNewerState = std::move (s.keptBlob);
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

/** Keeps a cut blob that gives nothing whole to be written back as it
    came until the track changes; nothing else changes. */
void keepCut (VelmoraVocalProcessor& p, ParsedState&& s)
{
    // Taken before the blob is moved away, for the log line below.
    const auto size = (juce::int64) s.keptBlob.getSize();
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.keptNewerState.reset();
        p.keptCutState = std::move (s.keptBlob);
    }
    writeAraLog (p, "a project state cut short (" + juce::String (size) + " bytes): kept as it is, nothing of it read");
}

/** Drops the analysis, its jobs, its edits and the harmony voices. */
void dropAnalysis (VelmoraVocalProcessor& p)
{
    p.analysis.dropJobs();
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.notesFromState = false;
        p.storedEdits.clear();
        p.keptEdits.clear();
        // editGeneration rises only when there were voices to clear, so dropping an already empty
        // set does not count as an edit.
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

void applyWithoutAnalysis (VelmoraVocalProcessor& p)
{
    if (p.araComposed.load())
        return; // the composer brings the notes
    dropAnalysis (p);
}

void applyAnalysis (VelmoraVocalProcessor& p, ParsedState&& s)
{
    // A rejected analysis also comes through here. Its take, voices, digest and fingerprint
    // replace the old ones just the same; only notes, edits and the result depend on accepted.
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
        // Ties the digest to this very result. applyParsedState has set the id to 0 beforehand, so
        // after a rejected analysis the digest belongs to no result.
        if (accepted)
            p.linkDigestResult = s.result->id;
        ++p.editGeneration;
    }
    if (! accepted)
        return; // the Analysis object keeps its current result

    const auto id = s.result->id;
    // adoptStored runs after stateLock is released, as in applyNewer and dropAnalysis.
    p.analysis.adoptStored (s.result, s.syllables);
    if (s.noisePhones != nullptr)
    {
        // The phones are guarded by the Analysis object's own mutex, not by stateLock. They are
        // stored after the result and carry its id; the vowel line is installed only together with
        // them.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentPhones = { id, std::move (s.noisePhones), std::move (s.vowelLine) };
    }
}
} // namespace

// Installs a parsed state, which is moved from and must not be used afterwards. An ignored one
// changes nothing; newer and cut ones only have their bytes kept and return early, before the
// settings are applied.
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
    if (s.kind == Kind::cut)
    {
        keepCut (p, std::move (s));
        return;
    }

    // Read before the move below empties the blob; the log line needs it.
    const auto cutSize = (juce::int64) s.keptBlob.getSize();
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        // A state that was read replaces whatever blob was kept before. The kept bytes are set
        // again only when this state was itself cut short.
        p.keptNewerState.reset();
        p.keptCutState = s.cutShort ? std::move (s.keptBlob) : juce::MemoryBlock();
        p.pendingLinkDigest = {};
        p.linkDigestResult = 0; // the id of the result this state installs, if any
        p.keptEdits.clear();
    }
    if (s.cutShort)
        writeAraLog (p, "a project state cut short (" + juce::String (cutSize)
                            + " bytes): what came whole before the cut is read, the bytes are kept until the track changes");
    // Settings are applied whatever became of the analysis, so a rejected one still brings its
    // header.
    applySettings (p, s);
    if (s.kind == Kind::noAnalysis)
        applyWithoutAnalysis (p);
    else
        applyAnalysis (p, std::move (s));
}

// Leaves the track without a document: kept blobs, digest, take and fingerprint go here, notes,
// edits and voices in dropAnalysis. The settings stay as they are.
void forgetTrackDocument (VelmoraVocalProcessor& p)
{
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.keptNewerState.reset();
        p.keptCutState.reset();
        p.pendingLinkDigest = {};
        p.linkDigest = {};
        p.linkDigestResult = 0;
        p.embeddedTake = nullptr;
        p.storedFingerprint = 0;
    }
    // Called after the block above has ended, because dropAnalysis locks stateLock itself and a
    // std::mutex must not be locked twice by one thread.
    dropAnalysis (p);
}

// The host's call to restore a project. Data that does not begin with the magic is ignored, and
// the track stays as it was.
void VelmoraVocalProcessor::setStateInformation (const void* data, int size)
{
    applyParsedState (*this, parseStateBlob (data, size));
}

// Stricter than setStateInformation: when nothing usable was read, the track is emptied instead of
// keeping its old document or the cut bytes, and the result is false. A blob cut after its first
// whole section can still be accepted, and a newer one is kept; both return true.
bool VelmoraVocalProcessor::applyStateReadWhole (const void* data, int size)
{
    auto parsed = parseStateBlob (data, size);
    using Kind = ParsedState::Kind;
    if (parsed.kind == Kind::ignored || parsed.kind == Kind::cut || parsed.kind == Kind::rejected)
    {
        forgetTrackDocument (*this);
        return false;
    }
    applyParsedState (*this, std::move (parsed));
    return true;
}

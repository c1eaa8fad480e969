/*
 * Turns the processor's present state into the bytes of a state blob. A save runs in two steps:
 * blobSourceOf gathers what to write, either a kept blob or a StateSnapshot read from the
 * processor under short locks, and writeBlob then produces the bytes without touching the
 * processor. The serialising functions append plain fields with no tags, so the order of their
 * calls is the format itself. A change to that order, or to a field's width, has to be matched by
 * the reader and a new version number.
 */
#include "persistence/StateWriter.h"
#include "core/SnapshotLock.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"
#include "processor/VelmoraVocalProcessor.h"
#include "words/NoisePhones.h"

#include <bit>

namespace
{
// Stores the count and then the values as little-endian binary32. An empty list is just a count of
// 0, which is how an absent array keeps its place in the field order.
void writeFloats (juce::OutputStream& out, const float* values, size_t count)
{
    out.writeInt ((int) count);
    if constexpr (std::endian::native == std::endian::little)
    {
        out.write (values, count * sizeof (float)); // the stored layout already
        return;
    }
    for (size_t i = 0; i < count; ++i)
        out.writeFloat (values[i]);
}

void writeFloats (juce::OutputStream& out, const std::vector<float>& values)
{
    writeFloats (out, values.data(), values.size());
}

/** A list of other numbers stored as a float array (each value rounded to binary32). */
template <typename Values, typename ToFloat>
void writeAsFloats (juce::OutputStream& out, const Values& values, ToFloat toFloat)
{
    std::vector<float> converted;
    converted.reserve (values.size());
    for (const auto& v : values)
        converted.push_back (toFloat (v));
    writeFloats (out, converted);
}

void writeAsFloats (juce::OutputStream& out, const std::vector<double>& values)
{
    writeAsFloats (out, values, [] (double v) { return (float) v; });
}

// The count is in bytes, not in rows or frames, so the reader can test it directly against what
// remains of the blob.
void writeBytes (juce::OutputStream& out, const std::vector<uint8_t>& bytes)
{
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
}

// Writes the settings, which every blob carries whether or not there is an analysis. The reserved
// flag, show harmonics and the chosen scale belong here since version 27; older blobs have them
// after the edits.
void writeHeader (const StateSnapshot& s, juce::OutputStream& out)
{
    const float g = s.guideMix;
    out.write (stateformat::magic, sizeof (stateformat::magic));
    out.writeInt (stateformat::version);
    out.writeBool (s.listening);
    // Both flags derive from the mix: 0 gives track only, 1 gives guide only, and 0.25 gives 1.5
    // clamped to 1 for the track and 0.5 for the guide, so both are true. The exact mix follows as
    // a float below.
    out.writeBool (std::clamp ((1.0f - g) * 2.0f, 0.0f, 1.0f) > 0.0f); // the track audible, for readers before the mix float
    out.writeBool (std::clamp (2.0f * g, 0.0f, 1.0f) > 0.0f);          // the guide audible
    out.writeBool (false);
    out.writeBool (s.newSpectrum);
    out.writeInt (s.stripHeight);
    out.writeFloat (g);
    out.writeBool (s.midiSnap);
    out.writeBool (s.midiBend);
    out.writeBool (s.midiVelocity);
    out.writeBool (s.newFollow);

    out.writeInt ((int) s.tempoSegments.size());
    for (const auto& t : s.tempoSegments)
    {
        out.writeDouble (t.time);
        out.writeDouble (t.ppq);
        out.writeDouble (t.bpm);
        out.writeDouble (t.barStartPpq);
        out.writeInt (t.numerator);
        out.writeInt (t.denominator);
    }

    out.writeInt (s.tempoMode);
    out.writeDouble (s.manualBpm);
    out.writeInt (s.beatsPerBar);
    out.writeBool (s.viewFlagA);
    out.writeBool (s.viewFlagB);
    out.writeInt (s.userKey);
}

void writeWords (const Syllables& w, juce::OutputStream& out)
{
    out.writeString (w.language);
    out.writeString (w.text);
    out.writeInt ((int) w.syllables.size());
    for (size_t i = 0; i < w.syllables.size(); ++i)
    {
        out.writeString (w.syllables[i]);
        // fromWords may be shorter than the syllable list; a syllable beyond its end is stored as
        // false, so there is one flag for each syllable.
        out.writeBool (i < w.fromWords.size() && w.fromWords[i]);
    }
    out.writeDouble (w.heardUpTo);
    out.writeBool (w.complete);
}

// Writes one edit as its key followed by all its fields, with no field left out for being at its
// default. The pen line and the speed line each carry their first frame just before their values,
// because the arrays hold no positions of their own.
void writeEdit (int key, const NoteEdit& e, juce::OutputStream& out)
{
    out.writeInt (key);
    out.writeDouble (e.cents);
    out.writeDouble (e.vibrato);
    out.writeDouble (e.drift);
    out.writeDouble (e.correction);
    out.writeInt (e.scale);
    out.writeDouble (e.formant);
    out.writeDouble (e.levelDb);
    out.writeDouble (e.speedMs);
    out.writeDouble (e.humanize);
    out.writeDouble (e.addVibrato);
    out.writeDouble (e.vibratoRate);
    out.writeInt (e.penFirstFrame);
    writeFloats (out, e.penLine);
    out.writeDouble (e.levelEven);
    out.writeDouble (e.fadeInMs);
    out.writeDouble (e.fadeOutMs);
    out.writeDouble (e.sibilantsDb);
    out.writeDouble (e.breathsDb);
    out.writeInt (e.speedFirstFrame);
    writeFloats (out, e.speedLine);
    out.writeBool (e.hardTune);
}

// The three lists each start with their own count, so a voice has no fixed size and can only be
// skipped by reading through it. The keys of the overrides and of the removed entries take 64
// bits, unlike the 32-bit keys of the note edits.
void writeVoice (const HarmonyVoice& v, juce::OutputStream& out)
{
    out.writeInt (v.interval);
    out.writeDouble (v.levelDb);
    out.writeDouble (v.humanize);
    out.writeBool (v.muted);
    out.writeBool (v.solo);
    out.writeDouble (v.pan);
    out.writeDouble (v.formant);
    out.writeInt ((int) v.ranges.size());
    for (const auto& [from, to] : v.ranges)
    {
        out.writeDouble (from);
        out.writeDouble (to);
    }
    out.writeInt ((int) v.intervalOverrides.size());
    for (const auto& [key, interval] : v.intervalOverrides)
    {
        out.writeInt64 (key);
        out.writeInt (interval);
    }
    out.writeInt ((int) v.removed.size());
    for (auto key : v.removed)
        out.writeInt64 (key);
}

// Writes the analysis and everything that depends on it; s.result must not be null. The order also
// decides what survives in a cut blob: the reader installs the sections that came whole before the
// cut, so the notes come early, and the edits come before the take and the take before the voices.
void writeAnalysis (const StateSnapshot& s, juce::OutputStream& out)
{
    const auto& r = *s.result;
    const bool pictures = ! s.leaveOutPictures;

    out.writeDouble (r.startTime);
    out.writeDouble (r.duration);
    out.writeDouble (r.analysisSeconds);
    out.writeString (r.name);
    out.writeBool (r.clean);
    out.writeBool (r.tempo.valid);
    // The tempo fields exist only behind a true flag, and so do those of the key below. The reader
    // has to test the flag before it reads on, or all later fields shift.
    if (r.tempo.valid)
    {
        out.writeDouble (r.tempo.bpm);
        out.writeInt (r.tempo.beatsPerBar);
        out.writeInt (r.tempo.beatUnit);
        out.writeDouble (r.tempo.downbeat);
    }
    out.writeBool (r.key.found);
    if (r.key.found)
    {
        out.writeInt (r.key.tonic);
        // The stored flag means major, the opposite of the member: a minor key is written as
        // false.
        out.writeBool (! r.key.minor);
    }

    out.writeInt ((int) r.notes.size());
    for (const auto& n : r.notes)
    {
        out.writeDouble (n.start);
        out.writeDouble (n.duration);
        out.writeInt (n.midiNote);
        out.writeInt (n.velocity);
        out.writeDouble (n.pitch);
    }

    out.writeInt ((int) r.voicedSegments.size());
    for (const auto& segment : r.voicedSegments)
        writeAsFloats (out, segment);

    writeFloats (out, r.f0);
    out.writeDouble (r.f0Start);
    out.writeDouble (r.f0Hop);
    out.writeDouble (r.peaksSampleRate);
    // Left-out pictures are written as four empty arrays rather than skipped, so the fields after
    // them stay in place. When they are included, the peaks, spectrum and harmonics pointers are
    // dereferenced and must be set.
    const std::vector<float> none;
    writeFloats (out, pictures ? *r.peaks[1] : none);
    writeFloats (out, pictures ? *r.peaks[2] : none);
    writeBytes (out, pictures ? halvedSpectrum (*r.spectrum) : std::vector<uint8_t>());
    writeBytes (out, pictures ? *r.harmonics : std::vector<uint8_t>());

    // The snapshot fetches the syllables separately from the result, so they may belong to another
    // analysis by then. Only words that point to this very result are stored; otherwise a false
    // flag stands in for them.
    const bool words = s.syllables != nullptr && s.syllables->result.get() == &r;
    out.writeBool (words);
    if (words)
        writeWords (*s.syllables, out);

    const bool noise = s.phones.noise != nullptr && s.phones.resultId == r.id;
    out.writeBool (noise);
    if (noise)
    {
        writeAsFloats (out, s.phones.noise->sibilants);
        writeAsFloats (out, s.phones.noise->noise);
    }

    const EditMap noEdits;
    const auto& edits = s.edits != nullptr ? *s.edits : noEdits;
    // The count has to use the same test as the loop below. Neutral edits are dropped: of five
    // edits with two neutral, 3 is written and three follow.
    out.writeInt ((int) std::count_if (edits.begin(), edits.end(), [] (const auto& e) { return ! e.second.isNeutral(); }));
    for (const auto& [key, edit] : edits)
        if (! edit.isNeutral())
            writeEdit (key, edit, out);

    writeAsFloats (out, r.sungStarts);
    writeAsFloats (out, r.sungEnds);
    writeAsFloats (out, r.beats);
    writeFloats (out, r.noteProbabilities);

    const auto& frames = r.pitchLine.frames;
    out.writeDouble (r.pitchLine.hop);
    // The frames' own times are not stored. What is kept is the hop and the time of the first
    // frame, or 0 when there are no frames.
    out.writeDouble (frames.empty() ? 0.0 : frames.front().time);
    writeAsFloats (out, frames, [] (const PitchFrame& f) { return (float) f.f0; });
    writeAsFloats (out, frames, [] (const PitchFrame& f) { return (float) f.confidence; });
    writeAsFloats (out, frames, [] (const PitchFrame& f) { return (float) f.rms; });

    const auto& d = r.decode;
    // Ten doubles in a fixed order, the last of which comes from the result and not from the
    // decode settings.
    for (double v : { d.onset, d.inside, d.offset, d.min_note, d.settle, d.min_gap, d.alpha, d.quantile, d.lo, r.sensitivity })
        out.writeDouble (v);
    out.writeBool (d.adaptive);

    // The mask's length goes first because the runs don't show it: zeros after the last run would
    // otherwise be lost.
    out.writeInt ((int) r.breathMask.size());
    writeFloats (out, breathRuns (r.breathMask));

    const auto blockSize = s.takeBlock != nullptr ? (juce::int64) s.takeBlock->getSize() : 0;
    // A missing, empty or oversized block is stored as no take at all, never as a shortened one.
    // The level divisor is written only along with a block.
    const bool take = blockSize >= 1 && blockSize <= stateformat::maxTakeBlockBytes;
    out.writeBool (take);
    if (take)
    {
        out.writeInt ((int) blockSize);
        out.write (s.takeBlock->getData(), s.takeBlock->getSize());
        out.writeFloat (s.levelDivisor);
    }

    out.writeInt ((int) s.harmonies.size());
    for (const auto& v : s.harmonies)
        writeVoice (v, out);

    writeAsFloats (out, r.intended, [] (int32_t v) { return (float) v; });

    const bool vowels = s.phones.line != nullptr && s.phones.resultId == r.id;
    out.writeBool (vowels);
    if (vowels)
    {
        writeFloats (out, s.phones.line->times);
        // The cast through unsigned char keeps values above 127 positive where char is signed: the
        // byte 200 is stored as 200, not as -56.
        writeAsFloats (out, s.phones.line->vowels, [] (char v) { return (float) (unsigned char) v; });
    }

    out.writeString (s.linkDigest);
    out.writeBool (r.edited);
    // The cast keeps all 64 bits, so a fingerprint with its top bit set comes back unchanged when
    // cast the other way.
    out.writeInt64 ((juce::int64) s.takeFingerprint);
}
} // namespace

// Keeps rows 0, 2, 4 and so on, which halves the stored size. Five rows give (5 + 1) / 2 = 3 kept
// ones; bytes after the last whole row are dropped.
std::vector<uint8_t> halvedSpectrum (const std::vector<uint8_t>& spectrum)
{
    constexpr size_t row = stateformat::spectrumRowBytes;
    const size_t rows = spectrum.size() / row;
    std::vector<uint8_t> halved;
    halved.reserve ((rows + 1) / 2 * row);
    for (size_t i = 0; i < rows; i += 2)
        halved.insert (halved.end(), spectrum.begin() + (std::ptrdiff_t) (i * row), spectrum.begin() + (std::ptrdiff_t) ((i + 1) * row));
    return halved;
}

// Packs the mask into pairs of start and end, the end being one past the last set entry. The mask
// 0 1 1 0 1 gives 1, 3, 4, 5, and a run that reaches the end of the mask closes at its size. Any
// nonzero byte counts as set, and an all-zero mask gives an empty list.
std::vector<float> breathRuns (const std::vector<uint8_t>& mask)
{
    std::vector<float> runs;
    const size_t n = mask.size();
    for (size_t i = 0; i < n;)
    {
        if (mask[i] == 0)
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < n && mask[j] != 0)
            ++j;
        runs.push_back ((float) i);
        runs.push_back ((float) j);
        i = j;
    }
    return runs;
}

// Without an analysis the blob ends right after the false flag, so edits, voices and an embedded
// take are stored only together with a result.
void writeStateBlob (const StateSnapshot& state, juce::OutputStream& out)
{
    writeHeader (state, out);
    out.writeBool (state.result != nullptr);
    if (state.result != nullptr)
        writeAnalysis (state, out);
}

// Must be called without stateLock held, since it takes that lock itself. The result is fetched
// once and everything after it is judged against that one pointer, so an analysis that finishes
// meanwhile can't mix its notes into this snapshot.
StateSnapshot stateSnapshotOf (VelmoraVocalProcessor& p)
{
    StateSnapshot s;
    s.listening = p.listening.load();
    s.guideMix = p.guideMix.load();
    s.newSpectrum = p.newSpectrum.load();
    s.stripHeight = p.stripHeight.load();
    s.midiSnap = p.midiSnap.load();
    s.midiBend = p.midiBend.load();
    s.midiVelocity = p.midiVelocity.load();
    s.newFollow = p.newFollow.load();
    s.tempoSegments = p.tempoMap.segments();
    s.tempoMode = p.tempoMode.load();
    s.manualBpm = p.manualBpm.load();
    s.beatsPerBar = p.beatsPerBar.load();
    s.viewFlagA = p.viewFlagA.load();
    s.viewFlagB = p.viewFlagB.load();
    s.userKey = p.userKey.load();

    s.result = p.analysis.result();
    if (s.result == nullptr)
        return s;
    const auto& r = *s.result;
    s.syllables = p.analysis.syllables();
    s.phones = p.analysis.phones();

    // The edit map that belongs to r: the lead's when it renders r; the one
    // published with a pending note set of the same take; else the edits a
    // state read left waiting for their analysis. The lead's posted record
    // never changes: its map is shared, not copied.
    TakeAudioSources sources;
    juce::uint64 fingerprint = 0;
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        sources.lead = p.retuner->posted();
        sources.takeComplete = p.takeComplete.load();
        sources.embedded = p.embeddedTake;
        const auto& lead = sources.lead;
        // This shared pointer points at the edits but shares ownership of the whole posted record,
        // which keeps the map alive after the lock is released.
        const std::shared_ptr<const EditMap> leadEdits = lead != nullptr ? std::shared_ptr<const EditMap> (lead, &lead->edits) : nullptr;
        // The same pointer is the surest match and is tried first. The second case compares ids
        // and excludes 0, so two results with id 0 don't pass for the same take. The maps held by
        // the processor are copied, because they may change once the lock is gone.
        if (lead != nullptr && lead->analysis == s.result)
            s.edits = leadEdits;
        else if (lead != nullptr && lead->analysis != nullptr && p.republishPending && r.id != 0 && r.id == lead->analysis->id)
            s.edits = p.keepRetunerEdits ? leadEdits : std::make_shared<const EditMap> (p.renderEdits);
        else
            s.edits = std::make_shared<const EditMap> (p.storedEdits);
        s.harmonies = p.harmonies;
        s.linkDigest = p.linkDigest;
        fingerprint = p.takeFingerprint;
    }

    // The fingerprint counts only while there is take audio, and is stored as 0 otherwise.
    // snapshotLock is taken after stateLock has been released, so the two are not nested here.
    if (p.standalone)
    {
        bool hasAudio = false;
        {
            SnapshotWriteLock lock (p.snapshotLock);
            hasAudio = p.takeAudio0 != nullptr && ! p.takeAudio0->empty();
        }
        s.takeFingerprint = hasAudio ? fingerprint : 0;
    }

    auto block = embeddedBlockFor (p, r, sources);
    s.takeBlock = std::move (block.flac);
    s.levelDivisor = block.levelDivisor;

    // The pictures are drawn again from the take's audio wherever it can be
    // had again.
    s.leaveOutPictures = p.standalone || p.araComposed.load() || block.chosen
                         || VelmoraVocalProcessor::hasCachedTake (r);
    return s;
}

// A kept blob goes before the present state, and one of a newer version before a cut one. The
// inner scope must end before stateSnapshotOf is called: that function locks the same std::mutex,
// which a thread can't take twice.
BlobSource blobSourceOf (VelmoraVocalProcessor& p)
{
    BlobSource source;
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        const auto& kept = p.keptNewerState.getSize() > 0 ? p.keptNewerState : p.keptCutState;
        if (kept.getSize() > 0)
        {
            source.kept = kept;
            return source;
        }
    }
    source.state = stateSnapshotOf (p);
    return source;
}

void writeBlob (const BlobSource& source, juce::MemoryBlock& destination)
{
    if (source.kept.getSize() > 0)
    {
        destination = source.kept;
        return;
    }
    // With false the stream replaces the destination's old content instead of appending to it. The
    // block gets its final size when the stream is destroyed, so it should not be read before this
    // function returns.
    juce::MemoryOutputStream out (destination, false);
    writeStateBlob (source.state, out);
}

void VelmoraVocalProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    writeBlob (blobSourceOf (*this), destination);
}

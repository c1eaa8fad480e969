/*
 * Checks how a saved track is read back, by building blobs with OldStateBlob and giving them to
 * parseStateBlob alone or to a whole processor. The first way shows the kind and fields the reader
 * takes from the bytes; the second shows what reaches the processor and what its next save writes.
 * A blob that is newer or cut short is kept and saved back unchanged, so tests that compare saves
 * also look at the result or the kept blocks to tell reading from keeping. Damage comes from odd
 * OldStateBlob fields or from patching finished bytes.
 */
#include <gtest/gtest.h>

#include "OldStateBlob.h"
#include "persistence/StateReader.h"
#include "processor/VelmoraVocalProcessor.h"
#include "words/NoisePhones.h"

#include <cmath>
#include <limits>

namespace
{
using Kind = ParsedState::Kind;

// Runs the parser with no processor, so a test sees the fields before anything is applied to a
// track.
ParsedState parsed (const juce::MemoryBlock& blob)
{
    return parseStateBlob (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock saved (VelmoraVocalProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void load (VelmoraVocalProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace

TEST (StateReader, ANewestBlobRoundTripsToTheSameBytes)
{
    const auto blob = OldStateBlob().write (39);
    VelmoraVocalProcessor p;
    load (p, blob);
    // Equal bytes alone would prove nothing, since a blob kept unread is saved back as it came
    // too. A result shows that this one was parsed and then written anew.
    ASSERT_NE (p.analysis.result(), nullptr);
    const auto again = saved (p);
    EXPECT_EQ (again, blob);
}

// Every row of the version table: the same document written as each older
// version stored it reads back with the values that version gives.
TEST (StateReader, EachOlderVersionReadsWithItsOwnFieldsAndDefaults)
{
    namespace v = stateversions;
    // 39 is the newest version read; the tests below use 40 as one from the future. A new version
    // goes untested here until this bound is raised.
    for (int32_t version = 1; version <= 39; ++version)
    {
        SCOPED_TRACE (version);
        const auto s = parsed (OldStateBlob().write (version));
        ASSERT_EQ (s.kind, Kind::accepted);
        const auto& a = *s.result;

        EXPECT_FALSE (s.listening);
        // Before the mix was stored as a float it came from two bools, and with both track and
        // guide audible it reads as 0.5.
        EXPECT_FLOAT_EQ (s.guideMix, version >= v::guideMixFloat ? 0.25f : 0.5f);
        // A setting the version did not store stays an empty optional, which keeps "not stored"
        // apart from a stored value that happens to equal the default.
        EXPECT_EQ (s.spectrumShown.has_value(), version >= v::spectrumShown);
        EXPECT_EQ (s.lanesHeight.value_or (-1), version >= v::lanesHeight ? 321 : -1);
        EXPECT_EQ (s.midiSnap.has_value(), version >= v::guideMixFloat);
        EXPECT_EQ (s.followPlayhead.has_value(), version >= v::followPlayhead);
        EXPECT_EQ (s.tempoSegments.has_value(), version >= v::tempoMap);
        EXPECT_EQ (s.barsFrom.value_or (-1), version >= v::barsFrom ? 2 : -1);
        // The fallback is -2 because -1 is itself a valid stored scale and would hide the
        // difference between absent and read.
        EXPECT_EQ (s.chosenScale.value_or (-2), version >= v::scaleAfterEdits ? 5 : -2);
        EXPECT_EQ (s.showHarmonics.has_value(), version >= v::flagsAfterEdits);

        EXPECT_EQ (a.clean, version >= v::soundsSolo);
        ASSERT_EQ (a.notes.size(), 2u);
        EXPECT_EQ (a.notes[1].midiNote, 62);
        EXPECT_TRUE (a.tempo.valid);
        EXPECT_TRUE (a.key.found && a.key.minor && a.key.tonic == 9);
        // The pointer is followed for every version, so the reader has to give an empty block, not
        // null, when the version stored no spectrum. The same holds for the harmonics.
        EXPECT_EQ (a.spectrum->size(), version >= v::spectrumKept ? 800u : 0u);
        EXPECT_EQ (a.harmonics->size(), version >= v::harmonicsBlock ? 64u : 0u);
        EXPECT_EQ (a.peaks[0]->size(), 16u);
        ASSERT_NE (s.syllables, nullptr);
        EXPECT_EQ (s.syllables->syllables.size(), 2u);
        EXPECT_EQ (s.noisePhones != nullptr, version >= v::noisePhones);

        ASSERT_EQ (s.edits.size(), version >= v::edits ? 1u : 0u);
        if (version >= v::edits)
        {
            // The document's one edit belongs to the second note, key 1.
            const auto& e = s.edits.at (1);
            EXPECT_DOUBLE_EQ (e.cents, 25.0);
            EXPECT_DOUBLE_EQ (e.correction, version >= v::editCorrection ? 0.5 : 0.0);
            EXPECT_DOUBLE_EQ (e.levelDb, version >= v::editScaleFormantLevel ? -3.0 : 0.0);
            // The stored number is 368 throughout. Versions before speedInMs mean the old unit,
            // where 368 converts to 100 ms; later ones already mean milliseconds, so 368 stays
            // 368.
            const double speed = version < v::editSpeedHumanizeVibrato ? 0.0 : version < v::speedInMs ? 100.0 : 368.0;
            EXPECT_NEAR (e.speedMs, speed, 1e-9);
            EXPECT_DOUBLE_EQ (e.fadeInMs, version >= v::editLevelEvenFades ? 10.0 : 0.0);
            EXPECT_EQ (e.hardTune, version >= v::editHardTune); // derived before: correction 0.5 is no hard tune
        }

        EXPECT_EQ (a.sungStarts.size(), version >= v::sungTimes ? 2u : 0u);
        EXPECT_EQ (a.beats.size(), version >= v::beats ? 2u : 0u);
        EXPECT_EQ (a.pitchLine.frames.size(), version >= v::pitchLine ? 2u : 0u);
        // The sensitivity arrives together with the pitch line; a blob from before it leaves the
        // default that AnalysisResult sets itself.
        EXPECT_DOUBLE_EQ (a.sensitivity, version >= v::pitchLine ? 0.7 : AnalysisResult().sensitivity);
        EXPECT_EQ (a.breathMask, version >= v::breathMask ? std::vector<uint8_t> ({ 0, 1, 1, 0, 0, 1 }) : std::vector<uint8_t>());

        ASSERT_EQ (s.harmonies.size(), version >= v::harmonyVoices ? 1u : 0u);
        if (version >= v::harmonyVoices)
        {
            const auto& h = s.harmonies[0];
            EXPECT_EQ (h.interval, 3);
            EXPECT_EQ (h.solo, version >= v::voiceSoloPan);
            EXPECT_DOUBLE_EQ (h.pan, version >= v::voiceSoloPan ? -0.5 : 0.0);
            EXPECT_DOUBLE_EQ (h.formant, version >= v::voiceFormant ? 2.0 : 0.0);
            EXPECT_EQ (h.intervalOverrides.at (500), -2);
            EXPECT_EQ (h.removed.count (1500), 1u);
        }
        EXPECT_EQ (a.intended.size(), version >= v::intendedMidi ? 2u : 0u);
        EXPECT_EQ (s.vowelLine != nullptr, version >= v::vowelLine);
        EXPECT_EQ (s.linkDigest.isNotEmpty(), version >= v::linkDigest);
        EXPECT_EQ (a.edited, version >= v::notesChangedByHand);
    }
}

TEST (StateReader, OldUnitsAndFlagsConvert)
{
    struct Case
    {
        int32_t version;
        float trackAudible, guideAudible; // as bools
        double correction, speed;
        std::vector<float> speedLine;
        float guideMix;
        double speedMs;
        bool hardTune;
    };
    const float nan = std::nanf ("");
    // The version 8 rows take the mix from the two bools: both give 0.5, guide alone 1, track
    // alone 0. The version 31 rows convert speeds, 368 to 100 ms and 2029 to 600 ms. The version
    // 24 rows have their hard tune derived: it needs full correction and speed 0. NaN entries in
    // the speed line do not count against it, but one real entry such as 30 does, and so does a
    // speed of 46, which is 5 ms.
    const Case cases[] = {
        { 8, 1, 1, 0.0, 0.0, {}, 0.5f, 0.0, false },
        { 8, 0, 1, 0.0, 0.0, {}, 1.0f, 0.0, false },
        { 8, 1, 0, 0.0, 0.0, {}, 0.0f, 0.0, false },
        { 31, 1, 1, 0.0, 368.0, {}, 0.25f, 100.0, false },
        { 31, 1, 1, 0.0, 2029.0, {}, 0.25f, 600.0, false },
        { 24, 1, 1, 1.0, 0.0, { nan, nan }, 0.25f, 0.0, true },
        { 24, 1, 1, 1.0, 0.0, { nan, 30.0f }, 0.25f, 0.0, false },
        { 24, 1, 1, 1.0, 46.0, {}, 0.25f, 5.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        OldStateBlob b;
        b.trackAudible = c.trackAudible != 0;
        b.guideAudible = c.guideAudible != 0;
        b.edits = { { 0, c.correction, c.speed, c.speedLine, false } };
        const auto s = parsed (b.write (c.version));
        ASSERT_EQ (s.kind, Kind::accepted);
        EXPECT_FLOAT_EQ (s.guideMix, c.guideMix);
        // A version from before the edits stores none, so its rows check the mix alone.
        if (c.version >= stateversions::edits)
        {
            ASSERT_EQ (s.edits.count (0), 1u);
            EXPECT_NEAR (s.edits.at (0).speedMs, c.speedMs, 1e-9);
            EXPECT_EQ (s.edits.at (0).hardTune, c.hardTune);
        }
    }
    // Zero and negative numbers pass through unchanged. The conversion is no plain factor: 368
    // gives 100, a ratio of 3.68, while 46 in the table above gives 5, a ratio of 9.2.
    EXPECT_DOUBLE_EQ (stateversions::speedMsFromOldUnit (0.0), 0.0);
    EXPECT_DOUBLE_EQ (stateversions::speedMsFromOldUnit (-5.0), -5.0);
    EXPECT_DOUBLE_EQ (stateversions::speedMsFromOldUnit (1343.0), 400.0);
}

TEST (StateReader, ANewerVersionIsKeptWholeUntilAReadableStateReplacesIt)
{
    VelmoraVocalProcessor p;
    load (p, OldStateBlob().write (39));
    ASSERT_NE (p.analysis.result(), nullptr);

    auto newer = OldStateBlob().write (40);
    // The extra bytes make the blob longer than the layout known here, so a save that rebuilt it
    // from parsed fields would lose them.
    newer.append ("future fields", 13);
    load (p, newer);
    // The earlier state has to go completely; otherwise the track would show old notes and voices
    // while its save writes the newer blob.
    EXPECT_EQ (p.analysis.result(), nullptr);
    EXPECT_TRUE (p.harmonies.empty());
    EXPECT_TRUE (p.storedEdits.empty());
    EXPECT_EQ (saved (p), newer);

    load (p, OldStateBlob().write (39));
    // The kept block must be emptied, because as long as it holds bytes they are written in place
    // of the track.
    EXPECT_EQ (p.keptNewerState.getSize(), 0u);
    EXPECT_EQ (saved (p), OldStateBlob().write (39));
}

TEST (StateReader, AStateWithoutAnAnalysisForgetsTheRestoredResult)
{
    VelmoraVocalProcessor p;
    load (p, OldStateBlob().write (39));
    ASSERT_NE (p.analysis.result(), nullptr);
    // The link digest is tied to the restored result through that result's id, and the id goes
    // back to 0 once a state brings no analysis.
    EXPECT_EQ (p.linkDigestResult, p.analysis.result()->id);

    OldStateBlob empty;
    empty.hasAnalysis = false;
    load (p, empty.write (39));
    EXPECT_EQ (p.linkDigestResult, 0) << "the link must not take a later result for the one restored before";
}

TEST (StateReader, ShortOrForeignBlobsChangeNothing)
{
    VelmoraVocalProcessor p;
    // The default document stores listening as false, so finding true afterwards shows that not
    // even the first setting was applied.
    p.listening = true;
    auto other = OldStateBlob().write (39);
    static_cast<char*> (other.getData())[0] = 'X';
    // In turn: no bytes at all, a blob whose four-byte version number lacks its last byte, and a
    // whole blob with a wrong first letter.
    const juce::MemoryBlock blobs[] = { {}, juce::MemoryBlock ("OXST\x27\0\0", 7), other };
    for (const auto& blob : blobs)
    {
        load (p, blob);
        EXPECT_TRUE (p.listening.load());
        EXPECT_EQ (p.analysis.result(), nullptr);
    }
    // A null pointer with a negative size has to be turned down before a byte is read or the size
    // is used as a length.
    p.setStateInformation (nullptr, -5);
    EXPECT_TRUE (p.listening.load());
}

TEST (StateReader, DamagedValuesAreRejectedRepairedOrLimited)
{
    {
        OldStateBlob b;
        // A take start of 2e7 is out of range. That costs the result and its edits but not the
        // settings, nor the harmony voice, although the voice is stored after the take start.
        b.takeStart = 2e7;
        VelmoraVocalProcessor p;
        load (p, b.write (39));
        EXPECT_EQ (p.analysis.result(), nullptr); // the analysis is rejected
        EXPECT_FALSE (p.listening.load());        // the settings read before stay
        EXPECT_EQ (p.stripHeight.load(), 321);
        EXPECT_EQ (p.harmonies.size(), 1u);
        EXPECT_TRUE (p.storedEdits.empty());
        EXPECT_FALSE (p.notesFromState.load());
    }
    {
        auto blob = OldStateBlob().write (39);
        // The first pitch frame's time: NaN rejects like the other checks.
        const auto s = parsed (blob);
        ASSERT_EQ (s.kind, Kind::accepted);
        auto bytes = static_cast<char*> (blob.getData());
        const double t0 = 0.005;
        // The time is found by its eight-byte pattern, so no offset has to be kept up to date
        // here. This works only while no earlier bytes of the blob hold the same pattern.
        const auto at = std::search (bytes, bytes + blob.getSize(), (const char*) &t0, (const char*) &t0 + 8);
        ASSERT_NE (at, bytes + blob.getSize());
        // Every ordered comparison with NaN is false, so a check that asks only "too small or too
        // large" would let it through.
        const double bad = std::nan ("");
        std::memcpy (at, &bad, 8);
        EXPECT_EQ (parsed (blob).kind, Kind::rejected);
    }
    {
        OldStateBlob b;
        b.edits = { { 5, 0.5, 0.0, {}, false }, { -1, 0.5, 0.0, {}, false }, { 0, 0.5, 0.0, {}, false } };
        // Voices past the fourth are dropped; too many of them do not reject the blob.
        b.voices = 6;
        // A digest needs 64 characters and no capitals. This one has the length but not the case,
        // the one below the case but not the length, and both read as empty while the rest is
        // kept.
        b.digest = std::string (64, 'A');
        // Intended notes are stored as floats and rounded: 61.5 gives 62 and -1.5 gives -2, while
        // 250 is out of range and gives 0. Of the vowels, 9 is limited to 5.
        b.intended = { 61.5f, 250.0f, -1.5f };
        b.vowels = { 1.0f, 9.0f };
        const auto s = parsed (b.write (39));
        ASSERT_EQ (s.kind, Kind::accepted);
        EXPECT_EQ (s.edits.size(), 1u); // keys 5 and -1 name no note
        EXPECT_EQ (s.harmonies.size(), 4u);
        EXPECT_TRUE (s.linkDigest.isEmpty());
        EXPECT_EQ (s.result->intended, (std::vector<int32_t> { 62, 0, -2 }));
        ASSERT_NE (s.vowelLine, nullptr);
        EXPECT_EQ (s.vowelLine->vowels, (std::vector<char> { 1, 5 }));

        b.digest = std::string (63, 'a');
        EXPECT_TRUE (parsed (b.write (39)).linkDigest.isEmpty());
    }
    {
        OldStateBlob b;
        // Stored spectrum rows are 200 bytes, and reading doubles their number. So 600 bytes are
        // three rows and give 1200, while 601 is no whole number of rows and loses the spectrum
        // only, not the analysis.
        b.spectrum.assign (601, 1);
        EXPECT_TRUE (parsed (b.write (7)).result->spectrum->empty());
        b.spectrum.assign (600, 1);
        EXPECT_EQ (parsed (b.write (7)).result->spectrum->size(), 1200u);
        // Version 39 is the first to carry the fingerprint; the same document written as 38 reads
        // as 0.
        b.fingerprint = 42;
        EXPECT_EQ (parsed (b.write (38)).takeFingerprint, 0u);
        EXPECT_EQ (parsed (b.write (39)).takeFingerprint, 42u);
    }
}

TEST (StateReader, ANoteOutOfRangeIsRemovedWithTheEditsAndSungTimes)
{
    auto blob = OldStateBlob().write (39);
    // The second note's MIDI number, 62, becomes 128.
    auto bytes = static_cast<char*> (blob.getData());
    const double start = 1.5;
    auto at = std::search (bytes + 101, bytes + blob.getSize(), (const char*) &start, (const char*) &start + 8); // after the take start at 92
    ASSERT_NE (at, bytes + blob.getSize());
    const int32_t midi = 128;
    // A stored note begins with its start and duration, eight bytes each, which puts the MIDI
    // number 16 bytes on.
    std::memcpy (at + 16, &midi, 4);
    const auto s = parsed (blob);
    ASSERT_EQ (s.kind, Kind::accepted);
    // Edits are keyed by note index, so once a note is gone a key could name the wrong one. The
    // edits and sung times are therefore dropped as a whole, and the blob still counts as
    // accepted.
    EXPECT_EQ (s.result->notes.size(), 1u);
    EXPECT_TRUE (s.edits.empty());
    EXPECT_TRUE (s.result->sungStarts.empty());
}

// A blob cut before its notes are whole gives nothing: none of it reaches
// the track, which keeps what it had, and every save writes the cut blob
// back as it came until a readable state replaces it or the track changes.
TEST (StateReader, ABlobCutBeforeItsNotesAreWholeIsKeptAndChangesNothingElse)
{
    const auto whole = OldStateBlob().write (39);
    VelmoraVocalProcessor p;
    // The load of `before` replaces both values, with false and 321. The checks in the loop would
    // find true and 150 if it had not been applied.
    p.listening = true;
    p.stripHeight = 150;
    OldStateBlob before;
    // Two voices and another duration set this state apart from `whole`, which has one voice, so
    // anything leaking out of a cut blob would show.
    before.voices = 2;
    before.duration = 3.0;
    load (p, before.write (39));
    const auto result = p.analysis.result();
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (p.harmonies.size(), 2u);
    const auto stored = p.storedEdits.size();

    // In the version, in the header, just after the duration (92 + 16) and
    // inside the first note (at 161).
    for (size_t cut : { 6, 30, 110, 170 })
    {
        SCOPED_TRACE (cut);
        const juce::MemoryBlock blob (whole.getData(), cut);
        const auto s = parsed (blob);
        EXPECT_EQ (s.kind, Kind::cut);
        EXPECT_EQ (s.result, nullptr);
        // The cut at 170 leaves every setting complete, the height among them at offset 13, yet
        // the parser must hand out none of them. Otherwise a track would end up with settings of
        // one state and notes of another.
        EXPECT_FALSE (s.lanesHeight.has_value());

        load (p, blob);
        EXPECT_EQ (p.analysis.result(), result);
        EXPECT_EQ (p.harmonies.size(), 2u);
        EXPECT_EQ (p.storedEdits.size(), stored);
        EXPECT_FALSE (p.listening.load()); // as the state before set it
        EXPECT_EQ (p.stripHeight.load(), 321);
        // The kept bytes take precedence over the track in a save, even though the track still has
        // its own result and voices.
        EXPECT_EQ (saved (p), blob);
    }

    // Once the track changes, the track is written as it is.
    p.markChanged();
    // The save equals the document loaded first, so the four cut loads left no trace in the track.
    EXPECT_EQ (saved (p), before.write (39));

    // Loading a cut blob first puts bytes into the kept block; the readable state after it must
    // empty that block, or the save would write these 170 bytes again.
    load (p, juce::MemoryBlock (whole.getData(), 170));
    load (p, whole);
    EXPECT_EQ (p.keptNewerState.getSize(), 0u);
    EXPECT_EQ (p.keptCutState.getSize(), 0u);
    EXPECT_EQ (saved (p), whole);
}

// Every setting of the header is read within the range the editor keeps
// it in: a choice out of range as its default, a size or tempo as its
// nearest limit, a tempo that is not finite as 120.
TEST (StateReader, TheSettingsAreLimitedToTheirRanges)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int32_t lanesHeight, barsFrom;
        double fixedTempo;
        int32_t beatsABar, chosenScale;
        int32_t wantLanes, wantBarsFrom;
        double wantTempo;
        int32_t wantBeats, wantScale;
    };
    // Lanes are clamped to 96 to 1200 and the tempo to 20 to 400, so 95 becomes 96 and 1e308
    // becomes 400. Infinity is not clamped but becomes 120, like NaN. Choices fall back instead: a
    // bar source outside 0 to 2 gives 0, beats of 1, 5 or 64 give 0, and a scale outside -1 to
    // 0x1FFFFFF gives -1.
    const Case cases[] = {
        { 321, 2, 97.0, 3, 5, 321, 2, 97.0, 3, 5 },
        { 96, 0, 20.0, 0, -1, 96, 0, 20.0, 0, -1 },
        { 1200, 1, 400.0, 6, 0x1FFFFFF, 1200, 1, 400.0, 6, 0x1FFFFFF },
        { -5, -1, std::nan (""), 5, -7, 96, 0, 120.0, 0, -1 },
        { 1000000000, 3, inf, 1, 0x2000000, 1200, 0, 120.0, 0, -1 },
        { 95, 7, -inf, 64, (int32_t) 0x80000000, 96, 0, 120.0, 0, -1 },
        { 1201, 0x7fffffff, 1e308, -4, 0x7fffffff, 1200, 0, 400.0, 0, -1 },
        { 200, 2, 5.0, 2, 23, 200, 2, 20.0, 2, 23 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixedTempo);
        OldStateBlob b;
        b.lanesHeight = c.lanesHeight;
        b.barsFrom = c.barsFrom;
        b.fixedTempo = c.fixedTempo;
        b.beatsABar = c.beatsABar;
        b.chosenScale = c.chosenScale;
        const auto s = parsed (b.write (39));
        ASSERT_EQ (s.kind, Kind::accepted);
        // Comparing the optional itself with a value also fails when the setting was not read at
        // all.
        EXPECT_EQ (s.lanesHeight, c.wantLanes);
        EXPECT_EQ (s.barsFrom, c.wantBarsFrom);
        EXPECT_EQ (s.fixedTempo, c.wantTempo);
        EXPECT_EQ (s.beatsABar, c.wantBeats);
        EXPECT_EQ (s.chosenScale, c.wantScale);

        // Where older versions kept the scale, after the edits.
        EXPECT_EQ (parsed (b.write (20)).chosenScale, c.wantScale);

        VelmoraVocalProcessor p;
        // The processor has to take over the limited values, not the raw ones of the blob.
        load (p, b.write (39));
        EXPECT_EQ (p.manualBpm.load(), c.wantTempo);
        EXPECT_EQ (p.stripHeight.load(), c.wantLanes);
        EXPECT_EQ (p.userKey.load(), c.wantScale);
    }
}

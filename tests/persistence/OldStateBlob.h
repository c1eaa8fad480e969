/*
 * Turns a set of plain member values into the bytes of a saved state for one requested version. A
 * test adjusts the members, then calls write, which is const and walks the fields once from the
 * header to the fingerprint. Along the way the version is compared with the named thresholds in
 * stateversions, so the same values give a shorter or a longer layout. The order of the chained
 * calls is the format itself: moving one call shifts the bytes after it for a reader that goes by
 * position.
 */
#pragma once

#include "BlobBytes.h"
#include "persistence/StateVersions.h"

#include <map>
#include <string>
#include <vector>

/*  A test-only writer of the state blob as every older version laid it
    out: the same document, each field written only from its first version
    on and at the place that version kept it (the reserved flag, show
    harmonics and the chosen scale after the edits in 13 ... 26). The values
    are literals, so a reader's result can be checked field by field. */
struct OldStateBlob
{
    bool listening = false, trackAudible = true, guideAudible = true;
    bool spectrumShown = true;
    int32_t lanesHeight = 321;
    float guideMix = 0.25f;
    bool midiSnap = true, midiBend = true, midiVelocity = false, follow = false;
    int32_t tempoSegments = 1; // each (1.0 s, 2 ppq, 120 bpm, bar 0, 3/4)
    int32_t barsFrom = 2;
    double fixedTempo = 97.0;
    int32_t beatsABar = 3;
    bool reservedFlag = false, showHarmonics = false;
    int32_t chosenScale = 5;

    bool hasAnalysis = true;
    double takeStart = 1.5, duration = 4.0;
    bool soundsSolo = true;
    // Holds just the parts of an edit that a test may vary; write fills in the remaining fields of
    // each edit with literals.
    struct Edit
    {
        int32_t key = 0;
        double correction = 0.0, speed = 0.0;
        std::vector<float> speedLine;
        bool hardTune = false;
    };
    // By default one edit with key 1, correction 0.5, speed 368.0, an empty speed line and hard
    // tune on. Versions below a field's threshold drop that field but still write the edit.
    std::vector<Edit> edits { { 1, 0.5, 368.0, {}, true } };
    std::vector<uint8_t> spectrum = std::vector<uint8_t> (400, 7);
    int32_t voices = 1;
    std::string digest = std::string (64, 'a');
    // Cast to a signed 64-bit value when written, which keeps the bit pattern even for values
    // above the signed maximum.
    juce::uint64 fingerprint = 0; // a plug-in writes 0
    std::vector<float> intended { 60.0f, 62.0f };
    std::vector<float> vowels { 1.0f, 5.0f };

    // The version goes into the header and also drives the gates below, so the number a reader
    // sees matches the layout that follows. It isn't range-checked here.
    juce::MemoryBlock write (int32_t v) const
    {
        namespace s = stateversions;
        BlobBytes b;
        b.raw ("OXST", 4).i32 (v).b (listening).b (trackAudible).b (guideAudible).b (false);
        if (v >= s::spectrumShown) b.b (spectrumShown);
        if (v >= s::lanesHeight) b.i32 (lanesHeight);
        if (v >= s::guideMixFloat) b.f32 (guideMix).b (midiSnap).b (midiBend).b (midiVelocity);
        if (v >= s::followPlayhead) b.b (follow);
        if (v >= s::tempoMap)
        {
            // The count and the loop use the same member, so they agree. Segment i starts at 1 + i
            // seconds and 2 + 2i quarters: a second one would lie at 2.0 s and 4 ppq, which is the
            // distance 120 bpm covers in one second.
            b.i32 (tempoSegments);
            for (int i = 0; i < tempoSegments; ++i)
                b.f64 (1.0 + i).f64 (2.0 + 2 * i).f64 (120.0).f64 (0.0).i32 (3).i32 (4);
        }
        if (v >= s::barsFrom) b.i32 (barsFrom).f64 (fixedTempo).i32 (beatsABar);
        if (v >= s::flagsInHeader) b.b (reservedFlag).b (showHarmonics).i32 (chosenScale);
        // Without an analysis the blob ends right after this flag in every version. Edits, voices
        // and fingerprint are then absent however high the version is, and so are the flags and
        // scale of those versions that place them after the edits.
        b.b (hasAnalysis);
        if (! hasAnalysis)
            return b.block();

        b.f64 (takeStart).f64 (duration).f64 (2.0).str ("Old take");
        if (v >= s::soundsSolo) b.b (soundsSolo);
        b.b (true).f64 (100.0).i32 (4).i32 (4).f64 (0.25); // tempo
        b.b (true).i32 (9).b (false);                      // A minor
        // A literal count for the two note lines below; adding or removing a note line means
        // changing it too. Each note is start, duration, key, velocity and pitch.
        b.i32 (2);
        b.f64 (0.5).f64 (0.5).i32 (60).i32 (90).f64 (60.1);
        b.f64 (1.5).f64 (0.5).i32 (62).i32 (80).f64 (61.9);
        b.i32 (1).i32 (2).f32 (0.5f).f32 (1.0f); // one voiced segment
        b.floats ({ 220.0f, 0.0f });             // f0
        b.f64 (0.0).f64 (0.01).f64 (44100.0);
        b.floats ({ -0.5f, 0.5f }).floats ({});  // peaks
        if (v >= s::spectrumBlock) b.bytes (spectrum);
        if (v >= s::harmonicsBlock) b.bytes (std::vector<uint8_t> (64, 3));
        // The 2 counts the pairs of word and flag that follow it, so it has to change along with
        // them.
        b.b (true).str ("en").str ("la la").i32 (2).str ("la").b (true).str ("la").b (false).f64 (4.0).b (true);
        if (v >= s::noisePhones) b.b (true).floats ({ 0.02f }).floats ({ 0.02f, 0.04f });
        if (v >= s::edits)
        {
            // Edits carry no size of their own. A reader must apply the same gates to find where
            // one edit ends, since a missed field would shift the following edits and everything
            // after them.
            b.i32 ((int32_t) edits.size());
            for (const auto& e : edits)
            {
                b.i32 (e.key).f64 (25.0).f64 (1.0).f64 (1.0);
                if (v >= s::editCorrection) b.f64 (e.correction);
                if (v >= s::editScaleFormantLevel) b.i32 (-1).f64 (1.0).f64 (-3.0);
                if (v >= s::editSpeedHumanizeVibrato) b.f64 (e.speed).f64 (0.0).f64 (0.0).f64 (5.5);
                if (v >= s::editPenLine) b.i32 (0).floats ({});
                if (v >= s::editLevelEvenFades) b.f64 (0.0).f64 (10.0).f64 (0.0);
                if (v >= s::editNoiseLevels) b.f64 (0.0).f64 (0.0);
                if (v >= s::editSpeedLine) b.i32 (0).floats (e.speedLine);
                if (v >= s::editHardTune) b.b (e.hardTune);
            }
        }
        // The upper bounds here and on the next line keep these values from being written twice:
        // from flagsInHeader on they already went out before the analysis flag.
        if (v >= s::flagsAfterEdits && v < s::flagsInHeader) b.b (reservedFlag).b (showHarmonics);
        if (v >= s::scaleAfterEdits && v < s::flagsInHeader) b.i32 (chosenScale);
        if (v >= s::sungTimes) b.floats ({ 0.45f, 1.45f }).floats ({ 1.0f, 2.0f });
        if (v >= s::beats) b.floats ({ 0.25f, 0.85f });
        if (v >= s::pitchLine)
        {
            b.floats ({ 0.1f, 0.2f, 0.7f }).f64 (0.01).f64 (0.005);
            b.floats ({ 220.0f, 0.0f }).floats ({ 0.9f, 0.0f }).floats ({ 0.1f, 0.01f });
            // Ten doubles in a fixed order and without a count in front, unlike the lists around
            // them.
            for (double d : { 0.4, 0.5, 0.6, 0.03, 0.03, 0.05, 1.0, 0.9, 0.03, 0.7 })
                b.f64 (d);
            b.b (true);
        }
        if (v >= s::breathMask) b.i32 (6).floats ({ 1.0f, 3.0f, 5.0f, 6.0f });
        if (v >= s::takeAudio) b.b (false);
        if (v >= s::harmonyVoices)
        {
            // Each voice ends with three lists, and each list has its own count of 1 in front. The
            // gated solo, pan and formant values sit before those lists, so a version's gates also
            // decide where the lists begin.
            b.i32 (voices);
            for (int i = 0; i < voices; ++i)
            {
                b.i32 (3).f64 (-9.0).f64 (0.2).b (true);
                if (v >= s::voiceSoloPan) b.b (true).f64 (-0.5);
                if (v >= s::voiceFormant) b.f64 (2.0);
                b.i32 (1).f64 (0.5).f64 (1.5);
                b.i32 (1).i64 (500).i32 (-2);
                b.i32 (1).i64 (1500);
            }
        }
        if (v >= s::intendedMidi) b.floats (intended);
        if (v >= s::vowelLine) b.b (true).floats ({ 0.0f, 0.02f }).floats (vowels);
        if (v >= s::linkDigest) b.str (digest.c_str());
        if (v >= s::notesChangedByHand) b.b (true);
        if (v >= s::takeFingerprintField) b.i64 ((int64_t) fingerprint);
        return b.block();
    }
};

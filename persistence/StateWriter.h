#pragma once

#include "analysis/Analysis.h"
#include "core/TempoMap.h"
#include "retune/HarmonyVoice.h"
#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class VelmoraVocalProcessor;

/*  The state writer: the track's whole saved document as one blob (see
    persistence/StateFormat.h for the encoding).

    Design notes
    - Writing happens in two steps. stateSnapshotOf copies, on the host's
      thread, everything a blob holds: the settings one atomic at a time,
      the published analysis, words and phones as shared pointers to their
      immutable objects, the lead Retuner's posted record (its edit map held
      through the record, never copied), and the message thread's edit
      maps, flags, voices and link digest under the processor's stateLock
      (a short hold: plain copies only). It never waits for the message
      thread, so a host that saves while it holds that thread cannot
      deadlock. writeStateBlob then writes the copies and touches nothing
      else, so it may run on another thread, after the processor is gone.
    - The pictures (waveform peaks, spectrum, harmonics) are stored only when
      the take's audio cannot be had again; the spectrum at half its time
      resolution.
    - A newer version's blob kept by the reader is written back byte for
      byte instead (getStateInformation), and so is a cut one until the
      track changes. */

/** The copies one blob is written from. */
struct StateSnapshot
{
    // Track settings.
    bool listening = true;
    float guideMix = 0.0f;
    bool newSpectrum = false;
    int32_t stripHeight = 200;
    bool midiSnap = false, midiBend = false, midiVelocity = true, newFollow = true;
    std::vector<TempoPoint> tempoSegments;
    int32_t tempoMode = 0;
    double manualBpm = 120.0;
    int32_t beatsPerBar = 0;
    bool viewFlagA = true, viewFlagB = true;
    int32_t userKey = -1;

    // The analysis and what belongs to it; without a result the blob ends
    // after the settings.
    std::shared_ptr<const AnalysisResult> result;
    std::shared_ptr<const Syllables> syllables; // written only when they belong to result
    Analysis::Phones phones;                    // written only when resultId is result's id
    bool leaveOutPictures = false;
    std::shared_ptr<const EditMap> edits;       // the map that belongs to result; null: none
    std::shared_ptr<const juce::MemoryBlock> takeBlock; // FLAC; written when 1 ... 0x3FFFFFFF bytes
    float levelDivisor = 1.0f;
    std::vector<HarmonyVoice> harmonies;
    juce::String linkDigest;
    juce::uint64 takeFingerprint = 0;           // 0 unless standalone with take audio
};

/** Copies what the blob of p holds. The host's save thread (any thread);
    encodes the embedded take when the FLAC cache lacks it. */
StateSnapshot stateSnapshotOf (VelmoraVocalProcessor& p);

/** Writes the blob of a snapshot. Any thread. */
void writeStateBlob (const StateSnapshot& state, juce::OutputStream& out);

/** What getStateInformation writes for one track: a kept blob (a newer
    version's, or a cut one) written back byte for byte, else the blob of
    the snapshot. */
struct BlobSource
{
    juce::MemoryBlock kept; // written as it is when not empty
    StateSnapshot state;    // taken only when kept is empty
};

/** The copies of p's blob, as getStateInformation takes them. The host's
    save thread (any thread), as stateSnapshotOf. */
BlobSource blobSourceOf (VelmoraVocalProcessor& p);

/** Writes the blob of a source into destination (its whole content). Any
    thread. */
void writeBlob (const BlobSource& source, juce::MemoryBlock& destination);

/** Every second 200-byte row of a spectrum (a trailing partial row dropped). */
std::vector<uint8_t> halvedSpectrum (const std::vector<uint8_t>& spectrum);

/** The runs of non-zero bytes of a breath mask as (start, end) bounds. */
std::vector<float> breathRuns (const std::vector<uint8_t>& mask);

#pragma once

#include "analysis/Analysis.h"
#include "core/TempoMap.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/HarmonyVoice.h"
#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/*  The state reader: a saved blob of any version from 1 to the newest back
    into the processor (see persistence/StateFormat.h for the encoding and
    persistence/StateVersions.h for what older versions lack).

    Design notes
    - Reading happens in two steps. parseStateBlob reads the bytes into a
      ParsedState on the calling thread (the host's, often not the message
      thread) and touches nothing of the processor; applyParsedState then
      stores the settings by atomic exchange and swaps the edits, voices,
      kept members and embedded take in under the processor's stateLock, the
      lock the state writer and the message thread's users of those members
      take. It never waits for the message thread: the undo history, which
      only the message thread touches, is cleared there by a posted message
      when the read runs elsewhere.
    - The bytes come from outside (a DAW project, a session file). Nothing is
      reserved or sized from a count they claim; containers grow as their
      elements arrive, every loop ends at the end of the bytes, and every
      byte block must fit in what remains.
    - A blob of a version holds every field of that version, so a blob that
      ends before its last field was cut: a read past its end, or a count or
      size whose bytes are not all there. Of a cut blob only the sections
      that came whole before the cut are installed: the settings, the notes
      and what follows them section by section (the edits, the take, the
      voices each whole or not at all); the section the cut runs through and
      everything after it are absent. One cut before its notes are whole is
      refused: nothing of it is installed.
    - A blob of a newer version is not interpreted: it is kept whole and
      written back by every save until a readable state or a take file
      replaces it. A cut one is kept whole too, but only until the track
      changes (VelmoraVocalProcessor::markChanged): from then on the saves
      write the track as it is.
    - The settings are limited to the ranges the editor sets them in. */

/** The contents of one blob, read but not applied. */
struct ParsedState
{
    enum class Kind
    {
        ignored,    // too short or another magic: nothing changes
        newer,      // a newer version's blob, kept as it is
        cut,        // a blob cut before its notes are whole: kept as it is, nothing else changes
        noAnalysis, // the settings only
        accepted,   // the settings and an analysis within every limit
        rejected    // the settings; the analysis failed a check
    };

    Kind kind = Kind::ignored;
    int32_t version = 0;
    juce::MemoryBlock keptBlob; // the whole blob of a newer version or of a cut one
    bool cutShort = false;      // the blob was cut (kind cut, or what came whole before the cut)

    // Settings; an empty optional is a field the version lacks (left as it is).
    bool listening = true;
    float guideMix = 0.0f;
    std::optional<bool> spectrumShown;
    std::optional<int32_t> lanesHeight;
    std::optional<bool> midiSnap, midiBend, midiVelocity, followPlayhead;
    std::optional<std::vector<TempoPoint>> tempoSegments;
    std::optional<int32_t> barsFrom;
    std::optional<double> fixedTempo;
    std::optional<int32_t> beatsABar;
    std::optional<bool> reservedFlag, showHarmonics;
    std::optional<int32_t> chosenScale;

    // The analysis and what belongs to it (accepted and rejected only; a
    // rejected blob keeps its voices and embedded take, not its analysis).
    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<Syllables> syllables;
    std::shared_ptr<voice::retune::NoisePhones> noisePhones;
    std::shared_ptr<Analysis::PhoneLine> vowelLine;
    EditMap edits;
    std::shared_ptr<VelmoraVocalProcessor::Embedded> embedded;
    std::vector<HarmonyVoice> harmonies;
    juce::String linkDigest;
    juce::uint64 takeFingerprint = 0;
};

/** Reads a blob without touching any processor. Any thread. */
ParsedState parseStateBlob (const void* data, int size);

/** Applies a parsed blob to p. The thread of the state read (the host's
    set-state thread, the message thread for a session or an ARA archive):
    takes stateLock for short swaps only and never waits for the message
    thread. */
void applyParsedState (VelmoraVocalProcessor& p, ParsedState&& state);

/** Forgets the track's document, as if it never had one: the analysis and
    its jobs, the stored and kept edits, the harmony voices, the embedded
    take, the link digest, the stored fingerprint, a kept state and the undo
    history. The settings stay. The message thread. */
void forgetTrackDocument (VelmoraVocalProcessor& p);

/** Whether a note of an analysis of the given duration is out of the
    ranges a restored note must keep. Any thread. */
bool noteOutOfRange (const Note& n, double duration) noexcept;

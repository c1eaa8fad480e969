#pragma once

#include "core/DecodeConfig.h"
#include "core/PitchLine.h"
#include "core/SharedFrames.h"
#include "core/TakeSummary.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

/*  The analysis result: the sung notes of one take with everything the
    analysis measured about it.

    Design notes
    - A result is made on the Analysis thread and published as a
      std::shared_ptr<AnalysisResult>; from then on it is only read, by any
      thread (message thread, audio thread through the processor's snapshots,
      retune engine, word pass). Whoever needs a different result copies it,
      changes the copy and publishes the copy. No lock guards a result; the
      publisher's lock guards the pointer.
    - The picture buffers (peaks, spectrum, harmonics) are shared between
      copies and never written after publication: a change replaces the
      pointer, never the buffer's contents. They are never null.
    - So are the per-frame buffers (the note probabilities, the pitch line's
      frames, f0, the intended notes, the breath mask, the voiced segments,
      the beats; core/SharedFrames.h): a copy shares them, and a change
      through `write()` or an assignment makes the changed copy its own
      buffer, leaving the other copies' as they were. A note operation
      copies only what it changes: the notes and their sung times.
    - `id` names one analysis: every copy keeps it, so readers can tell
      whether words, phones or pictures belong to the result they hold. */

/** One sung note; a plain value. */
struct Note
{
    double start = 0.0;    // seconds from the start of the take
    double duration = 0.0; // seconds
    int32_t midiNote = 0;
    int32_t velocity = 0;
    double pitch = 0.0;    // fractional MIDI number as sung
    int32_t onsetKind = 1; // 4 learned onset peak, 2 pitch step, 1 start of an inside run
};

static_assert (std::is_trivially_copyable_v<Note>);

struct AnalysisResult
{
    int64_t id = 0;                        // 0: no id yet
    std::vector<Note> notes;
    std::vector<double> sungStarts;        // valid only with one entry per note
    std::vector<double> sungEnds;
    SharedFrames<std::vector<double>> voicedSegments;
    double startTime = 0.0;                // on the host timeline, seconds
    double duration = 0.0;                 // seconds of analysed audio
    bool edited = false;                   // the notes are no longer the decoder's
    double analysisSeconds = 0.0;
    juce::String name;
    bool clean = true;
    TakeTempo tempo;
    SharedFrames<double> beats;
    SharedFrames<float> noteProbabilities; // three per frame: onset, offset, inside
    SharedFrames<int32_t> intended;        // per pitch frame, 0 for none; empty on the rmvpe path
    SharedFrames<uint8_t> breathMask;
    PitchLine pitchLine;
    DecodeConfig decode;
    double sensitivity = 0.5;
    TakeKey key;
    SharedFrames<float> f0;                // Hz where voiced with confidence >= kF0MinConfidence, else 0
    double f0Start = 0.0;
    double f0Hop = 0.01;
    std::array<std::shared_ptr<std::vector<float>>, 3> peaks { std::make_shared<std::vector<float>>(),
                                                               std::make_shared<std::vector<float>>(),
                                                               std::make_shared<std::vector<float>>() };
    double peaksSampleRate = 44100.0;
    std::shared_ptr<std::vector<uint8_t>> spectrum = std::make_shared<std::vector<uint8_t>>();
    std::shared_ptr<std::vector<uint8_t>> harmonics = std::make_shared<std::vector<uint8_t>>();

    /** True when there are notes and one sung start per note. Any thread. */
    bool hasSungTimes() const noexcept { return ! notes.empty() && sungStarts.size() == notes.size(); }

    /** Start and end of note i in seconds as it was sung, before any timing
        edit: the sung lists' entries when they hold one start per note,
        else where the note stands. i must be a note index. Any thread. */
    double sungStart (size_t i) const noexcept { return hasSungTimes() ? sungStarts[i] : notes[i].start; }
    double sungEnd (size_t i) const noexcept
    {
        return hasSungTimes() && i < sungEnds.size() ? sungEnds[i] : notes[i].start + notes[i].duration;
    }
};

struct TakeAnalysis;

/** Frames below this confidence give no f0 in the result's `f0`. */
constexpr double kF0MinConfidence = 0.45;

/** The next analysis id of the process (first 1); one atomic step. Any thread. */
int64_t nextAnalysisId() noexcept;

/** Sets `f0`, `f0Start` and `f0Hop` from a pitch line. Analysis thread. */
void setF0FromLine (AnalysisResult& result, const PitchLine& line);

/** Moves what the result keeps of an analysis path's output into it (notes,
    segments, tempo, beats, probabilities, breaths, intended notes, line,
    key, clean) and sets its f0 from the line. Analysis thread. */
void takeOverAnalysis (AnalysisResult& result, TakeAnalysis&& analysis);

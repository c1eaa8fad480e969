#pragma once

#include "core/AnalysisResult.h"
#include "retune/NoteEdit.h"
#include "words/WordPassTypes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/*  The note editor's working list: one `noteops::Entry` per note of the
    shown track, changed in place by the note operations and then turned
    back into notes, syllables and edits.

    Design notes
    - Each entry carries two timings. `note.start` and `note.duration` say
      where the note sounds now (take time, seconds); `sungStart` and
      `sungEnd` say where in the take it was sung, and no timing operation
      changes them. The render plays the sung audio at the note's place.
    - Everything else (the note's pitch, its edit, its syllable and marks)
      belongs to the entry and moves with it when the list is sorted.
    - A throw-away value list made and used on the message thread. */

namespace noteops
{
/** One working note; a plain value. */
struct Entry
{
    Note note;                 // where it sounds now: start and duration in take time, pitch
    double sungStart = 0.0;    // take time where it was sung (s)
    double sungEnd = 0.0;
    NoteEdit edit;             // meaningful only with hasEdit
    bool hasEdit = false;
    juce::String syllable;     // "" none, "-" the continuation of a split syllable
    bool fromWords = false;    // the syllable came from the transcribed words
    bool marked = false;       // takes part in the operation (selected)

    /** Sets the note's pitch to the upper median of the sung pitches
        (MIDI) of the line's voiced frames from the note's start to its end
        (frame i at i x 0.01 s, Hz, 0 or less unvoiced), and its MIDI note
        to that pitch rounded; fallback when no frame there is voiced. */
    void pitchFromLine (const std::vector<double>& line, double fallback);
};

/** The sung pitch per 10 ms frame (Hz, 0 or less unvoiced) an operation
    reads: a line already made, or one made the first time it is read, so
    that an operation that reads none (a shift, a removal) never makes it.
    Not copied; message thread. */
class SungLine
{
public:
    SungLine (const std::vector<double>& madeLine) : line (&madeLine) {}
    explicit SungLine (std::function<std::vector<double>()> maker) : make (std::move (maker)) {}
    SungLine (const SungLine&) = delete;
    SungLine& operator= (const SungLine&) = delete;

    const std::vector<double>& get() const
    {
        if (line == nullptr)
        {
            made = make != nullptr ? make() : std::vector<double>();
            line = &made;
        }
        return *line;
    }
    operator const std::vector<double>&() const { return get(); }

private:
    mutable const std::vector<double>* line = nullptr;
    mutable std::vector<double> made;
    std::function<std::vector<double>()> make;
};

/** One note operation: changes the working list in place, given the sung
    line, and answers whether it changed anything. A refused operation
    leaves the list as it was. */
using Op = std::function<bool (std::vector<Entry>& entries, const SungLine& line)>;

/*  The six operations (message thread). Times are take times in seconds.
    Moving a note changes where it sounds, never where it was sung; a note
    whose length changes without its sung times stretches its audio. */

/** A new note over [t0, t1] (t0 clipped to 0; refused under 30 ms), the
    only marked one, its pitch from the line or else pitch. Inside a note it
    takes its sung times from that note's mapping; the notes it overlaps
    give way (cut in two, shortened or removed). */
Op add (double t0, double t1, double pitch);
/** The marked entries move by dt (refused under 0.1 ms or with none
    marked); an unmarked note they now overlap keeps its head or its tail,
    and one wholly inside a moved note stays under it. Nothing is sorted. */
Op shift (double dt);
/** Entry index gets [t0, t1] (t0 clipped to 0; refused under 30 ms or for
    an index outside the list); the notes it overlaps give way. */
Op setRange (int index, double t0, double t1);
/** Removes the marked entries; refused when none is marked. */
Op removeMarked();
/** Every run of marked neighbours becomes its first note, reaching the
    run's latest end (sung end too) with its highest velocity; the first
    note's edit, syllable and marks stay. */
Op joinMarked();
/** Splits entry index at t (refused within 30 ms of either end); the
    second part continues the first's syllable ("-") and keeps its edit,
    without a fade at the cut on either part. */
Op split (int index, double t);

/** What apply makes of a working list: the notes, their syllables (null
    when there are none), the edits and the selection, by the entries' new
    indices. */
struct Applied
{
    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<Syllables> syllables;
    EditMap edits;
    std::vector<int> selection;
};

/** One entry per note of result, in note order: the note, its sung times,
    its edit (when the map holds one), its syllable (when syllables holds
    one per note) and whether the note is selected. Message thread. */
std::vector<Entry> entriesFrom (const AnalysisResult& result, const Syllables* syllables, const EditMap& edits,
                                const std::vector<int>& selection);

/** The way back, the entries sorted by start (equal starts keep their
    order): a copy of result with the entries' notes (same id: the same
    take), marked edited when the notes differ, with sung times only when an
    entry sounds more than 1 us away from where it was sung; the syllables
    (texts and coverage copied from syllables) when syllables holds one per
    note of result; the edits that are not neutral and the marked entries by
    new index. Message thread. */
Applied apply (std::vector<Entry> entries, const AnalysisResult& result, const Syllables* syllables);

/** Entries shorter than this are removed by `dropShort` (30 ms, less a
    margin so that a 30 ms note made by arithmetic stays). */
constexpr double shortestDuration = 0.029999;

/** Removes every entry whose duration is below 30 ms, keeping the order
    of the rest. Message thread. */
void dropShort (std::vector<Entry>& entries);

/** The warp (one value every step seconds) read at take time t: linear
    between its values, continued with slope 1 before its start and past
    its end. warp must not be empty. */
double warpedTime (const std::vector<double>& warp, double step, double t) noexcept;

/** Moves the entries along a warp by strength (0: as sung ... 1: onto the
    warp). warp[i] is the time on the host timeline that take time
    i x step (seconds) should move to; offset is the take's start on that
    timeline. Every entry starts again from its sung times, so a second
    call replaces the first. An entry whose warped duration would be under
    30 ms keeps its timing. The moved list is sorted by start, overlaps are
    trimmed from the earlier note and short entries dropped. Returns true
    when any entry moved (by more than 0.1 ms). Message thread. */
bool applyWarp (std::vector<Entry>& entries, double offset, const std::vector<double>& warp, double step,
                double strength);
} // namespace noteops

#pragma once

#include "retune/NoteEdit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AnalysisResult;

/*  The render plan: one NotePlan per edited note, made from a result's
    notes and an edit map by notesAsEdited. The target pitch curve turns a
    plan into the per-frame curves the resynthesis follows; note audition,
    the MIDI export and the note view make the same plan, so that they
    follow the render. A plain value type; plans travel as vectors by
    value.

    Notes without an edit have no record, but a record knows where its
    neighbours by start are: the voiced frames between a record and its
    neighbours (a scoop, a gap, a tail) belong to no note and move with the
    edit, while the frames of an unedited neighbour sung legato into it
    stay as sung. */
struct NotePlan
{
    double start = 0.0;       // edited time in s where the render span begins
    double end = 0.0;         // and where it ends
    double cents = 0.0;       // pitch offset of the whole note, the scale correction included
    double vibrato = 1.0;     // scale of the sung vibrato
    double drift = 1.0;       // scale of the slow wander about the note's centre
    double formant = 0.0;     // semitones
    double levelDb = 0.0;     // level evening included
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    double nextStart = -1.0;  // start in s of the next note; -1 unknown
    double previousEnd = -1.0e9;  // end in s of the latest-ending note that starts earlier; -1e9 none
    double followingStart = 1.0e18; // start in s of the next note by start; 1e18 none
    double speed = 0.0;       // retune speed after mapSpeed; 0 instant
    double humanize = 0.0;    // 0 ... 1, slows the retune on long notes
    std::vector<double> speedLine; // drawn speed per frame after mapSpeed; NaN = no point
    int32_t speedFirstFrame = 0;
    double addVibrato = 0.0;  // cents either side
    double vibratoRate = 5.5; // Hz
    double vibratoDelay = 0.15; // s after start where the added vibrato begins
    std::vector<double> penLine; // drawn pitch per frame (MIDI); NaN = no point
    int32_t penFirstFrame = 0;
    bool hard = false;        // hard tune: every frame onto the scale
    int32_t inScale = 4095;   // pitch classes in the scale (bit c = class c, C = 0)
    int32_t leftAsSung = 0;   // pitch classes left as sung
};

/** Makes plan records one edit at a time, as notesAsEdited makes them:
    it holds the notes' neighbours by start and, with levels, what level
    evening needs, so that a caller keeping a plan up to date with a
    changing map makes only the changed records. Holds a reference to the
    result, which must outlive it. Pure once made; any thread. */
class NotePlanner
{
public:
    /** levels: as for notesAsEdited, given only when some edit evens the level (may be null). */
    NotePlanner (const AnalysisResult& result, const std::vector<double>* levels);

    /** The record of the edit of note index into out; false (out unspecified)
        when there is no such note or the edit carries nothing for the render. */
    bool recordOf (int index, const NoteEdit& edit, NotePlan& out) const;

private:
    class LevelEvening;
    const AnalysisResult& result;
    std::shared_ptr<const LevelEvening> evening;
    std::vector<double> previousEnds, followingStarts;
};

/** The plan of every edit of the map whose key is a note index and that
    carries something for the render, in key order, each with its note's
    neighbours by start (noteNeighbours). With levels (dB per
    frame of the rendered audio, from frameLevelsDb; may be null) an edit's level evening pulls the note toward
    its phrase's typical level, by at most 18 dB. Pure, any thread. */
std::vector<NotePlan> notesAsEdited (const AnalysisResult& result, const EditMap& edits,
                                     const std::vector<double>* levels);

/** The speed value the target curve uses for a retune speed in ms: the
    speed table up to 400 ms, a straight line above; values <= 0 and NaN
    come back unchanged. */
double mapSpeed (double ms) noexcept;

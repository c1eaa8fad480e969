#pragma once

#include "core/AnalysisResult.h"
#include "retune/MixVoice.h"

#include <vector>

/*  The audio thread's snapshots of the retune engine's output. The message
    thread builds a new one, installs it by pointer under the snapshot lock
    and never changes it afterwards; the audio thread reads it under a try
    of that lock, without copying. Plain records: copies are deep. */

/** The edited notes for the guide tone: the notes with their pitches moved
    by the edits (snapped to their scale), and the render's target pitch in
    Hz per 10 ms frame of the edited timeline, 0 where it has none. */
struct EditedNotes
{
    std::vector<Note> notes;
    std::vector<float> targetHz;
};

/** The harmony voices in voice order (the block mix plays at most the first
    four); anySolo is set when there is a voice and one of the track's
    harmony voices was solo when the mix was built. */
struct HarmonyMix
{
    std::vector<MixVoice> voices;
    bool anySolo = false;
};

#pragma once

#include "processor/HistoryEntry.h"

class VelmoraVocalProcessor;

/*  Recording the steps of a track's undo history (processor/HistoryEntry.h
    has the step; the editor's undo and redo are in editor/History.cpp). */

/** True when recording b after a would change nothing: the same analysis
    object, equal edit maps, equal harmony voices and the same scale id (the
    words and the selection are not compared). Any thread. */
bool sameHistoryStep (const HistoryEntry& a, const HistoryEntry& b);

/** Records step on track after the step shown, with the track's harmony
    voices and scale id as they are now: the first step of an empty history
    only starts it; a step equal to the shown one is dropped; otherwise any
    redo steps go, the step is appended and shown, the oldest goes past
    maxHistorySteps, and the track is marked changed. Message thread. */
void recordHistoryStep (VelmoraVocalProcessor& track, HistoryEntry step);

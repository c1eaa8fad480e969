#pragma once

#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <memory>

struct AnalysisResult;

/*  The state of one row of the Match step ("Tighten timing" or "Follow
    pitch movement"): the notes and edits of the track before the match was
    first applied, so that moving the row again starts from them, and the
    strength applied. Empty until the row is used. Message thread. */
struct MatchRecord
{
    explicit MatchRecord (juce::String rowName) : name (std::move (rowName)) {}

    juce::String name;
    std::shared_ptr<AnalysisResult> before; // the notes before the match; null when none applied
    EditMap editsBefore;
    double applied = 0.0; // the strength applied, 0 none
};

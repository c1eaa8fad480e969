#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct AnalysisResult;

/*  What the editor keeps of a track while another track is shown, so that
    coming back to it brings back the same notes selected and the edit
    panel's open step without fitting the view again. The editor makes one
    when it leaves a track and takes it out when the track is shown again
    (editor/TrackSelection.cpp). Message thread only. */
struct TrackView
{
    /** The result the note view was last given for the track. */
    std::shared_ptr<AnalysisResult> analysis;
    /** The note view's selected note indices. */
    std::vector<int> selection;
    /** The id of the result for which the edit panel last opened its first step. */
    juce::int64 stepTake = 0;
};

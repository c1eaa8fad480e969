#pragma once

#include "core/AnalysisResult.h"
#include "noteeditor/FollowedView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/*  The overview strip along the bottom of the roll: the whole take at a
    glance with the part the note view shows. Made with the note view,
    whose view and playhead it follows.

    This is the strip's least form: it keeps what the editor hands it,
    follows the view with the repaints the real drawing will need, and
    paints a counted placeholder. Message thread only. */
class Overview : public juce::Component
{
public:
    explicit Overview (NoteView& view);

    NoteView& noteView;

    // What the editor writes.
    std::shared_ptr<const AnalysisResult> analysis;
    int lowestNote = 127; // MIDI, over the analysis' notes
    int highestNote = 0;

    int paintCount = 0;

    /** Repaints when the note view's start or zoom differ from the last
        ones seen, or the playhead moved by more than one strip pixel's
        worth of time; nothing otherwise. */
    void followView();

    void paint (juce::Graphics&) override;

private:
    FollowedView followed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overview)
};

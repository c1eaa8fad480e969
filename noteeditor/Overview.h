#pragma once

#include "core/AnalysisResult.h"
#include "noteeditor/FollowedView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/*  The overview strip along the bottom of the roll: the whole take at a
    glance, every note a short bar, the part the note view shows as a
    frame, and the playhead. A click moves the view there, dragging the
    frame slides it, dragging an end of the frame zooms, the wheel zooms
    and a double-click shows everything.

    The take lies from x 58 to W - 2, its start to its end (at least one
    second). The strip follows the note view it was made with and repaints
    only when the view's start or zoom changed or the playhead moved by
    more than one strip pixel. Message thread only. */
class Overview : public juce::Component, public juce::SettableTooltipClient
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

    /** Host seconds at strip x. */
    double timeAt (double x) const noexcept;
    /** The frame: the part of the take the note view shows. */
    juce::Rectangle<float> frameBounds() const noexcept;
    /** -1 at the frame's left end, 1 at its right end (within 4 px), 0
        elsewhere, without an analysis or when the frame is under 12 px. */
    int edgeAt (double x) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    double takeStart() const noexcept;
    double takeSpan() const noexcept;
    double xOf (double t) const noexcept;
    double visibleSeconds() const noexcept;
    /** Slides the note view so that the frame follows the pointer at x. */
    void moveFrameTo (double x);

    FollowedView followed;
    double grabOffset = 0.0; // frame drag: pointer time - view start at the press
    double anchorTime = 0.0; // edge drag: the edge of the view that stays
    int dragMode = 0;        // -1 left end, 1 right end, 0 otherwise

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overview)
};

#pragma once

#include "noteeditor/NoteView.h"

#include <juce_core/juce_core.h>

/** What a strip under the roll last saw of the note view it follows: the
    view's start and zoom and the playhead; all -1 before the first look.
    A plain value; message thread, like the view. */
struct FollowedView
{
    double viewStart = -1.0;
    double pixelsPerSecond = -1.0;
    double playhead = -1.0;

    /** True when the view's start and zoom are exactly the ones seen. */
    bool sameView (const NoteView& view) const noexcept
    {
        return juce::exactlyEqual (view.view.viewStart, viewStart)
               && juce::exactlyEqual (view.view.pixelsPerSecond, pixelsPerSecond);
    }

    void take (const NoteView& view) noexcept
    {
        viewStart = view.view.viewStart;
        pixelsPerSecond = view.view.pixelsPerSecond;
        playhead = view.playhead;
    }
};

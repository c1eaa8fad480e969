#pragma once

#include "core/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The list of what changed in new releases: for each release its version
    and date, then its change items as bulleted paragraphs wrapped by words.
    The update card measures it at its width (layoutOrPaint without a
    graphics context) and shows it in a scrolling viewport. The entries are
    fixed when the view is made. Message thread. */
class ChangesView : public juce::Component
{
public:
    explicit ChangesView (juce::Array<Updater::Change> entries);

    /** Lays the list out for width and draws it when g is given; the height
        it needs, rounded up to whole pixels (the same with or without g). */
    int layoutOrPaint (int width, juce::Graphics* g) const;

    void paint (juce::Graphics&) override;

    const juce::Array<Updater::Change> entries;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChangesView)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  A drag-out chip: a grip, a label and an arrow at its right end. Dragging
    the chip (not from its arrow) drags files out of the program through the
    framework's external file drag (XDND under X11); a press on the arrow
    calls onArrow. Message thread only. */
class MidiChip : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    MidiChip();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    /** The path of the one file to drag (used only when it names an
        existing file, not a folder, and filesToDrag is unset). */
    std::function<juce::String()> fileToDrag;
    /** The files to drag; takes precedence over fileToDrag. */
    std::function<juce::StringArray()> filesToDrag;
    /** Called once an outside drag has ended. */
    std::function<void()> onDragEnd;
    /** Called by a press on the arrow. */
    std::function<void()> onArrow;
    juce::String label { "Drag MIDI" };
    bool lit = true;
    /** True from the start of an outside drag until the framework reports its end. */
    bool dragging = false;

    /** Shows menu attached to the chip, at least as wide as it, upwards when
        there is room; chosen gets the item's id (0: dismissed) unless the
        chip is gone by then. */
    void showMenu (juce::PopupMenu menu, std::function<void (int item)> chosen);

    /** The width of the arrow area at the right end. */
    static constexpr int arrowWidth = 30;

protected:
    /** Starts the outside drag of paths and calls finished once it ends. */
    virtual void startExternalDrag (const juce::StringArray& paths, std::function<void()> finished);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiChip)
};

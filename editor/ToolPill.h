#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The five-tool chooser of the note view: five 30 px cells (pointer, pen,
    vibrato brush, drift brush, retune speed). A press picks the cell under
    it; the tooltip names the tool under the pointer. Message thread only. */
class ToolPill : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    ToolPill();

    /** Replaces the tools drawn as available (empty: all of them) and repaints. */
    void setAvailableTools (std::vector<int> tools);

    /** "name: tip" of the tool under the pointer. */
    juce::String getTooltip() override;

    /** The tool index of a cell at x (pill pixels), clamped to 0..4. */
    static int toolAt (int x);
    /** "name: tip" of a tool index 0..4. */
    static juce::String toolTip (int tool);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (int)> onChange;
    int tool = 0;
    std::vector<int> availableTools;

    static constexpr int numTools = 5;
    static constexpr int cellWidth = 30;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolPill)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VelmoraVocalProcessor;

/*  The strip above the roll: one tab per track of the editor (its name and
    a state text), the pill that says which other tracks are drawn behind
    the notes, "Solo" and, in the standalone program, "Mix".

    The tabs hold only what the editor last handed them (setContents) and
    the places of what they draw, which each paint lays out again from the
    texts: a tab is as wide as its name and state text need. A left click on
    another track's tab selects it, a right click on any tab asks for its
    menu; the pill, "Solo" and "Mix" report through their callbacks, which
    the editor binds. Message thread only. */
class TrackTabs : public juce::Component
{
public:
    /** One tab: its track, its name and a state text (empty for none). */
    struct Tab
    {
        VelmoraVocalProcessor* track = nullptr;
        juce::String name;
        juce::String state;

        bool operator== (const Tab&) const = default;
    };

    /** Everything the editor hands the tabs at once. */
    struct Contents
    {
        std::vector<Tab> tabs;
        VelmoraVocalProcessor* shown = nullptr;
        bool otherTracksShown = true;
        bool soloShown = false;
        juce::String hintText; // the pill's text; empty for the default
        bool standalone = false; // the owner is a standalone processor ("Mix" exists)

        bool operator== (const Contents&) const = default;
    };

    /** The hover index of the pill, "Solo" and "Mix" (a tab's is its index). */
    static constexpr int pillHover = 1000, soloHover = 1001, mixHover = 1002;

    TrackTabs() = default;

    Contents contents;

    /** Stores new contents and repaints; false (and nothing done) when they
        equal the contents held. */
    bool setContents (Contents newContents);

    std::function<void (VelmoraVocalProcessor* track)> onSelectTrack; // a click on another track's tab
    std::function<void (VelmoraVocalProcessor* track)> onTrackMenu;   // a right click on a tab
    std::function<void (bool show)> onOtherTracks;                    // the pill, with the state it asks for
    std::function<void (juce::Rectangle<int> button)> onMix;          // "Mix", with its rectangle
    std::function<void (bool on)> onSolo;                             // "Solo", with the state it asks for

    /** Where each tab, the pill, "Solo" and "Mix" (empty without it) lie,
        as the last paint (or mouse event) laid them out. */
    std::vector<juce::Rectangle<int>> tabAreas;
    juce::Rectangle<int> pillArea, soloArea, mixArea;
    /** -1 none, a tab's index, or pillHover, soloHover, mixHover. */
    int hover = -1;

    /** The pill's text: the hint, else "Other tracks shown" / "Other tracks hidden". */
    juce::String pillText() const;
    /** Lays out the tabs, the pill, "Solo" and "Mix" for the texts held. */
    void layOut();
    /** The hover index of a point (-1 for none). */
    int itemAt (juce::Point<int> point) const;

    int paintCount = 0;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTabs)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The notes card: the small pop-up of the edit panel with the note
    commands (split at the playhead, join, the words, the next note to
    check) and the take's note separation. The edit panel owns it; the
    editor adds it to its window, hidden, beside the "Notes ▾" button.

    Its least form keeps the state the panel hands it and paints a counted
    placeholder; its buttons and row come with the note editor.
    Message thread only. */
class NotesCard : public juce::Component
{
public:
    static constexpr int cardWidth = 300;
    static constexpr int cardHeight = 170;

    NotesCard();

    /** The button that opens the card: a click on it or inside it does not
        count as a click outside the card. Not owned; null until set. */
    juce::Component* anchor = nullptr;

    /** Called whenever the card is shown or hidden. */
    std::function<void (bool shown)> onShownChanged;

    // What the panel hands over (EditPanel::setToCheck, setSeparation).
    int noteCount = 0;
    juce::String wordsStatus;
    int notesToCheck = 0;
    double separation = 0.5;
    bool separationChangeable = false;

    int paintCount = 0;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesCard)
};

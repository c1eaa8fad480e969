#pragma once

#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The notes card: the small pop-up of the edit panel with the actions on
    the notes themselves (split at the playhead, join, the words, the next
    note to check), how readily the whole take is split into notes, and the
    take's status line. The edit panel owns it and binds its controls; the
    editor adds it to its window, hidden, under the "Notes ▾" button.

    While shown, the card listens to every mouse press of the program and
    hides itself on one outside it and outside its anchor (the anchor's own
    click toggles the card).

    Message thread only: every member below is called there. */
class NotesCard : public juce::Component
{
public:
    static constexpr int cardWidth = 300;
    static constexpr int cardHeight = 170;

    NotesCard();
    ~NotesCard() override;

    /** The button that opens the card: a click on it or inside it does not
        count as a click outside the card. Not owned; null until set. */
    juce::Component* anchor = nullptr;

    /** Called whenever the card is shown or hidden. */
    std::function<void (bool shown)> onShownChanged;

    juce::TextButton splitButton { "Split at playhead" };
    juce::TextButton joinButton { "Join" };
    juce::TextButton wordsButton { "Words" };
    juce::TextButton nextButton { "Next note to check" };
    ValueRow separationRow { "Separation (the whole take)", 0.0, 1.0, 0.5, 0.01 };

    /** The words status and the notes to check (EditPanel::setToCheck). */
    juce::String statusText;
    juce::Rectangle<int> statusArea;

    int paintCount = 0;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Hides the card on a press anywhere else in the program. */
    class Closer : public juce::MouseListener
    {
    public:
        explicit Closer (NotesCard& c) : card (c) {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        NotesCard& card;
    };

    Closer closer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesCard)
};

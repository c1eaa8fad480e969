/*
 * Builds the card's controls, lays them out in a fixed size and ties a global mouse listener to
 * the card's visibility. Showing the card registers closer with the desktop; a press outside the
 * card and its anchor makes closer hide it, and that change of visibility unregisters closer again
 * and reports through onShownChanged.
 */
#include "noteeditor/NotesCard.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

NotesCard::NotesCard()
{
    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &splitButton, "Split the note under the playhead there (S splits at the pointer)" },
        { &joinButton, "Join the selected notes into one (J)" },
        { &wordsButton, "The words heard, beside the roll, each on its notes" },
        { &nextButton, "Select the next note whose pitch may be wrong (too short, little of it voiced, or a jump in it) and "
                       "hear it (N; shift N back)" },
    };
    for (const auto& [button, tooltip] : buttons)
    {
        button->getProperties().set ("outlined", true);
        // Both calls are needed to leave the keyboard focus where it was: a button that merely
        // does not want the focus would still pass a click's focus on to a parent that does.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setTooltip (tooltip);
        addAndMakeVisible (button);
    }

    separationRow.typingScale = 100.0;
    separationRow.setMouseClickGrabsKeyboardFocus (false);
    separationRow.setTooltip ("How readily the take is split into notes (all of it, not the selection): up more notes, a slide "
                              "or a syllable on a held note splits; down fewer, longer ones. As transcribed: 50% "
                              "(double-click). Edits stay with the notes they overlap most; the words are set again by Words.");
    addAndMakeVisible (separationRow);

    setSize (cardWidth, cardHeight);
}

NotesCard::~NotesCard()
{
    // The desktop keeps a plain pointer to closer, so a card destroyed while shown must take it
    // back; removing a listener that is not registered does nothing.
    juce::Desktop::getInstance().removeGlobalMouseListener (&closer);
}

void NotesCard::visibilityChanged()
{
    if (isVisible())
        juce::Desktop::getInstance().addGlobalMouseListener (&closer);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener (&closer);
    if (onShownChanged)
        onShownChanged (isVisible());
}

void NotesCard::resized()
{
    // The steps below use up the height exactly: 170 less two margins of 14 leaves 142, which is
    // 18 + 8 + 30 + 6 + 30 + 10 + 40. A taller row needs a larger cardHeight.
    auto area = getLocalBounds().reduced (14);
    const int w = area.getWidth();
    statusArea = area.removeFromTop (18);
    area.removeFromTop (8);

    auto line = area.removeFromTop (30);
    // Of the 272 px inside the margins, the split button gets 125 and the join button 59 (both
    // rounded down); the words button takes the remaining 76.
    splitButton.setBounds (line.removeFromLeft (w * 46 / 100));
    line.removeFromLeft (6);
    joinButton.setBounds (line.removeFromLeft (w * 22 / 100));
    line.removeFromLeft (6);
    wordsButton.setBounds (line);

    area.removeFromTop (6);
    nextButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    separationRow.setBounds (area.removeFromTop (40));
}

void NotesCard::paint (juce::Graphics& g)
{
    ++paintCount;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette::card);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.setFont (regularFont (11.5f));
    g.setColour (palette::secondaryText);
    g.drawText (statusText, statusArea, juce::Justification::centredLeft, true);
}

void NotesCard::Closer::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    if (pressed == nullptr)
        return;
    if (pressed == &card || card.isParentOf (pressed))
        return;
    // Hiding on the anchor's press would let the click that follows find the card closed and open
    // it again.
    if (card.anchor != nullptr && (pressed == card.anchor || card.anchor->isParentOf (pressed)))
        return;
    card.setVisible (false);
}

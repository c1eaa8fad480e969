/*
 * Draws a small labelled chip with a grip on the left and an arrow on the right, and splits the
 * mouse between them. A press on the arrow calls onArrow at once, while a drag begun elsewhere
 * asks a callback for file paths and hands them to the system as an external drag. The dragging
 * flag is held from that moment until the drag reports its end, so one gesture starts one drag.
 * Both the drag and the menu finish later, so their callbacks check that the chip still exists.
 */
#include "editor/MidiChip.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

MidiChip::MidiChip()
{
    setWantsKeyboardFocus (false);
}

void MidiChip::paint (juce::Graphics& g)
{
    const int wi = getWidth();
    const auto w = (float) wi;
    const auto h = (float) getHeight();
    const bool over = isMouseOver();
    // Worked out at each paint, which is why mouse moves within the chip must repaint it.
    const bool onArrowNow = over && getMouseXYRelative().x >= wi - arrowWidth;

    juce::Colour content;
    float gripAlpha = 0.45f;
    if (isEnabled())
    {
        juce::Colour dividerColour;
        if (lit)
        {
            g.setColour (palette::bright);
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
            if (over)
            {
                // The whole rounded shape is filled again under a clip, so only the part below the
                // mouse lights up and the outer corners stay round.
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (onArrowNow ? juce::Rectangle<int> (wi - arrowWidth, 0, arrowWidth, getHeight())
                                               : juce::Rectangle<int> (0, 0, wi - arrowWidth, getHeight()));
                g.setColour (palette::white);
                g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
            }
            dividerColour = palette::windowBackground.withAlpha ((juce::uint8) 0x2e);
            content = palette::windowBackground;
        }
        else
        {
            g.setColour (over ? palette::hover : palette::field);
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
            g.setColour (palette::outline);
            g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
            dividerColour = palette::outline;
            content = palette::bright;
        }
        g.setColour (dividerColour);
        g.fillRect (juce::Rectangle<float> (w - (float) arrowWidth, 7.0f, 1.0f, h - 14.0f));
    }
    else
    {
        g.setColour (palette::field);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
        g.setColour (palette::divider);
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
        content = palette::disabledText;
        gripAlpha = 0.6f;
    }

    g.setColour (content.withAlpha (gripAlpha));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillEllipse (12.0f + 4.0f * (float) j, h / 2.0f - 4.5f + 4.0f * (float) i, 2.0f, 2.0f);

    g.setColour (content);
    g.setFont (semiBoldFont (13.0f));
    // The inner and outer limits keep the width from going negative in a chip too narrow for grip
    // and arrow.
    g.drawText (label, juce::Rectangle<float> (18.0f, 0.0f, juce::jmax (juce::jmax (w - 18.0f, 0.0f) - (float) arrowWidth, 0.0f), h),
                juce::Justification::centred, true);

    juce::Path chevron;
    // The chevron is 7 wide and 3.5 high, centred 15 from the right edge.
    chevron.startNewSubPath (w - 18.5f, h / 2.0f - 1.75f);
    chevron.lineTo (w - 15.0f, h / 2.0f + 1.75f);
    chevron.lineTo (w - 11.5f, h / 2.0f - 1.75f);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MidiChip::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

void MidiChip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MidiChip::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void MidiChip::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && e.position.x >= (float) (getWidth() - arrowWidth) && onArrow)
        onArrow();
}

void MidiChip::mouseDrag (const juce::MouseEvent& e)
{
    // Further moves of a running drag end here, as do those of a chip with no source of files.
    if (dragging || ! isEnabled() || (! fileToDrag && ! filesToDrag))
        return;

    // Where the press began decides, not where the mouse is now. Less than 4 pixels of movement
    // still counts as a click.
    if (juce::roundToInt (e.mouseDownPosition.x) >= getWidth() - arrowWidth
        || juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) < 4)
        return;

    juce::StringArray paths;
    // The list callback wins over the single one. The single path must be absolute before a
    // juce::File is made from it, which expects that.
    if (filesToDrag)
        paths = filesToDrag();
    else if (const auto path = fileToDrag(); juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        paths.add (path);

    if (paths.isEmpty())
        return;

    // Set before the drag starts: if the end were reported during the call, setting it afterwards
    // would leave the chip blocked.
    dragging = true;
    startExternalDrag (paths, [safe = juce::Component::SafePointer<MidiChip> (this)]
    {
        if (safe == nullptr)
            return;
        safe->dragging = false;
        if (safe->onDragEnd)
            safe->onDragEnd();
    });
}

void MidiChip::startExternalDrag (const juce::StringArray& paths, std::function<void()> finished)
{
    // The false means that the target may not move the files, only copy them.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, nullptr, std::move (finished));
}

void MidiChip::showMenu (juce::PopupMenu menu, std::function<void (int item)> chosen)
{
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards),
                        [safe = juce::Component::SafePointer<MidiChip> (this), chosen = std::move (chosen)] (int item) {
                            // Item 0 arrives when the menu is dismissed without a choice, and is
                            // passed on too.
                            if (safe != nullptr && chosen)
                                chosen (item);
                        });
}

// The editor's layout: a 50 px header with a row of 30 px controls placed
// from the right, a 74 px footer with a row of 30 px controls (its left
// group, the track/guide slider and the two drag chips), and the body
// between them: the track tabs, the side panel at the right, and the note
// view with the spectrum strip and the overview along its bottom. Every
// width comes from what is left in its row, so at small sizes controls
// shrink toward nothing. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"
#include "ui/Typefaces.h"

namespace
{
/** Places c at x when visible: w = min(room, wanted), then room and x move
    past it and a gap of at most gap. */
void placeLeft (juce::Component& c, int& x, int& room, int y, int wanted, int gap)
{
    if (! c.isVisible())
        return;
    const int w = juce::jmin (room, wanted);
    c.setBounds (x, y, w, 30);
    const int g = juce::jmin (room - w, gap);
    room -= w + g;
    x += w + g;
}

/** Places c from the right: room shrinks by w = min(room, wanted), c goes to room + 20. */
void placeRight (juce::Component& c, int& room, int y, int wanted, int extraWidth = 0)
{
    const int w = juce::jmin (room, wanted);
    room -= w;
    c.setBounds (room + 20, y, w + extraWidth, 30);
}

void gapRight (int& room, int gap)
{
    room -= juce::jmin (room, gap);
}
} // namespace

void VelmoraVocalEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // Footer.
    {
        const int foot = juce::jmin (H, 74);
        const int y = H - foot + (juce::jmin (foot, 50) - 30) / 2;
        int room = W - 40, x = 20;
        placeLeft (playButton, x, room, y, 30, 12);
        placeLeft (captureButton, x, room, y, 132, 8);
        placeLeft (transcribeButton, x, room, y, 96, 8);
        const int openWanted = juce::jlimit (104, 260, (int) textWidth (mediumFont (13.0f), openButton.getButtonText()) + 28);
        placeLeft (openButton, x, room, y, openWanted, 8);
        placeLeft (addButton, x, room, y, 104, 8);
        const int leftEnd = x;

        int r = W - 40;
        int w = juce::jmin (r, 146);
        r -= w;
        midiChip.setBounds (r + 20, y, w, 30);
        gapRight (r, 8);
        w = juce::jmin (r, 146);
        audioChip.setBounds (r - w + 20, y, w, 30);

        const int sw = juce::jlimit (180, 260, W / 5);
        guideMix.setBounds (juce::jmax (leftEnd + 8, juce::jmin (audioChip.getX() - sw - 24, (W - sw) / 2)), y, sw, 30);
    }

    // Header, from the right.
    {
        const int y = (H < 50 ? H - 30 : 20) / 2;
        int room = W - 40;
        placeRight (gear, room, y, 30);
        placeRight (helpButton, room, y, 30);
        gapRight (room, 6);
        placeRight (wordsButton, room, y, 66);
        placeRight (editButton, room, y, 56, 1);
        gapRight (room, 8);
        placeRight (spectrumButton, room, y, 88);
        gapRight (room, 8);
        gapRight (room, 4);
        placeRight (originalButton, room, y, 76);
        placeRight (editedButton, room, y, 68);
        gapRight (room, 12);
        placeRight (findField, room, y, juce::jlimit (100, 200, W / 5));
        if (updateButton.isVisible())
        {
            gapRight (room, 8);
            const int w = juce::jmin (room, (int) textWidth (mediumFont (12.0f), updateButton.getButtonText()) + 24);
            updateButton.setBounds (room - w + 20, y, w, 30);
        }
    }

    // Body.
    {
        int top = 50, bodyH = juce::jmax (H - 124, 0), right = W;
        if (trackTabs.isVisible())
        {
            const int h = juce::jmin (bodyH, 32);
            trackTabs.setBounds (0, 50, W, h);
            bodyH -= h;
            top = 50 + h;
        }
        if (sidePanel == 2)
        {
            const int w = juce::jmin (W / 3, 260, right);
            right -= w;
            lyricsPanel.setBounds (right, top, w, bodyH);
        }
        else if (sidePanel == 1)
        {
            const int w = juce::jmin (W / 3, 300, right);
            right -= w;
            editPanel.setBounds (right, top, w, bodyH);
        }

        const auto shownResult = shown->analysis.result();
        if (shownResult != nullptr && ! shownResult->notes.empty())
        {
            overview.setVisible (true);
            const int h = juce::jmin (bodyH, 18);
            bodyH -= h;
            overview.setBounds (0, top + bodyH, right, h);
        }
        else
        {
            overview.setVisible (false);
        }

        helpCard.setVisible (false);

        const bool strip = shown->newSpectrum.load();
        spectrumStrip.setVisible (strip);
        if (strip)
        {
            const int stored = shown->stripHeight.load();
            const int limit = stored < 96 ? 96 : juce::jmin (juce::jmax (96, bodyH * 6 / 10), stored);
            const int h = juce::jmin (bodyH, limit);
            bodyH -= h;
            spectrumStrip.setBounds (0, top + bodyH, right, h);
        }

        if (settingsSheet != nullptr && settingsSheet->isVisible())
            settingsSheet->setBounds (0, 0, W, H);

        noteView.setBounds (0, top, right, bodyH);
    }

    refreshOverlays();
    showNotice();
}

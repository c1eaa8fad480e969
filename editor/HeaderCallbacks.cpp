// What the header's buttons do beyond a one-line callback: the pair of
// side-panel buttons, the two full-window sheets (never open together when
// opened here) and the answer of the "Keep what is open?" alert. The key
// handler uses the same operations. Message thread.

#include "editor/VelmoraVocalEditor.h"

void VelmoraVocalEditor::wordsButtonClicked()
{
    if (wordsButton.getToggleState())
        showSidePanel (2);
    else if (sidePanel == 2)
        showSidePanel (0);
}

void VelmoraVocalEditor::showShortcutSheet (bool show)
{
    if (show)
    {
        shortcutSheet.setBounds (getLocalBounds());
        shortcutSheet.setVisible (true);
        shortcutSheet.toFront (false);
    }
    else
    {
        shortcutSheet.setVisible (false);
    }
}

void VelmoraVocalEditor::showSettingsSheet (bool show)
{
    if (show)
    {
        shortcutSheet.setVisible (false);
        settingsSheet->setBounds (getLocalBounds());
        settingsSheet->refresh();
    }
    settingsSheet->setVisible (show);
    gear.active = show;
    gear.repaint();
    if (show)
        settingsSheet->toFront (false);
}

void VelmoraVocalEditor::keepWhatIsOpenAnswered (int result)
{
    if (result == 1)
        saveSessionAs (true);
    else if (result == 2)
        openSessionChooser();
}

// The window's keys. keyPressed walks its rows in a fixed order and the
// first row that holds acts: an open sheet takes only the keys that close
// it (and Ctrl+, toggles the settings), then the editor's own shortcuts,
// then the note view's keys, then Space for the transport. A key that no
// row uses returns false, so that in a DAW the host still gets its own
// keys (Space, Shift+Space under ARA, undo and redo with nothing to undo).
// Letters are compared by key code in upper case; "," "?" and the digits
// by the character typed, whatever the keyboard layout. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "editor/MessageHook.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
bool isLetter (const juce::KeyPress& key, char upperCase)
{
    return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == (juce::juce_wchar) upperCase;
}

/** The component is a text field or inside one (its text area, its scroll bars). */
bool inTextField (juce::Component* c)
{
    return c != nullptr
           && (dynamic_cast<juce::TextEditor*> (c) != nullptr || c->findParentComponentOfClass<juce::TextEditor>() != nullptr);
}
} // namespace

bool VelmoraVocalEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const bool plain = ! ctrl && ! shift && ! alt;
    const auto typed = key.getTextCharacter();
    const bool escape = key.getKeyCode() == juce::KeyPress::escapeKey && plain;
    const bool settingsOpen = settingsSheet != nullptr && settingsSheet->isVisible();

    if (escape && settingsOpen)
    {
        showSettingsSheet (false);
        return true;
    }
    if (typed == ',' && ctrl)
    {
        showSettingsSheet (! settingsOpen);
        return true;
    }
    if (isLetter (key, 'S') && ctrl && processor.standalone)
    {
        saveSessionAs (shift);
        return true;
    }
    if (isLetter (key, 'O') && ctrl && shift && processor.standalone)
    {
        openSessionCommand();
        return true;
    }
    if (escape && shortcutSheet.isVisible())
    {
        showShortcutSheet (false);
        return true;
    }
    if (typed == '?' && shortcutSheet.isVisible())
    {
        showShortcutSheet (false);
        return true;
    }
    if (settingsOpen || shortcutSheet.isVisible())
        return false;

    if (typed >= '1' && typed <= '5' && plain)
    {
        if (sidePanel != 1)
            showSidePanel (1);
        editPanel.openStep ((int) (typed - '1'));
        return true;
    }
    if (isLetter (key, 'F') && plain)
    {
        auto& follow = shown->newFollow;
        bool was = follow.load();
        while (! follow.compare_exchange_weak (was, ! was))
        {
        }
        noteView.followPlayhead = ! was;
        if (settingsSheet != nullptr && settingsSheet->isVisible())
            settingsSheet->refresh();
        noteView.showHint (was ? "Not following the playhead (F)" : "Following the playhead");
        return true;
    }
    if (typed == '?')
    {
        showShortcutSheet (true);
        return true;
    }
    if (isLetter (key, 'Z') && ctrl)
    {
        const int direction = shift ? 1 : -1;
        if (! canStepHistory (direction) && ! shown->standalone)
            return false; // nothing to undo here: the DAW's undo
        if (noteView.dragMode == 0)
            stepHistory (direction);
        return true;
    }
    if (noteView.handleKey (key))
        return true;

    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! ctrl && ! alt)
    {
        if (shown->standalone && ! shift)
        {
            transportProcessor().playOrStop();
            return true;
        }
        if (! shown->standalone && shift && ! shown->isBoundToARA())
        {
            transportProcessor().playOrStop();
            return true;
        }
    }
    return false;
}

void VelmoraVocalEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! inTextField (e.originalComponent) && ! hasKeyboardFocus (false) && isShowing())
        grabKeyboardFocus();
}

void VelmoraVocalEditor::openSessionCommand()
{
    if (processor.takeName.isEmpty())
    {
        openSessionChooser();
        return;
    }
    if (sessionFile.isNotEmpty())
    {
        // A session that could not be saved keeps the chooser closed, so
        // that opening another one cannot lose what was not written.
        if (saveToSessionFile())
            openSessionChooser();
        return;
    }

    MessageRequest request;
    request.title = "Keep what is open?";
    request.text = "The files open now and their edits are not in a session file yet.";
    request.buttons = { juce::String::fromUTF8 ("Save\xe2\x80\xa6"), "Don't save", "Cancel" };
    request.attachedTo = this;
    request.answered = [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this)] (int result) {
        if (safe != nullptr)
            safe->keepWhatIsOpenAnswered (result);
    };
    editormessages::show (request);
}

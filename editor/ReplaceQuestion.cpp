// The question before a save replaces a file its chooser did not name
// (editor/ReplaceQuestion.h). Message thread.

#include "editor/ReplaceQuestion.h"

#include "editor/MessageHook.h"
#include "editor/VelmoraVocalEditor.h"

bool replacesUnasked (const juce::File& chosen, const juce::File& file)
{
    // The link test catches a link whose target is missing, which existsAsFile alone reports as
    // absent. With "Song" chosen and "Song.velmora" present this is true; with "Song.velmora"
    // chosen it is false, since both names are then equal.
    return file != chosen && (file.existsAsFile() || file.isSymbolicLink());
}

void askBeforeReplacing (VelmoraVocalEditor& editor, const juce::File& chosen, const juce::File& file, const juce::String& what,
                         std::function<void (VelmoraVocalEditor&)> write)
{
    if (! replacesUnasked (chosen, file))
    {
        write (editor);
        return;
    }

    MessageRequest request;
    request.title = "Replace " + file.getFileName() + "?";
    request.text = file.getFileName() + " is already in " + file.getParentDirectory().getFullPathName() + ". Replacing it writes "
                   + what + " over it.";
    request.buttons = { "Replace", "Cancel" };
    request.icon = juce::MessageBoxIconType::WarningIcon;
    request.attachedTo = &editor;
    // The editor may be gone by the time of the answer, hence the SafePointer. Result 1 is the
    // first button, "Replace"; with another result write is dropped uncalled.
    request.answered = [safe = juce::Component::SafePointer<VelmoraVocalEditor> (&editor), write = std::move (write)] (int result) {
        if (safe != nullptr && result == 1)
            write (*safe);
    };
    editormessages::show (request);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The one way the editor's commands show a message box or an alert. The
    commands fill in a request and hand it to editormessages::show; by
    default that shows the framework's asynchronous alert, and tests replace
    it to see what would be shown. Message thread only. */
struct MessageRequest
{
    juce::String title;
    juce::String text;
    juce::StringArray buttons { "OK" };
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    /** The window the box belongs to; null: none. */
    juce::Component* attachedTo = nullptr;
    /** Called on the message thread with the button pressed once the box
        is dismissed: 1 for the first button, 0 for the last of two or three
        (and for a box closed without a button or by Escape), 2 for the
        second of three; null: nothing is called. */
    std::function<void (int result)> answered;
};

namespace editormessages
{
/** Shows a request; replaceable (tests). */
extern std::function<void (const MessageRequest&)> show;

/** The framework's asynchronous alert of a request; nothing happens when it is dismissed. */
void showAlert (const MessageRequest& request);
} // namespace editormessages

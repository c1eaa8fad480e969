/*
 * Turns a message request into an alert box that opens without blocking and passes the pressed
 * button's number to the request's callback.
 */
#include "editor/MessageHook.h"

namespace editormessages
{
std::function<void (const MessageRequest&)> show = &showAlert;

void showAlert (const MessageRequest& request)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (request.icon)
                       .withTitle (request.title)
                       .withMessage (request.text)
                       .withAssociatedComponent (request.attachedTo);
    for (const auto& button : request.buttons)
        options = options.withButton (button);
    // The callback is copied, since the request may be gone when the box closes.
    juce::AlertWindow::showAsync (options, [answered = request.answered] (int result) {
        if (answered)
            answered (result);
    });
}
} // namespace editormessages

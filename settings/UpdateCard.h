#pragma once

#include "core/Updater.h"
#include "ui/Buttons.h"
#include "ui/ChangesView.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The card of the update prompt, shown in a call-out box that owns it: the
    offered version, what is new in it, the download's progress or the last
    failure, and three buttons ("Download and install", "Not now", "Skip
    this version"). It mirrors the updater's state on its own, as a change
    listener, and repaints every 100 ms while a download runs; it only calls
    the updater's three user actions. Message thread. */
class UpdateCard : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    /** The card for updater's stored release, sized for its change list. */
    explicit UpdateCard (Updater& updater);
    ~UpdateCard() override;

    /** The buttons and the timer from the updater's state. */
    void updateButton();

    /** Closes the call-out box around the card (asynchronously); nothing
        without one. */
    void dismiss();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int width = 400, listWidth = 354, maxListHeight = 240;

    Updater& updater;
    const Updater::Release offered;
    std::unique_ptr<ChangesView> changes;
    juce::Viewport viewport;
    PrimaryButton mainButton { "update" };
    juce::TextButton notNowButton { "Not now" };
    juce::TextButton skipButton { "Skip this version" };
    /** The height given to the change list, 0 to 240. */
    int listHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCard)
};

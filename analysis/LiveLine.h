#pragma once

#include <juce_core/juce_core.h>

/*  The live pitch line of arriving audio. Its thread is not started with the
    processor: the first audio pushed to it starts it at low priority.
    push() is called by the processor's timer (message thread). */
class LiveLine : public juce::Thread
{
public:
    LiveLine();
    ~LiveLine() override;

    juce::WaitableEvent wake;

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE (LiveLine)
};

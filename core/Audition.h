#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/*  Note audition: a high-priority thread that prepares the clip of the note
    the user auditions; the audio thread mixes it. The hold flag and the gain
    are written by the processor's settings callback (message thread) and
    read by the audio thread. */
class Audition : public juce::Thread
{
public:
    Audition();
    ~Audition() override;

    std::atomic<bool> hold { true };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> playing { false };

    juce::WaitableEvent wake;

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE (Audition)
};

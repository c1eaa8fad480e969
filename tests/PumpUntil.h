#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs the message loop until done() or waitMs have passed; done's last answer. */
inline bool pumpUntil (const std::function<bool()>& done, int waitMs = 5000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

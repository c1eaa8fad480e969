#pragma once

#include "EditorFixture.h"

#include <functional>

// The program's window for tryouts under the test's X server.

inline void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The first descendant of in that is a Wanted and fits. */
template <typename Wanted>
Wanted* findChild (juce::Component& in, std::function<bool (Wanted&)> fits = nullptr)
{
    for (auto* child : in.getChildren())
    {
        if (auto* w = dynamic_cast<Wanted*> (child); w != nullptr && (fits == nullptr || fits (*w)))
            return w;
        if (auto* deeper = findChild<Wanted> (*child, fits))
            return deeper;
    }
    return nullptr;
}

/** The standalone program's window around a main processor's editor. */
struct ProgramWindow
{
    bool xErrorsForgiven = (forgiveXErrors(), true); // before the window reaches the X server
    MainProcessor p;
    juce::DocumentWindow window { "Velmora Vocal", juce::Colours::black, juce::DocumentWindow::allButtons };
    VelmoraVocalEditor* editor = nullptr;

    ProgramWindow()
    {
        editor = new VelmoraVocalEditor (p);
        window.setContentOwned (editor, true);
        window.setVisible (true);
        pump();
    }
    ~ProgramWindow() { window.clearContentComponent(); }
};

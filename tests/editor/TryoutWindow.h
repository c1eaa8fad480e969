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

/** The visible file dialog on the desktop, or null. */
inline juce::FileChooserDialogBox* openDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

inline juce::FileChooserDialogBox* waitForDialog()
{
    for (int i = 0; i < 50 && openDialog() == nullptr; ++i)
        pump();
    return openDialog();
}

inline juce::TextButton* buttonIn (juce::Component& in, const juce::String& text)
{
    return findChild<juce::TextButton> (in, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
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

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The editor's small buttons. Each overrides only paintButton; clicks,
    toggling, tooltips and keys are the framework button's. None takes the
    keyboard focus, so the editor's key handler gets the keys. Message thread
    only, like every component. */

/** The round play button: a triangle, or two pause bars while playing. */
class PlayButton : public juce::Button
{
public:
    PlayButton();

    /** Written by the editor's timer, which repaints on a change. */
    bool playing = false;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
};

/** The capture toggle: a red dot (glowing while recording), the elapsed time and "Capture". */
class CaptureButton : public juce::Button
{
public:
    CaptureButton();

    /** Written by the editor's timer, which repaints on a change. */
    bool recording = false;
    double elapsedSeconds = 0.0;
    float glowLevel = 1.0f;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptureButton)
};

/** A translucent rounded pill with its text centred. */
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& name);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};

/** The light button of a main action, with dark text. */
class PrimaryButton : public juce::Button
{
public:
    explicit PrimaryButton (const juce::String& name);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrimaryButton)
};

/** The undo arrow, or the redo arrow (its mirror image). */
class HistoryButton : public juce::Button
{
public:
    explicit HistoryButton (bool redo);

    const bool redo;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryButton)
};

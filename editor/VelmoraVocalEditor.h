#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoraVocalProcessor;

/*  The processor's window. It holds a reference to its processor and reads
    its fields directly; it lives on the message thread only. */
class VelmoraVocalEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraVocalEditor (VelmoraVocalProcessor&);
    ~VelmoraVocalEditor() override;

    void paint (juce::Graphics&) override;

    VelmoraVocalProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalEditor)
};

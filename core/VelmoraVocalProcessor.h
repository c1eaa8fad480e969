#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  VelmoraVocalProcessor: one per track.

    The plug-in instance, the standalone program's main processor and every
    extra session track are this same class. It is the plug-in's identity
    towards the host (name, buses, one program, the pairing parameter) and the
    owner of the take, the worker threads and the snapshots the audio thread
    reads.

    Threads
    - Message thread: construction, teardown (normally), the 100 ms timer,
      settings change callbacks, createEditor.
    - Audio thread: prepareToPlay / processBlock. It never waits and never
      allocates; it only tries its spin locks once.
*/
class VelmoraVocalProcessor : public juce::AudioProcessor
{
public:
    VelmoraVocalProcessor();
    ~VelmoraVocalProcessor() override;

    // Host-facing identity -------------------------------------------------
    const juce::String getName() const override { return "Velmora Vocal"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** Main output mono or stereo, and the main input the same as the output. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio (audio thread) ---------------------------------------------------
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    // Editor (message thread) ------------------------------------------------
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // State (host thread) ----------------------------------------------------
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** The pairing parameter through which the companion device links. */
    juce::AudioParameterFloat* linkParameter = nullptr;

    /** Set by the standalone program and the track code: plays by itself. */
    bool standalone = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalProcessor)
};

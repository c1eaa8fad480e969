#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct AnalysisResult;

/*  Note audition: a high-priority thread that prepares the clip of the note
    the user auditions; the audio thread mixes it. The hold flag and the gain
    are written by the processor's settings callback (message thread) and
    read by the audio thread. */
class Audition : public juce::Thread
{
public:
    Audition();
    ~Audition() override;

    /** Hands the thread the take it auditions from (null to empty it).
        Message thread. */
    void request (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio, double rate);

    /** What the last request handed over. Any thread but the audio thread. */
    std::shared_ptr<AnalysisResult> requestedAnalysis() const;
    std::shared_ptr<std::vector<float>> requestedAudio() const;

    /** Adds the auditioned note to the block. Audio thread. */
    void mix (float* const* channels, int numChannels, int numSamples, double rate) noexcept;

    std::atomic<bool> hold { true };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> playing { false };

    juce::WaitableEvent wake;

private:
    void run() override;

    mutable std::mutex requestLock;
    std::shared_ptr<AnalysisResult> takeAnalysis;
    std::shared_ptr<std::vector<float>> takeAudio;
    double takeRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (Audition)
};

#include "core/Audition.h"

Audition::Audition() : juce::Thread ("Velmora audition") {}

Audition::~Audition()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

void Audition::run()
{
    while (! threadShouldExit())
        wake.wait (-1);
}

void Audition::request (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio, double rate)
{
    {
        std::lock_guard<std::mutex> lock (requestLock);
        std::swap (takeAnalysis, analysis);
        std::swap (takeAudio, audio);
        takeRate = rate;
    }
    wake.signal(); // the replaced take is released here, outside the lock
}

std::shared_ptr<AnalysisResult> Audition::requestedAnalysis() const
{
    std::lock_guard<std::mutex> lock (requestLock);
    return takeAnalysis;
}

std::shared_ptr<std::vector<float>> Audition::requestedAudio() const
{
    std::lock_guard<std::mutex> lock (requestLock);
    return takeAudio;
}

void Audition::mix (float* const*, int, int, double) noexcept
{
    // The prepared clip of the auditioned note is mixed in here.
}

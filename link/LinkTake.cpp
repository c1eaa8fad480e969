// Restored take audio: the take embedded in the saved project, installed
// by the timer (or else the take cache read back), and the road every
// restored take takes into the capture store (installLinkTake). Message
// thread.

#include "persistence/EmbeddedTake.h"
#include "persistence/StateFormat.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

bool VelmoraVocalProcessor::installEmbeddedTake (const std::shared_ptr<AnalysisResult>& lead)
{
    std::shared_ptr<Embedded> take;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        take = embeddedTake;
    }
    if (take == nullptr || ! (take->sampleRate > 0.0)
        || std::abs ((double) take->main.size() / take->sampleRate - lead->duration) > stateformat::installTolerance)
        return false;

    // The record stays in place (saves keep writing its block back) until
    // the take is installed; a save then embeds the installed audio.
    const double rate = captureRate.load();
    auto main = resampled (take->main, take->sampleRate, rate);
    auto side = take->side.empty() ? std::vector<float>() : resampled (take->side, take->sampleRate, rate);
    installLinkTake (lead, lead->startTime, rate, std::move (main), std::move (side));
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (embeddedTake == take)
            embeddedTake = nullptr;
    }
    writeAraLog (*this, "the take's audio back from the project");
    return true;
}

void VelmoraVocalProcessor::installLinkTake (std::shared_ptr<AnalysisResult> result, double start, double rate,
                                             std::vector<float> main, std::vector<float> side)
{
    const auto chunkLength = takeCapture.chunkLength();
    if (result == nullptr || result != retuner->analysis() || takeComplete.load() || chunkLength <= 0
        || ! juce::exactlyEqual (rate, captureRate.load()))
        return;

    const auto first = std::llrint (start * rate);
    const auto from = std::max<juce::int64> (first, 0);
    const auto to = first + (juce::int64) main.size();
    takeCapture.layTake (first, main, side);

    takeCapture.setHeardSpan (from, to);
    takeCapture.clearCaptureMaps();
    if (from < to)
        takeCapture.markTakeSpan (from, to, false);

    {
        // A save sees the audio together with its completeness.
        const std::lock_guard<std::mutex> lock (stateLock);
        retuner->setAudio (std::move (main), rate, std::move (side));
        takeComplete = true;
    }
    audition->request (result, retuner->audio(), retuner->getSampleRate());
    forgetAraLogRepeat (*this);
}

// The standalone program's extra tracks: whole child processors of the main
// processor, in track order. Every function runs on the message thread;
// trackLock is held only around the vector operations, so the audio thread,
// which only tries it, never waits on the building, opening or destroying of
// a processor.

#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;
} // namespace

VelmoraVocalProcessor* VelmoraVocalProcessor::addTrack (const juce::String& path, const juce::MemoryBlock* state)
{
    if (! standalone || isChild || 1 + (int) extraTracks.size() >= maxSessionTracks)
        return nullptr;
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return nullptr;

    auto child = std::make_unique<VelmoraVocalProcessor>();
    child->standalone = true;
    child->isChild = true;
    const bool prepared = sampleRate > 0.0;
    child->setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), prepared ? sampleRate : defaultRate,
                                 blockSize > 0 ? blockSize : defaultBlock);
    if (prepared)
        child->prepareToPlay (sampleRate, blockSize);

    if (state != nullptr)
        child->openTakeWithState (path, state->getData(), (int) state->getSize());
    else
        child->openTakeFile (path);
    if (child->takeLength.load() <= 0.0)
        return nullptr; // the file gave no take; the child goes here, outside the lock

    auto* added = child.get();
    const juce::SpinLock::ScopedLockType lock (trackLock);
    extraTracks.push_back (std::move (child));
    return added;
}

void VelmoraVocalProcessor::removeTrack (VelmoraVocalProcessor* child)
{
    std::unique_ptr<VelmoraVocalProcessor> removed;
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        const auto it = std::find_if (extraTracks.begin(), extraTracks.end(), [child] (const auto& t) { return t.get() == child; });
        if (it == extraTracks.end())
            return;
        removed = std::move (*it);
        extraTracks.erase (it);
    }
    // removed is destroyed here, outside the lock
}

void VelmoraVocalProcessor::clearTracks()
{
    std::vector<std::unique_ptr<VelmoraVocalProcessor>> removed;
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        removed.swap (extraTracks);
    }
    for (auto& child : removed)
        child.reset(); // in list order, outside the lock
}

void VelmoraVocalProcessor::moveTrack (VelmoraVocalProcessor* child, int offset)
{
    const juce::SpinLock::ScopedLockType lock (trackLock);
    const auto it = std::find_if (extraTracks.begin(), extraTracks.end(), [child] (const auto& t) { return t.get() == child; });
    if (it == extraTracks.end())
        return;
    const auto i = (juce::int64) (it - extraTracks.begin());
    const auto j = i + offset;
    if (j >= 0 && j < (juce::int64) extraTracks.size())
        std::swap (extraTracks[(size_t) i], extraTracks[(size_t) j]);
}

// Take sources: the captured take, take files and a file with its saved
// track state. Message thread.

#include "processor/VelmoraVocalProcessor.h"
#include "core/CaptureSpans.h"
#include "core/SnapshotLock.h"
#include "core/TakeFileReader.h"

namespace
{
/** What a take file opened in place of the take forgets of the take before
    it: the edits kept for the next analysis, a kept state, the link's
    pending digest and the harmony voices' times (their intervals and
    levels stay). */
void forgetTheTakeBefore (VelmoraVocalProcessor& p)
{
    p.keptId = 0;
    p.keptAppliedId = 0;
    p.shiftHarmonies = false;
    const std::lock_guard<std::mutex> lock (p.stateLock);
    p.keptEdits.clear();
    p.keptNewerState.reset();
    p.keptCutState.reset();
    p.pendingLinkDigest = {};

    bool hadTimes = false;
    for (auto& voice : p.harmonies)
    {
        hadTimes = hadTimes || ! voice.ranges.empty() || ! voice.intervalOverrides.empty() || ! voice.removed.empty();
        voice.ranges.clear();
        voice.intervalOverrides.clear();
        voice.removed.clear();
    }
    if (hadTimes)
        ++p.editGeneration;
}
} // namespace

bool VelmoraVocalProcessor::capturedSpan (double start, double end) const
{
    return capturespans::capturedSpan (takeCapture, start, end);
}

std::pair<juce::int64, juce::int64> VelmoraVocalProcessor::keptSpan() const
{
    const auto span = capturespans::keptSpan (takeCapture);
    return { span.from, span.to };
}

void VelmoraVocalProcessor::analyseCapture (std::shared_ptr<std::vector<float>> laid, juce::int64 laidFrom)
{
    if (keptNewerState.getSize() > 0 || araPlayback)
        return;
    const auto [from, to] = keptSpan();
    const double rate = captureRate.load();
    if (from < 0 || from >= to || rate <= 0.0)
        return;

    capturePending = false;
    keepEdits();

    if (laid != nullptr && laidFrom == from && (juce::int64) laid->size() == to - from)
    {
        analysis.submit (std::move (laid), rate, (double) from / rate, "playback");
        return;
    }
    auto samples = std::make_shared<std::vector<float>> ((size_t) (to - from));
    takeCapture.copySamples (0, from, samples->data(), to - from);
    analysis.submit (std::move (samples), rate, (double) from / rate, "playback");
}

bool VelmoraVocalProcessor::readTakeFile (const juce::String& path)
{
    const juce::File file (path);
    auto audio = takefiles::readTakeAudio (file);
    if (! audio.ok())
    {
        lastTakeFileError = audio.error;
        return false;
    }

    // Everything the open still allocates (the resampled channels, the
    // names) is made before anything is replaced: running out of memory
    // leaves the open take as it was.
    std::shared_ptr<std::vector<float>> main, side;
    juce::String name, fullPath;
    double rate = audio.fileRate;
    try
    {
        const double processorRate = captureRate.load();
        main = std::make_shared<std::vector<float>> (takeFileResampler (std::move (audio.channel0), audio.fileRate, processorRate));
        if (audio.hasSide)
            side = std::make_shared<std::vector<float>> (takeFileResampler (std::move (audio.channel1), audio.fileRate, processorRate));
        if (processorRate > 0.0)
            rate = processorRate;
        name = takefiles::takeNameOf (file);
        fullPath = file.getFullPathName();
    }
    catch (const std::bad_alloc&)
    {
        lastTakeFileError = takefiles::openFailure (file, takefiles::notEnoughMemory);
        return false;
    }
    lastTakeFileError = {};

    takeCut = audio.cut;
    std::shared_ptr<std::vector<float>> old0, old1;
    {
        SnapshotWriteLock lock (snapshotLock);
        old0 = std::exchange (takeAudio0, main);
        old1 = std::exchange (takeAudio1, side);
        takeRate = rate;
        takeLength = (double) main->size() / rate;
        ownPlaying = false;
        ownPosition = 0.0;
        resetRequest = true;
    }

    takeName = std::move (name);
    takeFilePath = std::move (fullPath);
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        takeFingerprint = audio.fingerprint;
    }
    return true;
}

void VelmoraVocalProcessor::submitFileTake()
{
    std::shared_ptr<std::vector<float>> main;
    double rate = 0.0;
    {
        SnapshotWriteLock lock (snapshotLock);
        main = takeAudio0;
        rate = takeRate;
    }
    if (main != nullptr)
        analysis.submit (main, rate, 0.0, takefiles::analysisNameOf (juce::File (takeFilePath), takeCut));
}

bool VelmoraVocalProcessor::openTakeFile (const juce::String& path)
{
    if (! readTakeFile (path))
        return false;

    forgetTheTakeBefore (*this);
    submitFileTake();
    return true;
}

bool VelmoraVocalProcessor::openTakeWithState (const juce::String& path, const void* state, int size)
{
    if (! readTakeFile (path))
        return false;

    // A state that cannot be read whole (or whose analysis is refused) is
    // no state: the file opens alone, with nothing of the take before it.
    if (! applyStateReadWhole (state, size))
    {
        forgetTheTakeBefore (*this);
        submitFileTake();
        return true;
    }

    if (keptNewerState.getSize() == 0 && ! araPlayback)
    {
        const auto stored = analysis.result();
        const bool fits = stored != nullptr && std::abs (stored->duration - takeLength.load()) <= 0.5
                          && (storedFingerprint == 0 || storedFingerprint == takeFingerprint);
        if (! fits)
        {
            if (stored != nullptr)
            {
                keptOffset = stored->startTime;
                keptAppliedId = stored->id;
                const std::lock_guard<std::mutex> lock (stateLock);
                keptEdits = keptEditsOf (*stored, storedEdits);
                storedEdits.clear();
            }
            submitFileTake();
        }
    }
    return true;
}

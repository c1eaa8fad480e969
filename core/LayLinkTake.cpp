#include "core/LayLinkTake.h"
#include "core/LinkFiles.h"
#include "core/TakeFileReader.h"
#include "core/VelmoraVocalProcessor.h"
#include "daw/AraLog.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr double timelineSeconds = 10800.0;

void post (std::function<void()> message)
{
    juce::MessageManager::callAsync (std::move (message));
}

// Sets [from, to) of both channels of the take store to silence (chunks
// that do not exist are silent already).
void silenceSpan (TakeCapture& store, juce::int64 from, juce::int64 to)
{
    static const std::vector<float> zeros (65536, 0.0f);
    for (auto at = from; at < to; at += (juce::int64) zeros.size())
    {
        const auto count = std::min<juce::int64> ((juce::int64) zeros.size(), to - at);
        store.layAudio (0, at, zeros.data(), count);
        store.layAudio (1, at, zeros.data(), count);
    }
}
} // namespace

std::pair<std::vector<float>, std::vector<float>> decodeLinkClipFile (const juce::File& file, double rate)
{
    auto audio = takefiles::readTakeAudio (file, [] (const juce::File& f) { return linkfiles::openRegularFile (f); });
    if (! audio.ok())
        return {};
    auto mid = resampled (std::move (audio.channel0), audio.fileRate, rate);
    std::vector<float> side;
    if (audio.hasSide && ! audio.channel1.empty())
        side = resampled (std::move (audio.channel1), audio.fileRate, rate);
    return { std::move (mid), std::move (side) };
}

void layLinkTake (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> aliveFlag, std::vector<LinkClip> clips,
                  double rate, juce::String signature)
{
    try
    {
        double first = 1e18, last = 0.0;
        for (const auto& clip : clips)
        {
            first = std::min (first, clip.start);
            last = std::max (last, clip.end);
        }
        const auto startSample = std::llrint (first * rate);
        const auto endSample = std::llrint (std::min (last, timelineSeconds) * rate);
        const auto n = std::max<juce::int64> (endSample - startSample, 0);

        auto laid = std::make_shared<LaidTake>();
        laid->processor = processor;
        laid->aliveFlag = aliveFlag;
        laid->mid = std::make_shared<std::vector<float>> ((size_t) n, 0.0f);
        laid->side = std::make_shared<std::vector<float>> ((size_t) n, 0.0f);
        laid->startSample = startSample;
        laid->sampleRate = rate;
        laid->signature = std::move (signature);
        auto& mid = *laid->mid;
        auto& side = *laid->side;

        // Each distinct file is decoded once, however many clips use it.
        std::map<juce::String, std::pair<std::vector<float>, std::vector<float>>> decoded;
        for (const auto& clip : clips)
        {
            if (! aliveFlag->load())
                return; // the processor has gone: nobody waits for the take
            const auto path = clip.file.getFullPathName();
            auto found = decoded.find (path);
            if (found == decoded.end())
                found = decoded.emplace (path, decodeLinkClipFile (clip.file, rate)).first;
            const auto& [fileMid, fileSide] = found->second;

            const auto offset = std::llrint (clip.start * rate) - startSample;
            const auto source = std::llrint (clip.marker * rate);
            const auto count = std::llrint ((clip.end - clip.start) * rate);
            // The k for which offset + k lies in mid and source + k in the file.
            const auto from = std::max<juce::int64> ({ 0, -offset, -source });
            const auto to = std::min<juce::int64> ({ count, n - offset, (juce::int64) fileMid.size() - source });
            const bool withSide = ! fileSide.empty();
            for (auto k = from; k < to; ++k)
            {
                mid[(size_t) (offset + k)] += fileMid[(size_t) (source + k)];
                if (withSide)
                    side[(size_t) (offset + k)] += fileSide[(size_t) (source + k)];
            }
        }

        for (const auto& clip : clips)
            laid->spans.emplace_back (std::llrint (clip.start * rate), std::llrint (clip.end * rate));

        post ([laid] { linkTakeLaid (*laid); });
    }
    catch (...)
    {
        try
        {
            post ([processor, aliveFlag] { linkLayFailed (processor, aliveFlag); });
        }
        catch (...)
        {
            // Not even the failure can be posted; the instance's link waits
            // for the device's next list in vain. Nothing more can be done here.
        }
    }
}

void linkLayFailed (VelmoraVocalProcessor* processor, const std::shared_ptr<std::atomic<bool>>& aliveFlag)
{
    if (aliveFlag != nullptr && aliveFlag->load())
        processor->linkBusy = false;
}

void linkTakeLaid (LaidTake& laid)
{
    if (laid.aliveFlag == nullptr || ! laid.aliveFlag->load())
        return;
    auto& p = *laid.processor;
    p.linkBusy = false;

    auto& store = p.takeCapture;
    if (store.chunkLength() <= 0)
        return; // not prepared yet: the list is laid again when the device rewrites it
    const double rate = laid.sampleRate;
    if (! juce::exactlyEqual (rate, p.captureRate.load()))
    {
        p.linkFileTime = 0; // laid again at the project's new rate on the next tick
        return;
    }

    // No audio of the earlier layout stays within the span laid before.
    if (p.laidLinkSpan.first >= 0)
        silenceSpan (store, std::max<juce::int64> (p.laidLinkSpan.first, 0), p.laidLinkSpan.second);

    const auto length = (juce::int64) laid.mid->size();
    store.layTake (laid.startSample, *laid.mid, *laid.side);
    p.laidLinkSpan = { laid.startSample, laid.startSample + length };

    // Only the clips' spans count as heard; gaps between clips do not.
    store.setHeardSpan (std::max<juce::int64> (laid.startSample, 0), laid.startSample + length);
    store.clearCaptureMaps();
    for (const auto& [s, e] : laid.spans)
        if (s < e)
            store.markTakeSpan (s, e, false);

    const auto result = p.analysis.result();
    juce::int64 restoredId = 0;
    juce::String savedSignature;
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        restoredId = p.linkDigestResult;
        savedSignature = p.linkDigest;
    }
    const double from = (double) laid.startSample / rate, to = (double) (laid.startSample + length) / rate;
    if (result != nullptr && result->id != 0 && result->id == restoredId && laid.signature == savedSignature
        && ! p.analysis.busy.load())
    {
        store.markTakeSpan (std::llrint (rate * result->startTime), std::llrint ((result->startTime + result->duration) * rate), false);
        writeAraLog (p, juce::String::formatted ("Velmora Link: %.2f..%.2f s laid as heard; the same clips as saved, the take kept as it was",
                                                 from, to));
        forgetAraLogRepeat (p);
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.pendingLinkDigest = laid.signature;
    }
    writeAraLog (p, juce::String::formatted ("Velmora Link: %.2f..%.2f s laid as heard; transcribing", from, to));
    forgetAraLogRepeat (p);
    p.analyseCapture();
}

#include "link/LayLinkTake.h"
#include "core/CaptureSpans.h"
#include "core/LinkFiles.h"
#include "core/TakeFileReader.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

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

// True when the analysis takes the laid span whole (capturespans::keptSpan):
// it is at most 20 minutes long, or its clips leave no gap at which a new
// run of kept seconds would start. Only then is the take's mid made as one
// array for the analysis; otherwise the analysis copies the run it keeps
// out of the store, and the silence between clips is never made.
bool analysedWhole (const std::vector<LinkClip>& clips, double first, double last)
{
    if (last - first <= capturespans::wholeCaptureSeconds)
        return true;
    std::vector<std::pair<double, double>> spans;
    for (const auto& clip : clips)
        spans.emplace_back (clip.start, clip.end);
    std::sort (spans.begin(), spans.end());
    double reached = first;
    for (const auto& [start, end] : spans)
    {
        if (start - reached > (double) capturespans::runBridgeSeconds)
            return false;
        reached = std::max (reached, end);
    }
    return true;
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

namespace
{
// Calls fn (k, a, b) for each chunk k of the store that timeline samples
// [from, to) touch, with the part [a, b) of them inside it; the store's 3
// hours only.
template <typename Fn>
void forEachChunkOf (juce::int64 length, juce::int64 from, juce::int64 to, Fn&& fn)
{
    from = std::max<juce::int64> (from, 0);
    to = std::min (to, length * TakeChunks::numChunks);
    for (auto k = from / length; from < to && k * length < to; ++k)
        fn ((int) k, std::max (from, k * length), std::min (to, (k + 1) * length));
}

std::array<std::unique_ptr<float[]>, 2>& chunkMade (LaidTake& laid, int k)
{
    auto& pair = laid.chunks[k];
    if (pair[0] == nullptr)
        for (auto& channel : pair)
            channel.reset (new float[(size_t) laid.chunkLength]());
    return pair;
}
} // namespace

void makeCoveredChunks (LaidTake& laid)
{
    laid.chunkLength = (juce::int64) (TakeChunks::chunkSeconds * laid.sampleRate);
    if (laid.chunkLength <= 0)
        return;
    for (const auto& [start, end] : laid.spans)
        forEachChunkOf (laid.chunkLength, start, end, [&laid] (int k, juce::int64, juce::int64) { chunkMade (laid, k); });
}

void addToChunks (LaidTake& laid, int channel, juce::int64 from, const float* samples, juce::int64 count)
{
    if (laid.chunkLength <= 0)
        return;
    forEachChunkOf (laid.chunkLength, from, from + count,
                    [&] (int k, juce::int64 a, juce::int64 b)
                    {
                        float* into = chunkMade (laid, k)[(size_t) channel].get();
                        const auto chunkStart = (juce::int64) k * laid.chunkLength;
                        for (auto t = a; t < b; ++t)
                            into[t - chunkStart] += samples[t - from];
                    });
}

namespace
{
// Writes the laid take into the store: a chunk the store lacks is taken
// whole from the job, the others get their part copied in; where no clip
// lies the store's own chunks are zeroed and none is made.
void writeIntoStore (TakeCapture& store, LaidTake& laid)
{
    const auto length = laid.chunkLength;
    forEachChunkOf (length, laid.startSample, laid.startSample + laid.length,
                    [&] (int k, juce::int64 a, juce::int64 b)
                    {
                        const auto made = laid.chunks.find (k);
                        if (made == laid.chunks.end())
                        {
                            silenceSpan (store, a, b);
                            return;
                        }
                        auto& pair = made->second;
                        bool taken[2] = { false, false };
                        for (int c = 0; c < 2; ++c)
                            taken[c] = store.adoptTakeChunk (c, k, pair[(size_t) c], length);
                        if ((taken[0] && taken[1]) || ! store.ensureTakeChunk (k))
                            return;
                        for (int c = 0; c < 2; ++c)
                            if (! taken[c])
                                store.layAudio (c, a, pair[(size_t) c].get() + (a - (juce::int64) k * length), b - a);
                    });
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
        if (analysedWhole (clips, first, last))
            laid->mid = std::make_shared<std::vector<float>> ((size_t) n, 0.0f);
        laid->startSample = startSample;
        laid->length = n;
        laid->sampleRate = rate;
        laid->signature = std::move (signature);
        for (const auto& clip : clips)
            laid->spans.emplace_back (std::llrint (clip.start * rate), std::llrint (clip.end * rate));
        makeCoveredChunks (*laid);
        float* mid = laid->mid != nullptr ? laid->mid->data() : nullptr;

        // Each distinct file is decoded once, however many clips use it, and
        // let go after the last clip that uses it.
        std::map<juce::String, size_t> lastUse;
        for (size_t c = 0; c < clips.size(); ++c)
            lastUse[clips[c].file.getFullPathName()] = c;
        std::map<juce::String, std::pair<std::vector<float>, std::vector<float>>> decoded;
        for (size_t c = 0; c < clips.size(); ++c)
        {
            const auto& clip = clips[c];
            if (! aliveFlag->load())
                return; // the processor has gone: nobody waits for the take
            const auto path = clip.file.getFullPathName();
            auto found = decoded.find (path);
            if (found == decoded.end())
                found = decoded.emplace (path, decodeLinkClipFile (clip.file, rate)).first;
            const auto& [fileMid, fileSide] = found->second;

            // A marker past the longest file decoded reads nothing, whatever
            // its size; bounded so that the sample arithmetic cannot overflow.
            const auto offset = std::llrint (clip.start * rate) - startSample;
            const auto source = std::llrint (std::min (clip.marker, timelineSeconds) * rate);
            const auto count = std::llrint ((clip.end - clip.start) * rate);
            // The k for which offset + k lies in the laid span and source + k in the file.
            const auto from = std::max<juce::int64> ({ 0, -offset, -source });
            const auto to = std::min<juce::int64> ({ count, n - offset, (juce::int64) fileMid.size() - source });
            if (from < to)
            {
                if (mid != nullptr)
                    for (auto k = from; k < to; ++k)
                        mid[offset + k] += fileMid[(size_t) (source + k)];
                const auto at = startSample + offset + from;
                addToChunks (*laid, 0, at, fileMid.data() + source + from, to - from);
                if (! fileSide.empty())
                    addToChunks (*laid, 1, at, fileSide.data() + source + from, to - from);
            }
            if (lastUse[path] == c)
                decoded.erase (found);
        }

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
    if (! juce::exactlyEqual (rate, p.captureRate.load()) || laid.chunkLength != store.chunkLength())
    {
        p.linkFileTime = 0; // laid again at the project's new rate on the next tick
        return;
    }

    // No audio of the earlier layout stays within the span laid before
    // (what the new take covers is overwritten anyway).
    const auto length = laid.length;
    if (p.laidLinkSpan.first >= 0)
    {
        const auto oldFrom = std::max<juce::int64> (p.laidLinkSpan.first, 0), oldTo = p.laidLinkSpan.second;
        const auto newFrom = std::max<juce::int64> (laid.startSample, 0), newTo = laid.startSample + length;
        silenceSpan (store, oldFrom, std::min (oldTo, newFrom));
        silenceSpan (store, std::max (oldFrom, newTo), oldTo);
    }

    writeIntoStore (store, laid);
    laid.chunks.clear(); // chunks the store did not take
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
    p.analyseCapture (laid.mid, laid.startSample);
}

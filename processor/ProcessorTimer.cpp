// The processor's 100 ms housekeeping loop on the message thread: the status
// line, the models' warm-up, the settings reload, the companion link, the
// render snapshots, the audition, the captured take's completion (and its
// cache), the take's audio back from the project or the cache, the live
// pitch line, and the analysis of a captured take once the DAW stops.

#include "processor/VelmoraVocalProcessor.h"
#include "core/LinkFiles.h"
#include "core/Settings.h"
#include "core/SnapshotLock.h"
#include "daw/TestEnv.h"
#include "processor/ProcessorLog.h"
#include "retune/CacheKey.h"

namespace
{
juce::uint32 since (juce::uint32 now, juce::uint32 then) noexcept { return now - then; }

double dB (double linear, double floor) { return 20.0 * std::log10 (std::max (linear, floor)); }
} // namespace

void VelmoraVocalProcessor::timerCallback()
{
    if (! aliveFlag->load())
        return;

    const auto now = millisecondClock();

    // The own output device plays while the DAW sends no blocks.
    if (! standalone)
    {
        if (ownPlaying.load() && ! deviceOutOpen.load() && ! deviceOutFailed.load() && since (now, ownPlayStart.load()) > 150
            && since (now, lastDawBlockTime.load()) > 150)
            openDeviceOut();
        else if (deviceOutOpen.load() && ! ownPlaying.load())
            closeDeviceOut();
        if (! ownPlaying.load())
            deviceOutFailed = false;
    }

    // Status line: after blocks stop, and at most every 5 s while they run.
    const auto blocks = blockCount.load();
    if (blocks != statusBlocksSeen && (since (now, lastDawBlockTime.load()) > 1000 || since (now, statusTime) > 5000))
    {
        statusBlocksSeen = blocks;
        statusTime = now;

        const double rate = captureRate.load();
        const double div = rate > 1.0 ? rate : 1.0;
        float keptPeak = 0.0f;
        const auto [from, to] = keptSpan();
        if (from >= 0 && to > from)
            for (auto k = from; k < to; k += 64)
                keptPeak = std::max (keptPeak, std::abs (takeCapture.takeSampleAt (k)));

        auto line = juce::String::formatted ("blocks: %lld (offline %lld, said playing %lld), timeline %.2f..%.2f s, heard %.2f..%.2f s, "
                                             "listening %d, input peak %.1f dBFS, kept peak %.1f dBFS, %d in",
                                             (long long) blocks, (long long) offlineBlockCount.load(), (long long) playingBlockCount.load(),
                                             (double) timelineFrom.load() / div, (double) timelineTo.load() / div,
                                             (double) takeCapture.heardFrom() / div, (double) takeCapture.heardTo() / div,
                                             listening.load() ? 1 : 0, dB (inputPeak.load(), 1e-7), dB (keptPeak, 1e-7), getTotalNumInputChannels());
        line << juce::String::formatted (", match %.2f at %+.2f ms, level %+.1f dB%s", matchValue(), matchLagMs(),
                                         dB (matchLevel(), 1e-6), matchFailed() ? " (does not match the take: edits off)" : "");
        line << harmonyStatus();
        if (const auto stopped = takeCapture.captureStatus(); stopped.isNotEmpty())
            line << " | " << stopped;
        if (const auto hint = noAudioHint(); hint.isNotEmpty())
            line << " | " << hint;
        writeAraLog (*this, line);
    }

    // A capture stopped for lack of memory says so in the log at once; the
    // status line repeats it until a new capture begins.
    if (takeCapture.captureStopped() != captureStopLogged)
    {
        captureStopLogged = ! captureStopLogged;
        if (captureStopLogged)
        {
            const auto text = takeCapture.captureStatus();
            writeAraLog (*this, text.isNotEmpty() ? text : juce::String ("Capture stopped: out of memory"));
        }
    }

    if (takeCapture.heardFrom() >= 0 || araComposed.load())
        analysis.requestWarmUp();

    attachSpectrum();

    if (++settingsTick % 20 == 1)
    {
        writeLinkInstance();
        Settings::instance().pollFile();
    }

    updateAra();
    pollLink();

    if (rateChanged.exchange (false))
        startResampleJobs();

    const auto lead = retuner->analysis();
    if (lead != nullptr)
    {
        retuner->setPlayhead (playhead.load() - lead->startTime);
        const auto phones = analysis.phones();
        if (phones.noise != nullptr && phones.resultId == lead->id)
            retuner->setNoisePhones (phones.noise);
    }
    retuner->hostPlaying = hostPlaying.load();

    publishEditedNotes();
    rebuildHarmonies();

    // Audition from the newest render's take audio.
    {
        std::shared_ptr<Retuned> render;
        {
            const std::lock_guard<std::mutex> lock (rebuildMutex);
            render = retunedInPlay;
        }
        if (render != nullptr && render->take != nullptr && render->take != auditionAudio && lead != nullptr
            && render->isMadeFrom (lead))
        {
            auditionAudio = render->take;
            audition->request (lead, auditionAudio, retuner->getSampleRate());
        }
    }

    // A take captured whole while the DAW stands goes to the retune engine once.
    const double rate = captureRate.load();
    if (! takeComplete.load() && lead != nullptr && ! standalone && ! hostPlaying.load() && rate > 0.0)
    {
        if (heardWhole (*lead) && capturedSpan (lead->startTime, lead->startTime + lead->duration))
        {
            auto side = takeSideFor (*lead);
            double audioRate = 0.0;
            auto main = takeAudioFor (*lead, audioRate);
            {
                const std::lock_guard<std::mutex> lock (stateLock); // the state writer sees the audio complete with it
                retuner->setAudio (std::move (main), audioRate, std::move (side));
                takeComplete = true;
            }
            audition->request (lead, retuner->audio(), retuner->getSampleRate());
            saveLinkTake();
        }
    }

    // The take's audio back from the saved project or the take cache, once
    // per analysis.
    if (! takeComplete.load() && lead != nullptr && ! standalone && ! araComposed.load() && rate > 0.0
        && takeCapture.chunkLength() > 0 && ! sameOwner (takeTryAnalysis, lead))
    {
        takeTryAnalysis = lead;
        if (! installEmbeddedTake (lead))
            readCachedTake (lead, rate);
    }

    // Saved work waiting for its take audio.
    bool hasVoices = false;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        hasVoices = ! harmonies.empty();
    }
    const bool savedWork = lead != nullptr && (! retuner->currentEdits().empty() || hasVoices || lead->edited || ! lead->notes.empty());
    keepPending = ! standalone && ! araComposed.load() && savedWork && ! takeComplete.load();
    if (takeComplete.load())
        bouncedWhilePending = false;

    // The test hosts' hook: every note moved by a number of cents.
    if (const char* cents = testEnv ("VELMORA_ARA_TEST_EDIT"); cents != nullptr && getActiveEditor() != nullptr
                                                                && ! testEditDone && lead != nullptr && ! lead->notes.empty())
    {
        EditMap edits;
        for (int i = 0; i < (int) lead->notes.size(); ++i)
        {
            NoteEdit e;
            e.cents = std::atof (cents);
            edits.emplace (i, e);
        }
        retuner->post (std::move (edits));
        testEditDone = true;
        writeAraLog (*this, "test: every note moved " + juce::String (cents) + " c in the instance with the window");
    }

    followWindowInstance();

    ++tickCount;

    if (standalone || araComposed.load())
        return;

    if (listening.load() || ! takeComplete.load())
        takeCapture.ensureTakeChunksAt (playhead.load());

    feedLiveLine();

    if (hostPlaying.load() && since (millisecondClock(), lastDawBlockTime.load()) < 1500)
        return;
    if (capturePending.load())
        analyseCapture();
}

void VelmoraVocalProcessor::feedLiveLine()
{
    constexpr double span = 0.64, after = 0.32, before = 13.0;
    const double rate = captureRate.load();
    if (! listening.load() || ! hostPlaying.load() || ownThroughBlocks.load() || rate <= 0.0 || takeCapture.chunkLength() <= 0)
    {
        liveCursor = -1.0;
        return;
    }

    const double p = playhead.load();
    if (liveCursor < 0.0 || liveCursor - span > p || p > liveCursor + 5.0)
        liveCursor = std::floor (p / 0.01) * 0.01;

    while (p >= liveCursor + span + after)
    {
        const auto from = std::llrint (std::max (liveCursor - before, 0.0) * rate);
        const auto to = std::llrint ((liveCursor + span + after) * rate);
        std::vector<float> samples ((size_t) (to - from));
        takeCapture.copySamples (0, from, samples.data(), to - from);
        liveLine.push (std::move (samples), rate, (double) from / rate, liveCursor, liveCursor + span);
        liveCursor += span;
    }
}

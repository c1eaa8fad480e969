// Background work of the take: drawing the pictures of a result that came
// without them (one-shot thread), and resampling the take when the
// project's rate changes (one stoppable job: a newer rate or the
// processor's end stops it between blocks). The jobs work on their
// own copies; every installation happens on the message thread, after the
// handler checked the alive flag and that the result, rate and audio the
// job was made for are still current.

#include "processor/VelmoraVocalProcessor.h"
#include "analysis/TakePictures.h"
#include "core/SnapshotLock.h"
#include "processor/Instances.h"
#include "processor/ProcessorLog.h"

namespace
{
// Posts fn to the message thread; it runs only while the processor lives.
void postIfAlive (std::shared_ptr<std::atomic<bool>> alive, std::function<void()> fn)
{
    // Spares the post when the processor has already ended. The flag is read again inside the
    // posted function, because the processor can end while the message waits in the queue.
    if (! alive->load())
        return;
    runOnMessageThread ([alive = std::move (alive), fn = std::move (fn)]
                        {
                            if (alive->load())
                                fn();
                        },
                        false);
}

// An empty second means the take has one channel; a failed or stopped resampling is told apart by
// the outer optional being empty.
struct ResampledChannels
{
    std::vector<float> first;
    std::optional<std::vector<float>> second;
};

// The first channel resampled and the second when there is one; nothing once
// stop answered true. The job's thread.
std::optional<ResampledChannels> resampledChannels (const std::vector<float>& first, const std::vector<float>* second,
                                                    double from, double to, const StopPredicate& stop)
{
    auto firstResampled = resampledUnlessStopped (first, from, to, stop);
    if (! firstResampled)
        return std::nullopt;
    ResampledChannels channels { std::move (*firstResampled), std::nullopt };
    if (second != nullptr)
    {
        // A stop during the second channel discards the finished first one too, so the caller
        // never gets channels at two different rates.
        channels.second = resampledUnlessStopped (*second, from, to, stop);
        if (! channels.second)
            return std::nullopt;
    }
    return channels;
}
} // namespace

// Gives a result without a spectrum its pictures. A second result with the same id, if there is
// one, is the source; otherwise, unless a measurement for that id is under way, a thread draws
// them from the retuner's audio and drawnPicturesArrived installs them.
void VelmoraVocalProcessor::attachSpectrum()
{
    const auto r = analysis.result();
    if (r == nullptr || r->duration <= 0.0 || ! r->spectrum->empty())
        return;

    bool measuring = false;
    std::shared_ptr<AnalysisResult> second;
    {
        // The lock covers just the flag and the pointer copy; the shared pointer keeps the second
        // result alive for the work after it.
        std::lock_guard<std::mutex> lock (analysis.mutex);
        measuring = r->id != 0 && analysis.spectraFor == r->id;
        if (analysis.spectra != nullptr && analysis.spectra->id == r->id)
            second = analysis.spectra;
    }

    if (second != nullptr)
    {
        if (retuner->analysis() == r && ! second->spectrum->empty())
        {
            // The pictures go into a copy, so whoever still holds r sees it unchanged.
            auto copy = std::make_shared<AnalysisResult> (*r);
            copy->spectrum = second->spectrum;
            copy->harmonics = second->harmonics;
            drawnResultId = r->id;
            auto syllables = analysis.syllables();
            publishNotes (copy, syllables != nullptr ? std::make_shared<Syllables> (*syllables) : nullptr, retuner->currentEdits());
            markPicturesOnly();
        }
        // A second result with this id ends the call even when it was not installed, so no drawing
        // starts beside it.
        return;
    }

    // drawnResultId keeps repeated calls from drawing the same result twice. The retuner must hold
    // this very object, since the pictures are made from the retuner's audio.
    if (measuring || r->id == drawnResultId || retuner->analysis() != r || ! takeComplete.load())
        return;

    const auto audio = retuner->audio();
    const double rate = retuner->getSampleRate();
    if (audio == nullptr || audio->empty() || rate <= 0.0)
        return;

    // Set before the launch, so that a call arriving while the thread still draws returns at the
    // check above.
    drawnResultId = r->id;
    auto copy = std::make_shared<AnalysisResult> (*r);
    const bool launched = pictureJobs.launch ([this, alive = aliveFlag, copy, audio, rate]
    {
        try
        {
            const StopPredicate stop = [&alive] { return ! alive->load(); };
            if (stop())
                return;
            // The harmonics are measured with the copy as input, after its peaks and spectrum are
            // filled in. Until the post, the job is the one writing to the copy.
            buildPeaks (*audio, rate, *copy);
            copy->spectrum = std::make_shared<std::vector<uint8_t>> (measureSpectrum (*audio, rate, stop));
            copy->harmonics = std::make_shared<std::vector<uint8_t>> (measureHarmonics (*audio, rate, *copy, stop));
            // If the processor's end cut a measurement short, the alive flag is already false, so
            // partial pictures are not posted.
            postIfAlive (alive, [this, copy] { drawnPicturesArrived (copy); });
        }
        catch (...)
        {
            // The take keeps its old pictures.
        }
    });
    if (! launched)
    {
        // Lets a later call try this result again.
        drawnResultId = 0;
        writeAraLog (*this, "the take's pictures could not be drawn: no thread could be started");
    }
}

void VelmoraVocalProcessor::drawnPicturesArrived (std::shared_ptr<AnalysisResult> drawn)
{
    const auto q = analysis.result();
    if (q == nullptr || q->id != drawn->id || ! q->spectrum->empty())
        return;

    if (q != retuner->analysis())
    {
        drawnResultId = 0; // try again for the current result
        return;
    }

    // Starts from the current result, not the drawn one, and takes over just the picture fields:
    // the object with this id may have been replaced since the job copied it.
    auto copy = std::make_shared<AnalysisResult> (*q);
    copy->peaks = drawn->peaks;
    copy->peaksSampleRate = drawn->peaksSampleRate;
    copy->spectrum = drawn->spectrum;
    copy->harmonics = drawn->harmonics;
    auto syllables = analysis.syllables();
    publishNotes (copy, syllables != nullptr ? std::make_shared<Syllables> (*syllables) : nullptr, retuner->currentEdits());
    markPicturesOnly();
    if (araComposed.load())
        writeAraLog (*this, "the take's waveform, spectrum and harmonics drawn again from its audio");
}

void VelmoraVocalProcessor::startResampleJobs()
{
    const double to = captureRate.load();
    if (to <= 0.0)
        return;
    // A newer rate wins: the job still resampling for an older one stops at
    // its next block.
    resampleJob.stop();

    try
    {
        if (standalone || araComposed.load())
        {
            std::shared_ptr<std::vector<float>> channel0, channel1;
            double from = 0.0;
            {
                // Channels and rate are read under one lock so that they belong together. The
                // resampling itself runs later on the shared pointers, without the lock.
                SnapshotWriteLock lock (snapshotLock);
                channel0 = takeAudio0;
                channel1 = takeAudio1;
                from = takeRate;
            }
            if (channel0 == nullptr || juce::exactlyEqual (from, to))
                return;

            // channel0 travels along to the handler as the identity of the audio that was
            // resampled.
            resampleJob.start ([this, alive = aliveFlag, channel0, channel1, from, to] (const StopPredicate& stop)
            {
                try
                {
                    auto channels = resampledChannels (*channel0, channel1.get(), from, to, stop);
                    if (! channels)
                        return; // a newer rate, or the processor's end
                    postIfAlive (alive, [this, channel0, channels = std::move (*channels), to]() mutable
                                 { takeResampled (channel0, std::move (channels.first), std::move (channels.second), to); });
                }
                catch (...)
                {
                    // The take keeps its old rate.
                }
            });
        }
        else
        {
            const auto audio = retuner->audio();
            const auto side = retuner->sideChannel();
            const double from = retuner->getSampleRate();
            if (audio == nullptr || audio->empty() || from <= 0.0 || juce::exactlyEqual (from, to))
                return;

            resampleJob.start ([this, alive = aliveFlag, audio, side, from, to] (const StopPredicate& stop)
            {
                try
                {
                    // A side channel of another length does not line up sample by sample with the
                    // audio, so it is left out.
                    const bool withSide = side != nullptr && side->size() == audio->size();
                    auto channels = resampledChannels (*audio, withSide ? side.get() : nullptr, from, to, stop);
                    if (! channels)
                        return; // a newer rate, or the processor's end
                    postIfAlive (alive, [this, audio, channels = std::move (*channels), from, to]() mutable
                                 {
                                     captureResampled (audio, std::move (channels.first),
                                                       std::move (channels.second).value_or (std::vector<float>()), from, to);
                                 });
                }
                catch (...)
                {
                    // The take keeps its old rate.
                }
            });
        }
    }
    catch (const std::system_error& e)
    {
        // Reached when the job could not be started; what the job itself throws is caught inside
        // its lambda.
        writeAraLog (*this, juce::String ("the take could not be resampled: ") + e.what());
    }
}

void VelmoraVocalProcessor::takeResampled (std::shared_ptr<std::vector<float>> was, std::vector<float> channel0,
                                           std::optional<std::vector<float>> channel1, double to)
{
    if (! juce::exactlyEqual (captureRate.load(), to))
        return; // a later rate change wins

    auto new0 = std::make_shared<std::vector<float>> (std::move (channel0));
    auto new1 = channel1 ? std::make_shared<std::vector<float>> (std::move (*channel1)) : nullptr;
    std::shared_ptr<std::vector<float>> old0, old1;
    {
        SnapshotWriteLock lock (snapshotLock);
        // Comparing pointers is enough: was keeps the old buffer alive, so a new take cannot reuse
        // its address.
        if (takeAudio0 != was)
            return;
        // The old buffers move into locals declared outside the block, so any freeing happens
        // after the lock is released.
        old0 = std::exchange (takeAudio0, new0);
        old1 = std::exchange (takeAudio1, new1);
        takeRate = to;
    }

    if (auto lead = retuner->analysis())
    {
        // Must come before the audition request, which reads the retuner's new audio and rate.
        retuner->setAudio (*new0, to, new1 != nullptr ? *new1 : std::vector<float>());
        audition->request (lead, retuner->audio(), retuner->getSampleRate());
    }
}

void VelmoraVocalProcessor::captureResampled (std::shared_ptr<std::vector<float>> was, std::vector<float> audio,
                                              std::vector<float> side, double from, double to)
{
    if (! juce::exactlyEqual (captureRate.load(), to) || retuner->audio() != was)
        return;

    const auto lead = retuner->analysis();
    const auto chunkLength = takeCapture.chunkLength();
    if (lead != nullptr && chunkLength > 0 && takeComplete.load())
    {
        // Chunk by chunk: a chunk that cannot be made (no memory) keeps its
        // span unmarked, so the capture maps show the hole.
        const auto t = std::llrint (lead->startTime * to);
        const auto begin = std::max<juce::int64> (t, 0);
        const auto end = std::min<juce::int64> (takeCapture.chunks().capacity(), t + (juce::int64) audio.size());
        if (begin < end)
        {
            takeCapture.clearCaptureMaps();
            // -1 means that no chunk has been laid yet. The first span reported sets the start and
            // each later one moves the end.
            juce::int64 laidFrom = -1, laidTo = 0;
            takeCapture.layTake (t, audio, side, [&] (juce::int64 a, juce::int64 b)
            {
                takeCapture.markTakeSpan (a, b, false);
                if (laidFrom < 0)
                    laidFrom = a;
                laidTo = b;
            });
            takeCapture.setHeardSpan (laidFrom, laidTo);
        }
    }

    // Moves the vectors away, so it has to follow layTake, which still reads them.
    retuner->setAudio (std::move (audio), to, std::move (side));
    audition->request (lead, retuner->audio(), retuner->getSampleRate());

    {
        std::lock_guard<std::mutex> lock (analysis.mutex);
        const auto separator = juce::String::fromUTF8 ("\xc2\xb7 the project"); // "· the project"
        // Cuts off the note of an earlier rate change, so notes do not pile up: "Ready · the
        // project runs at 48.0 kHz now..." goes back to "Ready" before the new note is added.
        auto status = analysis.statusText.upToFirstOccurrenceOf (" " + separator, false, false);
        status << " " << separator << " runs at " << juce::String (to / 1000.0, 1) << " kHz now: the take (heard at "
               << juce::String (from / 1000.0, 1) << " kHz) resampled, its edits sung again";
        analysis.statusText = status;
    }
    // Called after the block has released the mutex, so a listener that locks it to read the
    // status does not deadlock.
    analysis.notifyChanged();
}

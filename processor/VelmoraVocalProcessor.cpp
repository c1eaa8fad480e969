#include "processor/VelmoraVocalProcessor.h"
#include "analysis/OnnxRuntime.h"
#include "analysis/Resampling.h"
#include "core/LinkFiles.h"
#include "core/Settings.h"
#include "core/Updater.h"
#include "processor/DeviceOut.h"
#include "processor/Instances.h"
#include "processor/ProcessorLog.h"

namespace
{
// Serialises the end of the last processors of the process, so that exactly
// one of them sees the registry empty and stops the update checker.
std::mutex& shutdownMutex()
{
    static std::mutex m;
    return m;
}

// Closing a project must never hang on a stuck download.
constexpr int updaterStopTimeoutMs = 2000;

// The audition level the settings sheet offers, in dB, and the key's default.
constexpr double auditionMinDb = -24.0, auditionMaxDb = 6.0, auditionDefaultDb = 0.0;

// The audition gain of a stored level, which another version or a hand may
// have set to anything: clamped to the sheet's range, the default when it
// is not a number.
float auditionGainOf (double db)
{
    const double level = std::isfinite (db) ? std::clamp (db, auditionMinDb, auditionMaxDb) : auditionDefaultDb;
    return static_cast<float> (std::pow (10.0, level / 20.0));
}

juce::String newInstanceId()
{
    return juce::Uuid().toDashedString().removeCharacters ("-").toLowerCase();
}

bool consistsOnly (const juce::String& text, const char* allowed)
{
    return text.isNotEmpty() && text.containsOnly (allowed);
}
} // namespace

juce::String cleanTrackName (const juce::String& given)
{
    auto name = given.trim();

    if (name.startsWithChar ('<'))
    {
        const int k = name.indexOfChar ('>');
        if (k >= 2 && consistsOnly (name.substring (1, k), "0123456789"))
            name = name.substring (k + 1).trim();
    }

    if (name.endsWithChar (']'))
    {
        const int k = name.lastIndexOfChar ('[');
        const auto id = name.substring (k + 1, name.length() - 1);
        if (k > 0 && id.length() >= 32 && consistsOnly (id, "0123456789abcdefABCDEF-"))
            name = name.substring (0, k).trim();
    }
    return name;
}

namespace
{
bool needsResampling (double fromRate, double toRate) noexcept
{
    return fromRate > 0.0 && toRate > 0.0 && ! juce::exactlyEqual (fromRate, toRate);
}
} // namespace

std::vector<float> resampled (const std::vector<float>& samples, double fromRate, double toRate)
{
    if (needsResampling (fromRate, toRate))
        return resampleAudio (samples.data(), samples.size(), fromRate, toRate);
    return samples;
}

std::vector<float> resampled (std::vector<float>&& samples, double fromRate, double toRate)
{
    if (needsResampling (fromRate, toRate))
        return resampleAudio (samples.data(), samples.size(), fromRate, toRate);
    return std::move (samples);
}

std::optional<std::vector<float>> resampledUnlessStopped (const std::vector<float>& samples, double fromRate, double toRate,
                                                          const std::function<bool()>& stopRequested)
{
    if (needsResampling (fromRate, toRate))
        return resampleAudioUnlessStopped (samples.data(), samples.size(), fromRate, toRate, stopRequested);
    return samples;
}

VelmoraVocalProcessor::VelmoraVocalProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    voice::ensureOrtLoaded(); // once per process; the analysis reports a failure itself
    migrateOldSettings();

    if (! analysis.isThreadRunning())
        analysis.startThread (juce::Thread::Priority::low);

    retuner = std::make_unique<Retuner>();
    audition = std::make_unique<Audition>();
    audition->startThread (juce::Thread::Priority::high);

    aliveFlag = std::make_shared<std::atomic<bool>> (true);
    instanceId = newInstanceId();

    analysis.onChanged = [this, alive = aliveFlag]
    {
        if (! alive->load())
            return;
        adoptAnalysis();
        if (onAnalysisAdopted)
            onAnalysisAdopted();
    };

    Instances::get().add (this);

    auto link = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "oskellink", 1 },
                                                             "Velmora Link (pairing, set by itself)",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                             0.0f);
    linkParameter = link.get();
    addParameter (link.release());

    auto& settings = Settings::instance();
    newSpectrum = settings.getBool ("newSpectrum");
    newFollow = settings.getBool ("newFollow");
    midiSnap = settings.getBool ("midiSnap");
    midiBend = settings.getBool ("midiBend");
    midiVelocity = settings.getBool ("midiVelocity");

    settings.addChangeListener (this);
    changeListenerCallback (&settings);

    startTimer (100);
}

VelmoraVocalProcessor::~VelmoraVocalProcessor()
{
    aliveFlag->store (false);
    stopTimer();

    // The analysis stops at its next progress report; its thread is joined
    // when the member goes.
    analysis.alive->store (false);
    analysis.signalThreadShouldExit();
    analysis.wake.signal();

    // A pictures job stops at its next check of the alive flag; none may be
    // left posting to the message loop once the processor has gone.
    if (! pictureJobs.waitForAll (2000))
        writeAraLog (*this, "a job drawing the take's pictures did not stop in time; closing without waiting for it");
    if (! araReadJobs.waitForAll (2000))
        writeAraLog (*this, "a read of the ARA sources did not stop in time; closing without waiting for it");
    if (! linkJobs.waitForAll (2000))
        writeAraLog (*this, "a job of the companion link did not stop in time; closing without waiting for it");

    // The other instances no longer list this one.
    removeLinkInstance();

    // Let messages already posted for this processor run (they find the
    // alive flag cleared) before its members go. When the message thread
    // does not answer within 2 s, the removal notice is posted without a
    // second wait, so a blocked message thread costs 2 s, not 4.
    const bool messageThreadAnswers = runOnMessageThread ([] {}, true);

    stopTimer();

    // ARA hosts destroy their instances on the message thread, which owns
    // the registry and the sources' listener lists.
    leaveAraInstances();
    for (auto* source : watchedSources)
        source->removeListener (&sourceWatch);
    watchedSources.clear();

    Instances::get().remove (this, messageThreadAnswers);

    try
    {
        const std::lock_guard<std::mutex> lock (shutdownMutex());
        if (Instances::get().all().empty() && ! Updater::instance().stopForShutdown (updaterStopTimeoutMs))
            writeAraLog (*this, "the update checker did not stop in time; closing without waiting for it");
    }
    catch (const std::system_error& e)
    {
        // A destructor must not throw into the host.
        writeAraLog (*this, juce::String ("teardown could not lock: ") + e.what());
    }

    closeDeviceOut();

    // A resampling still running stops at its next block.
    resampleJob.stop();

    Settings::instance().removeChangeListener (this);

    audition.reset();
    retuner.reset();
}

bool VelmoraVocalProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void VelmoraVocalProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (properties.name.has_value())
        trackName = cleanTrackName (*properties.name);
}

void VelmoraVocalProcessor::releaseResources()
{
    if (! isBoundToARA())
        return;
    if (auto* r = getPlaybackRenderer())
        r->releaseResources();
    if (auto* r = getEditorRenderer())
        r->releaseResources();
}

void VelmoraVocalProcessor::clearHistory()
{
    history.clear();
    historyIndex = 0;
    historyAnalysis.reset();
}

void VelmoraVocalProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& settings = Settings::instance();
    audition->hold.store (settings.getBool ("auditionHold"));
    audition->gain.store (auditionGainOf (settings.getDouble ("auditionDb")));
}

void VelmoraVocalProcessor::watchSource (ara::AudioSource* source)
{
    if (source != nullptr && watchedSources.insert (source).second)
        source->addListener (&sourceWatch);
}

void VelmoraVocalProcessor::sourceChanged (ara::AudioSource* source, bool destroyed)
{
    sourceAudio.erase (source);
    ++sourceChanges[source]; // a read running now brings back audio of before
    araRecompose = true;
    if (destroyed)
    {
        source->removeListener (&sourceWatch);
        watchedSources.erase (source);
    }
    writeAraLog (*this, destroyed ? "a source the take is made of was deleted: composed again from what is left"
                                  : "a source's samples changed: read and composed again");
}

void VelmoraVocalProcessor::SourceWatch::doUpdateAudioSourceContent (ara::AudioSource* source, ara::ContentUpdateScopes scopes)
{
    if (! scopes.signalRemainsUnchanged())
        owner.sourceChanged (source, false);
}

void VelmoraVocalProcessor::SourceWatch::willDestroyAudioSource (ara::AudioSource* source)
{
    owner.sourceChanged (source, true);
}

// The plug-in wrappers create the audio component through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraVocalProcessor();
}

// renderBlock, the heart of the audio thread: whose transport the block
// follows, the host's transport, loop, metre and tempo, the bookkeeping from
// which the message thread judges whether the DAW sends usable audio, the
// capture of the incoming audio, the playhead, and the mix. noAudioHint
// turns the bookkeeping into a hint for the user.

#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr float soundThreshold = 0.00032f;

// Differences of the wrapping millisecond counter.
juce::uint32 since (juce::uint32 now, juce::uint32 then) noexcept { return now - then; }

// Load and store are two steps, not one atomic raise, so the maximum relies on a single thread
// raising the target.
template <typename T>
void storeMax (std::atomic<T>& target, T value) noexcept
{
    if (value > target.load (std::memory_order_relaxed))
        target.store (value, std::memory_order_relaxed);
}
} // namespace

// The transport is settled first, because every later step depends on playing, own and position.
// The match check and the capture then read the untouched input, and mixBlock comes last because
// it writes into the same buffer.
void VelmoraVocalProcessor::renderBlock (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedNoDenormals noDenormals; // flush to zero and denormals-are-zero for the block
    const int n = buffer.getNumSamples();
    const bool offline = isNonRealtime();

    if (! buffer.hasBeenCleared())
        for (int c = getTotalNumInputChannels(); c < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
            buffer.clear (c, 0, n);

    const double rate = captureRate.load();
    // Without a rate no sample position can be turned into seconds, and the divisions by rate
    // below would fail.
    if (rate <= 0.0)
        return;

    bool playing = false, own = false;
    double position = 0.0;
    const auto now = millisecondClock(); // one reading serves the whole block

    if (standalone)
    {
        playing = ownPlaying.load();
        position = ownPosition.load();
    }
    else
    {
        // -1 stands for "no timeline position" all through this function; the later tests of f >=
        // 0 rely on it.
        juce::int64 f = -1;
        bool p = false;

        if (auto* head = getPlayHead())
        {
            if (const auto info = head->getPosition())
            {
                f = info->getTimeInSamples().orFallback (-1);
                p = info->getIsPlaying();
                // Takes the host's own flag, before the offline rule below may raise p;
                // playingBlockCount goes by this value.
                hostIsPlaying = p;
                if (const auto bpm = info->getBpm())
                    hostBpm = *bpm;

                const auto ppq = info->getPpqPosition();
                const auto t = info->getTimeInSeconds();
                const auto b = info->getBpm();
                if (ppq && t && b && *b > 0.0)
                {
                    hostLooping = info->getIsLooping();
                    if (const auto loop = info->getLoopPoints())
                    {
                        // Beats become seconds relative to the current block, at its tempo. At 10
                        // s, beat 20 and 120 bpm, a loop start on beat 16 gives 10 + (16 - 20) *
                        // 0.5 = 8 s. A tempo change in between is not accounted for.
                        hostLoopStart = *t + (loop->ppqStart - *ppq) * 60.0 / *b;
                        hostLoopEnd = *t + (loop->ppqEnd - *ppq) * 60.0 / *b;
                    }
                    if (const auto signature = info->getTimeSignature())
                    {
                        // The time of beat 0, reckoned back at the current tempo: 10 s at beat 20
                        // and 120 bpm gives 0 s.
                        barStart = *t - *ppq * 60.0 / *b;
                        metreNumerator = signature->numerator;
                        metreDenominator = signature->denominator;
                        metreKnown = true;
                        if (f >= 0)
                            tempoMap.record ({ static_cast<double> (f) / rate, *ppq, *b,
                                               info->getPpqPositionOfLastBarStart().orFallback (0.0),
                                               signature->numerator, signature->denominator });
                    }
                }
            }
        }

        // Block bookkeeping.
        if (p)
        {
            lastHostPlayingTime = now;
            if (! wasPlaying)
                playStartTime = now;
        }
        wasPlaying = p;
        if (f >= 0)
            lastPositionTime = now;

        float peak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int c = 0; c < std::min (getTotalNumInputChannels(), buffer.getNumChannels()); ++c)
                peak = std::max (peak, buffer.getMagnitude (c, 0, n));
        if (peak > soundThreshold)
            lastSoundTime = now;
        storeMax (inputPeak, peak);

        // Offline blocks count as playing while their position moves on.
        if (offline && ! p && f >= 0 && (f != lastBlockPosition || ! lastBlockOffline))
            p = true;
        // Updated only after the test above, as is lastBlockPosition below. Offline positions 0,
        // 512, 512 without a playing flag thus count as playing, playing, standing: the first
        // because the block before was not offline, the third because nothing moved.
        lastBlockOffline = offline;

        ++blockCount;
        if (offline)
            ++offlineBlockCount;
        if (hostIsPlaying)
            ++playingBlockCount;
        lastBlockPosition = f;
        lastBlockSize = n;

        if (f >= 0)
        {
            // A negative timelineFrom means no position was seen yet. The range only widens here,
            // and its upper end is exclusive.
            const auto from = timelineFrom.load();
            if (from < 0 || f < from)
                timelineFrom = f;
            storeMax (timelineTo, f + n);
            position = static_cast<double> (f) / rate;
        }

        // The host's playback ends the own playback; a cursor move while the
        // host stands drops a pending locate.
        if (p && f >= 0)
        {
            playing = true;
            ownPlaying = false;
            locatePending = false;
            // Forgets the position, so the first one seen after playback is merely stored and does
            // not pass for a cursor move. If the host stops at 48000, a pending locate survives
            // that block; a later jump to 96000 drops it.
            lastSeenPosition = -1;
        }
        else
        {
            if (f != lastSeenPosition.load())
            {
                if (lastSeenPosition.load() >= 0 && ! ownPlaying.load())
                    locatePending = false;
                lastSeenPosition = f;
            }
            // The host's blocks carry the own playback only while no output device is open.
            // Position then comes from ownPosition, while f stays the host's, so later steps must
            // look at own before trusting f as the place of the sound.
            if (ownPlaying.load() && ! deviceOutOpen.load())
            {
                own = true;
                playing = true;
                position = ownPosition.load();
            }
        }

        checkPlaybackMatch (buffer, playing, own, f, n);
        captureBlock (buffer, playing, own, f, n);
    }

    hostPlaying = playing;
    ownThroughBlocks = own;
    lastDawBlockTime = now;
    // While playing, the playhead is the end of this block: 480 samples at 48000 Hz put it 10 ms
    // past position. Otherwise a pending locate wins over the host's cursor.
    if (playing)
        playhead = position + n / rate;
    else if (! standalone && locatePending.load())
        playhead = ownPosition.load();
    else
        playhead = position;

    mixBlock (buffer, position, playing, own, n);
}

// Keeps input only when the host itself is playing at a known position. Own playback is shut out
// because f does not describe it, and a complete take is left alone unless listening is on.
void VelmoraVocalProcessor::captureBlock (const juce::AudioBuffer<float>& buffer, bool playing, bool own, juce::int64 f, int n)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const bool listen = listening.load();
    if (! playing || own || f < 0 || takeCapture.chunkLength() <= 0 || inputs < 1 || araComposed.load()
        || ! (listen || ! takeComplete.load()))
        return;

    // The capture call must stay left of &&: it has to run for an incomplete take even when not
    // listening, and only capturePending depends on listen.
    if (takeCapture.captureBlock (buffer.getArrayOfReadPointers(), inputs, n, f, isNonRealtime()) && listen)
        capturePending = true;
}

void VelmoraVocalProcessor::checkPlaybackMatch (const juce::AudioBuffer<float>& buffer, bool playing, bool own, juce::int64 f, int n)
{
    // A cleared buffer is passed as zero inputs, but the check still runs, so it sees every
    // plug-in block, standing ones included.
    const int inputs = buffer.hasBeenCleared() ? 0 : std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    PlaybackMatch::Block block;
    block.playing = playing;
    block.own = own;
    block.araComposed = araComposed.load();
    block.listening = listening.load();
    block.takeComplete = takeComplete.load();
    playbackMatch.check (buffer.getArrayOfReadPointers(), inputs, block, f, n, takeCapture);
}

// True when own playback has no carrier: the device failed and no host block has come for over 400
// ms. Any host block renews that time, playing or not.
bool VelmoraVocalProcessor::ownPlaybackStalled() const
{
    return ! standalone && ownPlaying.load() && ! deviceOutOpen.load() && deviceOutFailed.load()
           && since (millisecondClock(), lastDawBlockTime.load()) > 400;
}

// Works from the time stamps renderBlock leaves behind, going from no blocks at all, through
// playing without sound, to sound without playing. An empty string means there is nothing to tell
// the user.
juce::String VelmoraVocalProcessor::noAudioHint()
{
    if (standalone || araComposed.load() || ! listening.load())
        return {};

    const auto now = millisecondClock();
    const auto lastBlock = lastDawBlockTime.load();
    const auto lastPlaying = lastHostPlayingTime.load();
    const auto lastSound = lastSoundTime.load();
    const auto playStart = playStartTime.load();
    const auto lastPosition = lastPositionTime.load();

    // A stamp of 0 means "never", so each age is tested only after its stamp is known to be set.
    const bool blocks = blockCount.load() > 0 && lastBlock != 0 && since (now, lastBlock) <= 1500;
    const bool playingNow = lastPlaying != 0 && since (now, lastPlaying) <= 1000;
    const bool soundNow = lastSound != 0 && since (now, lastSound) <= 2000;
    const double rate = captureRate.load();
    const auto from = takeCapture.heardFrom();
    const double heard = from >= 0 && rate > 0.0 ? static_cast<double> (takeCapture.heardTo() - from) / rate : 0.0;
    // An analysis result holds hints back only once some block has carried sound.
    const bool result = analysis.result() != nullptr && lastSound != 0;
    const bool fl = hostIsFlStudio();

    const juce::String noSound = fl ? "FL Studio plays, but no sound reaches this insert: in the vocal clip's channel settings set Mixer track to this insert"
                                    : "The DAW plays, but no sound reaches this plugin: it sits on a track the vocal is not sent to";

    if (! blocks)
    {
        if (result)
            return {};
        return fl ? "FL Studio sends this plugin no audio: is its mixer insert on (not bypassed)?"
                  : "The DAW sends this plugin no audio yet: play the track (or select it)";
    }
    // Five seconds of timeline heard without a single sound is enough, whether or not the host is
    // playing now.
    if (lastSound == 0 && heard >= 5.0)
        return noSound;
    if (playingNow)
    {
        // Playback gets ten seconds before silence is reported. The last test asks whether sound
        // came after the start, using half the counter's range as the divide: start 5000 and sound
        // 7000 differ by 2000, so no hint; sound at 4000 wraps to a huge value and counts as
        // older.
        if (result || playStart == 0 || since (now, playStart) < 10000
            || (lastSound != 0 && since (lastSound, playStart) <= 0x80000000u))
            return {};
        return noSound;
    }
    if (! soundNow)
        return {};
    // Sound ringing on shortly after a stop is normal, so nothing is said until three seconds
    // after the last playing block.
    if (lastPlaying != 0 && since (now, lastPlaying) <= 3000)
        return {};
    if (result)
        return {};
    // A recent position shows the timeline is known and only the playing flag is lacking; without
    // one, the last message applies.
    if (lastPosition != 0 && since (now, lastPosition) <= 1000)
        return fl ? "Sound comes in, but FL Studio does not say it plays: play the song from the transport in SONG mode"
                  : "Sound comes in, but the DAW does not say it plays: play from the DAW's transport";
    return "Sound comes in, but the DAW gives no place on its timeline: nothing can be kept";
}

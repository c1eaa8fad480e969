// The block mix, last stage of renderBlock: turns the audio-thread snapshots
// into the sound of the block. In the plug-in with a captured take the
// DAW's own vocal stays in the buffer and the edits are heard by adding the
// render's correction signal, aligned and levelled by the match check; the
// standalone program (and an ARA take) plays the take itself. On top come up
// to four harmony voices, the guide tone through the reverb, the audition,
// the standalone limiter and the advance of the own play position.
//
// Audio thread: snapshotLock is only tried; nothing here allocates in
// realtime. An offline bounce may wait for unfinished renders first.

#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/QuadVector.h"

#include <thread>

namespace
{
constexpr int bounceWaitStepMs = 10;
constexpr int maxHarmonyVoices = 4;

float clamp01 (float v) noexcept { return std::min (1.0f, std::max (0.0f, v)); }

// A linear gain ramp from `from` to `to` over n samples. A steady gain is
// `from` itself (what the ramp's formula gives when to - from is 0), with
// no division a sample.
struct GainRamp
{
    float from, to;
    int n;

    float at (int i) const noexcept
    {
        return juce::exactlyEqual (from, to) ? from : from + (to - from) * (float) i / (float) n;
    }
};

float catmullRom (float p0, float p1, float p2, float p3, float t) noexcept
{
    return p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
}

// Asks for the cache lines of the block after samples[0 .. n) (of available
// samples): the hardware's prefetch stops at page ends, and a render's
// samples come from memory a block at a time.
void prefetchNextBlock (const float* samples, int64_t available, int n) noexcept
{
    constexpr int perLine = 16;
    for (int64_t k = n; k < std::min<int64_t> (2 * (int64_t) n, available); k += perLine)
        __builtin_prefetch (samples + k);
}

// A voice's samples, gain (rendered + sung), added in double as
// MixVoice::sampleAt adds them.
VELMORA_VECTOR_CLONES void sumVoice (const float* __restrict rendered, const float* __restrict sung, double gain,
                                     float* __restrict out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (float) (gain * ((double) rendered[i] + (double) sung[i]));
}

// Adds in, scaled by the ramp, to out.
VELMORA_VECTOR_CLONES void addScaled (const float* __restrict in, GainRamp ramp, float* __restrict out, int n) noexcept
{
    if (juce::exactlyEqual (ramp.from, ramp.to))
        for (int i = 0; i < n; ++i)
            out[i] += in[i] * ramp.from;
    else
        for (int i = 0; i < n; ++i)
            out[i] += in[i] * ramp.at (i);
}

// Adds in, scaled by samples offset .. offset + n - 1 of the ramp and
// panned, to left and right.
VELMORA_VECTOR_CLONES void addPanned (const float* __restrict in, GainRamp ramp, int offset, float panLeft, float panRight,
                                      float* __restrict left, float* __restrict right, int n) noexcept
{
    const auto add = [&] (int i, float g)
    {
        const float s = in[i] * g;
        left[i] += s * panLeft;
        right[i] += s * panRight;
    };
    if (juce::exactlyEqual (ramp.from, ramp.to))
        for (int i = 0; i < n; ++i)
            add (i, ramp.from);
    else
        for (int i = 0; i < n; ++i)
            add (i, ramp.at (offset + i));
}

// Adds a correction sample to the input channels (further channels get the
// mean); a zero pair adds nothing.
void addToInputs (juce::AudioBuffer<float>& buffer, int inputs, int i, float left, float right, float gain) noexcept
{
    if (juce::exactlyEqual (left, 0.0f) && juce::exactlyEqual (right, 0.0f))
        return;
    left *= gain;
    right *= gain;
    buffer.addSample (0, i, left);
    if (inputs > 1)
        buffer.addSample (1, i, right);
    for (int c = 2; c < inputs; ++c)
        buffer.addSample (c, i, 0.5f * (left + right));
}

// The piece of a render that holds every sample of [x, x + n), or null.
const Retuned::Piece* pieceHolding (const Retuned& render, int64_t x, int n, size_t& cursor) noexcept
{
    render.pieceAt (x, cursor);
    if (cursor >= render.pieces.size())
        return nullptr;
    const auto& piece = *render.pieces[cursor];
    return piece.start <= x && x + n <= piece.end() ? &piece : nullptr;
}

// What MixVoice::sampleAt gives for x0 .. x0 + n - 1 (before pan), into out,
// when the whole block lies clear of the fades inside one span, inside one
// piece of the render and inside the dry audio, and the voice has no
// wander: one lookup for the block instead of one a sample. False (out
// untouched) when the block needs the per-sample lookups.
bool voiceBlock (const MixVoice& voice, int64_t x0, int n, bool ignoreSolo, size_t& pieceCursor, size_t& spanCursor,
                 float* out) noexcept
{
    if (voice.result == nullptr || (voice.wander != nullptr && ! voice.wander->empty() && voice.samplesPerFrame > 0.0))
        return false;
    const auto* timeline = voice.result->stretched != nullptr ? voice.result->stretched.get() : voice.result->take.get();
    if (timeline == nullptr)
        return false;
    const auto& dry = voice.result->take != nullptr ? *voice.result->take : *timeline;
    const int64_t x = x0 - voice.delay;
    if (x < 0 || x + n > (int64_t) timeline->size() || x + n > (int64_t) dry.size() || voice.spans.empty())
        return false;

    const auto span = std::upper_bound (voice.spans.begin(), voice.spans.end(), x,
                                        [] (int64_t i, const MixVoice::Span& s) { return i < s.end; });
    // sampleAt takes the first span whose fade-out reaches x: the one
    // before must have faded out by then.
    const int64_t fadeLength = std::max<int64_t> (voice.fade, 1);
    if (span == voice.spans.end() || span->start > x || x + n > span->end
        || (span != voice.spans.begin() && std::prev (span)->end + fadeLength > x))
        return false;
    const auto* piece = pieceHolding (*voice.result, x, n, pieceCursor);
    if (piece == nullptr)
        return false;
    spanCursor = (size_t) (span - voice.spans.begin());

    const auto gain = (double) (ignoreSolo ? voice.gainIgnoringSolo : voice.gain);
    const float* rendered = piece->left.data() + (x - piece->start);
    const float* sung = dry.data() + x;
    prefetchNextBlock (rendered, piece->end() - x, n);
    prefetchNextBlock (sung, (int64_t) dry.size() - x, n);
    sumVoice (rendered, sung, gain, out, n);
    return true;
}
} // namespace

void VelmoraVocalProcessor::mixBlock (juce::AudioBuffer<float>& buffer, double position, bool playing, bool own, int n)
{
    const bool bounce = isNonRealtime() && ! standalone;
    const double rate = captureRate.load();

    // 1. The gains of guideMix; an offline bounce renders the track alone.
    const float m = bounce ? 0.0f : guideMix.load();
    const float trackTarget = clamp01 (2.0f * (1.0f - m));
    const float guideTarget = clamp01 (2.0f * m);
    const float trackStart = bounce ? trackTarget : trackGainPrev;
    const float guideStart = bounce ? guideTarget : guideGainPrev;
    trackGainPrev = trackTarget;
    guideGainPrev = guideTarget;

    // 2. An offline bounce uses the newest renders.
    if (bounce)
        waitForOfflineRenders();
    else
        bounceWaitGaveUp = false; // a realtime block ends the render

    // 3-4. Only try the snapshot lock.
    const juce::SpinLock::ScopedTryLockType lock (snapshotLock);
    if (standalone && ! buffer.hasBeenCleared())
        buffer.clear();
    if (! lock.isLocked())
    {
        if (! standalone)
            buffer.applyGainRamp (0, n, trackStart, trackTarget);
        return;
    }

    // 5.
    if (resetRequest.exchange (false))
    {
        guide.guideReset();
        reverb.reset();
    }

    // 6. Own playback inside the host's blocks plays the captured take.
    if (own && ! araComposed.load())
        playCapturedTakeOwn (buffer, position, n);

    // 7. Render and level.
    const bool noEdits = hearAsSung.load() && ! bounce;
    const Retuned* render = nullptr;
    if (playing && ! noEdits && retunedInPlay != nullptr && ! retunedInPlay->pieces.empty() && ! renderBypass.load())
        render = retunedInPlay.get();

    const bool plain = own || araComposed.load() || listening.load() || ! takeComplete.load();
    const float target = playbackMatch.levelTarget (plain);
    const float prev = takeLevel;
    const float next = PlaybackMatch::nextLevel (prev, target, n, rate);
    takeLevel = next;
    if (! standalone && prev <= 0.0f && next <= 0.0f)
        render = nullptr;

    const double lagTarget = plain ? 0.0 : playbackMatch.matchLag.load();
    smoothLag += std::clamp (lagTarget - smoothLag, -0.05, 0.05);
    if (std::abs (lagTarget - smoothLag) > 2.0)
        smoothLag = lagTarget;

    const HarmonyMix* mix = nullptr;
    if (playing && ! noEdits && ! renderBypass.load() && harmonyMix != nullptr)
        mix = harmonyMix.get();

    if (! standalone && ! araComposed.load())
    {
        // 8. The DAW's audio stays; the edits are added to it.
        if (render != nullptr)
            addCorrection (buffer, *render, position, n, prev, next);
        if (mix != nullptr && mix->anySolo && ! bounce)
            buffer.clear();
        if (mix != nullptr && (prev > 0.0f || next > 0.0f))
            addHarmoniesToDawAudio (buffer, *mix, position, n, prev, next, bounce);

        if (trackStart <= 0.0f && trackTarget <= 0.0f)
            buffer.clear();
        else if (trackStart < 1.0f || trackTarget < 1.0f)
            buffer.applyGainRamp (0, n, trackStart, trackTarget);
    }
    else
    {
        // 9. The processor plays its take itself.
        if (araComposed.load())
            buffer.clear();
        if (playing && (trackStart > 0.0f || trackTarget > 0.0f) && takeAudio0 != nullptr && ! (araComposed.load() && rendererWithoutRegions.load()))
            playTake (buffer, render, mix, position, n, bounce);
        buffer.applyGainRamp (0, n, trackStart, trackTarget);
    }

    // 10. The guide tone plays the notes through the reverb.
    const bool guideOn = playing && (guideStart > 0.0f || guideTarget > 0.0f) && resultInPlay != nullptr
                         && ! resultInPlay->notes.empty() && ! (araComposed.load() && rendererWithoutRegions.load());
    if (guideOn)
        addGuideTone (buffer, position, n, guideStart, guideTarget);
    else if (guideWasPlaying)
        resetRequest = true;
    guideWasPlaying = guideOn;

    // 11.
    audition->mix (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n, rate);

    // 12-13.
    if (standalone)
        limitStandaloneOutput (buffer, n);
    if ((standalone && playing) || own)
        advancePosition (position, own, n);
}

void VelmoraVocalProcessor::waitForOfflineRenders()
{
    const auto anyRendering = [this]
    {
        if (retuner->rendering.load())
            return true;
        std::array<HarmonyRetuner*, 4> renderers {};
        const int count = activeHarmonyRenderers (renderers);
        return std::any_of (renderers.begin(), renderers.begin() + count, [] (const HarmonyRetuner* voice) { return voice->retuner.rendering.load(); });
    };

    // The wait is bounded for the whole render, not per block: once it gave
    // up, later blocks of the same render go on at once.
    bool busy = anyRendering();
    if (busy && ! bounceWaitGaveUp)
    {
        for (int i = 0; i < bounceWaitLimitMs / bounceWaitStepMs && busy; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (bounceWaitStepMs));
            busy = anyRendering();
        }
        if (busy)
        {
            bounceWaitGaveUp = true;
            writeAraLog (*this, juce::String::formatted ("offline render: the edits were still rendering after %g s; bouncing what is ready",
                                                         bounceWaitLimitMs / 1000.0));
        }
    }

    publishEditedNotes();
    buildHarmonyMix();
    if (keepPending.load() || busy)
        bouncedWhilePending = true;
}

void VelmoraVocalProcessor::playCapturedTakeOwn (juce::AudioBuffer<float>& buffer, double position, int n)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    if (inputs < 1)
        return;
    const auto first = std::llrint (position * captureRate.load());
    for (int i = 0; i < n; ++i)
    {
        const float mid = takeCapture.sampleAt (0, first + i);
        const float side = inputs > 1 ? takeCapture.sampleAt (1, first + i) : 0.0f;
        buffer.setSample (0, i, mid + side);
        if (inputs > 1)
            buffer.setSample (1, i, mid - side);
        for (int c = 2; c < inputs; ++c)
            buffer.setSample (c, i, mid);
    }
}

void VelmoraVocalProcessor::addCorrection (juce::AudioBuffer<float>& buffer, const Retuned& render, double position, int n, float prev, float next)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    if (inputs < 1)
        return;

    const double rate = captureRate.load();
    const double rr = render.sampleRate;
    const GainRamp ramp { prev, next, n };
    const auto gainAt = [ramp] (int i) { return ramp.at (i); };
    size_t cursor = pieceCursor; // a local copy: the buffer writes cannot alias it

    if (juce::exactlyEqual (rr, rate) && std::abs (smoothLag) > 0.001)
    {
        // A fractional lag: Catmull-Rom over a sliding window of four values.
        const double x = (double) (std::llrint (position * rate) - std::llrint (render.takeStart * rate)) - smoothLag;
        const auto k = (int64_t) std::floor (x);
        const auto t = (float) (x - (double) k);
        float l[4], r[4];
        for (int j = 0; j < 4; ++j)
            render.sampleAt (k - 1 + j, cursor, l[j], r[j]);
        for (int i = 0; i < n; ++i)
        {
            addToInputs (buffer, inputs, i, catmullRom (l[0], l[1], l[2], l[3], t), catmullRom (r[0], r[1], r[2], r[3], t), gainAt (i));
            std::copy (l + 1, l + 4, l);
            std::copy (r + 1, r + 4, r);
            render.sampleAt (k + 3 + i, cursor, l[3], r[3]);
        }
    }
    else if (juce::exactlyEqual (rr, rate))
    {
        const auto first = std::llrint (position * rate) - std::llrint (render.takeStart * rate);
        if (const auto* piece = pieceHolding (render, first, n, cursor); piece != nullptr && (int64_t) piece->right.size() >= first + n - piece->start)
        {
            // The block inside one stereo piece: no lookups a sample, the
            // channels' pointers once a block.
            const float* left = piece->left.data() + (first - piece->start);
            const float* right = piece->right.data() + (first - piece->start);
            prefetchNextBlock (left, piece->end() - first, n);
            prefetchNextBlock (right, piece->start + (int64_t) piece->right.size() - first, n);
            // A silent pair adds zeros: no test a sample.
            addScaled (left, ramp, buffer.getWritePointer (0), n);
            if (inputs > 1)
                addScaled (right, ramp, buffer.getWritePointer (1), n);
            for (int c = 2; c < inputs; ++c)
            {
                float* __restrict const out = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                {
                    const float g = gainAt (i);
                    out[i] += 0.5f * (left[i] * g + right[i] * g);
                }
            }
            pieceCursor = cursor;
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            float left = 0.0f, right = 0.0f;
            render.sampleAt (first + i, cursor, left, right);
            addToInputs (buffer, inputs, i, left, right, gainAt (i));
        }
    }
    else if (rr > 0.0)
    {
        // Another rate: linear interpolation.
        for (int i = 0; i < n; ++i)
        {
            const double x = (position - render.takeStart) * rr + i * rr / rate;
            const auto k = (int64_t) std::floor (x);
            const auto frac = (float) (x - (double) k);
            float l0 = 0.0f, r0 = 0.0f, l1 = 0.0f, r1 = 0.0f;
            render.sampleAt (k, cursor, l0, r0);
            render.sampleAt (k + 1, cursor, l1, r1);
            addToInputs (buffer, inputs, i, l0 + (l1 - l0) * frac, r0 + (r1 - r0) * frac, gainAt (i));
        }
    }
    pieceCursor = cursor;
}

void VelmoraVocalProcessor::addHarmoniesToDawAudio (juce::AudioBuffer<float>& buffer, const HarmonyMix& mix, double position,
                                                    int n, float prev, float next, bool bounce)
{
    const int inputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    if (inputs < 1 || scratchLeft.empty())
        return;
    const double rate = captureRate.load();
    const GainRamp ramp { prev, next, n };

    for (size_t v = 0; v < std::min<size_t> (mix.voices.size(), maxHarmonyVoices); ++v)
    {
        const auto& voice = mix.voices[v];
        const float gain = bounce ? voice.gainIgnoringSolo : voice.gain;
        if (voice.result == nullptr || gain <= 0.0f || ! juce::exactlyEqual (voice.result->sampleRate, rate))
            continue;

        const auto base = std::llrint (position * rate) - std::llrint (voice.result->takeStart * rate) - std::llrint (smoothLag);
        // The channels' pointers once a block; the cursors in locals, which
        // the buffer writes cannot alias.
        float* const left = buffer.getWritePointer (0);
        float* const right = inputs > 1 ? buffer.getWritePointer (1) : nullptr;
        size_t voicePiece = harmonyCursors[2 * v], voiceSpan = harmonyCursors[2 * v + 1];
        const float panLeft = voice.panLeft, panRight = voice.panRight;
        // A stretch of the block at a time, as long as the scratch holds.
        float* const samples = scratchLeft.data();
        const int stretch = std::max (1, (int) scratchLeft.size());
        for (int from = 0; from < n; from += stretch)
        {
            const int length = std::min (stretch, n - from);
            if (! voiceBlock (voice, base + from, length, bounce, voicePiece, voiceSpan, samples))
                for (int i = 0; i < length; ++i)
                    samples[i] = voice.sampleAt (base + from + i, voicePiece, voiceSpan, bounce);

            // A silent sample adds a zero: no test a sample.
            const float* __restrict const in = samples;
            if (right == nullptr)
            {
                float* const mono = left + from;
                for (int i = 0; i < length; ++i)
                    mono[i] += in[i] * ramp.at (from + i);
                continue;
            }
            addPanned (in, ramp, from, panLeft, panRight, left + from, right + from, length);
            for (int c = 2; c < inputs; ++c)
            {
                float* __restrict const out = buffer.getWritePointer (c, from);
                for (int i = 0; i < length; ++i)
                    out[i] += in[i] * ramp.at (from + i);
            }
        }
        harmonyCursors[2 * v] = voicePiece;
        harmonyCursors[2 * v + 1] = voiceSpan;
    }
}

void VelmoraVocalProcessor::playTake (juce::AudioBuffer<float>& buffer, const Retuned* render, const HarmonyMix* mix,
                                      double position, int n, bool bounce)
{
    const auto& ch0 = *takeAudio0;
    const auto* ch1 = takeAudio1.get();
    const auto length0 = (int64_t) ch0.size();
    const double rate = captureRate.load();
    const double step = takeRate / rate;
    const bool ara = araComposed.load();

    double p = ara ? (position - takeStart) * takeRate : position * takeRate;
    const double loopStart = ownLoopStart.load(), loopEnd = ownLoopEnd.load();
    const bool loop = ! ara && ownLoop.load() && loopEnd > loopStart + 0.05;
    const double a = loopStart * takeRate, b = loopEnd * takeRate;
    const int outputs = buffer.getNumChannels();
    const bool soloSilences = mix != nullptr && mix->anySolo && ! bounce;

    const auto channelAt = [] (const std::vector<float>& ch, int64_t k, double frac)
    {
        const float here = ch[(size_t) k];
        const float after = k + 1 < (int64_t) ch.size() ? ch[(size_t) k + 1] : 0.0f;
        return here + (after - here) * (float) frac;
    };

    for (int i = 0; i < n; ++i, p += step)
    {
        if (loop && b <= p && p < b + 2.0 * step * n)
            p -= b - a;
        if (p < 0.0 || (ara && p >= (double) length0))
            continue;
        const auto k = (int64_t) std::floor (p);
        if (k >= length0)
            break;

        const double frac = p - (double) k;
        const float mid = channelAt (ch0, k, frac);
        const float side = ch1 != nullptr && k < (int64_t) ch1->size() ? channelAt (*ch1, k, frac) : 0.0f;
        float left = mid + side, right = mid - side;

        if (render != nullptr && render->sampleRate > 0.0)
        {
            const double q = juce::exactlyEqual (render->sampleRate, takeRate) ? p : p * render->sampleRate / takeRate;
            const auto qk = (int64_t) std::floor (q);
            const auto qf = (float) (q - (double) qk);
            float l0 = 0.0f, r0 = 0.0f, l1 = 0.0f, r1 = 0.0f;
            render->sampleAt (qk, pieceCursor, l0, r0);
            render->sampleAt (qk + 1, pieceCursor, l1, r1);
            left += l0 + (l1 - l0) * qf;
            right += r0 + (r1 - r0) * qf;
        }

        if (mix != nullptr)
        {
            if (soloSilences)
                left = right = 0.0f;
            for (size_t v = 0; v < std::min<size_t> (mix->voices.size(), maxHarmonyVoices); ++v)
            {
                const auto& voice = mix->voices[v];
                const float gain = bounce ? voice.gainIgnoringSolo : voice.gain;
                if (voice.result == nullptr || gain <= 0.0f || voice.result->sampleRate <= 0.0)
                    continue;
                const double q = juce::exactlyEqual (voice.result->sampleRate, takeRate) ? p : p * voice.result->sampleRate / takeRate;
                const float s = voice.sampleAt (std::llrint (q), harmonyCursors[2 * v], harmonyCursors[2 * v + 1], bounce);
                if (outputs > 1)
                {
                    left += s * voice.panLeft;
                    right += s * voice.panRight;
                }
                else
                {
                    left += s;
                    right += s;
                }
            }
        }

        buffer.setSample (0, i, left);
        if (outputs > 1)
            buffer.setSample (1, i, right);
        for (int c = 2; c < outputs; ++c)
            buffer.setSample (c, i, 0.5f * (left + right));
    }
}

void VelmoraVocalProcessor::addGuideTone (juce::AudioBuffer<float>& buffer, double position, int n, float guideStart, float guideTarget)
{
    const double rate = captureRate.load();
    const auto& result = *resultInPlay;

    const std::vector<Note>* notes = &result.notes;
    const std::vector<float>* line = nullptr;
    double lineStart = 0.0, lineHop = 0.01;
    if (! hearAsSung.load() && editedNotes != nullptr)
    {
        notes = &editedNotes->notes;
        line = editedNotes->targetHz.empty() ? nullptr : &editedNotes->targetHz;
        lineStart = result.startTime;
    }
    else
    {
        line = result.f0.empty() ? nullptr : &result.f0.get();
        lineStart = result.f0Start + result.startTime;
        lineHop = result.f0Hop;
    }

    const int capacity = (int) std::min (scratchLeft.size(), scratchRight.size());
    const int outputs = buffer.getNumChannels();
    const GainRamp blockRamp { guideStart, guideTarget, n };

    for (int c = 0; c < n; c += capacity)
    {
        const int len = std::min (capacity, n - c);
        std::fill_n (scratchLeft.data(), len, 0.0f);
        std::fill_n (scratchRight.data(), len, 0.0f);
        guide.guideRender (scratchLeft.data(), scratchRight.data(), len, position + c / rate, *notes, result.startTime,
                           line, lineStart, lineHop);
        reverb.processStereo (scratchLeft.data(), scratchRight.data(), len);

        const GainRamp ramp { blockRamp.at (c), blockRamp.at (c + len), len };
        const float* const tonedLeft = scratchLeft.data();
        const float* const tonedRight = scratchRight.data();
        if (outputs > 1)
        {
            float* const left = buffer.getWritePointer (0, c);
            float* const right = buffer.getWritePointer (1, c);
            for (int i = 0; i < len; ++i)
            {
                const float g = ramp.at (i);
                left[i] += tonedLeft[i] * g;
                right[i] += tonedRight[i] * g;
            }
        }
        else if (outputs == 1)
        {
            float* const mono = buffer.getWritePointer (0, c);
            for (int i = 0; i < len; ++i)
            {
                const float g = ramp.at (i);
                mono[i] += 0.5f * g * (tonedLeft[i] + tonedRight[i]);
            }
        }
    }
}

void VelmoraVocalProcessor::limitStandaloneOutput (juce::AudioBuffer<float>& buffer, int n)
{
    const float recovery = (float) (1.0 - std::exp (-1.0 / (0.1 * captureRate.load())));
    const int outputs = buffer.getNumChannels();
    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < outputs; ++c)
            peak = std::max (peak, std::abs (buffer.getSample (c, i)));
        float g = limiterGain;
        const float target = g * peak > 0.977f ? 0.977f / peak : 1.0f;
        if (g > target)
            g = target;
        else
            g += (std::min (target, 1.0f) - g) * recovery;
        limiterGain = g;
        if (g < 1.0f)
            for (int c = 0; c < outputs; ++c)
                buffer.setSample (c, i, buffer.getSample (c, i) * g);
    }
}

void VelmoraVocalProcessor::advancePosition (double position, bool own, int n)
{
    double next = position + n / captureRate.load();

    if (standalone)
    {
        const double loopStart = ownLoopStart.load(), loopEnd = ownLoopEnd.load();
        if (ownLoop.load() && loopEnd > loopStart + 0.05 && loopEnd > position && next >= loopEnd)
            next -= loopEnd - loopStart;

        double end = takeAudio0 != nullptr && takeRate > 0.0 ? (double) takeAudio0->size() / takeRate : 0.0;
        if (isChild)
        {
            end = 1.0e9;
        }
        else if (const juce::SpinLock::ScopedTryLockType tracksLock (trackLock); tracksLock.isLocked())
        {
            for (auto& child : extraTracks)
                end = std::max (end, child->takeLength.load());
        }

        double expected = position;
        if (ownPosition.compare_exchange_strong (expected, std::min (next, end)) && next >= end)
            ownPlaying = false;
    }
    else if (own)
    {
        double expected = position;
        if (ownPosition.compare_exchange_strong (expected, next) && next >= ownEnd.load())
            ownPlaying = false;
    }
}

#include "processor/GuideTone.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// A soft tone: the fundamental with a little of the second and third
// harmonic. It is read from one tabulated period with linear interpolation
// (4096 points: under 1e-6 from the exact sum), which keeps the audio thread
// free of the nine sines per voice and sample the sum would cost.
constexpr int oscillatorPoints = 4096;

double exactOscillator (double phase) noexcept
{
    return std::sin (twoPi * phase) + 0.22 * std::sin (2.0 * twoPi * phase) + 0.07 * std::sin (3.0 * twoPi * phase);
}

const std::array<float, oscillatorPoints + 1>& oscillatorTable() noexcept
{
    static const auto table = []
    {
        std::array<float, oscillatorPoints + 1> t {};
        for (int i = 0; i <= oscillatorPoints; ++i)
            t[(size_t) i] = (float) exactOscillator ((double) i / oscillatorPoints);
        return t;
    }();
    return table;
}

using voice::retune::quad::Quad;
using voice::retune::quad::load;
using voice::retune::quad::splat;
using voice::retune::quad::store;
using Int4 = int __attribute__ ((vector_size (16)));
using Four = float __attribute__ ((vector_size (16)));
using Two = double __attribute__ ((vector_size (16)));

// Four table reads with linear interpolation. The phases may run past 1 (a
// stretch's phase is not wrapped on the way): the whole periods are masked off.
[[gnu::always_inline]] inline Quad oscillator (const float* table, const Quad& phase) noexcept
{
    const Quad x = phase * (double) oscillatorPoints;
    const Int4 whole = __builtin_convertvector (x, Int4); // x >= 0: truncation is the floor
    const Quad frac = x - __builtin_convertvector (whole, Quad);
    const Int4 k = whole & (oscillatorPoints - 1);
    // Each point and the next in one read: the pairs of lanes 0, 1 and 2, 3 side by side.
    const auto pointPair = [table] (int point)
    {
        double pair;
        std::memcpy (&pair, table + point, sizeof pair);
        return pair;
    };
    const Four low = (Four) Two { pointPair (k[0]), pointPair (k[1]) };
    const Four high = (Four) Two { pointPair (k[2]), pointPair (k[3]) };
    const Quad a = __builtin_convertvector (__builtin_shufflevector (low, high, 0, 2, 4, 6), Quad);
    const Quad b = __builtin_convertvector (__builtin_shufflevector (low, high, 1, 3, 5, 7), Quad);
    return a + (b - a) * frac;
}

// The detuning of the three oscillators against the centre one's step.
constexpr double detuneLeft = 0.997692, detuneRight = 1.002313;

// Adds count samples (rounded up to four; the steps and envelopes past count
// are 0) of a voice's three oscillators, weighted by its envelope, to left
// and right: the first and the third oscillator at 0.35 beside the second,
// on either side. steps are the centre oscillator's phase steps; the phases
// come from their running sum, four samples at a time, and the three phases
// (0 to 1) are moved on to the end.
VELMORA_VECTOR_CLONES void addOscillators (const float* __restrict table, std::array<double, 3>& phases,
                                           const double* __restrict steps, const double* __restrict envelope,
                                           double* __restrict left, double* __restrict right, int count) noexcept
{
    const Quad zero {};
    const Quad startLeft = splat (phases[0]), startCentre = splat (phases[1]), startRight = splat (phases[2]);
    Quad carry = zero;

    for (int i = 0; i < count; i += 4)
    {
        const Quad step = load (steps + i);
        Quad run = step + __builtin_shufflevector (zero, step, 0, 4, 5, 6);
        run = carry + (run + __builtin_shufflevector (zero, run, 0, 1, 4, 5));
        carry = splat (run[3]);

        const Quad e = load (envelope + i);
        const Quad centre = oscillator (table, startCentre + run);
        store (left + i, load (left + i) + (0.35 * oscillator (table, startLeft + run * detuneLeft) + centre) * e);
        store (right + i, load (right + i) + (0.35 * oscillator (table, startRight + run * detuneRight) + centre) * e);
    }

    const double total = carry[0];
    const auto wrapped = [] (double phase) { return phase - std::floor (phase); };
    phases[0] = wrapped (phases[0] + total * detuneLeft);
    phases[1] = wrapped (phases[1] + total);
    phases[2] = wrapped (phases[2] + total * detuneRight);
}

// A run of a voice without a pitch line: its envelope goes by a constant
// factor towards a constant target, its pitch in a line, its burst by a
// constant factor. Every sample of it is a closed form of its place n.
struct RunShape
{
    const double* envelopePowers; // the envelope's keep factor to the powers 0 to 16
    double settle, distance;       // the target, and the envelope's distance from it before the run
    bool releasing;
    bool inReach;                  // the pitch within the series' reach of toneHz throughout
    double x0, xStep;              // the pitch in the series' units, at the run's start and per sample
    double toneHz, perSample;
    const double* burstPowers;     // the burst's fall to the powers 0 to 16
    double burst0, age0;
};

// After half a second the onset's noise burst is below 4e-6 of its start:
// it is left out rather than computed.
constexpr double noiseBurstSeconds = 0.5;

// The vibrato is worked out every 16 samples and followed in a straight line
// between (at 5.3 Hz and 44.1 kHz or more the line is within 1e-5 semitones
// of the sine).
constexpr int vibratoControl = 16;
static_assert (vibratoControl == GuideTone::longestRun, "a run goes at most from one control point to the next");

// Near the pitch toneHz was worked out for, the frequency comes from the
// exponential's series to the square (relative error under 1e-8 within a
// twentieth of a semitone); further away it is worked out again.
constexpr double semitoneLog = std::numbers::ln2 / 12.0;
constexpr double seriesReach = 0.05 * semitoneLog;

// The noise generator, linear congruential: a draw, and two draws in one.
constexpr uint32_t noiseFactor = 1664525u, noiseIncrement = 1013904223u;
constexpr uint32_t noiseJumpFactor = noiseFactor * noiseFactor, noiseJumpIncrement = noiseFactor * noiseIncrement + noiseIncrement;

double smoothing (double rate, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}

double midiOf (double hz) noexcept
{
    return 12.0 * std::log2 (hz / 440.0) + 69.0;
}

// Writes a run's envelopes and (when its pitch stays within reach) its phase
// steps, a whole run's width at a time (the arrays have room past the run),
// and adds its noise levels to noise. A release ends at the first sample
// under 1e-4, of which none is heard: returns the samples heard, length or fewer.
VELMORA_VECTOR_CLONES int renderRun (const RunShape& run, int length, double* __restrict envelopes,
                                     double* __restrict steps, double* __restrict noise) noexcept
{
    constexpr int width = GuideTone::longestRun;
    for (int n = 0; n < width; ++n)
        envelopes[n] = run.settle + run.distance * run.envelopePowers[n + 1];

    if (run.releasing)
    {
        int heard = 0; // the envelope falls: the samples before the first under 1e-4
        for (int n = 0; n < width; ++n)
            heard += n < length && envelopes[n] >= 1e-4 ? 1 : 0;
        length = heard;
    }

    if (run.inReach)
        for (int n = 0; n < width; ++n)
        {
            const double x = run.x0 + n * run.xStep;
            steps[n] = run.toneHz * (1.0 + x * (1.0 + 0.5 * x)) * run.perSample;
        }

    // 0.05 e^(-age / 40 ms)
    for (int n = 0; n < width; ++n)
    {
        const double burst = run.age0 + n * run.perSample < noiseBurstSeconds ? run.burst0 * run.burstPowers[n] : 0.0;
        noise[n] += n < length ? (burst + 0.012) * envelopes[n] : 0.0;
    }
    return length;
}
} // namespace

void GuideTone::BandPass::setup (double frequency, double q, double rate) noexcept
{
    const double w = twoPi * frequency / rate;
    const double alpha = std::sin (w) / (2.0 * q);
    b0 = alpha / (1.0 + alpha);
    b2 = -alpha / (1.0 + alpha);
    a1 = -2.0 * std::cos (w) / (1.0 + alpha);
    a2 = (1.0 - alpha) / (1.0 + alpha);
}

GuideTone::GuideTone()
{
    pitchScratch.reserve (scratchCapacity);
}

void GuideTone::prepare (double rate) noexcept
{
    if (rate > 0.0)
        sampleRate = rate;

    oscillatorTable(); // made here, on the message thread, not on first use by the audio thread
    band.setup (1800.0, 1.2, sampleRate);
    attack = smoothing (sampleRate, 0.03);
    release = smoothing (sampleRate, 0.08);
    glide = smoothing (sampleRate, 0.015);
    burstDecay = std::exp (-1.0 / (0.04 * sampleRate));
    toneLowPass = 1.0 - std::exp (-twoPi * 2600.0 / sampleRate);
    attackPowers[0] = releasePowers[0] = burstPowers[0] = 1.0;
    for (size_t n = 1; n < attackPowers.size(); ++n)
    {
        attackPowers[n] = attackPowers[n - 1] * (1.0 - attack);
        releasePowers[n] = releasePowers[n - 1] * (1.0 - release);
        burstPowers[n] = burstPowers[n - 1] * burstDecay;
    }
    guideReset();
}

void GuideTone::guideReset() noexcept
{
    voices.fill (GuideVoice {});
    bandZ1 = bandZ2 = low = {};
    nextTime = -1.0;
}

void GuideTone::guideRender (float* left, float* right, int count, double t0,
                             const std::vector<Note>& notes, double noteOffset,
                             const std::vector<float>* pitchLine, double pitchLineStart, double pitchLineHop) noexcept
{
    line = pitchLine;
    lineStart = pitchLineStart;
    lineHop = pitchLineHop;

    const double sr = sampleRate;
    const auto noteCount = notes.size();

    // A seek, loop or pause: let every voice fade and pick up what sounds now.
    if (std::abs (t0 - nextTime) > 2.0 / sr)
    {
        for (auto& v : voices)
            v.released = true;

        noteCursor = 0;

        while (noteCursor < noteCount && t0 > notes[noteCursor].start + noteOffset)
        {
            const auto& note = notes[noteCursor];

            if (note.start + note.duration + noteOffset > t0 + 0.05)
                guideStartNote (note, noteOffset);

            ++noteCursor;
        }
    }

    const double lowPass = toneLowPass, keepLow = 1.0 - lowPass;
    const bool followLine = line != nullptr;
    const auto lineLength = followLine ? (int64_t) line->size() : 0;
    const auto timeAt = [t0, sr] (int i) { return t0 + (double) i / sr; };

    for (int from = 0; from < count; from += stretchCapacity)
    {
        const int to = std::min (count, from + stretchCapacity);
        std::fill_n (sumLeft.begin(), to - from, 0.0);
        std::fill_n (sumRight.begin(), to - from, 0.0);
        std::fill_n (sumNoise.begin(), to - from, 0.0);

        // The line's pitch in MIDI once a frame, between frames in a straight line.
        if (followLine && lineHop > 0.0)
        {
            int64_t frame = -1;
            double midiA = 0.0, midiB = 0.0;
            bool voiced = false;

            for (int i = from; i < to; ++i)
            {
                double linePitch = -1.0;
                const double h = (timeAt (i) - lineStart) / lineHop;

                if (h >= 0.0 && h < (double) (lineLength - 1))
                {
                    const auto j = (int64_t) h; // h >= 0: truncation is the floor
                    if (j != frame)
                    {
                        const auto a = (*line)[(size_t) j];
                        const auto b = (*line)[(size_t) j + 1];
                        voiced = a > 0.0f && b > 0.0f;
                        const bool next = frame >= 0 && j == frame + 1;
                        midiA = next ? midiB : (a > 0.0f ? std::log2 (a / 440.0) : 0.0);
                        midiB = b > 0.0f ? std::log2 (b / 440.0) : 0.0;
                        frame = j;
                    }

                    if (voiced)
                    {
                        const double u = h - (double) j;
                        linePitch = 12.0 * ((1.0 - u) * midiA + u * midiB) + 69.0;
                    }
                }

                linePitches[(size_t) (i - from)] = linePitch;
            }
        }
        else if (followLine)
        {
            // A line without a hop has no frames: every sample unvoiced.
            std::fill_n (linePitches.begin(), to - from, -1.0);
        }

        // From one note's start to the next: the notes are looked up once a
        // stretch, and each voice runs through it on its own.
        for (int a = from; a < to;)
        {
            while (noteCursor < noteCount && timeAt (a) >= notes[noteCursor].start + noteOffset)
                guideStartNote (notes[noteCursor++], noteOffset);

            const int b = noteCursor < noteCount ? firstSampleAt (notes[noteCursor].start + noteOffset, t0, a + 1, to) : to;

            for (auto& v : voices)
                if (v.active)
                    renderVoice (v, a, b, from, v.released ? a : firstSampleAt (v.endTime, t0, a, b));

            a = b;
        }

        // Both channels side by side. The noise numbers come from two
        // generators that each jump two draws a sample (left takes the odd
        // draws, right the even ones, as one generator drawn left then right),
        // and the band-pass and the low-pass are written so that a sample
        // waits on the one before for one product and one sum.
        using Pair = double __attribute__ ((vector_size (16)));
        Pair lows { low[0], low[1] }, z1 { bandZ1[0], bandZ1[1] }, z2 { bandZ2[0], bandZ2[1] };
        const double b0 = band.b0, a1 = band.a1, a2 = band.a2;
        const double a1b0 = a1 * b0, b2a2b0 = band.b2 - a2 * b0;
        uint32_t seedLeft = noiseSeed * noiseFactor + noiseIncrement;
        uint32_t seedRight = seedLeft * noiseFactor + noiseIncrement;
        const auto noiseOf = [] (uint32_t seed) { return (double) (seed >> 8) * (1.0 / 8388608.0) - 1.0; };

        for (int i = from; i < to; ++i)
        {
            const auto k = (size_t) (i - from);
            lows = lows * keepLow + Pair { sumLeft[k], sumRight[k] } * lowPass;
            const Pair x = Pair { noiseOf (seedLeft), noiseOf (seedRight) } * sumNoise[k];
            const Pair y = b0 * x + z1;
            const Pair z1Next = (z2 - a1b0 * x) - a1 * z1;
            z2 = b2a2b0 * x - a2 * z1;
            z1 = z1Next;
            const Pair out = 0.095 * (y + lows);
            left[i] += (float) out[0];
            right[i] += (float) out[1];
            if (i + 1 < to)
            {
                seedLeft = seedLeft * noiseJumpFactor + noiseJumpIncrement;
                seedRight = seedRight * noiseJumpFactor + noiseJumpIncrement;
            }
        }
        noiseSeed = seedRight;

        low = { lows[0], lows[1] };
        bandZ1 = { z1[0], z1[1] };
        bandZ2 = { z2[0], z2[1] };
    }

    nextTime = t0 + (double) count / sr;
}

int GuideTone::firstSampleAt (double time, double t0, int from, int to) const noexcept
{
    const auto timeAt = [t0, this] (int i) { return t0 + (double) i / sampleRate; };
    const double estimate = std::ceil ((time - t0) * sampleRate);
    int i = estimate <= (double) from ? from : (estimate >= (double) to ? to : (int) estimate);

    while (i > from && timeAt (i - 1) >= time)
        --i;

    while (i < to && timeAt (i) < time)
        ++i;

    return i;
}

void GuideTone::renderVoice (GuideVoice& voice, int from, int to, int stretchStart, int releaseAt) noexcept
{
    const double sr = sampleRate;
    const bool followLine = line != nullptr;
    // The voice in a local and the sums through pointers of their own: the
    // sums' stores cannot alias the voice, which stays in registers.
    GuideVoice v = voice;
    const double* const pitches = linePitches.data();
    double* __restrict const toNoise = sumNoise.data();
    double* __restrict const steps = voiceSteps.data();
    double* __restrict const envelopes = voiceEnvelope.data();
    const double attackStep = attack, releaseStep = release, glideStep = glide, burstFall = burstDecay;
    const double perSample = 1.0 / sr;
    const double vibratoStep = 5.3 / sr;

    // No sine while the vibrato has not started (the note's pitch itself).
    const auto vibratoAt = [&v] (double phase, double age)
    {
        const double depth = 0.18 * std::min (1.0, std::max (0.0, (age - 0.18) * 4.0));
        return depth > 0.0 ? v.notePitch + std::sin (twoPi * phase) * depth : v.notePitch;
    };

    // The offset of a pitch from the one toneHz was worked out for, in the
    // exponential's units; held pitches (the first 0.18 s of a note, a
    // settled line) give toneHz itself.
    const auto toneFor = [&v] (double midi)
    {
        double x = (midi - v.toneMidi) * semitoneLog;
        if (! (std::abs (x) <= seriesReach))
        {
            v.toneMidi = midi;
            v.toneHz = 440.0 * std::exp2 ((midi - 69.0) / 12.0);
            x = 0.0;
        }
        return x;
    };
    const auto stepFor = [&v, perSample] (double x) { return v.toneHz * (1.0 + x * (1.0 + 0.5 * x)) * perSample; };

    int i = from;
    if (followLine)
    {
        // The line moves the pitch every sample: its glide and the envelope
        // go from sample to sample, in a loop for the attack and one for the release.
        while (i < to && v.active)
        {
            if (i == releaseAt)
                v.released = true;
            const int end = (! v.released && releaseAt > i) ? std::min (to, releaseAt) : to;
            const bool releasing = v.released;
            const double keep = releasing ? 1.0 - releaseStep : 1.0 - attackStep;
            const double target = releasing ? 0.0 : attackStep;

            for (; i < end; ++i)
            {
                const auto k = (size_t) (i - stretchStart);
                const double linePitch = pitches[k];
                const double heard = linePitch > 0.0 && std::abs (linePitch - v.notePitch) <= 1.5 ? linePitch - v.offset : v.pitch;
                // age never falls below 0: a fresh voice starts at the line at once
                const double follow = v.age > 0.0 ? glideStep : 1.0;
                v.pitch = v.pitch * (1.0 - follow) + heard * follow;

                v.envelope = v.envelope * keep + target;
                if (releasing && v.envelope < 1e-4)
                {
                    v.active = false;
                    break;
                }
                steps[k] = stepFor (toneFor (v.pitch));
                envelopes[k] = v.envelope;
                // 0.05 e^(-age / 40 ms), one product a sample
                const double burst = v.age < noiseBurstSeconds ? v.burst : 0.0;
                v.burst *= burstFall;
                toNoise[k] += (burst + 0.012) * v.envelope;
                v.age += perSample;
            }
        }
    }
    else
    {
        // The samples go in runs that neither the release nor a vibrato
        // control point splits: a run keeps one envelope target and moves
        // the pitch by one slope, so its envelope, burst, age and pitch are
        // each a closed form of the sample's place in the run.
        while (i < to)
        {
            if (i == releaseAt)
                v.released = true;

            v.vibratoPhase += vibratoStep;
            if (v.vibratoPhase >= 1.0)
                v.vibratoPhase -= 1.0;
            if (v.vibratoLeft-- <= 0)
            {
                // A control point starts where the line to it ended.
                v.vibratoMidi = v.age > 0.0 ? v.vibratoMidi + v.vibratoSlope : vibratoAt (v.vibratoPhase, v.age);
                const double ahead = vibratoControl / sr;
                v.vibratoSlope = (vibratoAt (v.vibratoPhase + 5.3 * ahead, v.age + ahead) - v.vibratoMidi) / vibratoControl;
                v.vibratoLeft = vibratoControl - 1;
            }
            else
            {
                v.vibratoMidi += v.vibratoSlope;
            }

            const int limit = (! v.released && releaseAt > i) ? std::min (to, releaseAt) : to;
            int length = std::min (limit, i + 1 + v.vibratoLeft) - i;
            const auto k0 = (size_t) (i - stretchStart);

            const double m0 = v.vibratoMidi, slope = v.vibratoSlope;
            const double xFirst = (m0 - v.toneMidi) * semitoneLog, xLast = (m0 + (length - 1) * slope - v.toneMidi) * semitoneLog;
            RunShape run;
            run.envelopePowers = v.released ? releasePowers.data() : attackPowers.data();
            run.settle = v.released ? 0.0 : 1.0;
            run.distance = v.envelope - run.settle;
            run.releasing = v.released;
            // The pitch moves in a line: within reach at both ends, within it throughout.
            run.inReach = std::abs (xFirst) <= seriesReach && std::abs (xLast) <= seriesReach;
            run.x0 = xFirst;
            run.xStep = slope * semitoneLog;
            run.toneHz = v.toneHz;
            run.perSample = perSample;
            run.burstPowers = burstPowers.data();
            run.burst0 = v.burst;
            run.age0 = v.age;
            const int heard = renderRun (run, length, envelopes + k0, steps + k0, toNoise + k0);
            if (heard < length)
            {
                v.active = false;
                length = heard;
            }
            if (! run.inReach)
                for (int n = 0; n < length; ++n)
                    steps[k0 + (size_t) n] = stepFor (toneFor (m0 + n * slope));

            const double burst0 = v.burst, age0 = v.age, last = m0 + (length - 1) * slope;
            i += length;
            if (! v.active)
                break;
            v.envelope = envelopes[k0 + (size_t) length - 1];
            v.burst = burst0 * burstPowers[(size_t) length];
            v.age = age0 + length * perSample;
            v.vibratoMidi = last;
            v.vibratoLeft -= length - 1;
            v.vibratoPhase += (length - 1) * vibratoStep;
            if (v.vibratoPhase >= 1.0)
                v.vibratoPhase -= 1.0;
        }
    }

    // The oscillators, in a loop of their own, four samples at a time.
    const auto first = (size_t) (from - stretchStart);
    const int count = i - from;
    const int padded = (count + 3) & ~3;
    std::fill (steps + first + (size_t) count, steps + first + (size_t) padded, 0.0);
    std::fill (envelopes + first + (size_t) count, envelopes + first + (size_t) padded, 0.0);
    addOscillators (oscillatorTable().data(), v.phase, steps + first, envelopes + first, sumLeft.data() + first,
                    sumRight.data() + first, padded);
    voice = v;
}

void GuideTone::guideStartNote (const Note& note, double noteOffset) noexcept
{
    auto* chosen = &voices[0];
    bool found = false;

    for (auto& v : voices)
    {
        if (! v.active)
        {
            chosen = &v;
            found = true;
            break;
        }
    }

    if (! found)
        for (auto& v : voices)
            if (v.envelope < chosen->envelope)
                chosen = &v;

    auto& v = *chosen;
    v = GuideVoice {};
    v.active = true;
    v.endTime = note.start + note.duration + noteOffset;
    v.notePitch = v.pitch = (double) note.midiNote;

    if (line == nullptr || lineHop <= 0.0)
        return;

    // The singer's median deviation over the body of the note (25 % to 85 %),
    // from line values within 1.5 semitones of it.
    pitchScratch.clear();
    const auto a = (int64_t) std::ceil ((note.start + 0.25 * note.duration + noteOffset - lineStart) / lineHop);
    const auto b = (int64_t) std::floor ((note.start + 0.85 * note.duration + noteOffset - lineStart) / lineHop);
    const int64_t step = std::max<int64_t> (1, (b - a + 1) / (int64_t) scratchCapacity);
    const auto lineLength = (int64_t) line->size();

    for (int64_t j = std::max<int64_t> (a, 0); j <= b; j += step)
    {
        if (j >= lineLength || pitchScratch.size() >= scratchCapacity)
            break;

        const auto hz = (*line)[(size_t) j];

        if (hz > 0.0f)
        {
            const double p = midiOf (hz);

            if (std::abs (p - v.notePitch) <= 1.5)
                pitchScratch.push_back (p);
        }
    }

    if (pitchScratch.size() >= 3)
    {
        const auto middle = pitchScratch.begin() + (std::ptrdiff_t) (pitchScratch.size() / 2);
        std::nth_element (pitchScratch.begin(), middle, pitchScratch.end());
        v.offset = std::clamp (*middle - v.notePitch, -1.0, 1.0);
    }
}

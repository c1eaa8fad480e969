#include "processor/GuideTone.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <array>
#include <cmath>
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

[[gnu::always_inline]] inline double oscillator (const std::array<float, oscillatorPoints + 1>& table, double phase) noexcept
{
    const double x = phase * oscillatorPoints;
    const auto k = std::clamp ((int) x, 0, oscillatorPoints - 1);
    const double frac = x - k;
    return table[(size_t) k] + (table[(size_t) k + 1] - table[(size_t) k]) * frac;
}

// Adds count samples of a voice's three oscillators, weighted by its
// envelope, to left and right: the first and the third oscillator at 0.35
// beside the second, on either side.
VELMORA_VECTOR_CLONES void addOscillators (const std::array<float, oscillatorPoints + 1>& table, const double* __restrict phaseLeft,
                                           const double* __restrict phaseCentre, const double* __restrict phaseRight,
                                           const double* __restrict envelope, double* __restrict left, double* __restrict right,
                                           int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double centre = oscillator (table, phaseCentre[i]);
        left[i] += (0.35 * oscillator (table, phaseLeft[i]) + centre) * envelope[i];
        right[i] += (0.35 * oscillator (table, phaseRight[i]) + centre) * envelope[i];
    }
}

// After half a second the onset's noise burst is below 4e-6 of its start:
// it is left out rather than computed.
constexpr double noiseBurstSeconds = 0.5;

// The vibrato is worked out every 16 samples and followed in a straight line
// between (at 5.3 Hz and 44.1 kHz or more the line is within 1e-5 semitones
// of the sine).
constexpr int vibratoControl = 16;

// Near the pitch toneHz was worked out for, the frequency comes from the
// exponential's series to the square (relative error under 1e-8 within a
// twentieth of a semitone); further away it is worked out again.
constexpr double semitoneLog = std::numbers::ln2 / 12.0;
constexpr double seriesReach = 0.05 * semitoneLog;

double smoothing (double rate, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}

double midiOf (double hz) noexcept
{
    return 12.0 * std::log2 (hz / 440.0) + 69.0;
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

double GuideTone::BandPass::process (double x) noexcept
{
    const double y = b0 * x + z1;
    z1 = z2 - a1 * y;
    z2 = b2 * x - a2 * y;
    return y;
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
    bandLeft.setup (1800.0, 1.2, sampleRate);
    bandRight.setup (1800.0, 1.2, sampleRate);
    attack = smoothing (sampleRate, 0.03);
    release = smoothing (sampleRate, 0.08);
    glide = smoothing (sampleRate, 0.015);
    burstDecay = std::exp (-1.0 / (0.04 * sampleRate));
    guideReset();
}

void GuideTone::guideReset() noexcept
{
    voices.fill (GuideVoice {});
    bandLeft.z1 = bandLeft.z2 = 0.0;
    bandRight.z1 = bandRight.z2 = 0.0;
    lowLeft = lowRight = 0.0;
    nextTime = -1.0;
}

double GuideTone::nextNoise() noexcept
{
    noiseSeed = noiseSeed * 1664525u + 1013904223u;
    return (double) (noiseSeed >> 8) * (1.0 / 8388608.0) - 1.0;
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

    const double lowPass = 1.0 - std::exp (-twoPi * 2600.0 / sr);
    const bool followLine = line != nullptr;
    const auto lineLength = followLine ? (int64_t) line->size() : 0;
    const auto timeAt = [t0, sr] (int i) { return t0 + (double) i / sr; };

    for (int from = 0; from < count; from += stretchCapacity)
    {
        const int to = std::min (count, from + stretchCapacity);
        std::fill_n (sumLeft.begin(), to - from, 0.0);
        std::fill_n (sumRight.begin(), to - from, 0.0);
        std::fill_n (sumNoise.begin(), to - from, 0.0);

        for (int i = from; i < to; ++i)
        {
            double linePitch = -1.0;

            if (followLine && lineHop > 0.0)
            {
                const double h = (timeAt (i) - lineStart) / lineHop;
                const double j = std::floor (h);

                if (j >= 0.0 && j + 1.0 < (double) lineLength)
                {
                    const auto a = (*line)[(size_t) j];
                    const auto b = (*line)[(size_t) j + 1];

                    if (a > 0.0f && b > 0.0f)
                    {
                        const double u = h - j;
                        linePitch = 12.0 * ((1.0 - u) * std::log2 (a / 440.0) + u * std::log2 (b / 440.0)) + 69.0;
                    }
                }
            }

            linePitches[(size_t) (i - from)] = linePitch;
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

        for (int i = from; i < to; ++i)
        {
            const auto k = (size_t) (i - from);
            lowLeft += (sumLeft[k] - lowLeft) * lowPass;
            const double noiseLeft = nextNoise() * sumNoise[k];
            left[i] += (float) (0.095 * (bandLeft.process (noiseLeft) + lowLeft));

            lowRight += (sumRight[k] - lowRight) * lowPass;
            const double noiseRight = nextNoise() * sumNoise[k];
            right[i] += (float) (0.095 * (bandRight.process (noiseRight) + lowRight));
        }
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
    const auto& table = oscillatorTable();
    const bool followLine = line != nullptr;
    // The voice in a local and the sums through pointers of their own: the
    // sums' stores cannot alias the voice, which stays in registers.
    GuideVoice v = voice;
    const double* const pitches = linePitches.data();
    double* __restrict const toNoise = sumNoise.data();
    const double attackStep = attack, releaseStep = release, glideStep = glide, burstFall = burstDecay;
    const double perSample = 1.0 / sr;
    const double vibratoStep = 5.3 / sr;
    double* __restrict const phaseLeft = voicePhases[0].data();
    double* __restrict const phaseCentre = voicePhases[1].data();
    double* __restrict const phaseRight = voicePhases[2].data();
    double* __restrict const envelopes = voiceEnvelope.data();

    // No sine while the vibrato has not started (the note's pitch itself).
    const auto vibratoAt = [&v] (double phase, double age)
    {
        const double depth = 0.18 * std::min (1.0, std::max (0.0, (age - 0.18) * 4.0));
        return depth > 0.0 ? v.notePitch + std::sin (twoPi * phase) * depth : v.notePitch;
    };

    // The samples go in runs that neither the release nor a vibrato control
    // point splits: a run keeps one envelope target and moves the pitch by
    // one slope, so its loop decides nothing but the release's end, the
    // tone's reach and the phases' wraps.
    int i = from;
    bool sounding = true;
    while (i < to && sounding)
    {
        if (i == releaseAt)
            v.released = true;
        int end = (! v.released && releaseAt > i) ? std::min (to, releaseAt) : to;

        // The pitch of sample i, and how it moves through the run.
        double m, slope = 0.0;
        if (followLine)
        {
            // The line moves the pitch every sample: a run of one.
            const double linePitch = pitches[(size_t) (i - stretchStart)];
            m = linePitch > 0.0 && std::abs (linePitch - v.notePitch) <= 1.5 ? linePitch - v.offset : v.pitch;
            if (v.age > 0.0) // age never falls below 0: a fresh voice starts at the line at once
                m = v.pitch + (m - v.pitch) * glideStep;
            v.pitch = m;
            end = i + 1;
        }
        else
        {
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
            m = v.vibratoMidi;
            slope = v.vibratoSlope;
            end = std::min (end, i + 1 + v.vibratoLeft);
        }

        // Held pitches (the first 0.18 s of a note, a settled line) give
        // toneHz itself.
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
        double x = toneFor (m);

        const double keep = v.released ? 1.0 - releaseStep : 1.0 - attackStep;
        const double target = v.released ? 0.0 : attackStep;
        for (;;)
        {
            const auto k = (size_t) (i - stretchStart);
            v.envelope = v.envelope * keep + target;
            if (v.released && v.envelope < 1e-4)
            {
                v.active = false;
                sounding = false;
                break;
            }

            const double f = v.toneHz * (1.0 + x * (1.0 + 0.5 * x));
            const double step = f * perSample;
            const double steps[3] = { step * 0.997692, step, step * 1.002313 };
            for (size_t o = 0; o < 3; ++o)
            {
                v.phase[o] += steps[o];
                if (v.phase[o] >= 1.0)
                    v.phase[o] -= 1.0;
            }
            phaseLeft[k] = v.phase[0];
            phaseCentre[k] = v.phase[1];
            phaseRight[k] = v.phase[2];
            envelopes[k] = v.envelope;
            // 0.05 e^(-age / 40 ms), one product a sample
            const double burst = v.age < noiseBurstSeconds ? v.burst : 0.0;
            v.burst *= burstFall;
            toNoise[k] += (burst + 0.012) * v.envelope;
            v.age += perSample;

            if (++i == end)
                break;
            // The next sample of the run: the vibrato moves on by its slope.
            v.vibratoPhase += vibratoStep;
            if (v.vibratoPhase >= 1.0)
                v.vibratoPhase -= 1.0;
            --v.vibratoLeft;
            v.vibratoMidi += slope;
            x = toneFor (v.vibratoMidi);
        }
    }

    voice = v;

    // The oscillators, in a loop of their own: no state runs from sample to sample.
    const auto first = (size_t) (from - stretchStart);
    addOscillators (table, phaseLeft + first, phaseCentre + first, phaseRight + first, envelopes + first,
                    sumLeft.data() + first, sumRight.data() + first, i - from);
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

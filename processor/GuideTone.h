#pragma once

#include "core/AnalysisResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** One sounding note of the guide tone. */
struct GuideVoice
{
    bool active = false;
    bool released = false;     // fading out
    double endTime = 0.0;      // timeline time at which the note ends
    double notePitch = 60.0;   // the note's MIDI number
    double pitch = 60.0;       // current pitch (fractional MIDI) while a pitch line is followed
    double offset = 0.0;       // the singer's median deviation from the note, -1 to 1 semitones
    double envelope = 0.0;     // 0 to 1
    double age = 0.0;          // seconds since the voice started
    double vibratoPhase = 0.0; // 0 to 1
    double burst = 0.05;       // level of the onset's noise burst, falling with the age
    double vibratoMidi = 0.0;  // the vibrato's pitch, moved by vibratoSlope a sample between control points
    double vibratoSlope = 0.0;
    int vibratoLeft = 0;       // samples to the next control point
    double toneMidi = -1.0e9;  // the pitch toneHz was worked out for (none yet)
    double toneHz = 0.0;
    std::array<double, 3> phase {}; // oscillator phases, 0 to 1
};

/*  The guide tone: a small synthesizer that sings the take's notes with a
    soft tone (three slightly detuned oscillators per voice, a low-pass, and
    a little band-passed breath noise), so the user can hear the notes alone
    or under the vocal.

    Design
    - Four voices; a note that finds all four sounding takes the quietest.
    - With a pitch line the voice follows it within 1.5 semitones of the
      note, around the singer's own median deviation (so vibrato and scoops
      are heard, not a constant mistuning); without one it sings the written
      pitch with a gentle vibrato that starts 0.18 s into the note.
    - Calls are expected back to back on the timeline; a gap or overlap of
      more than two samples (seek, loop, pause) releases every voice and
      picks up the notes sounding at the new time.
    - A block goes in stretches from one note's start to the next (the
      notes are looked up once a stretch); each sounding voice runs through
      a stretch on its own, in voice order, adding to per-sample sums, so
      the sound is that of a loop over the voices at each sample.
    - A voice goes in two passes: first its envelope, its oscillators'
      phase steps and its noise level sample by sample, then its three
      oscillators four samples at a time, their phases the running sum of
      the steps. Without a pitch line the first pass goes in runs of up to
      16 samples that neither the release nor a vibrato control point
      splits: within one the envelope, the burst, the age and the pitch are
      closed forms of the sample's place (powers made in prepare()). With a
      line the pitch glides from sample to sample; the line is read in MIDI
      once a frame.
    - The output stage (low-pass, band-passed noise) runs both channels
      side by side.
    - The reverb that follows it belongs to the caller.

    Threads: construction and prepare() on the message thread while the
    audio thread does not use the tone (prepareToPlay); everything else on
    the audio thread only, lock- and allocation-free (the pitch scratch is
    reserved at construction and never grows). */
class GuideTone
{
public:
    static constexpr int numVoices = 4;
    static constexpr size_t scratchCapacity = 2048;
    /** The most samples a voice renders in one go without a pitch line:
        from one vibrato control point to the next. */
    static constexpr int longestRun = 16;

    GuideTone();

    /** Stores the rate, sets the band-pass filters and the smoothing
        coefficients, then guideReset(). prepareToPlay (message thread). */
    void prepare (double rate) noexcept;

    /** Silences everything: all voices inactive with both pitches 60, the
        filter and low-pass states 0, and the next call treated as a jump.
        The note cursor and the noise seed stay. Audio thread (or prepare). */
    void guideReset() noexcept;

    /** Adds count samples of the tone to left and right (zeroed by the
        caller). t0 is the timeline time of the first sample; the note times
        are relative to the take and shifted by noteOffset; line (may be null)
        is the pitch in Hz per frame (0 unvoiced) from lineStart every lineHop
        seconds. The notes and the line must stay alive during the call.
        Audio thread. */
    void guideRender (float* left, float* right, int count, double t0,
                      const std::vector<Note>& notes, double noteOffset,
                      const std::vector<float>* line, double lineStart, double lineHop) noexcept;

    /** Starts a voice for one note (the first free one, else the quietest).
        Uses the line of the current guideRender call. Audio thread. */
    void guideStartNote (const Note& note, double noteOffset) noexcept;

    // Readers of the state (audio thread, or tests) ---------------------------
    const GuideVoice& voice (int index) const noexcept { return voices[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getAttack() const noexcept { return attack; }
    double getRelease() const noexcept { return release; }
    double getGlide() const noexcept { return glide; }
    double getNextTime() const noexcept { return nextTime; }
    size_t getNoteCursor() const noexcept { return noteCursor; }

private:
    /** A band-pass biquad's coefficients (b1 = 0), for transposed direct form. */
    struct BandPass
    {
        double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        void setup (double frequency, double q, double rate) noexcept;
    };

    /** The first of the samples from .. to - 1 of the call starting at t0
        whose time is at or after time; to when there is none. */
    int firstSampleAt (double time, double t0, int from, int to) const noexcept;

    /** Adds voice v's samples from .. to - 1 of the call to the stretch's
        sums (which begin at sample stretchStart), releasing it at releaseAt. */
    void renderVoice (GuideVoice& v, int from, int to, int stretchStart, int releaseAt) noexcept;

    static constexpr int stretchCapacity = 256;

    double sampleRate = 44100.0;
    double attack = 0.0, release = 0.0, glide = 0.0;
    double burstDecay = 1.0; // the burst's fall over one sample
    double toneLowPass = 0.0; // the tone's 2.6 kHz one-pole low-pass coefficient
    double nextTime = -1.0;
    const std::vector<float>* line = nullptr;
    double lineStart = 0.0, lineHop = 0.01;
    std::vector<double> pitchScratch;
    std::array<GuideVoice, numVoices> voices {};
    // A stretch's pitch line and the voices' sums, sample by sample, with
    // room for a whole run of 16 samples past the stretch's last sample.
    static constexpr size_t paddedCapacity = stretchCapacity + longestRun;
    std::array<double, paddedCapacity> linePitches {}, sumLeft {}, sumRight {}, sumNoise {};
    // One voice's phase steps and envelope through the stretch.
    std::array<double, paddedCapacity> voiceSteps {}, voiceEnvelope {};
    // The envelope's keep factor in the attack and in the release, and the
    // burst's fall, to the powers 0 to 16: a run's closed forms.
    std::array<double, longestRun + 1> attackPowers {}, releasePowers {}, burstPowers {};
    // The output stage, left and right: the noise's band-pass and the tone's low-pass.
    BandPass band;
    std::array<double, 2> bandZ1 {}, bandZ2 {}, low {};
    size_t noteCursor = 0;
    uint32_t noiseSeed = 22222;
};

// Re-singing generated singing a semitone up on one core, the way note
// audition and a render piece do it: the render plan of the edits, the
// target pitch curve, then singSpan without a parallel-for. All three run
// inside the timed loop; the real-time factor counts them together.

#include "core/AnalysisResult.h"
#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/SingSpan.h"
#include "retune/TargetPitchCurve.h"
#include "tests/analysis/SungTake.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** Seconds of notes around one voice (0.5 s notes on a walk of whole
    tones, 50 ms apart), analysed as the generator sang them, with an edit
    of +100 cents on every note. */
struct SungVoice
{
    std::vector<float> samples;
    AnalysisResult result;
    EditMap edits;
    std::vector<double> sungHz; // the pitch frames of the span
};

SungVoice sungVoice (double baseMidi, double seconds)
{
    SungVoice voice;
    voice.samples.assign (static_cast<size_t> (seconds * rate), 0.0f);
    const auto frames = static_cast<size_t> (seconds * 100.0);
    voice.result.duration = seconds;
    voice.result.f0.write().assign (frames, 0.0f);
    static const double walk[] = { 0, 2, 4, 2, 0, -2, -3, -2 };

    int k = 0;
    for (double t = 0.1; t + 0.6 < seconds; t += 0.55, ++k)
    {
        const sungtake::SungNote sung { t, 0.5, baseMidi + walk[k % 8], 0.15 };
        sungtake::addNote (voice.samples, rate, sung);
        for (auto i = static_cast<size_t> (std::ceil (t * 100.0)); i < static_cast<size_t> ((t + 0.5) * 100.0); ++i)
        {
            const double inNote = 0.01 * static_cast<double> (i) - t;
            voice.result.f0.write()[i] = static_cast<float> (sungtake::hzOf (sung.midi + 0.3 * std::sin (2.0 * M_PI * 5.5 * inNote)));
        }

        Note note;
        note.start = t;
        note.duration = 0.5;
        note.midiNote = static_cast<int32_t> (sung.midi);
        note.pitch = sung.midi;
        voice.result.notes.push_back (note);
        NoteEdit edit;
        edit.cents = 100.0;
        voice.edits[k] = edit;
    }
    voice.sungHz = pitchFramesOf (voice.result, static_cast<int> (frames));
    return voice;
}

/** Plans, curves and re-sings every voice once. */
void resing (const std::vector<SungVoice>& voices, const std::vector<double>* f0Scales = nullptr)
{
    std::vector<double> targetHz, vibratoKeep, formantShift, gainDb;
    std::vector<char> changed;
    std::vector<uint8_t> flags;
    std::vector<float> output;
    for (const auto& voice : voices)
    {
        const auto plan = notesAsEdited (voice.result, voice.edits, nullptr);
        targetPitchCurve (voice.sungHz, plan, targetHz, changed, vibratoKeep, formantShift, gainDb);
        flags.assign (changed.begin(), changed.end());
        voice::retune::singSpan (output, voice.samples.data(), voice.samples.size(), rate, voice.sungHz, targetHz,
                                 flags, &formantShift, &gainDb, f0Scales);
        benchmark::DoNotOptimize (output.data());
    }
}

void countRealTime (benchmark::State& state, double seconds)
{
    state.counters["realTimeFactor"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** The voices one after another as a 32-bit float WAV file, for running
    another program on the same singing (tools/bench-vs-stretcher.sh). */
bool writeVoices (const std::vector<SungVoice>& voices, const char* path)
{
    size_t length = 0;
    for (const auto& voice : voices)
        length += voice.samples.size();
    juce::AudioBuffer<float> buffer (1, static_cast<int> (length));
    int at = 0;
    for (const auto& voice : voices)
    {
        buffer.copyFrom (0, at, voice.samples.data(), static_cast<int> (voice.samples.size()));
        at += static_cast<int> (voice.samples.size());
    }
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    auto writer = wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                   .withSampleRate (rate)
                                                   .withNumChannels (1)
                                                   .withBitsPerSample (32)
                                                   .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** 60 s: twenty seconds each of voices around 110, 220 and 440 Hz. With
    VELMORA_SINGING_WAV set, the singing is first written to that file. */
void BM_SingSpanThreeVoices (benchmark::State& state)
{
    static const std::vector<SungVoice> voices { sungVoice (45.0, 20.0), sungVoice (57.0, 20.0), sungVoice (69.0, 20.0) };
    if (const char* path = std::getenv ("VELMORA_SINGING_WAV"); path != nullptr && *path != 0 && ! writeVoices (voices, path))
    {
        state.SkipWithError ("the singing could not be written");
        return;
    }
    for (auto _ : state)
        resing (voices);
    countRealTime (state, 60.0);
}
BENCHMARK (BM_SingSpanThreeVoices)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

/** One voice alone (MIDI 45, 57, 69), five seconds, to see where the time goes. */
void BM_SingSpanOneVoice (benchmark::State& state)
{
    const std::vector<SungVoice> voices { sungVoice (static_cast<double> (state.range (0)), 5.0) };
    for (auto _ : state)
        resing (voices);
    countRealTime (state, 5.0);
}
BENCHMARK (BM_SingSpanOneVoice)->Arg (45)->Arg (57)->Arg (69)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The same with the pitch scales given (the Retuner's cached ones), to see
    what refining them costs. */
void BM_SingSpanGivenScales (benchmark::State& state)
{
    const std::vector<SungVoice> voices { sungVoice (static_cast<double> (state.range (0)), 5.0) };
    const std::vector<double> scales (voices.front().sungHz.size(), 1.0);
    for (auto _ : state)
        resing (voices, &scales);
    countRealTime (state, 5.0);
}
BENCHMARK (BM_SingSpanGivenScales)->Arg (45)->Arg (57)->Arg (69)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

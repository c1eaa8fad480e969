#pragma once

#include "EditorFixture.h"
#include "../analysis/SungTake.h"

#include <cmath>
#include <memory>
#include <vector>

/*  Synthetic analysis results for the editor's adoption, words, history and
    track tests: notes with a pitch line that sings each note at its own
    pitch, words fitted to them by hand, and a standalone track with its
    window whose Analysis publishes them (no analysis or rendering runs). */

/** A note of take time start, length and MIDI pitch. */
inline Note sungNote (double start, double length, int midi)
{
    return { start, length, midi, 100, (double) midi, 1 };
}

/** A take of the notes at start on the timeline, `seconds` long (at least
    to its last note's end), with an f0 line every 10 ms: each note voiced
    at its own pitch, unvoiced between notes. */
inline std::shared_ptr<AnalysisResult> sungTake (std::vector<Note> notes, double start = 0.0, const juce::String& name = "Take.wav",
                                                 double seconds = 0.0)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->startTime = start;
    r->name = name;
    for (const auto& n : notes)
        seconds = std::max (seconds, n.start + n.duration);
    r->duration = seconds;
    r->f0.write().assign ((size_t) std::ceil (seconds / 0.01) + 1, 0.0f);
    for (const auto& n : notes)
        for (auto i = (size_t) std::lround (n.start / 0.01); i < (size_t) std::lround ((n.start + n.duration) / 0.01) && i < r->f0.size(); ++i)
            r->f0.write()[i] = (float) (440.0 * std::pow (2.0, (n.pitch - 69.0) / 12.0));
    r->notes = std::move (notes);
    return r;
}

/** A take sung legato, as singers sing: the notes touch and the f0 line
    runs on through them in one voiced run (gliding into each note, with
    vibrato, a scoop before the first and a fall after the last), with the
    sound of that singing at rate (sungtake::legatoTake). */
struct LegatoSungTake
{
    std::shared_ptr<AnalysisResult> result;
    std::vector<float> audio;
    double rate = 48000.0;
};

inline LegatoSungTake legatoSungTake (const std::vector<sungtake::SungNote>& notes = sungtake::legatoMelody(), double rate = 48000.0,
                                      const juce::String& name = "Legato.wav")
{
    const double seconds = notes.back().start + notes.back().duration + 0.5;
    auto sung = sungtake::legatoTake (rate, notes, seconds);
    LegatoSungTake take;
    take.result = std::make_shared<AnalysisResult>();
    take.result->id = nextAnalysisId();
    take.result->name = name;
    take.result->duration = seconds;
    take.result->f0 = std::move (sung.f0);
    for (const auto& n : notes)
        take.result->notes.push_back ({ n.start, n.duration, (int) std::lround (n.midi), 100, n.midi, 1 });
    take.audio = std::move (sung.samples);
    take.rate = rate;
    return take;
}

/** The words of text fitted to result's notes: one syllable per note,
    each from the words unless it is empty or "-". */
inline std::shared_ptr<Syllables> wordsOn (const std::shared_ptr<AnalysisResult>& result, const juce::String& text,
                                          std::vector<juce::String> perNote, bool complete = true)
{
    auto s = std::make_shared<Syllables>();
    s->result = result;
    s->language = "en";
    s->text = text;
    for (const auto& syllable : perNote)
        s->fromWords.push_back (syllable.isNotEmpty() && syllable != "-");
    s->syllables = std::move (perNote);
    s->heardUpTo = result->duration;
    s->complete = complete;
    return s;
}

/** Publishes a result, its words and a status on the track's Analysis, as
    the analysis thread does, without the posted notification. */
inline void publishOn (VelmoraVocalProcessor& track, std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words = nullptr,
                       const juce::String& status = {})
{
    const std::lock_guard<std::mutex> lock (track.analysis.mutex);
    track.analysis.currentResult = std::move (result);
    track.analysis.currentSyllables = std::move (words);
    track.analysis.statusText = status;
}

/** A standalone track and its window, its timer stopped: publish() runs the
    processor's adoption and then the window's, as the Analysis' change
    notification does. */
struct SungTrackEditor : ::testing::Test
{
    SungTrackEditor()
    {
        forgiveXErrors();
        editor->stopTimer();
    }
    ~SungTrackEditor() override { editor.reset(); }

    void publish (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words = nullptr, const juce::String& status = {})
    {
        publishOn (p, std::move (result), std::move (words), status);
        p.adoptAnalysis();
        editor->adoptAnalysis();
    }

    /** What the Analysis' notification would do after a publishNotes. */
    void adoptPublished()
    {
        p.adoptAnalysis();
        editor->adoptAnalysis();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    MainProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};

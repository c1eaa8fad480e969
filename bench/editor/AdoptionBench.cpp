#include <benchmark/benchmark.h>

#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

// The window's side of a finished analysis and of an undo step, on the
// message thread: adopting a take of 10 minutes and of an hour (a note
// every 0.5 s, each voiced at its own pitch, a word on every note), and
// recording a step that carries 2,000 edits.
namespace
{
/** A take of `seconds`, notes every 0.5 s with their f0 line and a word each. */
std::pair<std::shared_ptr<AnalysisResult>, std::shared_ptr<Syllables>> sungTake (double seconds, const juce::String& name)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->name = name;
    r->f0.write().assign ((size_t) (seconds / 0.01) + 1, 0.0f);
    auto s = std::make_shared<Syllables>();
    s->result = r;
    s->complete = true;
    const juce::StringArray lyrics { "shine", "on", "you", "crazy", "diamond", "remember", "when", "were", "young" };
    for (int i = 0; i < (int) (seconds / 0.5); ++i)
    {
        const int midi = 57 + (i * 7) % 12;
        r->notes.push_back ({ 0.5 * i, 0.4, midi, 90, (double) midi, 1 });
        for (int f = 50 * i; f < 50 * i + 40; ++f)
            r->f0.write()[(size_t) f] = (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0));
        const auto& word = lyrics[i % lyrics.size()];
        s->text << word << " ";
        s->syllables.push_back (word);
        s->fromWords.push_back (true);
    }
    return { r, s };
}

void publish (VelmoraVocalProcessor& p, const std::pair<std::shared_ptr<AnalysisResult>, std::shared_ptr<Syllables>>& take)
{
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = take.first;
    p.analysis.currentSyllables = take.second;
}

// Two takes of the length adopted in turn, so that every adoption meets a
// result (and a take name) the views do not hold yet.
void BM_AdoptTake (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const double seconds = (double) state.range (0);
    VelmoraVocalProcessor p;
    p.standalone = true;
    const std::pair<std::shared_ptr<AnalysisResult>, std::shared_ptr<Syllables>> takes[2] { sungTake (seconds, "A.wav"),
                                                                                            sungTake (seconds, "B.wav") };
    publish (p, takes[0]);
    p.adoptAnalysis();
    {
        VelmoraVocalEditor editor (p);
        editor.stopTimer();
        editor.findField.setText ("crazy", false);
        int next = 1;
        for (auto _ : state)
        {
            publish (p, takes[next]);
            editor.adoptAnalysis();
            next = 1 - next;
        }
        state.counters["notes"] = (double) editor.noteView.analysis->notes.size();
        state.counters["words"] = (double) editor.wordsOnNotes.size();
    }
}
BENCHMARK (BM_AdoptTake)->Arg (600)->Arg (3600)->Unit (benchmark::kMillisecond);

// One undo step of a track with 2,000 edits: the step is made from a copy
// of the map, then compared with the step shown (equal up to the last
// entry) and appended; the history stays at its 200-step cap.
void BM_PushHistory2000Edits (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelmoraVocalProcessor p;
    const auto take = sungTake (1200.0, "Take.wav");
    publish (p, take);
    p.adoptAnalysis();
    {
        VelmoraVocalEditor editor (p);
        editor.stopTimer();
        EditMap maps[2];
        for (int i = 0; i < 2000; ++i)
            maps[0][i].cents = maps[1][i].cents = 10.0 + i % 7;
        maps[1][1999].cents = 99.0;
        for (int i = 0; i < 220; ++i)
            editor.pushHistory ({ take.first, take.second, maps[i % 2], {} });

        int next = 0;
        for (auto _ : state)
        {
            editor.pushHistory ({ take.first, take.second, maps[next], { 1, 2, 3 } });
            next = 1 - next;
        }
        state.counters["steps"] = (double) p.history.size();
    }
}
BENCHMARK (BM_PushHistory2000Edits)->Unit (benchmark::kMicrosecond);
} // namespace

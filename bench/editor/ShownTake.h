#pragma once

#include "../../tests/editor/DecodableTakes.h"
#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

#include <memory>

// A standalone track holding a decodable long take (one note every 0.3 s)
// with an edit on every tenth note, as its adoption leaves it, and its
// window showing them, the window's timer stopped.
namespace benchtakes
{
inline EditMap everyTenth (const AnalysisResult& r)
{
    EditMap edits;
    for (int i = 0; i < (int) r.notes.size(); i += 10)
        edits[i].cents = 30.0;
    return edits;
}

struct ShownTake
{
    explicit ShownTake (double seconds) : result (decodabletakes::longTake (seconds)), edits (everyTenth (*result))
    {
        p.standalone = true;
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = result;
        }
        p.retuner->setAnalysisAndEdits (result, edits);
        editor = std::make_unique<VelmoraVocalEditor> (p);
        editor->stopTimer();
        editor->noteView.analysis = result;
        editor->noteView.setEdits (edits);
        editor->takeLeadResult(); // the window has seen the take, as its timer makes it
    }
    ~ShownTake() { editor.reset(); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<AnalysisResult> result;
    EditMap edits;
    VelmoraVocalProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor;
};
} // namespace benchtakes

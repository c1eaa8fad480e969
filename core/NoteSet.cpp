#include "core/NoteSet.h"

#include <algorithm>

bool sameNotes (const std::vector<Note>& a, const std::vector<Note>& b) noexcept
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Note& x, const Note& y) {
        return juce::exactlyEqual (x.start, y.start) && juce::exactlyEqual (x.duration, y.duration) && x.midiNote == y.midiNote
               && x.velocity == y.velocity && juce::exactlyEqual (x.pitch, y.pitch) && x.onsetKind == y.onsetKind;
    });
}

bool sameNoteSet (const AnalysisResult& a, const AnalysisResult& b) noexcept
{
    return a.id == b.id && juce::exactlyEqual (a.sensitivity, b.sensitivity) && a.sungStarts == b.sungStarts
           && a.sungEnds == b.sungEnds && sameNotes (a.notes, b.notes);
}

std::shared_ptr<AnalysisResult> withNoteSetOf (const AnalysisResult& base, const AnalysisResult& from)
{
    auto made = std::make_shared<AnalysisResult> (base);
    made->notes = from.notes;
    made->sungStarts = from.sungStarts;
    made->sungEnds = from.sungEnds;
    made->sensitivity = from.sensitivity;
    made->edited = from.edited;
    return made;
}

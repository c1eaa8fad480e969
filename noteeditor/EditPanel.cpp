#include "noteeditor/EditPanel.h"

#include "ui/Placeholder.h"

#include <algorithm>

EditPanel::EditPanel()
{
    for (auto* button : std::initializer_list<juce::Button*> { &takeKeyButton, &undoButton, &redoButton, &leadButton,
                                                                &addHarmonyButton, &intervalButtons[0], &intervalButtons[1],
                                                                &intervalButtons[2], &intervalButtons[3] })
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }
    takeKeyButton.onClick = [this] { if (onUseTakeKey) onUseTakeKey(); };
    undoButton.onClick = [this] { if (onUndo) onUndo(); };
    redoButton.onClick = [this] { if (onRedo) onRedo(); };
    leadButton.onClick = [this] { if (onLeadMenu) onLeadMenu(); };
    addHarmonyButton.onClick = [this] { if (onAddHarmony) onAddHarmony(); };
    for (int i = 0; i < maxHarmonyRows; ++i)
        intervalButtons[(size_t) i].onClick = [this, i] { if (onHarmonyInterval) onHarmonyInterval (i); };
    undoButton.setEnabled (false);
    redoButton.setEnabled (false);
    tightenRow.onChange = [this] (double value, bool final) { if (onTighten) onTighten (value, final); };
    followRow.onChange = [this] (double value, bool final) { if (onFollow) onFollow (value, final); };

    setToCheck (0, {}, 0);
}

EditPanel::~EditPanel() = default;

void EditPanel::openStep (int step)
{
    step = juce::jlimit (0, matchStep, step);
    if ((step == matchStep && ! matchOffered) || step == currentStep)
        return;

    currentStep = step;
    resized();
    repaint();
    if (onStepChanged)
        onStepChanged (currentStep);
}

void EditPanel::showSelection (std::vector<int> targetNotes, const EditMap& edits, bool retunerBusy,
                               bool selectionEmpty, const juce::String& scale)
{
    EditMap shownEdits;
    for (int note : targetNotes)
        if (const auto edit = edits.find (note); edit != edits.end())
            shownEdits.insert (*edit);

    const bool allHardTuned = ! targetNotes.empty()
                              && std::all_of (targetNotes.begin(), targetNotes.end(), [&] (int note)
                                              {
                                                  const auto edit = shownEdits.find (note);
                                                  return edit != shownEdits.end() && edit->second.hardTune;
                                              });

    const bool changed = targetNotes != targets || shownEdits != targetEdits || retunerBusy != rendering
                         || selectionEmpty != allNotes || scale != scaleText || allHardTuned != hardTune;
    if (! changed)
        return;

    targets = std::move (targetNotes);
    targetEdits = std::move (shownEdits);
    rendering = retunerBusy;
    allNotes = selectionEmpty;
    scaleText = scale;
    repaint();

    if (allHardTuned != hardTune)
    {
        hardTune = allHardTuned;
        resized();
        if (onStepChanged)
            onStepChanged (currentStep);
    }
}

void EditPanel::setSeparation (double value, bool changeable)
{
    if (juce::exactlyEqual (value, notesCard.separation) && changeable == notesCard.separationChangeable)
        return;

    notesCard.separation = value;
    notesCard.separationChangeable = changeable;
    notesCard.repaint();
}

void EditPanel::setToCheck (int noteCount, const juce::String& wordsStatus, int notesToCheck)
{
    if (noteCount == notesCard.noteCount && wordsStatus == notesCard.wordsStatus
        && notesToCheck == notesCard.notesToCheck)
        return;

    notesCard.noteCount = noteCount;
    notesCard.wordsStatus = wordsStatus;
    notesCard.notesToCheck = notesToCheck;
    notesCard.repaint();
}

std::vector<int> EditPanel::toolsFor (int step, bool hardTuneOn)
{
    if (step != 0)
        return { 0 };
    return hardTuneOn ? std::vector<int> { 0, 1, 4 } : std::vector<int> { 0, 1, 2, 3 };
}

void EditPanel::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Edit panel");
}

// What the edit panel shows of the target notes: the rows loaded from their
// edits, the Natural / Hard tune toggles, the header's selection and moved
// texts, the reset button, the notes card's "Join" and the step summaries.
// Message thread; showSelection runs on every tick of the editor while the
// panel is visible, so it looks each target's edit up once and writes
// only what changed.

#include "noteeditor/EditPanel.h"

#include <cmath>
#include <limits>

namespace
{
// Turns the edits of the target notes into what the panel shows, in one pass from the caller's map
// to the rows, then the toggles and texts, then the step summaries. Notes without an edit share
// this default record, so the later steps need no special case for them. The order matters: the
// rows must be loaded before the Rate dimming and the summaries, which read the rows and not the
// edits. Texts and states are compared with what is already shown before a repaint is asked for,
// which keeps the frequent calls cheap.
const NoteEdit defaultEdit;

/** The edit of every target (the default record for one without), in
    target order. Ascending targets walk the map once. */
void collectEdits (const std::vector<int>& targets, const EditMap& edits, std::vector<const NoteEdit*>& out)
{
    // out is refilled in place and so keeps its memory between calls. The pointers put into it
    // lead into the map and hold only as long as the map's entries do.
    out.clear();
    out.reserve (targets.size());
    auto at = edits.begin();
    int previous = std::numeric_limits<int>::min();
    for (const int note : targets)
    {
        // A target lower than the one before makes the walk start again with a search. With edits
        // for 2 and 5 and targets 3, 5, 2: 3 moves on to 5 and gets the default, 5 matches, and 2
        // is looked up afresh. A repeated target finds the walk where it stood and gets the same
        // edit again.
        if (note < previous)
            at = edits.lower_bound (note);
        else
            while (at != edits.end() && at->first < note)
                ++at;
        previous = note;
        out.push_back (at != edits.end() && at->first == note ? &at->second : &defaultEdit);
    }
}

juce::String countOfNotes (size_t n)
{
    // Only 1 is singular, so 0 gives "0 notes".
    return juce::String ((juce::int64) n) + (n == 1 ? " note" : " notes");
}

juce::String movedText (const std::vector<const NoteEdit*>& targetEdits)
{
    if (targetEdits.empty())
        return {};
    const double e = targetEdits.front()->cents;
    // Compared exactly: any difference at all between two targets makes the move "mixed", and no
    // average is shown as it is for the rows.
    for (const auto* edit : targetEdits)
        if (! juce::exactlyEqual (edit->cents, e))
            return juce::String::fromUTF8 ("  \xc2\xb7  moved: mixed");
    if (juce::exactlyEqual (e, 0.0))
        return {};

    const double size = std::abs (e);
    // Whole semitones are shown in st, everything else in cents: 200 gives "+2 st", -100 gives "−1
    // st" and 150 gives "+150 c".
    const bool wholeSemitones = size >= 100.0 && juce::exactlyEqual (std::fmod (size, 100.0), 0.0);
    return juce::String::fromUTF8 ("  \xc2\xb7  moved ") + (e > 0.0 ? juce::String ("+") : juce::String::fromUTF8 ("\xe2\x88\x92"))
           + (wholeSemitones ? juce::String ((juce::int64) (size / 100.0)) + " st" : juce::String (juce::roundToInt (size)) + " c");
}

/** For each row mixed or off its default, its name and its value text;
    "as sung" when none is. */
juce::String changedRowsText (std::initializer_list<std::pair<const char*, const ValueRow*>> rows)
{
    juce::StringArray changed;
    // Reads the rows as last loaded, so loadRow must have run. A mixed row is listed even if its
    // average happens to equal the default.
    for (const auto& [name, row] : rows)
        if (row->mixed || ! juce::exactlyEqual (row->value, row->defaultValue))
            changed.add (juce::String (name) + " " + row->valueText());
    return changed.isEmpty() ? juce::String ("as sung") : changed.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}
} // namespace

// Ties each row to the field it shows and to its callback in the panel. The Body constructor and
// showSelection both loop over this table. The array's size has to follow its entries: too few
// would leave null member pointers at the end, which those loops would then use.
const std::array<EditPanel::NoteRow, 14> EditPanel::noteRows { {
    { &Body::correctionRow, &NoteEdit::correction, &EditPanel::onCorrection },
    { &Body::speedRow, &NoteEdit::speedMs, &EditPanel::onSpeed },
    { &Body::humanizeRow, &NoteEdit::humanize, &EditPanel::onHumanize },
    { &Body::vibratoRow, &NoteEdit::vibrato, &EditPanel::onVibrato },
    { &Body::driftRow, &NoteEdit::drift, &EditPanel::onDrift },
    { &Body::addedVibratoRow, &NoteEdit::addVibrato, &EditPanel::onAddedVibrato },
    { &Body::rateRow, &NoteEdit::vibratoRate, &EditPanel::onRate },
    { &Body::formantRow, &NoteEdit::formant, &EditPanel::onFormant },
    { &Body::levelRow, &NoteEdit::levelDb, &EditPanel::onLevel },
    { &Body::levelEvenRow, &NoteEdit::levelEven, &EditPanel::onLevelEven },
    { &Body::fadeInRow, &NoteEdit::fadeInMs, &EditPanel::onFadeIn },
    { &Body::fadeOutRow, &NoteEdit::fadeOutMs, &EditPanel::onFadeOut },
    { &Body::sibilantsRow, &NoteEdit::sibilantsDb, &EditPanel::onSibilants },
    { &Body::breathsRow, &NoteEdit::breathsDb, &EditPanel::onBreaths },
} };

void EditPanel::loadRow (ValueRow& row, double NoteEdit::*field, const std::vector<const NoteEdit*>& edits)
{
    // With no targets the row shows the default, not mixed.
    double value = defaultEdit.*field;
    bool mixed = false;
    if (! edits.empty())
    {
        const double first = edits.front()->*field;
        double sum = 0.0;
        for (const auto* edit : edits)
        {
            const double v = edit->*field;
            sum += v;
            mixed = mixed || ! juce::exactlyEqual (v, first);
        }
        // Mixed targets show their mean: 0 and 1 give 0.5. Equal ones show the first value itself,
        // since summing and dividing could shift it by a rounding error, and the exact comparison
        // with the default would then report a change.
        value = mixed ? sum / (double) edits.size() : first;
    }
    row.showValue (value, mixed);
}

void EditPanel::showSelection (const std::vector<int>& targets, const EditMap& edits, bool rendering, bool allNotes,
                               const juce::String& scaleText)
{
    auto& b = body;

    // 1. The scale.
    const auto scaleButtonText = scaleText + juce::String::fromUTF8 (" \xe2\x96\xbe");
    if (b.scaleButton.getButtonText() != scaleButtonText)
        b.scaleButton.setButtonText (scaleButtonText);

    // 2. The rows and the toggles.
    collectEdits (targets, edits, targetEdits);
    for (const auto& n : noteRows)
        loadRow (b.*n.row, n.field, targetEdits);

    size_t hardTuned = 0;
    for (const auto* edit : targetEdits)
        if (edit->hardTune && edit->penLine.empty())
            ++hardTuned;
    const bool allHardTuned = ! targetEdits.empty() && hardTuned == targetEdits.size();
    // Hard tune lights up when all targets have it, Natural when none has, and neither for a
    // mixture. Without targets Natural is lit. No notification is sent, so showing a selection is
    // not taken for a click.
    b.hardTuneButton.setToggleState (allHardTuned, juce::dontSendNotification);
    b.naturalButton.setToggleState (hardTuned == 0, juce::dontSendNotification);
    const juce::String moved = movedText (targetEdits);
    const size_t count = targetEdits.size();
    targetEdits.clear(); // it points into the caller's map
    // hardTune decides which rows are laid out and how tall the step is, so it is stored before
    // the relayout. onStepChanged is called although the step is the same, because its height has
    // changed.
    if (allHardTuned != b.hardTune)
    {
        b.hardTune = allHardTuned;
        relayout();
        b.repaint();
        if (onStepChanged)
            onStepChanged (currentStep);
    }

    // 3. "Rate" means something only with added vibrato.
    const bool rateDim = b.addedVibratoRow.value < 0.5;
    if (b.rateRow.dimmed != rateDim)
    {
        b.rateRow.dimmed = rateDim;
        b.rateRow.repaint();
    }

    // 4. "Join" takes two or more selected notes.
    const bool canJoin = ! allNotes && count >= 2;
    auto& join = notesCard.joinButton;
    if (join.isEnabled() != canJoin)
    {
        join.setEnabled (canJoin);
        join.setTooltip (canJoin ? "Join the selected notes into one (J)"
                                 : "Select two or more neighbouring notes on the roll to join them (J)");
    }

    // 5. and 6. The header's texts.
    juce::String selection;
    // Tested first, so an empty take reads "No notes yet" even when all notes are the target.
    if (count == 0)
        selection = "No notes yet";
    else if (allNotes)
        selection = "All " + countOfNotes (count);
    else
        selection = count == 1 ? juce::String ("1 note") : juce::String ((juce::int64) count) + " notes selected";

    // 7. The reset button.
    const juce::String reset = allNotes ? juce::String ("Reset all") : "Reset " + countOfNotes (count);
    // The tooltip can hang on the text alone: going from all notes to a selection or back always
    // changes the text too.
    if (b.resetButton.getButtonText() != reset)
    {
        b.resetButton.setButtonText (reset);
        b.resetButton.setTooltip (allNotes ? "Every note back as sung"
                                           : "The selected notes back as sung (Esc or a click on the roll: none selected)");
    }

    // 8.
    if (selection != b.selectionText || moved != b.movedText || rendering != b.rendering)
    {
        b.selectionText = selection;
        b.movedText = moved;
        b.rendering = rendering;
        b.repaint();
        repaintHeader();
    }

    // 9.
    summarise();
}

void EditPanel::summarise()
{
    auto& b = body;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // 1. The scale's name.
    const auto buttonText = b.scaleButton.getButtonText();
    const int arrow = buttonText.indexOf (juce::String::fromUTF8 (" \xe2\x96\xbe"));
    // "C major ▾" gives "C major"; a text without the arrow is taken whole.
    const auto scale = arrow >= 0 ? buttonText.substring (0, arrow) : buttonText;

    // 2. ... 4.
    juce::StringArray pitch { scale };
    if (b.hardTune)
    {
        // Hard tune goes in front of the scale and the speed follows it, even at its default;
        // humanize is added only when changed or mixed.
        pitch.insert (0, "Hard tune");
        pitch.add (b.speedRow.valueText());
        if (b.humanizeRow.mixed || ! juce::exactlyEqual (b.humanizeRow.value, b.humanizeRow.defaultValue))
            pitch.add ("humanize " + b.humanizeRow.valueText());
    }
    else
    {
        pitch.add (changedRowsText ({ { "correction", &b.correctionRow },
                                      { "vibrato", &b.vibratoRow },
                                      { "drift", &b.driftRow },
                                      { "added", &b.addedVibratoRow } }));
    }
    b.summaries[0] = pitch.joinIntoString (dot);
    b.summaries[1] = changedRowsText ({ { "formant", &b.formantRow }, { "sibilants", &b.sibilantsRow }, { "breaths", &b.breathsRow } });
    b.summaries[2] = changedRowsText ({ { "level", &b.levelRow },
                                        { "even", &b.levelEvenRow },
                                        { "fade in", &b.fadeInRow },
                                        { "fade out", &b.fadeOutRow } });

    // 5. and 6. Harmony and Match are the editor's; the dot pulses while rendering.
    if (b.summaries != shownSummaries || b.rendering)
    {
        shownSummaries = b.summaries;
        b.repaint();
        repaintHeader();
    }
}

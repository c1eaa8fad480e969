// The edit panel's frame: the callbacks of its controls, the steps, the
// header with its tabs, the footer, the mouse over the header, and what it
// hands the notes card. Message thread.

#include "noteeditor/EditPanel.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// Indexed by step number, so the order must match the steps' indices and the count must equal
// numSteps: stepTitle checks only against numSteps before it reads here.
const char* const stepTitles[] = { "Pitch", "Tone", "Level", "Harmony", "Match" };

/** A summary that says nothing was changed (no clay dot on its tab). */
bool saysUnchanged (const juce::String& summary)
{
    // An exact, case-sensitive comparison: any other wording counts as a change and puts the dot
    // on the tab. "none" and "off" are what the Harmony and Match summaries start with.
    return summary.isEmpty() || summary == "as sung" || summary == "none" || summary == "off";
}
} // namespace

EditPanel::EditPanel()
{
    // The Body's controls.
    auto& b = body;
    // Tests the callback at the click, not when the handler is made, so the editor can bind or
    // replace callbacks after construction. Calling an empty std::function would throw.
    const auto call = [] (const std::function<void()>& f) {
        if (f)
            f();
    };
    b.scaleButton.onClick = [this, call] { call (onScaleMenu); };
    b.resetButton.onClick = [this, call] { call (onResetAll); };
    b.takeKeyButton.onClick = [this, call] { call (onUseTakeKey); };
    // Turning one of the pair on turns the other off, which clicks it too:
    // only the one that is on reports.
    b.naturalButton.onClick = [this] {
        if (onHardTune && body.naturalButton.getToggleState())
            onHardTune (false);
    };
    b.hardTuneButton.onClick = [this] {
        if (onHardTune && body.hardTuneButton.getToggleState())
            onHardTune (true);
    };
    b.softenButton.onClick = [this, call] { call (onSoften); };
    b.leadButton.onClick = [this, call] { call (onLeadMenu); };
    b.addHarmonyButton.onClick = [this, call] { call (onAddHarmony); };

    // A note, Match or Character row forwards its change and then summarises.
    using RowCallback = std::function<void (double, bool)> EditPanel::*;
    // Pointers to members rather than copies of the callbacks, which are still empty while this
    // constructor runs. Each handler looks its callback up in the panel when the value changes.
    std::vector<std::pair<ValueRow*, RowCallback>> rows { { &b.tightenRow, &EditPanel::onTighten },
                                                          { &b.followRow, &EditPanel::onFollow },
                                                          { &b.characterRow, &EditPanel::onHarmonyCharacter } };
    for (const auto& n : noteRows)
        rows.emplace_back (&(b.*n.row), n.callback);
    // The handler copies callback, because the vector ends with the constructor. The rows it
    // points to are members of the Body and stay.
    for (const auto& [row, callback] : rows)
        row->onChange = [this, callback] (double value, bool final) {
            // The callback runs before summarise, so whatever the editor does in response is
            // already done when the tabs' summaries are recomputed.
            if (this->*callback)
                (this->*callback) (value, final);
            summarise();
        };

    for (int i = 0; i < maxHarmonyRows; ++i)
    {
        auto& h = b.harmonyRows[(size_t) i];
        // i is captured by value: it is the voice number the editor receives, and the loop
        // variable is gone by the time of a click.
        h.interval.onClick = [this, i] { if (onHarmonyInterval) onHarmonyInterval (i); };
        h.solo.onClick = [this, i] { if (onHarmonySolo) onHarmonySolo (i); };
        h.mute.onClick = [this, i] { if (onHarmonyMute) onHarmonyMute (i); };
        h.level.onChange = [this, i] (double value, bool final) {
            if (onHarmonyLevel)
                onHarmonyLevel (i, value, final);
            summarise();
        };
        h.pan.onChange = [this, i] (double value, bool final) { if (onHarmonyPan) onHarmonyPan (i, value, final); };
        h.formant.onChange = [this, i] (double value, bool final) { if (onHarmonyFormant) onHarmonyFormant (i, value, final); };
    }

    // The notes card's controls.
    auto& card = notesCard;
    card.splitButton.onClick = [this, call] { call (onSplitAtPlayhead); };
    card.joinButton.onClick = [this, call] { call (onJoin); };
    card.wordsButton.onClick = [this, call] { call (onWords); };
    card.nextButton.onClick = [this, call] { call (onNextToCheck); };
    card.separationRow.onChange = [this] (double value, bool final) { if (onSeparation) onSeparation (value, final); };

    // The frame.
    for (auto* button : { (juce::Button*) &undoButton, (juce::Button*) &redoButton })
    {
        // Both calls are needed: a click on a component that does not want the focus can still
        // pass it on to a parent, away from where the editor's keys are handled.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setEnabled (false);
    }
    undoButton.setTooltip (juce::String::fromUTF8 ("Undo (\xe2\x8c\x98Z)"));
    redoButton.setTooltip (juce::String::fromUTF8 ("Redo (\xe2\x87\xa7\xe2\x8c\x98Z)"));
    undoButton.onClick = [this, call] { call (onUndo); };
    redoButton.onClick = [this, call] { call (onRedo); };

    // false leaves ownership with the panel: the Body is a member, and a viewport that deleted it
    // would destroy it twice.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);
    // Added to the panel, not the Body, so it stays put in the footer while the Body scrolls;
    // resized() places it in the panel's coordinates.
    addAndMakeVisible (body.resetButton);
    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    setWantsKeyboardFocus (false);

    // Gives the notes card its empty state, "Nothing heard yet" with a disabled "No note to
    // check", until the editor first reports.
    setToCheck (0, {}, 0);
}

EditPanel::~EditPanel() = default;

juce::String EditPanel::stepTitle (int step)
{
    return step >= 0 && step < numSteps ? juce::String (stepTitles[step]) : juce::String();
}

void EditPanel::openStep (int step)
{
    // Clamping comes before the Match test: step 7 becomes 4, and without a lead track the call
    // then changes nothing instead of falling back to step 3.
    step = juce::jlimit (0, matchStep, step);
    if (step == matchStep && ! body.matchOffered)
        return;
    // Both copies of the step must agree before the call is skipped; if they differ, the rest runs
    // and brings them together again.
    if (step == currentStep && step == body.openStep)
        return;

    // Both are set before relayout, since resized() takes the Body's height from body.openStep.
    // The callback comes last, when the new step is laid out and scrolled to its top.
    currentStep = step;
    body.openStep = step;
    relayout();
    body.repaint();
    viewport.setViewPosition (0, 0);
    repaint();
    if (onStepChanged)
        onStepChanged (currentStep);
}

void EditPanel::relayout()
{
    resized();
    // Called directly because setSize calls resized() only when the size changes. Two steps short
    // enough to fit the viewport give the Body the same size, and the old step's controls would
    // otherwise stay in place.
    body.resized();
}

bool EditPanel::showHarmonyRow (int voice, const HarmonyRow& row)
{
    if (voice < 0 || voice >= maxHarmonyRows)
        return false;
    auto& h = body.harmonyRows[(size_t) voice];
    bool changed = false;
    if (h.interval.getButtonText() != row.name)
    {
        h.interval.setButtonText (row.name);
        changed = true;
    }
    for (auto [button, on] : { std::pair { &h.solo, row.solo }, std::pair { &h.mute, row.mute } })
    {
        if (button->getToggleState() != on)
        {
            // Without a notification, or showing the state would run the button's onClick and
            // report a click the user never made.
            button->setToggleState (on, juce::dontSendNotification);
            changed = true;
        }
    }
    // |= evaluates its right side even when changed is already true, so each of the three rows
    // gets its value; a short-circuiting || would skip the later ones.
    changed |= h.level.showValue (row.level);
    changed |= h.pan.showValue (row.pan);
    changed |= h.formant.showValue (row.formant);
    return changed;
}

void EditPanel::setSeparation (double value, bool changeable)
{
    auto& row = notesCard.separationRow;
    if (! row.isMouseButtonDown())
        row.showValue (value);
    // dimmed should be the opposite of changeable, so equal values mean the row is out of date.
    // For example, dimmed and changeable both true: the row is undimmed and repainted.
    if (row.dimmed == changeable)
    {
        row.dimmed = ! changeable;
        row.repaint();
    }
}

void EditPanel::setToCheck (int noteCount, const juce::String& wordsStatus, int notesToCheck)
{
    const auto countText = notesToCheck != 0 ? juce::String (notesToCheck) + " to check" : juce::String ("none to check");
    // With notes present, "words ready" and 3 give "Words ready  ·  3 to check"; only the first
    // letter is raised. With no notes, both the words status and the count are left out.
    const auto status = noteCount == 0
                            ? juce::String ("Nothing heard yet")
                            : wordsStatus.substring (0, 1).toUpperCase() + wordsStatus.substring (1)
                                  + juce::String::fromUTF8 ("  \xc2\xb7  ") + countText;

    auto& next = notesCard.nextButton;
    next.setEnabled (notesToCheck > 0);
    const juce::String nextText = notesToCheck > 0 ? "Next note to check" : "No note to check";
    if (next.getButtonText() != nextText)
        next.setButtonText (nextText);

    if (status != notesCard.statusText)
    {
        notesCard.statusText = status;
        notesCard.repaint();
    }
}

std::vector<int> EditPanel::toolsFor (int step, bool hardTuneOn)
{
    if (step != 0)
        return { 0 };
    return hardTuneOn ? std::vector<int> { 0, 1, 4 } : std::vector<int> { 0, 1, 2, 3 };
}

// Layout and painting ------------------------------------------------------------

void EditPanel::resized()
{
    // One pixel less than the panel, for the vertical rule that paint draws at x = 0; the content
    // starts at x = 1.
    const int w = juce::jmax (getWidth() - 1, 0);
    const int h = getHeight();

    const int footer = juce::jmin (h, footerHeight);
    // In a panel 300 px wide, w is 299 and this strip runs from 17 to 284: Undo takes 17 to 51,
    // Redo 55 to 89, and the reset button the rest from 97. The jmax calls keep a tiny panel from
    // giving negative sizes.
    juce::Rectangle<int> buttons (17, h - footer + 9, juce::jmax (w - 32, 0), juce::jmax (footer - 18, 0));
    undoButton.setBounds (buttons.removeFromLeft (34));
    buttons.removeFromLeft (4);
    redoButton.setBounds (buttons.removeFromLeft (34));
    buttons.removeFromLeft (8);
    body.resetButton.setBounds (buttons);

    const int above = h - footer;
    headerArea = { 1, 0, w, juce::jmin (above, headerHeight) };
    helpArea = { w - 27, 11, 12, 12 };

    juce::Rectangle<int> tabRow (11, headerArea.getBottom(), juce::jmax (w - 20, 0),
                                 juce::jmax (juce::jmin (above - headerArea.getHeight(), tabRowHeight), 0));
    // Match is the last step, so dropping it only shortens the row. At w = 299 the row is 279 px:
    // four tabs of 69 px, or five of 55, with the few pixels of remainder left free at the right.
    const int count = body.matchOffered ? numSteps : numSteps - 1;
    const int tabWidth = tabRow.getWidth() / count;
    // A step not on offer gets an empty rectangle, which paint skips and tabAt can never hit.
    for (int i = 0; i < numSteps; ++i)
        tabAreas[(size_t) i] = i < count ? tabRow.removeFromLeft (tabWidth) : juce::Rectangle<int>();
    headerBottom = headerHeight + tabRowHeight;

    // Fits between the two rules: at a height of 600 it starts at 73, below the rule at 72, and is
    // 479 high, ending at 552 where the footer's rule lies.
    viewport.setBounds (1, headerBottom + 1, w, juce::jmax (h - footerHeight - headerBottom - 1, 0));
    // At least the viewport's height, so a short step still fills the view.
    const int bodyHeight = juce::jmax (viewport.getHeight(), body.stepHeight (body.openStep) + 16);
    // Sized twice on purpose. The first call sets the height, from which the viewport decides
    // whether it needs its scroll bar; only then does getMaximumVisibleWidth give the width the
    // bar leaves free.
    body.setSize (viewport.getWidth(), bodyHeight);
    body.setSize (viewport.getMaximumVisibleWidth(), bodyHeight);
}

void EditPanel::repaintHeader()
{
    repaint (0, 0, getWidth(), headerBottom);
}

void EditPanel::paint (juce::Graphics& g)
{
    ++paintCount;
    const int width = getWidth();
    const int height = getHeight();

    // 1. Fill and rules.
    g.fillAll (palette::band);
    g.setColour (palette::divider);
    g.fillRect (0, 0, 1, height);
    g.fillRect (0, height - footerHeight, width, 1);
    g.fillRect (0, headerBottom, width, 1);

    // 2. The header line.
    auto header = headerArea.reduced (16, 0);
    // Keeps the texts and the rendering dot clear of the help dot: at a width of 300 the line ends
    // at 264 and the help dot starts at 272.
    header.removeFromRight (20);
    g.setFont (regularFont (11.0f));
    g.setColour (palette::dimText);
    g.drawText ("Editing", header.removeFromLeft (48), juce::Justification::centredLeft, true);
    auto line = header;
    // Room for the 6 px rendering dot at the line's right end and a 6 px gap before it.
    if (body.rendering)
        line.removeFromRight (12);
    // A note readout takes the place of the selection text, in the monospaced font; movedText
    // follows either one.
    const bool readout = body.noteReadout.isNotEmpty();
    g.setFont (readout ? monoFont (11.5f) : mediumFont (12.0f));
    g.setColour (palette::bright);
    g.drawText ((readout ? body.noteReadout : body.selectionText) + body.movedText, line, juce::Justification::centredLeft, true);

    // 3. The rendering dot, pulsing once a second.
    if (body.rendering)
    {
        // The opacity swings between 0 and 0.8: at 250 ms the sine is 1 and gives 0.8, at 750 ms
        // it is -1 and gives 0. Painting only samples the clock, so the pulse needs repeated
        // repaints from outside.
        const double phase = (double) (millisecondClock() % 1000u) / 1000.0;
        g.setColour (palette::bright.withAlpha ((float) (0.4 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * phase))));
        g.fillEllipse ((float) header.getRight() - 6.0f, (float) header.getCentreY() - 3.0f, 6.0f, 6.0f);
    }

    // 4. The help dot.
    const auto help = helpArea.toFloat();
    g.setColour (helpHovered ? palette::hover : palette::band);
    g.fillEllipse (help);
    g.setColour (helpHovered ? palette::text : palette::disabledText);
    g.drawEllipse (help.reduced (0.5f), 1.0f);
    g.setFont (monoFont (9.0f));
    g.setColour (helpHovered ? palette::bright : palette::dimText);
    g.drawText ("?", help.translated (0.0f, -0.5f), juce::Justification::centred, false);

    // 5. The tabs.
    for (int i = 0; i < numSteps; ++i)
    {
        const auto area = tabAreas[(size_t) i];
        if (area.isEmpty())
            continue;
        const bool open = i == currentStep;
        const auto font = open ? semiBoldFont (12.5f) : mediumFont (12.5f);
        const auto title = stepTitle (i);
        // Measured with the font the title is drawn in, since the underline and the change dot are
        // placed by it. A 30 px title centred at 100 has its underline from 85 to 115 and its dot
        // from 119 to 124.
        const float tw = textWidth (font, title);
        const float left = (float) area.getCentreX() - tw / 2.0f;
        g.setFont (font);
        g.setColour (open ? palette::bright : i == hoveredStep ? palette::text : palette::secondaryText);
        g.drawText (title, area, juce::Justification::centred, false);
        if (open)
        {
            g.setColour (palette::bright);
            g.fillRect (juce::Rectangle<float> (left, (float) area.getBottom() - 3.0f, tw, 2.0f));
        }
        if (! saysUnchanged (shownSummaries[(size_t) i]))
        {
            g.setColour (palette::accent);
            g.fillEllipse (left + tw + 4.0f, (float) area.getCentreY() - 6.0f, 5.0f, 5.0f);
        }
    }
}

// Mouse and tooltips -----------------------------------------------------------------

int EditPanel::tabAt (juce::Point<int> p) const
{
    for (int i = 0; i < numSteps; ++i)
        if (tabAreas[(size_t) i].contains (p))
            return i;
    return -1;
}

bool EditPanel::overHelp (juce::Point<int> p) const
{
    // Widens the 12 px dot to a 20 px target for the mouse; hovering and clicking share this test.
    return helpArea.expanded (4).contains (p);
}

void EditPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int tab = tabAt (p);
    const bool help = overHelp (p);
    // Moves arrive in quick succession, so the header is repainted only when the hovered part
    // changes.
    if (tab != hoveredStep || help != helpHovered)
    {
        hoveredStep = tab;
        helpHovered = help;
        repaintHeader();
    }
    // The open step's tab keeps the normal cursor, as clicking it does nothing.
    setMouseCursor ((tab >= 0 && tab != currentStep) || help ? juce::MouseCursor::PointingHandCursor
                                                             : juce::MouseCursor::NormalCursor);
}

void EditPanel::mouseExit (const juce::MouseEvent&)
{
    // Clearing both also silences getTooltip, which answers from these fields alone.
    hoveredStep = -1;
    helpHovered = false;
    repaintHeader();
}

void EditPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (overHelp (p))
    {
        if (onHelp)
            onHelp (currentStep);
        return;
    }
    const int tab = tabAt (p);
    if (tab >= 0 && tab != currentStep)
        openStep (tab);
}

juce::String EditPanel::getTooltip()
{
    // The tooltip window asks while the pointer rests over the panel, whose
    // moves have kept the hover state.
    if (helpHovered)
        return "What this step's controls do";
    // Both arrays can be indexed here because tabAt yields only a step's index or -1. An untouched
    // Match tab reads "Match: off", from the same shownSummaries that decide the change dot.
    if (hoveredStep >= 0)
        return stepTitle (hoveredStep) + ": " + shownSummaries[(size_t) hoveredStep];
    return {};
}

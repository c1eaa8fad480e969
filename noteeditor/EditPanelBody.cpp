// The edit panel's content: every control of the five steps with its
// numbers, value texts and tooltip, where the open step's controls sit,
// and the texts painted between them. Message thread.

#include "noteeditor/EditPanel.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace
{
// Builds the step controls once, then places and paints just those that belong to the open step.
// The constructors give each row its scale, default text, formatter and tooltip and add the
// controls as hidden children. resized() then walks the open step from top to bottom, records the
// label and footer rectangles as it goes, and ends by showing what it placed and hiding the rest.
// paint() has no geometry of its own: it draws into those rectangles, so a layout must come before
// a paint that shows a new state. stepHeight() repeats the sums of resized() as constants, so a
// change to a row or gap in one must be made in the other. openStep, hardTune, takeKeyText,
// harmonyCount and matchOffered steer both.
const juce::String minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");

/** Nearest whole number, halves to even. */
juce::String roundedText (double value)
{
    // In the default rounding mode 2.5 gives "2" and 3.5 gives "4". The cast to a whole number
    // keeps decimals, and the sign of a negative zero, out of the text.
    return juce::String ((juce::int64) std::nearbyint (value));
}

juce::String percentText (double value)
{
    // Takes a fraction, not a percentage: 0.25 becomes "25%" and 2.0 becomes "200%".
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

/** "+", "−" or nothing beyond threshold either side of 0, the magnitude
    with one decimal, then suffix. */
juce::String signedText (double value, double threshold, const juce::String& suffix)
{
    // The sign is chosen apart from the digits, which come from the magnitude, so a negative value
    // shows the true minus and not the ASCII hyphen as well. With threshold 0.004 and " dB", 1.5
    // gives "+1.5 dB", -1.5 gives "−1.5 dB" and 0.002 gives a bare "0.0 dB".
    const juce::String sign = value > threshold ? juce::String ("+") : value < -threshold ? minusSign : juce::String();
    return sign + juce::String (std::abs (value), 1) + suffix;
}

/** Sets no focus on a click, outlined or not. */
void quietButton (juce::Button& button, bool outlined)
{
    // Both calls are needed: the first keeps the button from taking the keyboard focus itself, the
    // second keeps a click on it from moving the focus at all.
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    // Without outlined the property is left unset rather than set to false, so code that reads it
    // has to treat a missing value as not outlined.
    if (outlined)
        button.getProperties().set ("outlined", true);
}

void toggling (juce::Button& button)
{
    // The button flips its own state on a click. The state can still be set from code, as
    // showSelection does for the two tuning buttons.
    button.setClickingTogglesState (true);
}

void setRow (ValueRow& row, double typingScale, const juce::String& defaultText, std::function<juce::String (double)> formatter,
             const char* tooltip)
{
    // typingScale is 100 for rows whose value is a fraction shown in percent, and for the pan,
    // which reads 0 to 100 either side. It is 1 where the value is already in its shown unit, such
    // as ms, dB or semitones.
    row.typingScale = typingScale;
    row.defaultText = defaultText;
    // Some rows pass {} here, which leaves an empty std::function, so it must be tested before it
    // is called.
    row.formatter = std::move (formatter);
    row.setTooltip (juce::String::fromUTF8 (tooltip));
    row.setMouseClickGrabsKeyboardFocus (false);
}

juce::String noneOrMs (double v)
{
    // Anything under half a millisecond reads "none" instead of "0 ms"; 12.4 reads "12 ms".
    return v < 0.5 ? juce::String ("none") : roundedText (v) + " ms";
}

juce::String offOrTight (double v)
{
    // The two ends get words, each within half a percent: 0.004 is "off", 0.996 is "100% tight",
    // and 0.4 between them is "40%".
    if (v < 0.005)
        return "off";
    if (v > 0.995)
        return "100% tight";
    return percentText (v);
}

/** Takes its height, or what is left, off the top of an area. */
struct Stack
{
    // What is still free. Each take shrinks it, so the order of the calls is the order down the
    // panel. When it runs short the pieces get shorter and then empty, never negative: with 50 px
    // left, two takes of 40 give 40 and 10.
    juce::Rectangle<int> area;

    juce::Rectangle<int> take (int height) { return area.removeFromTop (height); }
    void gap (int height) { area.removeFromTop (height); }
};
} // namespace

juce::String signedValueText (double value, const juce::String& suffix)
{
    // The threshold is fixed here so that the note rows, which all come through signedWith, drop
    // the sign at the same distance from 0.
    return signedText (value, 0.004, suffix);
}

EditPanel::Body::HarmonyRow::HarmonyRow()
{
    // The first of the three value rows of one harmony. Only texts and click behaviour are set up
    // here; the Body constructor makes the controls its children and resized() places them.
    setRow (level, 1.0, {}, [] (double v) { return signedText (v, 0.004, " dB"); }, "This harmony's level against the lead");
    setRow (pan, 100.0, "centre",
            [] (double v) {
                // Rounded before it is compared with 0, so the word and the number agree: 0.004
                // gives 0 and reads "centre", -0.3 gives 30 and reads "left 30".
                const auto n = (int) std::nearbyint (std::abs (v) * 100.0);
                if (n == 0)
                    return juce::String ("centre");
                return (v > 0.0 ? juce::String ("right ") : juce::String ("left ")) + juce::String (n);
            },
            "Where this harmony sits, left to right (on a stereo track; a mono one keeps it in the middle). Double-click: centre");
    setRow (formant, 1.0, "as the lead", [] (double v) { return signedText (v, 0.04, " st"); },
            "This harmony's own colour, the pitch kept: down darker and bigger, up brighter and smaller. Double-click: as the lead");
    interval.setTooltip ("This harmony: its interval, which notes it sings, or remove it");
    solo.setTooltip ("Hear this harmony alone (with any other soloed one), the lead quiet");
    mute.setTooltip ("Hear it without this harmony (it stays)");
    quietButton (interval, false);
    quietButton (solo, true);
    quietButton (mute, true);
    // Solo and mute toggle independently, with no radio group, so both can be on and several
    // harmonies can be soloed at once.
    toggling (solo);
    toggling (mute);
}

EditPanel::Body::Body()
{
    // The panel body stays out of the keyboard focus, as its buttons do.
    setWantsKeyboardFocus (false);

    // Buttons.
    for (auto* b : { &scaleButton, &naturalButton, &hardTuneButton, &leadButton })
        quietButton (*b, false);
    for (auto* b : { &resetButton, &takeKeyButton, &softenButton, &addHarmonyButton })
        quietButton (*b, true);
    for (auto* b : { &naturalButton, &hardTuneButton })
    {
        toggling (*b);
        // The shared id makes the two buttons exclude each other once they have the same parent,
        // so a click on one releases the other. Nothing is notified, since this is set-up and not
        // a choice by the user.
        b->setRadioGroupId (4712, juce::dontSendNotification);
    }
    // The edges that touch are marked as connected, so the look-and-feel can draw the two as one
    // switch. resized() puts them side by side with no gap to match.
    naturalButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    hardTuneButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    scaleButton.setTooltip ("What Correction, Hard tune and dragging pull the notes onto: every semitone, or the notes of a key");
    naturalButton.setTooltip ("Natural tuning: each note's centre pulled onto the scale, its slides, vibrato and drift kept");
    hardTuneButton.setTooltip ("Hard tune, the effect: every moment onto the scale. Speed 0 is the robot; 20-80 ms tuned but alive");
    takeKeyButton.setTooltip ("Tune to the key the take was heard in");
    softenButton.setTooltip ("12 dB down, so stacked s's and breaths don't pile up on the lead's (the selected notes, or all)");
    leadButton.setTooltip ("The lead: this track moves toward it; the lead stays as it is");
    addHarmonyButton.setTooltip ("A second voice Velmora sings from this take's own notes, a number of steps in its key from each "
                                 "(a third above, a sixth, an octave): on the selected notes, or all. No other recording needed");
    resetButton.setTooltip ("Back as sung");

    // The Match and Character rows.
    setRow (tightenRow, 100.0, {}, offOrTight,
            "Pulls this track's note starts and ends onto the lead's words (the audio stretched to them, the pitch kept). 0: as sung");
    setRow (followRow, 100.0, {}, offOrTight,
            "Follows the lead's slides and drift. Keeps its own notes, so a third stays a third; at 100% it takes the lead's "
            "vibrato too");
    // At the low end the text names the result instead of "0%", with the same half percent limit
    // as offOrTight.
    setRow (characterRow, 100.0, {}, [] (double v) { return v < 0.005 ? juce::String ("the same singer") : percentText (v); },
            "How much the harmonies sound like other singers: up to 25 ms late and a few cents apart (a double later still, "
            "wandering, as a second take does). 0: exactly with the lead (each one's colour: its Formant)");

    // The note rows.
    const auto signedWith = [] (const char* suffix) {
        // The suffix is copied into a juce::String held by the returned lambda, because that
        // lambda lives on in the row long after this call has ended.
        return [s = juce::String (suffix)] (double v) { return signedValueText (v, s); };
    };
    setRow (correctionRow, 100.0, "as sung", {},
            "Pull each note's centre onto its nearest scale note: 0% as sung, 100% right on it; the note moves whole, its slides, "
            "vibrato and drift kept (double-click: as sung; double-click a note to put it on its scale note)");
    // Speed 0 is a real setting, the hardest tuning, and not an absence, so it reads "0 ms robot"
    // where the fades read "none".
    setRow (speedRow, 1.0, {}, [] (double v) { return v < 0.5 ? juce::String ("0 ms robot") : roundedText (v) + " ms"; },
            "How fast the pitch gets onto the scale: 0 ms at once, the robot; 20-80 ms tuned but alive; slower lets the vibrato "
            "and the scoops through (double-click: 0)");
    setRow (humanizeRow, 100.0, {}, {},
            "Held notes get there slower (up to 4x the Speed on notes held over a second), so they keep their life while quick "
            "ones are still tuned");
    setRow (vibratoRow, 100.0, "as sung", {}, "The vibrato as sung: 0% takes it out, 200% doubles it (double-click: as sung)");
    setRow (driftRow, 100.0, "as sung", {}, "The slow wandering about each note's centre: 0% holds it on the centre (double-click: as sung)");
    setRow (addedVibratoRow, 1.0, {},
            [] (double v) { return v < 0.5 ? juce::String ("none") : juce::String::fromUTF8 ("\xc2\xb1") + roundedText (v) + " c"; },
            "Vibrato added on top of what is sung, in cents either side; it comes in 150 ms into the note (take the sung vibrato "
            "out with Vibrato 0% for an even one)");
    setRow (rateRow, 1.0, {}, [] (double v) { return juce::String (v, 1) + " Hz"; }, "The added vibrato's rate, swings per second");
    setRow (formantRow, 1.0, "as sung", signedWith (" st"),
            "The voice's colour (its formants) moved up or down, the pitch kept: up brighter and smaller, down darker and bigger");
    setRow (levelRow, 1.0, "as sung", signedWith (" dB"), "The notes' level, in dB (over all of each note, its consonants too)");
    setRow (levelEvenRow, 100.0, {}, {},
            "Even out the notes' levels: 100% brings each to its phrase's typical note level (a soft verse stays soft), its own "
            "swell within kept; Level still works on top");
    setRow (fadeInRow, 1.0, {}, noneOrMs, "Fade each note in from silence over this long (its consonant too)");
    setRow (fadeOutRow, 1.0, {}, noneOrMs, "Fade each note out to silence over its last stretch, this long");
    setRow (sibilantsRow, 1.0, "as sung", signedWith (" dB"),
            "The notes' sibilants (s, sh, z, ts: the hiss before or after a note), louder or softer, the singing untouched; they "
            "show hatched on the roll");
    setRow (breathsRow, 1.0, "as sung", signedWith (" dB"),
            "The breaths before the notes, louder or softer (down to near silence); they show dotted on the roll");

    // Every control a hidden child; the layout shows the open step's.
    for (auto* c : std::initializer_list<juce::Component*> { &scaleButton, &takeKeyButton, &naturalButton, &hardTuneButton,
                                                              &softenButton, &leadButton, &tightenRow, &followRow,
                                                              &addHarmonyButton, &characterRow })
        addChildComponent (c);
    // The controls of every possible harmony are created and added up front. Later only
    // harmonyCount changes, and resized() decides how many of them show.
    for (auto& h : harmonyRows)
        for (auto* c : std::initializer_list<juce::Component*> { &h.interval, &h.solo, &h.mute, &h.level, &h.pan, &h.formant })
            addChildComponent (c);
    // The note rows come from the same table that showSelection loads them from, so a row added
    // there becomes a child here by itself. It still needs a place in resized() and its height in
    // stepHeight(), or it stays hidden.
    for (const auto& n : EditPanel::noteRows)
        addChildComponent (this->*n.row);
}

EditPanel::Body::~Body() = default;

int EditPanel::Body::stepHeight (int step) const
{
    // Each figure is the sum of the takes and gaps in resized() plus 10 px above and 10 below.
    // Step 1, for example: a row of 42 (40 and its gap of 2), a pair of 42 and a footer of 24 make
    // 108, and with the margins 128.
    switch (step)
    {
        // Natural has five rows and Hard tune two, and three rows of 42 are the 126 between 322
        // and 196. The 34 is the gap of 4 and the 30 px line of the take's key button.
        case 0: return (hardTune ? 196 : 322) + (takeKeyText.isNotEmpty() ? 34 : 0);
        case 1: return 128;
        case 2: return 146;
        case 3:
            // Each harmony takes 168: a button line of 30, a gap of 4, three rows of 42 and a gap
            // of 8. The add button's 30 px line makes the difference between 96 and 66. The 48
            // makes room for the Character row, and the 72 is the footer shown while no Match step
            // is offered.
            return (harmonyCount < maxHarmonyRows ? 96 : 66) + 168 * harmonyCount + (harmonyCount > 0 ? 48 : 0)
                   + (matchOffered ? 0 : 72);
        default: return 276;
    }
}

void EditPanel::Body::resized()
{
    // Collects what this pass places; the loop at the end shows exactly these children. A control
    // that gets its bounds without going through place stays hidden.
    std::vector<juce::Component*> shown;
    const auto place = [&shown] (juce::Component& c, juce::Rectangle<int> r) {
        c.setBounds (r);
        shown.push_back (&c);
    };

    // The side margins are 16 px each, and a panel narrower than 32 px gives a width of 0 rather
    // than a negative one.
    const int w = juce::jmax (getWidth() - 32, 0);
    // Starts 10 px down and ends at the step's height or the component's, whichever is less, so in
    // a panel that is too short the last controls shrink instead of running past the bottom.
    Stack s { { 16, 10, w, juce::jmax (juce::jmin (getHeight(), stepHeight (openStep)) - 10, 0) } };
    const auto row = [&] (ValueRow& r) {
        place (r, s.take (40));
        s.gap (2);
    };
    const auto pair = [&] (ValueRow& left, ValueRow& right) {
        auto line = s.take (40);
        // The left row gets half of what remains beside the 12 px gap, and the right row takes the
        // rest, so an odd pixel goes to the right: a width of 301 gives 144 and 145.
        place (left, line.removeFromLeft (juce::jmax (juce::jmin (w, (w - 12) / 2), 0)));
        line.removeFromLeft (12);
        place (right, line);
        s.gap (2);
    };
    /** A label area of labelWidth at the left of a 30 px line, the button right-aligned in the rest. */
    const auto labelled = [&] (juce::Rectangle<int>& label, int labelWidth, juce::Button& button) {
        auto line = s.take (30);
        label = line.removeFromLeft (juce::jmin (w, labelWidth));
        // The button is at most 170 px wide and gives way first when space is short. With a width
        // of 300 and a label of 60 it gets 170, leaving 70 px empty between them; with a width of
        // 200 it gets 140.
        const int bw = juce::jmin (w - labelWidth, 170);
        place (button, line.removeFromRight (juce::jmax (bw, 0)).withTrimmedTop (2).withHeight (26));
    };

    // All areas are emptied before the open step fills its own. paint() takes an empty area as a
    // sign to draw nothing there, so one left over from an earlier layout would bring back its
    // text.
    for (auto* area : { &scaleLabelArea, &pitchFooterArea, &toneFooterArea, &leadLabelArea, &matchFooterArea, &harmonyHeaderArea,
                        &harmonyFooterArea, &matchTitleArea, &matchExplanationArea })
        *area = {};
    for (auto& h : harmonyRows)
        h.swatch = {};

    switch (openStep)
    {
        case 0:
        {
            auto line = s.take (30);
            place (naturalButton, line.removeFromLeft (w / 2));
            place (hardTuneButton, line);
            s.gap (6);
            labelled (scaleLabelArea, 60, scaleButton);
            if (takeKeyText.isNotEmpty())
            {
                s.gap (4);
                place (takeKeyButton, s.take (30));
            }
            s.gap (2);
            // The same choice as in stepHeight(). When hardTune flips, a new layout has to follow,
            // as showSelection makes sure.
            if (hardTune)
                for (auto* r : { &speedRow, &humanizeRow })
                    row (*r);
            else
                for (auto* r : { &correctionRow, &vibratoRow, &driftRow, &addedVibratoRow, &rateRow })
                    row (*r);
            pitchFooterArea = s.take (24);
            break;
        }
        case 1:
            row (formantRow);
            pair (sibilantsRow, breathsRow);
            toneFooterArea = s.take (24);
            break;
        case 2:
            row (levelRow);
            row (levelEvenRow);
            pair (fadeInRow, fadeOutRow);
            break;
        case 3:
        {
            harmonyHeaderArea = s.take (22);
            // harmonyCount must not exceed the size of harmonyRows, which is indexed here without
            // a check.
            for (int i = 0; i < harmonyCount; ++i)
            {
                auto& h = harmonyRows[(size_t) i];
                auto line = s.take (30);
                // The colour bar is cut from the left, then mute and solo from the right, so mute
                // ends up outermost. The interval button gets what is left: 166 px of a width of
                // 300.
                h.swatch = line.removeFromLeft (14);
                place (h.mute, line.removeFromRight (54));
                line.removeFromRight (4);
                place (h.solo, line.removeFromRight (54));
                line.removeFromRight (8);
                place (h.interval, line);
                s.gap (4);
                row (h.level);
                row (h.pan);
                row (h.formant);
                s.gap (8);
            }
            if (harmonyCount > 0)
            {
                row (characterRow);
                s.gap (4);
            }
            if (harmonyCount < maxHarmonyRows)
                place (addHarmonyButton, s.take (30));
            s.gap (24);
            // The hint about recorded tracks is given room only while there is no Match step.
            // Otherwise its area stays empty and paint() skips it.
            if (! matchOffered)
                harmonyFooterArea = s.take (72);
            break;
        }
        default:
            matchTitleArea = s.take (22);
            matchExplanationArea = s.take (48);
            s.gap (4);
            labelled (leadLabelArea, 70, leadButton);
            s.gap (4);
            row (tightenRow);
            row (followRow);
            s.gap (10);
            place (softenButton, s.take (30));
            matchFooterArea = s.take (24);
            break;
    }

    // Runs over every child, so one call both hides the step just left and shows the new one.
    for (auto* child : getChildren())
        child->setVisible (std::find (shown.begin(), shown.end(), child) != shown.end());
}

void EditPanel::Body::paint (juce::Graphics& g)
{
    // Counts every paint, whichever step is open.
    ++paintCount;

    const auto text = [&g] (const juce::String& t, juce::Rectangle<int> area, const juce::Font& font, juce::Colour colour) {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (t, area, juce::Justification::centredLeft, true);
    };
    const auto fitted = [&g] (const juce::String& t, juce::Rectangle<int> area, const juce::Font& font, juce::Colour colour,
                              int lines) {
        g.setFont (font);
        g.setColour (colour);
        // Wraps to at most the given number of lines. The last argument forbids squeezing the
        // letters to make the text fit.
        g.drawFittedText (t, area, juce::Justification::topLeft, lines, 1.0f);
    };
    /** A 7 px dot at the left of area and a title 14 px in. */
    const auto titled = [&] (const juce::String& t, juce::Rectangle<int> area, juce::Colour dot) {
        if (area.isEmpty())
            return;
        g.setColour (dot);
        g.fillEllipse ((float) area.getX(), (float) area.getCentreY() - 3.5f, 7.0f, 7.0f);
        text (t, area.withTrimmedLeft (14), semiBoldFont (12.5f), palette::bright);
    };

    switch (openStep)
    {
        case 0:
            text ("Scale", scaleLabelArea, regularFont (12.5f), palette::text);
            // The literal is split before "80" because a hex escape runs on as long as hex digits
            // follow; joined up, the 8 and the 0 would be read as part of the dash's last byte.
            text (hardTune ? juce::String::fromUTF8 ("0 ms the robot \xc2\xb7 20\xe2\x80\x93" "80 ms tuned but alive \xc2\xb7 R draws it")
                           : juce::String::fromUTF8 ("On the roll: pen P draws the line \xc2\xb7 brushes M vibrato, D drift"),
                  pitchFooterArea, regularFont (11.0f), palette::dimText);
            break;
        case 1:
            text ("On the roll: sibilants hatched, breaths dotted (point at one)", toneFooterArea, regularFont (11.0f),
                  palette::dimText);
            break;
        case 3:
            titled ("Generated harmonies", harmonyHeaderArea, juce::Colour (0xff9d93c9));
            for (int i = 0; i < harmonyCount; ++i)
            {
                const auto sw = harmonyRows[(size_t) i].swatch.toFloat();
                if (sw.isEmpty())
                    continue;
                g.setColour (harmonyColour (i));
                // A bar 4 px wide in the middle of the 14 px swatch, inset 4 px at top and bottom:
                // 22 px high on a 30 px line. The height is held at 0 or above for a line cut
                // short by a small panel.
                g.fillRoundedRectangle (sw.getCentreX() - 2.0f, sw.getY() + 4.0f, 4.0f, juce::jmax (sw.getHeight() - 8.0f, 0.0f), 2.0f);
            }
            if (! harmonyFooterArea.isEmpty())
                fitted ("Recorded your harmonies or doubles? Put Velmora Vocal on those tracks and a Match step appears, to "
                        "tighten them to the lead.",
                        harmonyFooterArea, regularFont (11.0f), palette::dimText, 3);
            break;
        case 4:
            titled ("Tighten this track to the lead", matchTitleArea, palette::accent.withMultipliedAlpha (0.5f));
            fitted ("For a double or harmony you recorded. This track moves; the lead stays as it is.", matchExplanationArea,
                    regularFont (11.5f), palette::secondaryText, 2);
            text ("Lead", leadLabelArea, regularFont (12.5f), palette::text);
            text ("Notes with a clay edge and a dot clash with the lead.", matchFooterArea, regularFont (11.0f), palette::dimText);
            break;
        default:
            break;
    }
}

// The editor's own painting behind its children: the header and footer
// bands, the wordmark and the take's name and summary, the find field's
// backdrop and match counter, the status block with its progress bars, the
// frame of the "Edited" / "Original" pair, and the status line with the
// tempo in use and what lies under the pointer in the roll. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// Draws the header, footer and status line from state that other code has already stored, and
// builds the texts shown there. The horizontal positions in the header depend on one another: the
// width of the product text fixes where the take's name may start, the find field fixes the right
// limit, and the status block and the name share what lies between. In the status line the tempo
// is placed first and the pointer readout gets the remaining width. The text builders return empty
// strings when they have nothing to say, and the drawing code skips those without leaving a gap.
const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");
const juce::String minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");

/** A tempo as a whole number within 0.05 of one, else with one decimal. */
juce::String bpmText (double bpm)
{
    // 127.97 is 0.03 from 128 and prints as "128"; 127.5 is 0.5 from its rounded value and prints
    // as "127.5".
    const double whole = std::round (bpm);
    return std::abs (bpm - whole) < 0.05 ? juce::String ((int) whole) : juce::String (bpm, 1);
}

/** "+25 c" or "−25 c": the cents rounded to the nearest (halves to even). */
juce::String centsText (double cents)
{
    // The magnitude is rounded without its sign, so the sign shown is the one put in front: -24.6
    // gives the minus sign followed by "25 c".
    return (cents < 0.0 ? minusSign : juce::String ("+")) + juce::String ((int) std::nearbyint (std::abs (cents))) + " c";
}

// Draws a 140 px track that ends at right, then the filled part over it from the left. The value
// is clamped to 0..1, so 0.5 fills 70 px and a value outside the range can neither overrun the
// track nor give a negative width.
void fillBar (juce::Graphics& g, int right, int y, double value, juce::Colour colour)
{
    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRoundedRectangle ((float) (right - 140), (float) y, 140.0f, 2.0f, 1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle ((float) (right - 140), (float) y, 140.0f * (float) juce::jlimit (0.0, 1.0, value), 2.0f, 1.0f);
}

} // namespace

// Later drawing covers earlier drawing, so the bands come first and the texts after them. The
// frame, the find field's backdrop and the status block are placed from the bounds of child
// components, so they follow whatever resized() last set.
void VelmoraVocalEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int top = juce::jmin (H, 50), foot = juce::jmin (H, 74), line = juce::jmin (foot, 24);
    const auto result = shown->analysis.result();

    g.fillAll (juce::Colour (0xff111111));
    g.setColour (juce::Colour (0xff181818));
    g.fillRect (0, 0, W, top);
    g.fillRect (0, H - foot, W, foot);

    // The frame of the "Edited" / "Original" pair.
    {
        const auto e = editedButton.getBounds(), o = originalButton.getBounds();
        // An empty rectangle still has a position, and a union would stretch the frame to reach
        // it, so a button without area is left out.
        const auto u = e.isEmpty() ? o : o.isEmpty() ? e : e.getUnion (o);
        // The alpha is a byte: 230 of 255 is about 90 % for the enabled pair, and 102 is 40 % for
        // the disabled one.
        g.setColour (juce::Colour (0xff404040).withAlpha ((juce::uint8) (editedButton.isEnabled() ? 230 : 102)));
        // The half pixel puts the 1 px stroke on pixel centres, which keeps it sharp. A pair 100
        // px wide at x = 200 gets an outline from 196.5 to 303.5, so 4 px are added on each side.
        g.drawRoundedRectangle ((float) u.getX() - 4.0f + 0.5f, (float) u.getY() + 0.5f, (float) juce::jmax (u.getWidth() + 8 - 1, 0),
                                (float) juce::jmax (u.getHeight() - 1, 0), 4.0f, 1.0f);
        g.fillRect ((float) o.getX() - 0.5f, (float) u.getY() + 7.0f, 1.0f, (float) u.getHeight() - 14.0f);
    }

    g.setColour (juce::Colour (0xff2b2b2b));
    // In a window lower than 50 px the header band is cut short, and this line would fall outside
    // it.
    if (H >= 50)
        g.fillRect (0, 49, W, 1);
    g.fillRect (0, H - foot, W, 1);
    g.setColour (juce::Colour (0xff222222));
    g.fillRect (20, H - line, juce::jmax (W - 40, 0), 1);

    paintStatusLine (g, { 0, H - line, W, line });

    if (wordmark != nullptr)
    {
        const auto box = wordmark->getDrawableBounds();
        // The height is fixed at 17 px and the width follows the drawing's own proportions, so
        // stretchToFit does not distort it: a 60 x 20 drawing becomes 51 px wide. A drawing
        // without height gets width 0 instead of a division by zero.
        const float width = box.getHeight() > 0.0f ? 17.0f * box.getWidth() / box.getHeight() : 0.0f;
        wordmark->drawWithin (g, { 20.0f, 16.5f, width, 17.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRect (98, 15, 1, 20);

    const juce::String vocal ("Vocal"), version ("1.0.0"), editor ("Editor");
    const auto vocalFont = semiBoldFont (15.0f), versionFont = regularFont (11.0f), editorFont = regularFont (11.5f);
    const auto wV = (int) textWidth (vocalFont, vocal), wN = (int) textWidth (versionFont, version),
               wE = (int) textWidth (editorFont, editor);
    g.setFont (vocalFont);
    g.setColour (juce::Colour (0xffeeeeee));
    g.drawText (vocal, 112, 12, 90, 18, juce::Justification::centredLeft, false);
    g.setFont (versionFont);
    g.setColour (juce::Colour (0xff8a8a8a));
    g.drawText (version, 118 + wV, 13, 50, 18, juce::Justification::centredLeft, false);
    g.setFont (editorFont);
    g.setColour (juce::Colour (0xffa4a4a4));
    g.drawText (editor, 112, 29, 90, 14, juce::Justification::centredLeft, false);
    // L lies 18 px to the right of the longer of the two text rows, which both start at x = 112.
    // With widths of 38, 26 and 34 the upper row ends at 118 + 38 + 26 = 182, and L is 70 + 130 =
    // 200.
    const int L = juce::jmax (wV + wN + 6, wE) + 130;

    const auto name = headerTakeName();
    const auto summary = headerSummary();

    // The status block's width.
    const bool busy = analysing || wordsProgress >= 0.0;
    // The warning takes the place of the status text only when no work is running and the result
    // has notes.
    const bool warning = ! busy && result != nullptr && ! result->notes.empty() && ! result->clean;
    const juce::String status = warning ? juce::String ("Sounds like a mix, not a solo vocal") : statusText;
    const auto statusFont = regularFont (12.0f);
    const int need = status.isNotEmpty() || busy ? juce::jmax (busy ? 150 : 0, (int) textWidth (statusFont, status) + 8) : 0;
    const int FX = findField.getX();
    // The last limit keeps room for the take's name: B is at most FX - L - 216, so A below is at
    // least 182 whenever B is above 0. With FX = 800, L = 200, W = 1100 and need = 300, B is W / 4
    // = 275 and A is 291.
    const int B = juce::jmax (0, juce::jmin (need, W / 4, 280, FX - L - 216));

    const int A = FX - L - 34 - B;
    // At 80 px or less the name, the summary and their divider are all left out. When drawn, the
    // text ends at L + 18 + A, which is exactly where the status block begins.
    if ((name.isNotEmpty() || summary.isNotEmpty()) && A > 80)
    {
        g.setColour (juce::Colour (0xff2b2b2b));
        g.fillRect (L, 16, 1, 18);
        if (name.isNotEmpty() && summary.isNotEmpty())
        {
            g.setFont (semiBoldFont (13.0f));
            g.setColour (juce::Colour (0xffeeeeee));
            g.drawText (name, L + 18, 9, A, 16, juce::Justification::centredLeft, true);
            g.setFont (regularFont (11.5f));
            g.setColour (juce::Colour (0xffa4a4a4));
            g.drawText (summary, L + 18, 26, A, 15, juce::Justification::centredLeft, true);
        }
        else if (name.isNotEmpty())
        {
            g.setFont (semiBoldFont (13.0f));
            g.setColour (juce::Colour (0xffeeeeee));
            g.drawText (name, L + 18, 0, A, 50, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setFont (regularFont (12.5f));
            g.setColour (juce::Colour (0xffa4a4a4));
            g.drawText (summary, L + 18, 0, A, 50, juce::Justification::centredLeft, true);
        }
    }

    // The find field's backdrop, magnifier and counter.
    {
        const auto F = findField.getBounds();
        const bool focused = findField.hasKeyboardFocus (true);
        g.setColour (juce::Colour (focused ? 0xff282828 : 0xff202020));
        g.fillRoundedRectangle (F.toFloat(), 4.0f);
        g.setColour (juce::Colour (focused ? 0xff404040 : 0xff2b2b2b));
        g.drawRoundedRectangle ((float) F.getX() + 0.5f, (float) F.getY() + 0.5f, (float) F.getWidth() - 1.0f,
                                (float) F.getHeight() - 1.0f, 4.0f, 1.0f);
        g.setColour (juce::Colour (findField.getText().isNotEmpty() || focused ? 0xffc8c8c8 : 0xff8a8a8a));
        const float cx = (float) F.getX() + 16.0f, cy = (float) F.getY() + (float) F.getHeight() / 2.0f - 1.0f;
        g.drawEllipse (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 1.3f);
        g.drawLine (cx + 3.2f, cy + 3.2f, cx + 6.5f, cy + 6.5f, 1.4f);

        // The text is trimmed, so a field holding only spaces shows no counter. foundIndex counts
        // from 0: index 2 of 12 matches reads "3/12".
        if (findField.getText().trim().isNotEmpty())
        {
            g.setFont (monoFont (11.0f));
            g.setColour (juce::Colour (foundWords.empty() ? 0xff666666 : 0xff8a8a8a));
            const auto counter = foundWords.empty() ? juce::String ("0")
                                                    : juce::String (foundIndex + 1) + "/" + juce::String ((int) foundWords.size());
            g.drawText (counter, F.getX(), F.getY(), juce::jmax (F.getWidth() - 10, 0), F.getHeight(),
                        juce::Justification::centredRight, true);
        }
    }

    // The status block.
    if (B > 0 && (B >= need || B > 109))
    {
        const int right = FX - 16;
        g.setFont (statusFont);
        g.setColour (juce::Colour (warning ? 0xffeeeeee : busy ? 0xffc8c8c8 : 0xff8a8a8a));
        // The text is centred in a shorter box when bars lie beneath it: 38 px high above the two
        // word bars, 42 px above the single analysis bar. Word progress has precedence, and its
        // upper bar is drawn full.
        const int h = wordsProgress >= 0.0 ? 50 - 12 : busy ? 50 - 8 : 50;
        g.drawFittedText (status, FX - B - 16, 0, B, h, juce::Justification::centredRight, 2, 0.9f);
        if (wordsProgress >= 0.0)
        {
            fillBar (g, right, 34, 1.0, juce::Colour (0xffeeeeee));
            fillBar (g, right, 40, wordsProgress, juce::Colour (0xffc8c8c8));
        }
        else if (analysing)
        {
            fillBar (g, right, 38, analysisProgress, juce::Colour (0xffeeeeee));
        }
    }
}

// A result named "playback" counts as having no name of its own, and the track's name is used
// instead, except in the standalone program. Only the last extension is cut, so "take.v2.wav"
// becomes "take.v2".
juce::String VelmoraVocalEditor::headerTakeName()
{
    const auto result = shown->analysis.result();
    if (result != nullptr && result->name != "playback")
        return result->name.containsChar ('.') ? result->name.upToLastOccurrenceOf (".", false, false) : result->name;
    if (! shown->standalone && shown->trackName.isNotEmpty())
        return shown->trackName;
    return {};
}

juce::String VelmoraVocalEditor::headerSummary()
{
    const auto result = shown->analysis.result();
    if (result == nullptr)
        return {};
    juce::StringArray parts;
    // The scale code puts the minor keys 12 above the major ones: tonic 9 gives 9 in major and 21
    // in minor.
    if (result->key.found)
        parts.add (scaleName (result->key.tonic + (result->key.minor ? 12 : 0)));
    if (result->tempo.valid)
    {
        parts.add (bpmText (result->tempo.bpm) + " bpm");
        parts.add (juce::String (result->tempo.beatsPerBar) + "/" + juce::String (result->tempo.beatUnit));
    }
    if (result->duration > 0.0)
        parts.add (timeText (result->duration));
    parts.add (juce::String ((int) result->notes.size()) + (result->notes.size() == 1 ? " note" : " notes"));
    // An empty part would otherwise leave two separators side by side.
    parts.removeEmptyStrings();
    return parts.joinIntoString ("  " + middleDot + "  ");
}

std::pair<juce::String, juce::String> VelmoraVocalEditor::statusTempo()
{
    auto& track = *shown;
    // The tempo found in the singing is used in the standalone program, and in a plug-in until the
    // host has given a metre or a tempo change.
    if (track.standalone || (! track.metreKnown.load() && track.tempoMap.changeCount() == 0))
    {
        const auto result = track.analysis.result();
        if (result == nullptr || ! result->tempo.valid)
            return {};
        return { "Tempo from the singing", bpmText (result->tempo.bpm) + " BPM  " + juce::String (result->tempo.beatsPerBar) + "/"
                                               + juce::String (result->tempo.beatUnit) };
    }
    return { "DAW tempo", bpmText (track.hostBpm.load()) + " BPM  " + juce::String (track.metreNumerator.load()) + "/"
                              + juce::String (track.metreDenominator.load()) };
}

std::vector<VelmoraVocalEditor::StatusItem> VelmoraVocalEditor::statusReadout()
{
    std::vector<StatusItem> items;
    const auto result = shown->analysis.result();
    const double t = noteView.pointerTime();
    // Without a result, or with a negative pointer time, there is nothing to read out, and a line
    // of scrolling help takes the place of the readout.
    if (t < 0.0 || result == nullptr)
    {
        items.push_back ({ "Scroll to move  " + middleDot
                               + "  scroll on the ruler zooms time, on the note names the rows (or ctrl / alt + scroll)  "
                               + middleDot + "  Z the selection",
                           regularFont (11.5f), juce::Colour (0xff666666), 14 });
        return items;
    }

    // The milliseconds are cut, not rounded, so they stay within 0..999: 1.9996 s gives 999 and
    // never a four-digit 1000.
    const auto ms = (int) ((t - std::floor (t)) * 1000.0);
    items.push_back ({ timeText (t) + "." + juce::String (ms).paddedLeft ('0', 3), monoFont (11.0f), juce::Colour (0xffa4a4a4), 10 });
    items.push_back ({ positionText (t), regularFont (11.5f), juce::Colour (0xff8a8a8a), 22 });

    const int n = noteView.pointerNote();
    if (n >= 0 && n < (int) result->notes.size())
    {
        const auto& note = result->notes[(size_t) n];
        items.push_back ({ noteName (note.midiNote), semiBoldFont (11.5f), juce::Colour (0xffeeeeee), 8 });
        items.push_back ({ centsText ((note.pitch - note.midiNote) * 100.0), monoFont (11.0f), juce::Colour (0xffc8c8c8), 14 });
        items.push_back ({ juce::String ((int) std::nearbyint (note.duration * 1000.0)) + " ms", monoFont (11.0f),
                           juce::Colour (0xffa4a4a4), 14 });
        // Half a decibel per velocity step around 110: a velocity of 110 reads 0 dB and 100 reads
        // -5 dB.
        items.push_back ({ juce::String ((int) std::nearbyint ((note.velocity - 110) * 0.5)) + " dB", monoFont (11.0f),
                           juce::Colour (0xffa4a4a4), 14 });
        // Over a note its own values are the whole readout; the measured pitch below is reported
        // only between notes.
        return items;
    }
    if (result->f0Hop > 0.0)
    {
        // The nearest pitch frame, counted from the take's start plus the offset of its first
        // frame. With t = 2.5, startTime = 1, f0Start = 0.01 and a hop of 0.01 it is frame 149.
        // Frames outside the curve or without a positive frequency add nothing, which also keeps
        // the logarithm below defined.
        const auto k = (long) std::nearbyint ((t - result->startTime - result->f0Start) / result->f0Hop);
        if (k >= 0 && k < (long) result->f0.size() && result->f0[(size_t) k] > 0.0f)
        {
            // 440 Hz is note 69. A frame of 452 Hz gives about 69.47, shown as note 69 and +47
            // cents.
            const double m = 12.0 * std::log2 (result->f0[(size_t) k] / 440.0) + 69.0;
            const double sung = std::round (m);
            items.push_back ({ "sung", regularFont (11.5f), juce::Colour (0xff8a8a8a), 6 });
            items.push_back ({ noteName ((int) sung), semiBoldFont (11.5f), juce::Colour (0xffc8c8c8), 8 });
            items.push_back ({ centsText ((m - sung) * 100.0), monoFont (11.0f), juce::Colour (0xffa4a4a4), 14 });
        }
    }
    return items;
}

void VelmoraVocalEditor::paintStatusLine (juce::Graphics& g, juce::Rectangle<int> area)
{
    int x = area.getX() + 20;
    int avail = juce::jmax (area.getWidth() - 40, 0);

    // The tempo block takes its width from the right end of the row.
    const auto [label, value] = statusTempo();
    // Each call draws at the right end of the free width and then shortens it, so the value must
    // be drawn before the label to stand to its right. With 900 px free, a 120 px text and a gap
    // of 10, the next text ends at x + 770.
    const auto drawFromRight = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour, int gap) {
        const int w = juce::jmin ((int) textWidth (font, text) + 2, avail);
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, x + avail - w, area.getY(), w, area.getHeight(), juce::Justification::centredRight, true);
        avail -= w;
        avail -= juce::jmin (avail, gap);
    };
    if (value.isNotEmpty())
    {
        drawFromRight (value, monoFont (11.0f), juce::Colour (0xffa4a4a4), 10);
        drawFromRight (label, regularFont (11.5f), juce::Colour (0xff666666), 24);
    }

    // The readout from the left, in what remains.
    for (const auto& item : statusReadout())
    {
        if (item.text.isEmpty() || avail <= 0)
            continue;
        const int w = juce::jmin ((int) textWidth (item.font, item.text) + 2, avail);
        g.setFont (item.font);
        g.setColour (item.colour);
        g.drawText (item.text, x, area.getY(), w, area.getHeight(), juce::Justification::centredLeft, false);
        x += w;
        avail -= w;
        const int gap = juce::jmin (item.gap, avail);
        x += gap;
        avail -= gap;
    }
}

// Gives the bar and beat at t, both counted from 1, or an empty text when there is no grid. At
// four beats of 0.5 s from origin 0, t = 5.25 is beat position 10.5, hence bar 3, beat 3.
juce::String VelmoraVocalEditor::positionText (double t)
{
    const auto grid = barGrid();
    if (! grid.on)
        return {};
    long long bar = 0, beat = 0;
    if (grid.bars.empty())
    {
        const int perBar = juce::jmax (1, grid.beatsPerBar);
        const double d = (t - grid.origin) / grid.beatLength;
        // Written as a negation so that a NaN fails it too; infinite and huge values would not fit
        // the integer casts below.
        if (! (std::abs (d) < 1e15))
            return {}; // no beat count for a grid without a usable beat length
        // floor rather than truncation keeps the count right before the origin: d = -1 in
        // four-beat bars is bar 0, beat 4.
        const double i = std::floor (d / perBar);
        bar = (long long) i + 1;
        beat = (long long) std::floor (d - perBar * i) + 1;
    }
    else
    {
        // Finds the first bar that starts after t, so the one before it holds t, and a time
        // exactly on a bar line belongs to the new bar. This relies on the bars being sorted by
        // start.
        const auto after = std::upper_bound (grid.bars.begin(), grid.bars.end(), t,
                                             [] (double time, const BarMark& mark) { return time < mark.start; });
        if (after == grid.bars.begin())
            return {};
        const auto& mark = *(after - 1);
        const int n = mark.beatsPerBar < 2 ? 1 : mark.beatsPerBar;
        bar = mark.number;
        // In a bar that starts at 8 s and lasts 2 s with four beats, t = 9.1 is 1.1 / 0.5 = 2.2
        // beats in, which is beat 3.
        beat = (long long) std::floor ((t - mark.start) / (mark.length / n)) + 1;
    }
    return "bar " + juce::String (bar) + " " + middleDot + " " + juce::String (beat);
}

// The find field's backdrop is painted by the editor and changes colour with the focus, so the
// header band has to be redrawn when the focus moves.
void VelmoraVocalEditor::focusOfChildComponentChanged (FocusChangeType)
{
    if (getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), juce::jmin (getHeight(), 50));
}

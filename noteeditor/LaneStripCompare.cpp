// The lane strip's tone compare view: under every note on screen its
// overtones H1 ... H10 as bars, a tick for what it is compared with, a word
// for what differs most, and for the note under the pointer a card with the
// differences drawn out and its tone numbers. Painted into the spectrum
// strip's Graphics.

#include "noteeditor/LaneStrip.h"

#include "noteeditor/NoteView.h"
#include "ui/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace
{
// A difference with an unknown side stays NaN, and comparisons with it are false; the code below
// relies on both.
constexpr double unknown = VoiceProfile::nan;
constexpr int kLeft = NoteView::keyboardWidth;
// Five frames of 10 ms, so a mean rests on at least 50 ms of known values.
constexpr int kMinKnownFrames = 5;
// The same limit as in LaneStrip.cpp, so that a note shown with vibrato is also one whose vibrato
// is learnt. Change both together.
constexpr double kMinVibratoDepth = 8.0; // cents
const juce::Colour textDim { 0xff666666 }, textSoft { 0xffa4a4a4 }, textNormal { 0xffc8c8c8 }, textLit { 0xffeeeeee },
    clay { 0xffd2cab8 }, field { 0xff202020 }, divider { 0xff2b2b2b }, card { 0xff2a2a2a }, outline { 0xff404040 },
    chipOn { 0xff3a3a3a }, chipOnOutline { 0xff5c5c5c };

// Indexed by the result of effectiveCompare, so the order has to match the modes 0, 1 and 2.
const char* const sourceNames[] = { "this take", "usual", "reference" };

/** The values a note's rows are held against. */
struct CompareValues
{
    // detailRows fills these by position in a braced list; a reordered field would silently take
    // another one's value.
    double ringing = unknown, pressed = unknown, clear = unknown, bright = unknown, vibratoDepth = unknown, air = unknown;
};

/** The mean of the known values of a 10 ms series over [start, end] in
    seconds; NaN unless at least five are known. */
double seriesMean (const std::vector<float>& series, double start, double end)
{
    // The negated test also refuses a NaN time, which a plain end < start would let through.
    if (series.empty() || ! (end >= start))
        return unknown;
    const auto first = (size_t) std::max (std::floor (start / kLaneHop), 0.0);
    // Kept as a double until its sign is checked, because converting a negative value to size_t is
    // undefined. A span from 1.0 to 1.235 s covers frames 100 to 123, both included. A span
    // starting past the series leaves first above last, so the loop doesn't run and the result is
    // NaN.
    const double lastFrame = std::floor (end / kLaneHop);
    if (! (lastFrame >= 0.0))
        return unknown;
    const auto last = (size_t) std::min (lastFrame, (double) (series.size() - 1));
    double sum = 0.0;
    int count = 0;
    for (size_t i = first; i <= last; ++i)
        if (! std::isnan (series[i]))
        {
            sum += series[i];
            ++count;
        }
    return count >= kMinKnownFrames ? sum / count : unknown;
}

bool known (double v) noexcept
{
    return ! std::isnan (v);
}

juce::String signedText (double v, int decimals)
{
    return (v >= 0.0 ? "+" : "") + juce::String (v, decimals);
}

juce::String signedRounded (double v)
{
    // Rounded before the sign is chosen, so -0.3 is shown as "+0" and not as a negative zero.
    const auto r = (int) std::lround (v);
    return (r >= 0 ? "+" : "") + juce::String (r);
}

/** "brighter", "darker", "fuller", "thinner" or "alike": what moved most. */
juce::String wordFor (const LaneStrip::Ladder& note, const LaneStrip::Ladder& compare)
{
    // Averages note minus compare over the harmonics known on both sides. With none in common it
    // gives 0, which counts as no difference.
    const auto meanDiff = [&] (size_t from, size_t to) {
        double sum = 0.0;
        int n = 0;
        for (size_t k = from; k <= to; ++k)
            if (! std::isnan (note[k]) && ! std::isnan (compare[k]))
            {
                sum += (double) note[k] - (double) compare[k];
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    };
    // d6 covers H6 to H10 and d1 covers H1 to H3; H4 and H5 have no say in the word.
    const double d6 = meanDiff (5, 9), d1 = meanDiff (0, 2);
    if (std::max (std::abs (d6), std::abs (d1)) < 3.0)
        return "alike";
    // The larger change names the note, and a tie goes to the upper harmonics. With +4 dB above
    // and -5 dB below, the lower ones win and the word is "thinner".
    if (std::abs (d6) >= std::abs (d1))
        return d6 > 0.0 ? "brighter" : "darker";
    return d1 > 0.0 ? "fuller" : "thinner";
}
} // namespace

int LaneStrip::effectiveCompare() const
{
    const int stored = profile.compare;
    const bool usual = profile.toneTakes >= 1;
    // Only the answer falls back; the stored mode stays and takes effect again once its source
    // exists. Stored 2 without a reference gives 1 when tone takes were learnt, and 0 otherwise.
    if (stored == 1 || (stored == 2 && ! profile.hasReference))
        return usual ? 1 : 0;
    // The result indexes sourceNames and the chips, so a stored number out of range must not get
    // through.
    return juce::jlimit (0, 2, stored);
}

// Draws in three stages: the header with its chips, a column of bars per visible note, then the
// card of the hovered note. A strip that is too low, or a take not yet measured, ends the work
// after the header, which stays usable.
void LaneStrip::paintCompare (juce::Graphics& g, juce::Rectangle<int> areaInt, juce::Point<float> hover)
{
    // Cleared first, so that a chip not drawn as clickable in this pass keeps no area from an
    // earlier one.
    chipAreas.fill ({});
    const auto area = areaInt.toFloat();
    // W is the right edge, not a width. The fixed x positions such as 68 count from the origin of
    // the Graphics, not from the left of area.
    const float Y0 = area.getY(), Ht = area.getHeight(), W = area.getRight();
    const float M = Y0 + 14.0f;
    const auto& p = profile;
    const int source = effectiveCompare();
    const bool usualAvailable = p.toneTakes >= 1;
    const juce::String sourceName = sourceNames[source];
    const auto font = regularFont (10.5f);

    // The header: the chips, the reference button and the legend.
    g.setFont (font);
    g.setColour (textSoft);
    g.drawText ("Compared with", juce::Rectangle<float> (68.0f, M - 8.0f, 90.0f, 16.0f), juce::Justification::centredLeft, false);
    float x = 68.0f + textWidth (font, "Compared with") + 10.0f;

    const juce::String labels[] = { "This take", usualAvailable ? "Usual" : "Usual (none yet)",
                                    p.hasReference ? "Reference: " + p.referenceName : "Reference (none yet)" };
    const bool enabled[] = { true, usualAvailable, p.hasReference };
    for (int i = 0; i < 3; ++i)
    {
        const bool selected = i == source;
        // A long reference name is held to 260 pixels, and the text is then shortened with an
        // ellipsis.
        const float width = std::min (textWidth (font, labels[i]) + 18.0f, 260.0f);
        const juce::Rectangle<float> chip (x, M - 9.0f, width, 18.0f);
        g.setColour (selected ? chipOn : field);
        g.fillRoundedRectangle (chip, 4.0f);
        g.setColour (selected ? chipOnOutline : divider);
        g.drawRoundedRectangle (x + 0.5f, M - 8.5f, width - 1.0f, 17.0f, 4.0f, 1.0f);
        g.setColour (selected ? textLit : enabled[i] ? textNormal : textDim);
        g.drawText (labels[i], juce::Rectangle<float> (x + 9.0f, M - 9.0f, width - 18.0f, 18.0f), juce::Justification::centredLeft, true);
        // A chip without data is drawn but gets no area. The selected one has data in every case,
        // because effectiveCompare falls back to a source that exists.
        if (enabled[i])
            chipAreas[(size_t) i] = chip;
        x += width + 6.0f;
    }

    float legendX = x;
    const juce::String referenceText = "Use this take as reference";
    const float referenceWidth = textWidth (font, referenceText) + 18.0f;
    // Shown under the same conditions that takeAsReference checks, so a press on it isn't ignored.
    // The last 200 pixels on the right are kept free, here and for the legend.
    if (measured && result != nullptr && W - 200.0f > x + 10.0f + referenceWidth)
    {
        const juce::Rectangle<float> button (x + 10.0f, M - 9.0f, referenceWidth, 18.0f);
        g.setColour (field);
        g.fillRoundedRectangle (button, 4.0f);
        g.setColour (divider);
        g.drawRoundedRectangle (button.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (textNormal);
        g.drawText (referenceText, button.withTrimmedLeft (9.0f), juce::Justification::centredLeft, false);
        chipAreas[3] = button;
        legendX = button.getRight();
    }

    if (measured)
    {
        const juce::String linesText = "lines: this note";
        const juce::String ticksText = "ticks: " + sourceName + (phoneLine != nullptr ? ", same vowel" : "");
        const float lx = legendX + 18.0f, linesWidth = textWidth (font, linesText);
        // The legend is drawn whole or not at all. The 42 is the sum of the offsets used below: 12
        // before the first text, 14 between it and the tick, 16 from the tick to its text.
        if (W - 200.0f > lx + linesWidth + 42.0f + textWidth (font, ticksText))
        {
            g.setColour (clay);
            g.fillRect (lx + 2.0f, M - 5.0f, 1.5f, 10.0f);
            g.fillRect (lx + 6.0f, M - 2.0f, 1.5f, 7.0f);
            g.setColour (textSoft);
            g.drawText (linesText, juce::Rectangle<float> (lx + 12.0f, M - 8.0f, 200.0f, 16.0f), juce::Justification::centredLeft, false);
            const float tickX = lx + 12.0f + linesWidth + 14.0f;
            g.setColour (textLit.withAlpha (0.85f));
            g.fillRect (tickX, M - 0.75f, 10.0f, 1.5f);
            g.setColour (textSoft);
            g.drawText (ticksText, juce::Rectangle<float> (tickX + 16.0f, M - 8.0f, 220.0f, 16.0f), juce::Justification::centredLeft, false);
        }
    }

    // The body.
    const float T = Y0 + 30.0f, B = Y0 + Ht - 6.0f;
    // B - T is the height less 36, so the body needs a strip of at least 96 pixels.
    if (B - T < 60.0f || result == nullptr || ! measured)
    {
        const float y = B - T < 60.0f ? std::min (Y0 + Ht - 16.0f, Y0 + 32.0f) : (B + T) / 2.0f - 8.0f;
        // A take still being measured says so even in a low strip; the hint to drag appears only
        // when height is the one thing lacking.
        const juce::String text = result == nullptr ? juce::String()
                                  : measured        ? juce::String::fromUTF8 ("Drag the strip\xe2\x80\x99s top edge up to see the tone rows")
                                                    : juce::String::fromUTF8 ("measuring\xe2\x80\xa6");
        g.setColour (textDim);
        g.drawText (text, juce::Rectangle<float> (68.0f, y, W - 80.0f, 16.0f), juce::Justification::centredLeft, true);
        return;
    }

    // P0 is the line of 0 dB and P1 that of -40 dB. The 20 pixels under P1 hold the row of words.
    const float P0 = T + 6.0f, P1 = B - 20.0f;
    g.setFont (mediumFont (10.5f));
    g.setColour (textNormal);
    g.drawText ("Overtones", juce::Rectangle<float> (0.0f, (P0 + P1) / 2.0f - 12.0f, 48.0f, 12.0f), juce::Justification::centredRight, false);
    g.drawText ("vs " + sourceName, juce::Rectangle<float> (0.0f, B - 16.0f, 48.0f, 16.0f), juce::Justification::centredRight, true);
    g.setFont (monoFont (8.5f));
    g.setColour (textDim);
    g.drawText (juce::String::fromUTF8 ("H1\xe2\x80\x93H10"), juce::Rectangle<float> (0.0f, (P0 + P1) / 2.0f + 1.0f, 48.0f, 11.0f),
                juce::Justification::centredRight, false);

    const auto& r = *result;
    // The map is rebuilt only when another result is shown. Holding the shared pointer keeps the
    // old result alive, so a new one can't turn up at the same address and pass for it.
    if (timeMapResult != result)
    {
        compareTimeMap = timeMapOf (r);
        timeMapResult = result;
    }
    // Note times count from the start of the take and the view's from the start of the timeline,
    // hence the added startTime. A map without knots leaves times as sung.
    const auto screenX = [&] (double sung) {
        const double edited = compareTimeMap.knots.empty() ? sung : compareTimeMap.editedTime (sung);
        return (float) noteView.timeToX (edited + r.startTime);
    };
    const size_t notes = r.notes.size();

    // The note under the pointer: the last whose sung span holds its time.
    int hovered = -1;
    if (hover.x >= (float) kLeft && hover.x <= W && hover.y >= T && hover.y <= B && noteView.view.pixelsPerSecond > 0.0)
    {
        // The way back from screenX. At 100 pixels per second, with the view starting at 10 s and
        // the take at 2 s, a pointer 150 pixels right of the keyboard is at 1.5 + 10 - 2 = 9.5 s.
        // The check above keeps the divisor positive.
        const double t = (hover.x - kLeft) / noteView.view.pixelsPerSecond + noteView.view.viewStart - r.startTime;
        const double sung = compareTimeMap.knots.empty() ? t : compareTimeMap.sungTime (t);
        // The index is unsigned, so it is tested before it is lowered; a test for i >= 0 would
        // never end the loop.
        for (size_t i = notes; i-- > 0;)
            if (sung >= r.sungStart (i) && sung <= r.sungEnd (i))
            {
                hovered = (int) i;
                break;
            }
    }
    // A note without an entry borrows the whole take's ladder. An entry that is itself unmeasured
    // is returned as it is, and the loop below skips that note.
    const auto ladderOf = [this] (size_t i) -> const Ladder& { return i < noteLadders.size() ? noteLadders[i] : takeLadder; };

    const auto wordFont = regularFont (9.5f);
    juce::Rectangle<float> hoveredBlock;
    for (size_t i = 0; i < notes; ++i)
    {
        const float xs = screenX (r.sungStart (i)), xe = screenX (r.sungEnd (i));
        if (xe < (float) kLeft || xs > W)
            continue;
        const bool isHovered = (int) i == hovered;
        // Set before the width checks, so the card has a place to stand even when the note is too
        // narrow for bars. If bars are drawn, the block shrinks to them below.
        if (isHovered)
            hoveredBlock = { xs, 0.0f, xe - xs, 0.0f };
        const float l = std::max (xs, (float) kLeft) + 0.5f, rr = std::min (xe, W) - 1.0f;
        if (rr - l < 3.0f)
            continue;
        const auto& ladder = ladderOf (i);
        // Bars need 14 pixels, so a visible span under 20 gets none. A span of 50 gives a gap of
        // 44 and a step of 4.4, centred in the visible part of the note.
        const float gap = std::min (rr - l - 6.0f, 64.0f);
        if (std::isnan (ladder[0]) || gap < 14.0f)
            continue;

        bool sameVowel = false;
        const auto compare = traitsFor (i, source, sameVowel);
        const bool hasCompare = ! std::isnan (compare[0]);
        const float step = gap / 10.0f, firstCentre = (l + rr) / 2.0f - gap / 2.0f + step / 2.0f;
        if (isHovered)
            hoveredBlock = { (l + rr) / 2.0f - gap / 2.0f, 0.0f, gap, 0.0f };
        for (size_t k = 0; k < 10; ++k)
        {
            const float c = firstCentre + step * (float) k;
            // Maps -40 to 0 dB onto the full height: -10 dB gives 0.75. An unmeasured harmonic has
            // a bar of no height.
            const float level = std::isnan (ladder[k]) ? 0.0f : juce::jlimit (0.0f, 1.0f, (ladder[k] + 40.0f) / 40.0f);
            g.setColour (clay.withAlpha (isHovered ? 1.0f : 0.8f));
            g.fillRect (c - 0.75f, P1 - level * (P1 - P0), 1.5f, level * (P1 - P0));
            if (hasCompare && ! std::isnan (compare[k]))
            {
                // Less than half a step to each side, so neighbouring ticks don't run into one
                // line.
                const float half = std::min (0.4f * step, 3.0f);
                // On the same scale as the bars; the half pixel centres the tick on its level.
                const float y = P1 - (P1 - P0) * juce::jlimit (0.0f, 1.0f, (compare[k] + 40.0f) / 40.0f) - 0.5f;
                g.setColour (textLit.withAlpha (isHovered ? 0.95f : 0.6f));
                g.fillRect (c - half, y, 2.0f * half, 1.0f);
            }
        }

        if (! hasCompare)
            continue;
        const auto word = wordFor (ladder, compare);
        const float wordWidth = textWidth (wordFont, word);
        if (rr - l < wordWidth + 4.0f)
            continue;
        g.setFont (wordFont);
        const auto wordColour = word == "alike" ? textDim : textNormal;
        // The letter appears only when the ladder compared with belongs to the note's own vowel,
        // so its absence tells of a comparison over all vowels.
        const auto letter = sameVowel && i < noteVowels.size() ? vowelName (noteVowels[i]) : juce::String();
        const float letterWidth = letter.isEmpty() ? 0.0f : textWidth (wordFont, letter) + 5.0f;
        const float centre = (l + rr) / 2.0f;
        // When both don't fit, the letter goes and the word stays.
        if (letter.isNotEmpty() && letterWidth + wordWidth + 4.0f <= rr - l)
        {
            const float left = centre - (letterWidth + wordWidth) / 2.0f;
            g.setColour (textDim);
            g.drawText (letter, juce::Rectangle<float> (left, B - 16.0f, letterWidth, 14.0f), juce::Justification::centredLeft, false);
            g.setColour (wordColour);
            g.drawText (word, juce::Rectangle<float> (left + letterWidth, B - 16.0f, wordWidth + 1.0f, 14.0f),
                        juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (wordColour);
            g.drawText (word, juce::Rectangle<float> (centre - wordWidth / 2.0f - 2.0f, B - 16.0f, wordWidth + 4.0f, 14.0f),
                        juce::Justification::centred, false);
        }
    }

    // The card comes after the loop so that it covers the bars of the notes beside it.
    if (hovered < 0)
        return;

    // The detail card of the note under the pointer.
    const auto n = (size_t) hovered;
    // All seven rows end at 86 + 7 x 14 = 184, within the full height of 186. In a lower strip the
    // row loop stops at the card's edge.
    const float h = std::min (186.0f, B - T - 2.0f), top = T + 1.0f;
    float cx = hoveredBlock.getRight() + 8.0f;
    // The card stands right of the note and moves to its left when it would cross the strip's
    // edge. The limit of 60 after that keeps it clear of the labels, even if it then covers the
    // note.
    if (cx + 230.0f > W - 4.0f)
        cx = hoveredBlock.getX() - 8.0f - 230.0f;
    cx = std::max (cx, 60.0f);
    g.setColour (card);
    g.fillRoundedRectangle (cx, top, 230.0f, h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (cx + 0.5f, top + 0.5f, 229.0f, h - 1.0f, 4.0f, 1.0f);

    bool sameVowel = false;
    const auto compare = traitsFor (n, source, sameVowel);
    const auto& ladder = ladderOf (n);
    const int vowel = n < noteVowels.size() ? noteVowels[n] : 0;
    const auto small = regularFont (9.5f);
    g.setFont (small);
    g.setColour (textSoft);
    auto title = "Overtones against " + sourceName;
    if (sameVowel)
        title << juce::String::fromUTF8 (", \xe2\x80\x9c") << vowelName (vowel) << juce::String::fromUTF8 ("\xe2\x80\x9d");
    else if (vowel != 0 || phoneLine != nullptr)
        title << ", all vowels";
    g.drawText (title, juce::Rectangle<float> (cx + 10.0f, top + 6.0f, 210.0f, 14.0f), juce::Justification::centredLeft, true);

    const float baseline = top + 48.0f;
    g.setColour (textDim.withAlpha (0.6f));
    g.fillRect (cx + 10.0f, baseline, 210.0f, 1.0f);
    if (std::isnan (ladder[0]) || std::isnan (compare[0]))
    {
        g.setColour (textDim);
        g.drawText ("too short to measure", juce::Rectangle<float> (cx + 10.0f, top + 22.0f, 210.0f, 52.0f), juce::Justification::centred, false);
    }
    else
    {
        const auto below = field.interpolatedWith (clay, 0.4f);
        for (size_t k = 0; k < 10; ++k)
        {
            // NaN when either side lacks this harmonic; that column then stays empty.
            const double d = (double) ladder[k] - (double) compare[k];
            if (std::isnan (d))
                continue;
            // Held to 12 dB either way, drawn as 24 pixels. A difference of +6 starts 12 pixels
            // above the baseline and reaches down to it; -6 starts at the baseline and hangs
            // below. The extra half pixel keeps a difference of 0 visible.
            const float diff = (float) std::clamp (d, -12.0, 12.0);
            const float barTop = std::min (baseline, baseline - diff / 12.0f * 24.0f);
            g.setColour (diff >= 0.0f ? clay : below);
            g.fillRect (cx + 19.5f + 21.0f * (float) k, barTop, 2.0f, std::abs (diff) * 2.0f + 0.5f);
        }
    }
    g.setFont (monoFont (8.0f));
    g.setColour (textDim);
    g.drawText ("H1", juce::Rectangle<float> (cx + 10.0f, top + 74.0f, 30.0f, 10.0f), juce::Justification::centredLeft, false);
    g.drawText ("H10", juce::Rectangle<float> (cx + 190.0f, top + 74.0f, 30.0f, 10.0f), juce::Justification::centredRight, false);
    g.drawText ("+12 dB", juce::Rectangle<float> (cx + 180.0f, top + 22.0f, 40.0f, 10.0f), juce::Justification::centredRight, false);

    const auto valueFont = monoFont (9.5f);
    float y = top + 86.0f;
    for (const auto& row : detailRows (n))
    {
        // Tested before drawing, so a row is shown in full or left out along with those after it.
        if (y + 14.0f > top + h)
            break;
        g.setFont (small);
        g.setColour (textSoft);
        g.drawText (row.name, juce::Rectangle<float> (cx + 10.0f, y, 64.0f, 14.0f), juce::Justification::centredLeft, false);
        g.setFont (valueFont);
        g.setColour (textLit);
        g.drawText (row.value, juce::Rectangle<float> (cx + 72.0f, y, 110.0f, 14.0f), juce::Justification::centredRight, false);
        g.setFont (small);
        g.setColour (textSoft);
        g.drawText (row.difference, juce::Rectangle<float> (cx + 182.0f, y, 40.0f, 14.0f), juce::Justification::centredRight, false);
        y += 14.0f;
    }
}

std::vector<LaneStrip::DetailRow> LaneStrip::detailRows (size_t n) const
{
    jassert (result != nullptr && n < result->notes.size());
    const auto& p = profile;
    const int source = effectiveCompare();
    CompareValues c;
    const double takeVibrato = meanVibrato (noteVibrato), takeAirValue = takeAir >= 0.0 ? takeAir : unknown;
    // For vibrato and air a stored value of 0 or less means not learnt yet, and the take's own
    // mean stands in.
    if (source == 1)
        c = { p.toneRing, p.effort, p.toneClarity, p.toneBright, p.vibratoDepth > 0.0 ? p.vibratoDepth : takeVibrato,
              p.air > 0.0 ? p.air : takeAirValue };
    else if (source == 2)
        c = { p.reference[0], p.reference[1], p.reference[2], p.reference[3],
              known (p.reference[5]) ? p.reference[5] : takeVibrato, known (p.referenceAir) ? p.referenceAir : takeAirValue };
    else
        c = { takeToneRing, takeEffort, takeToneClarity, takeToneBright, takeVibrato, takeAirValue };

    const auto& r = *result;
    // The lanes are indexed by time as sung, so the note's moved position would read the wrong
    // frames.
    const double start = r.sungStart (n), end = r.sungEnd (n);
    const auto mean = [&] (const std::vector<float>& series) { return seriesMean (series, start, end); };
    // Both sides must be known for a difference. With one decimal, 12.34 against 10.0 becomes
    // "12.3 dB" and "+2.3".
    const auto decibels = [] (const char* name, double v, double against, int decimals, const char* unit) {
        return DetailRow { name, known (v) ? juce::String (v, decimals) + unit : juce::String ("-"),
                           known (v) && known (against) ? signedText (v - against, decimals) : juce::String() };
    };
    const double air = mean (airLane), pitchShake = mean (pitchCurvature), levelShake = mean (levelCurvature);
    const bool vibratoKnown = n < noteVibrato.size();
    // For a note without an entry both are NaN, so the comparison on the next line is false with
    // no check of its own.
    const auto [rate, depth] = vibratoKnown ? noteVibrato[n] : std::pair { unknown, unknown };
    const bool hasVibrato = rate > 0.0 && depth >= kMinVibratoDepth;
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    std::vector<DetailRow> rows;
    rows.push_back (decibels ("Ringing", mean (smoothedLanes[0]), c.ringing, 1, " dB"));
    rows.push_back (decibels ("Pressed", mean (smoothedLanes[1]), c.pressed, 1, " dB"));
    rows.push_back (decibels ("Clear", mean (smoothedLanes[2]), c.clear, 1, " dB"));
    // Air is a fraction shown in percent: 0.23 against 0.19 reads "23 % air" and "+4".
    rows.push_back ({ "Breathy", known (air) ? juce::String ((int) std::lround (air * 100.0)) + " % air" : juce::String ("-"),
                      known (air) && known (c.air) ? signedRounded ((air - c.air) * 100.0) : juce::String() });
    rows.push_back (decibels ("Bright", mean (smoothedLanes[3]), c.bright, 2, " oct"));
    // Without a pitch value the whole row is "-"; a missing level value puts the dash in its own
    // half only.
    rows.push_back ({ "Steady",
                      known (pitchShake) ? juce::String (pitchShake, 1) + " c" + dot
                                               + (known (levelShake) ? juce::String (levelShake, 2) + " dB" : juce::String ("-"))
                                         : juce::String ("-"),
                      {} });
    // "-" means not measured, while "none" means measured but below 8 cents or without a rate. A
    // difference is given only for a note that has vibrato.
    rows.push_back ({ "Vibrato",
                      ! vibratoKnown ? juce::String ("-")
                      : hasVibrato   ? juce::String (rate, 1) + " Hz" + dot + juce::String ((int) std::lround (depth)) + " c"
                                     : juce::String ("none"),
                      hasVibrato && known (c.vibratoDepth) ? signedRounded (depth - c.vibratoDepth) + " c" : juce::String() });
    return rows;
}

/*
 * Holds the value rules of a note's edit: exact comparison, the test for no audible change, the
 * limiting of fields to their ranges, and the pitch offset that follows from cents, correction and
 * scale. clamped drives the double fields from one table of member pointers, and handles the scale
 * code and the drawn lines separately. The comparison and the neutral test look at the values as
 * they stand, so a caller that wants them on limited values has to call clamped first.
 */
#include "retune/NoteEdit.h"
#include "retune/ScaleCodes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// The range of every double field and what replaces a value that is not finite.
struct FieldRange
{
    double NoteEdit::*field;
    double low, high, substitute;
};

// A double field that is missing here passes through clamped unchanged, even when it is NaN. The
// substitutes equal the field defaults, so a broken value turns into no edit of that field.
constexpr FieldRange kRanges[] = {
    { &NoteEdit::cents, -4800.0, 4800.0, 0.0 },    { &NoteEdit::vibrato, 0.0, 4.0, 1.0 },
    { &NoteEdit::drift, 0.0, 4.0, 1.0 },           { &NoteEdit::correction, 0.0, 1.0, 0.0 },
    { &NoteEdit::formant, -12.0, 12.0, 0.0 },      { &NoteEdit::levelDb, -60.0, 24.0, 0.0 },
    { &NoteEdit::speedMs, 0.0, 2000.0, 0.0 },      { &NoteEdit::humanize, 0.0, 1.0, 0.0 },
    { &NoteEdit::addVibrato, 0.0, 400.0, 0.0 },    { &NoteEdit::vibratoRate, 0.5, 20.0, 5.5 },
    { &NoteEdit::levelEven, 0.0, 1.0, 0.0 },       { &NoteEdit::sibilantsDb, -60.0, 24.0, 0.0 },
    { &NoteEdit::breathsDb, -60.0, 24.0, 0.0 },    { &NoteEdit::fadeInMs, 0.0, 10000.0, 0.0 },
    { &NoteEdit::fadeOutMs, 0.0, 10000.0, 0.0 },   { &NoteEdit::extendBefore, 0.0, 0.5, 0.0 },
    { &NoteEdit::extendAfter, 0.0, 0.5, 0.0 },
};

// The four-iterator form of equal also compares the lengths, so a line and its longer continuation
// differ.
bool sameLine (const std::vector<float>& a, const std::vector<float>& b) noexcept
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (float x, float y) { return juce::exactlyEqual (x, y) || (std::isnan (x) && std::isnan (y)); });
}

// The finite test comes first because a clamp would hand NaN back. An infinity takes the
// substitute, not the nearer end: a level of 30 dB becomes 24, an infinite one becomes 0.
void limit (double& value, double low, double high, double substitute) noexcept
{
    value = std::isfinite (value) ? std::clamp (value, low, high) : substitute;
}

// Unlike limit, this removes a point out of range instead of moving it to the edge: a pen value of
// 150 becomes NaN, not 140.
void limitLine (std::vector<float>& line, float high) noexcept
{
    for (auto& v : line)
        if (! std::isnan (v) && (std::isinf (v) || v < 0.0f || v > high))
            v = std::nanf ("");
}
} // namespace

bool NoteEdit::operator== (const NoteEdit& o) const noexcept
{
    return juce::exactlyEqual (cents, o.cents) && juce::exactlyEqual (vibrato, o.vibrato) && juce::exactlyEqual (drift, o.drift)
        && juce::exactlyEqual (correction, o.correction) && scale == o.scale && juce::exactlyEqual (formant, o.formant)
        && juce::exactlyEqual (levelDb, o.levelDb) && juce::exactlyEqual (speedMs, o.speedMs) && juce::exactlyEqual (humanize, o.humanize)
        && juce::exactlyEqual (addVibrato, o.addVibrato) && juce::exactlyEqual (vibratoRate, o.vibratoRate)
        && juce::exactlyEqual (levelEven, o.levelEven) && juce::exactlyEqual (sibilantsDb, o.sibilantsDb)
        && juce::exactlyEqual (breathsDb, o.breathsDb) && juce::exactlyEqual (fadeInMs, o.fadeInMs) && juce::exactlyEqual (fadeOutMs, o.fadeOutMs)
        && juce::exactlyEqual (extendBefore, o.extendBefore) && juce::exactlyEqual (extendAfter, o.extendAfter)
        && sameLine (penLine, o.penLine) && penFirstFrame == o.penFirstFrame && sameLine (speedLine, o.speedLine)
        && speedFirstFrame == o.speedFirstFrame && hardTune == o.hardTune;
}

// Compares exactly with the defaults, with no tolerance. A drawn line counts as a change as soon
// as it has an entry, even if its entries are all NaN.
bool NoteEdit::isNeutral() const noexcept
{
    return juce::exactlyEqual (cents, 0.0) && juce::exactlyEqual (vibrato, 1.0) && juce::exactlyEqual (drift, 1.0) && juce::exactlyEqual (correction, 0.0)
        && juce::exactlyEqual (formant, 0.0) && juce::exactlyEqual (levelDb, 0.0) && juce::exactlyEqual (speedMs, 0.0) && juce::exactlyEqual (humanize, 0.0)
        && juce::exactlyEqual (addVibrato, 0.0) && juce::exactlyEqual (vibratoRate, 5.5) && penLine.empty() && juce::exactlyEqual (levelEven, 0.0)
        && juce::exactlyEqual (fadeInMs, 0.0) && juce::exactlyEqual (fadeOutMs, 0.0) && juce::exactlyEqual (sibilantsDb, 0.0)
        && juce::exactlyEqual (breathsDb, 0.0) && speedLine.empty() && ! hardTune;
}

NoteEdit NoteEdit::clamped() const
{
    NoteEdit e = *this;
    for (const auto& range : kRanges)
        limit (e.*range.field, range.low, range.high, range.substitute);

    // -1 and 0 ... 0x1FFFFFF map to 0 ... 0x2000000; the "+1" is done
    // unsigned so that the largest int cannot overflow.
    if (static_cast<uint32_t> (e.scale) + 1u > 0x2000000u)
        e.scale = -1;

    limitLine (e.penLine, 140.0f);
    limitLine (e.speedLine, 2000.0f);
    return e;
}

double NoteEdit::correctionCents (double m) const noexcept
{
    const double moved = m + cents / 100.0;
    if (! std::isfinite (moved))
        return cents; // no scale note to move onto
    return cents + (snapToScale (moved, scale) - moved) * correction * 100.0;
}

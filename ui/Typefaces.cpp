/*
 * Turns embedded font data into fonts, and plain numbers into labels and colours. Each named
 * getter keeps its typeface in its own static, filled through typefaceFromData, and hands that
 * shared pointer to fontOf for the requested height. The remaining helpers compute their results
 * from their arguments alone.
 */
#include "ui/Typefaces.h"

#include <BinaryData.h>

#include <array>
#include <cmath>

juce::Typeface::Ptr typefaceFromData (const void* data, size_t size)
{
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

juce::Font fontOf (juce::Typeface::Ptr typeface, float height)
{
    return juce::Font (juce::FontOptions().withTypeface (std::move (typeface)).withHeight (height));
}

juce::Font regularFont (float height)
{
    static const auto typeface = typefaceFromData (BinaryData::DMSansRegular_ttf, BinaryData::DMSansRegular_ttfSize);
    return fontOf (typeface, height);
}

juce::Font mediumFont (float height)
{
    static const auto typeface = typefaceFromData (BinaryData::DMSansMedium_ttf, BinaryData::DMSansMedium_ttfSize);
    return fontOf (typeface, height);
}

juce::Font semiBoldFont (float height)
{
    static const auto typeface = typefaceFromData (BinaryData::DMSansSemiBold_ttf, BinaryData::DMSansSemiBold_ttfSize);
    return fontOf (typeface, height);
}

juce::Font monoFont (float height)
{
    static const auto typeface = typefaceFromData (BinaryData::GeistMonoRegular_ttf, BinaryData::GeistMonoRegular_ttfSize);
    return fontOf (typeface, height);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    return juce::GlyphArrangement::getStringWidth (font, text);
}

juce::String noteName (int midi)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B" };
    const int octave = midi / 12 - 1;
    // Adding 12 before the last remainder keeps the index in 0 to 11 for negative numbers, where
    // integer division truncates toward zero: 58 gives 58 - 48 = 10, A#, and -1 gives 11, B.
    const int pitchClass = (midi - 12 * (midi / 12) + 12) % 12;
    return juce::String (names[(size_t) pitchClass]) + juce::String (octave);
}

juce::String timeText (double seconds)
{
    // The nudge keeps a time a rounding error short of a whole second on it.
    const double whole = std::floor (seconds + 1e-6);
    // Bounding before the cast keeps the double within int range; NaN fails the first comparison
    // and becomes 0.
    const int s = whole > 0.0 ? (whole < 2.0e9 ? (int) whole : 2000000000) : 0;
    const int minutes = s / 60;
    return juce::String (minutes) + ":" + juce::String (s - 60 * minutes).paddedLeft ('0', 2);
}

juce::Colour harmonyColour (int voice)
{
    static const std::array<juce::Colour, 4> colours { juce::Colour (0xff9d93c9), juce::Colour (0xffc493b8),
                                                       juce::Colour (0xff8a9be0), juce::Colour (0xffb8a8e6) };
    // The remainder of a negative number is negative in C++, hence the second wrap: -1 gives -1,
    // then 3, the last colour.
    return colours[(size_t) (((voice % 4) + 4) % 4)];
}

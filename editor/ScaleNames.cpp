/*
 * Turns a scale code into the name shown for it. Negative codes and key codes are named directly,
 * while a code of explicit masks is unpacked and compared with the masks of the 24 keys to borrow
 * a key's name. The editor's member only forwards to the free function.
 */
#include "editor/ScaleNames.h"

#include "editor/VelmoraVocalEditor.h"
#include "retune/ScaleCodes.h"

#include <bit>

namespace
{
constexpr const char* keyNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

/** The name of a key's code, 0 ... 11 major and 12 and above minor. */
juce::String keyScaleName (int32_t code)
{
    return keyName (code % 12) + (code > 11 ? " minor" : " major");
}
} // namespace

juce::String keyName (int pitchClass)
{
    return keyNames[pitchClassOf (pitchClass)];
}

juce::String scaleName (int32_t code)
{
    if (code < 0)
        return "Chromatic";
    if ((code & kScaleMaskBit) == 0)
        return keyScaleName (code);

    int inScale = 0, leftAsSung = 0;
    scaleMasks (code, inScale, leftAsSung);
    juce::String base = "Custom";
    if (inScale == kChromaticMask)
    {
        base = "Chromatic";
    }
    else
    {
        // Major keys are tried first, so a mask shared by a major and a minor key takes the
        // major's name.
        for (int32_t key = 0; key < 24; ++key)
        {
            int keyMask = 0, none = 0;
            scaleMasks (key, keyMask, none);
            if (keyMask == inScale)
            {
                base = keyScaleName (key);
                break;
            }
        }
    }
    if (const int left = std::popcount ((unsigned) leftAsSung); left > 0)
        base << " +" << left << " left";
    return base;
}

juce::String VelmoraVocalEditor::scaleName (int scaleId) const
{
    // The leading :: is needed: without it the member would call itself without end.
    return ::scaleName (scaleId);
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The name of a scale code (retune/ScaleCodes.h): "Chromatic" for a
    negative code, the key ("A major", "F# minor") for a key's code, and for
    a code of explicit masks the key whose scale has the same pitch classes
    (else "Chromatic" or "Custom"), followed by " +n left" when n pitch
    classes are left as sung. Any thread. */
juce::String scaleName (int32_t code);

/** The name of pitch class 0 ... 11 ("C", "C#", "D", "Eb", ...). */
juce::String keyName (int pitchClass);

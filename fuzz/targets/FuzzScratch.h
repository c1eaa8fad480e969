#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/*  The fuzz targets' scratch folder, for the readers that take a file path:
    made once per process (mode 0700, under TMPDIR or /tmp) and removed when
    the process ends normally. The thread of the targets. */
namespace fuzzscratch
{
/** The folder, made on first use. */
const juce::File& folder();

/** The named file in the folder holding exactly the bytes (replacing what
    was there). Aborts when the file cannot be written: a target that cannot
    hand its input over would test nothing. */
juce::File fileWith (const char* name, const uint8_t* data, size_t size);

/** The take the session seeds name, "~/session take.wav" (a path from the
    home folder, so that it names a file wherever a target runs: the
    scratch folder of a fuzz program, the test suite's home): a quarter
    second of a 220 Hz tone at 8 kHz, 16-bit mono WAV, written when missing.
    Aborts when it cannot be written. */
juce::File sessionTake();

/** Points HOME and the XDG data, config and cache folders into the scratch
    folder, so that what a processor saves never reaches the user's. For a
    program of its own (the fuzz programs, the seed writer), first thing in
    main, before anything reads the environment. */
void useAsHome();
} // namespace fuzzscratch

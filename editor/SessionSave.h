#pragma once

#include <juce_core/juce_core.h>

class VelmoraVocalProcessor;

/** Writes the processor's session stream safely to target (its folder made
    when missing): into a ".saving" sibling through a 16 KB buffer, moved over
    target only when it holds a whole stream's header. On any failure the
    sibling is gone and target is as it was. Shows nothing and remembers
    nothing: the session commands and the standalone program's autosave both
    write through it. Message thread. */
bool writeSessionFile (VelmoraVocalProcessor& processor, const juce::File& target);

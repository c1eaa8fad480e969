#pragma once

#include <juce_core/juce_core.h>

class VelmoraVocalProcessor;
struct SessionSnapshot;

/** Writes the processor's session stream safely to target (its folder made
    when missing): into a ".saving" sibling through a 16 KB buffer, moved over
    target only when it holds a whole stream's header. On any failure the
    sibling is gone and target is as it was. Shows nothing and remembers
    nothing: the session commands write through it. Message thread. */
bool writeSessionFile (VelmoraVocalProcessor& processor, const juce::File& target);

/** The same safe write of a session snapshot's stream (the bytes the
    processor's would be when the snapshot was taken): the standalone
    program's autosave writes through it on its own thread. Any thread; it
    touches nothing but the snapshot and the files. */
bool writeSessionFile (const SessionSnapshot& session, const juce::File& target);

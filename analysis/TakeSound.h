#pragma once

#include "core/PitchLine.h"
#include "core/TakeAnalysis.h"

#include <vector>

/*  The take sound check: does the take sound like a solo vocal? A solo
    voice keeps the pitch model confident on most of its loud frames; a mix
    (a second voice, instruments) leaves loud frames unvoiced or voiced with
    little confidence. The editor warns about takes that fail it and the
    voice profile learns only from takes that pass.

    A pure function, run on the Analysis thread. */

/** The sound check of a decoded line and its band-major log-mel (128 x the
    line's frames). Never throws on its input: a line without frames, a
    log-mel of another size or a take without loud frames give {0, 0, true}. */
TakeSound measureTakeSound (const PitchLine& line, const std::vector<float>& logMel);

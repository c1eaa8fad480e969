#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct Retuned;

/*  One harmony voice as the audio thread plays it: the voice's own re-sung
    copy of the take (its render's correction added to the dry take), heard
    only on its voiced spans with short linear fades, delayed a little,
    moving slightly in time (the wander curve) and scaled by its gain.

    Built on the message thread into a HarmonyMix snapshot and never changed
    once installed; copyable (exports copy voices out of the mix).

    Threads: sampleAt runs on the audio thread (and the own output device's
    thread, and offline exports); it is lock- and allocation-free. The two
    cursors belong to the caller, one pair per voice and playback stream. */
struct MixVoice
{
    struct Span
    {
        int64_t start = 0; // first sample, render samples
        int64_t end = 0;   // one past the last
    };

    std::shared_ptr<Retuned> result;               // the voice's render; none = silent
    std::vector<Span> spans;                       // ascending, disjoint
    float gain = 0.0f;                             // with solo applied (0 when another voice is solo)
    float gainIgnoringSolo = 0.0f;                 // for offline bounces and single-voice exports
    float panLeft = 1.0f, panRight = 1.0f;         // applied by the caller
    int64_t delay = 0;                             // samples
    int64_t fade = 1;                              // samples, at least 1
    std::shared_ptr<const std::vector<float>> wander; // extra delay in samples per frame; may be empty
    double samplesPerFrame = 0.0;                  // render samples per wander frame

    /** The voice's sample at render index x, before pan: 0 without a render
        or dry audio, before the delay, past the dry audio and outside the
        spans widened by the fade. ignoreSolo picks gainIgnoringSolo instead
        of gain. pieceCursor is the render's piece cursor, spanCursor an
        index into spans; both start at 0 and only speed up the lookups.
        Audio thread (any thread); lock- and allocation-free. */
    float sampleAt (int64_t x, size_t& pieceCursor, size_t& spanCursor, bool ignoreSolo) const noexcept;
};

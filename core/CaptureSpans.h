#pragma once

#include <cstdint>

class TakeCapture;

/*  Two queries on the capture maps of the plug-in's take.

    - keptSpan: the span of captured audio worth analysing. A capture of up
      to 20 minutes is taken whole. A longer one is split into runs of
      captured seconds (a captured second more than 61 s after the previous
      one starts a new run) and the run the user captured last is taken, else
      the longest (the later of equal ones), so that a long session of
      scattered passes analyses what was just sung.
    - capturedSpan: whether every 10-ms cell of a timeline span was captured.

    Threads: any thread but the audio thread (the timer and the adoption call
    them on the message thread). The maps are read without a lock; the audio
    thread writes them with atomic operations. */
namespace capturespans
{
/** Host sample indices [from, to) at the capture rate. */
struct SampleSpan
{
    int64_t from = -1;
    int64_t to = 0;

    bool operator== (const SampleSpan&) const = default;
};

/** Captures up to this many seconds are taken whole by keptSpan. */
constexpr double wholeCaptureSeconds = 1200.0;

/** A captured second more than this many seconds after the previous one
    starts a new run. */
constexpr int64_t runBridgeSeconds = 61;

/** The span of the capture to analyse (see above). The heard span itself
    when nothing longer than 20 minutes was heard or no run is found. */
SampleSpan keptSpan (const TakeCapture& capture) noexcept;

/** True when every 10-ms cell from start to end (seconds on the timeline)
    was captured; false for an empty span, a capture rate of 0 or a span that
    reaches past the store's 10,800 s. */
bool capturedSpan (const TakeCapture& capture, double start, double end) noexcept;
} // namespace capturespans

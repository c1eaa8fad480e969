#pragma once

#include "link/LinkClipList.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class VelmoraVocalProcessor;

/*  Laying the companion device's clips as the take.

    The laying job (layLinkTake, on a thread of its own) decodes each distinct
    clip file once, at most its first 3 hours, folds it to mid (the mean of
    its channels) and side (half the difference of the first two), brings it
    to the project's rate and adds every clip's part of it at the clip's place
    on one timeline of at most 3 hours. Overlapping clips add up; what a clip
    asks for beyond its file's end stays silent. The take spans the timeline
    from the first clip's start to the last clip's end, but only what the
    clips cover is made: the store's chunks, mid and side, where a clip
    lies, and the mid as one array for the analysis only when it takes the
    span whole. So two short clips hours apart cost two chunks, not hours of
    silence. The job touches no processor state: it gets copies and posts
    its LaidTake to the message thread.

    There, linkTakeLaid installs the audio in the take store exactly as if it
    had been captured while the DAW played the track: the span laid before is
    zeroed first, the new audio written (whole chunks the store lacks are
    taken from the job as they are; between clips the store's own chunks are
    zeroed and none is made), only the clips' spans marked as heard.
    The notes and edits restored with the project stay when the same clips
    (by signature) are laid under the same restored analysis while no
    analysis runs; otherwise the laid take is analysed anew, and its
    signature becomes the saved one when that analysis is adopted.

    Threads: layLinkTake on its job's thread; linkTakeLaid and linkLayFailed
    on the message thread, after checking the alive flag. */

/** The result of one laying job. */
struct LaidTake
{
    VelmoraVocalProcessor* processor = nullptr; // used only after aliveFlag is checked
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    // The take's mid over [startSample, startSample + length), silent
    // between clips, for the analysis; null when the analysis would not take
    // that span whole (it then copies the run it keeps out of the store).
    std::shared_ptr<std::vector<float>> mid;
    juce::int64 startSample = 0, length = 0;       // the laid span on the timeline
    std::vector<std::pair<juce::int64, juce::int64>> spans; // per clip {start, end}, in clip order
    double sampleRate = 0.0;                       // the project's rate when the job started
    juce::String signature;                        // the clip signature

    // The take store's chunks that a clip's span touches (chunkLength samples
    // each, by chunk index; mid, side), made on the job's thread so that the
    // message thread takes whole chunks the store lacks instead of
    // allocating and copying them. None is made for silence between clips.
    juce::int64 chunkLength = 0;
    std::map<int, std::array<std::unique_ptr<float[]>, 2>> chunks;
};

/** The laying job: lays the clips at rate and posts linkTakeLaid with the
    result (linkLayFailed when it fails). Stops without posting once the
    alive flag is cleared. The job's thread. */
void layLinkTake (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> aliveFlag, std::vector<LinkClip> clips,
                  double rate, juce::String signature);

/** The laid audio as the take (see above). Message thread. */
void linkTakeLaid (LaidTake& laid);

/** The laying job failed: the link may lay again. Message thread. */
void linkLayFailed (VelmoraVocalProcessor* processor, const std::shared_ptr<std::atomic<bool>>& aliveFlag);

/** Makes laid's chunks, zeroed: each chunk of the store (its chunk length at
    laid's rate, its 3 hours only) that one of laid's spans touches. The
    job's thread. */
void makeCoveredChunks (LaidTake& laid);

/** Adds count samples to channel (0 mid, 1 side) of laid's chunks from
    timeline sample from on; what falls outside them is left out. The job's
    thread. */
void addToChunks (LaidTake& laid, int channel, juce::int64 from, const float* samples, juce::int64 count);

/** The mid and side of one clip file at rate: decoded through the
    framework's readers (a regular file only, at most its first 3 hours) and
    resampled; both empty when the file cannot be read, side empty for a
    file of one channel. The job's thread (any thread but the audio thread). */
std::pair<std::vector<float>, std::vector<float>> decodeLinkClipFile (const juce::File& file, double rate);

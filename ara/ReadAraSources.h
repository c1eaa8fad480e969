#pragma once

#include "processor/VelmoraVocalProcessor.h"

#include <map>

/*  Reading the ARA sources of a take and composing them.

    updateAra (message thread) launches readAraSources on a thread of its
    own with everything it needs by value: the read list (per source its
    cached audio, else a reader), the regions sorted by start, the project's
    rate, the processor's alive flag and, weakly, the take's channels then
    installed. The job touches no field of the processor. It reads each
    source in two-second chunks, checking the alive flag between them, turns
    it into a mid and a side signal at the project's rate, lays the regions
    on one timeline (at most 3 hours) and compares the result with the
    channels installed when it began, so that the message thread never
    walks a long take.

    Every job ends with exactly one answer, posted to the message thread:
    the composition (VelmoraVocalProcessor::composeTake), the failure of a
    source, or the abort (an exception, or the processor went). Each answer
    carries the read list back, so that the readers are let go on the
    message thread, and the alive flag, which its handler checks before it
    touches the processor. */

/** One source of a read: its cached audio when that can be used as it is,
    else a reader to read it with; and the source's change count when the
    read began (a source changed since then is not cached from this read). */
struct SourceToRead
{
    std::shared_ptr<ara::AudioSourceReader> reader;
    std::shared_ptr<VelmoraVocalProcessor::AraSourceAudio> audio;
    juce::int64 changes = 0;
};

/** The take's channels installed when a read began, held weakly: the read
    keeps no old take alive. */
struct AraInstalledTake
{
    std::weak_ptr<std::vector<float>> mid, side;
    bool hasSide = false; // side was installed (an expired one is not "none")
};

/** The answer of a read that composed a take. */
struct AraReadResult
{
    VelmoraVocalProcessor* processor = nullptr; // used only after alive was checked
    std::shared_ptr<std::atomic<bool>> alive;
    std::map<ara::AudioSource*, std::shared_ptr<VelmoraVocalProcessor::AraSourceAudio>> audio; // one per source of the regions
    std::vector<TakeRegion> regions;                                                            // as the job was given them
    std::shared_ptr<std::vector<float>> mid;
    std::shared_ptr<std::vector<float>> side; // null when no source had two channels
    double sampleRate = 0.0;
    double start = 0.0;     // the first region's start on the DAW timeline
    int stretchedClips = 0; // regions whose playback and source durations differ by more than 1 ms
    AraReadList readers;

    /** The composed channels equal, sample for sample, the channels that
        were installed when the read began (installed). */
    bool sameAsInstalled = false;
    AraInstalledTake installed;
};

/** The job body (its own thread; no result). See the note above. */
void readAraSources (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> alive, AraReadList readList,
                     std::vector<TakeRegion> regions, double sampleRate, AraInstalledTake installed);

/** The regions laid on one timeline at rate from the sources' audio: the
    take starts at the first region's start and lasts to the last region's
    end, at most 10800 s; each region plays its source at the source's own
    speed for its playback duration (a stretched one is counted, not
    stretched); overlapping regions add up. Fills mid, side (null unless a
    source had a side signal), start and stretchedClips of result from its
    audio and regions. Any thread. */
void composeRegions (AraReadResult& result);

/** The mid and side of a source's channels, in place: channel 0 becomes
    the mean of all channels (each divided by the count, summed in channel
    order), channel 1 (left - right) / 2; further channels are released.
    Non-finite samples must have been zeroed before. Any thread. */
void toMidAndSide (std::vector<std::vector<float>>& channels);

#pragma once

#include <string>
#include <vector>

namespace ara
{
class AudioSource;
}

/** One playback region that an ARA take is composed of. Times in seconds. */
struct TakeRegion
{
    ara::AudioSource* source = nullptr; // owned by the ARA document, never here
    double start = 0.0;                 // on the DAW timeline (playback time)
    double end = 0.0;                   // start + the duration in playback time
    double sourceStart = 0.0;           // into the source (modification time)
    double sourceEnd = 0.0;             // sourceStart + the duration in modification time
    std::string modificationId;         // the audio modification's persistent ID; may be empty
};

/** The same region: the same source and exactly the same four times (the
    modification ID is not compared). */
bool sameRegion (const TakeRegion& a, const TakeRegion& b) noexcept;

/** The same regions: equal length and, element by element, the same region. */
bool sameRegions (const std::vector<TakeRegion>& a, const std::vector<TakeRegion>& b) noexcept;

/** Sorts by start, ascending (unstable; regions with equal starts keep no
    particular order). */
void sortByStart (std::vector<TakeRegion>& regions);

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

/*  One harmony voice of a track. Result adoption moves its time data with
    the take: the time ranges (seconds from the take's start), the per-note
    overrides and the removed notes, both keyed by the note's start in
    milliseconds. */
struct HarmonyVoice
{
    std::vector<std::pair<double, double>> ranges;
    std::map<int64_t, int> overrides;
    std::set<int64_t> removed;
};

#pragma once

#include "words/WordPassTypes.h"

#include <vector>

/*  The noise phones of a take: the start times of the 20 ms phone frames
    labelled with a sibilant, and of those labelled with any noise phone
    (sibilants included). Made by the phone thread of the word pass, shared
    with the retune engine through a shared pointer and only read there. */

namespace voice::retune
{
struct NoisePhones
{
    std::vector<double> sibilants; // seconds, multiples of 0.02
    std::vector<double> noise;     // seconds, multiples of 0.02
};
} // namespace voice::retune

/** The noise phones of recogniser ids (one per 20 ms); blank, negative and
    unknown ids are skipped, equal neighbours are not merged. Any thread. */
voice::retune::NoisePhones noisePhones (const std::vector<int>& ids, const voice::PhoneVocab& vocab);

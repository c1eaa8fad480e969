#pragma once

#include <set>
#include <string>

/*  The phone classes of the phone recogniser's IPA vocabulary, in one place
    for the noise phones of a take and the phones of each note. Constants
    built once on first use; any thread. */

/** The 17 hissing phones (s, z, ʃ, ʒ, affricates, the retroflex and
    palatal sibilants). */
const std::set<std::string>& sibilantPhones();

/** The 13 other noise phones: voiceless fricatives and plosives, aspirated
    plosives, and b, d, g. */
const std::set<std::string>& noisePhoneSet();

/** The 30 code points that make a phone a vowel when it begins with one. */
const std::u32string& vowelLetters();

/** Marks that never count as phones: the glottal stop, the length mark and
    the two stress marks. */
const std::set<std::string>& markPhones();

/*
 * Walks the recogniser ids once and records the time of each frame whose phone is in a noise
 * class, so both lists come out in rising order.
 */
#include "words/NoisePhones.h"
#include "words/PhoneSets.h"

voice::retune::NoisePhones noisePhones (const std::vector<int>& ids, const voice::PhoneVocab& vocab)
{
    voice::retune::NoisePhones phones;
    for (size_t k = 0; k < ids.size(); ++k)
    {
        const int id = ids[k];
        // The sign is tested first, because a negative id cast to size_t would be huge.
        if (id < 0 || (size_t) id >= vocab.phones.size() || id == vocab.blank)
            continue;

        const double t = (double) k * 0.02;
        const auto& phone = vocab.phones[(size_t) id];
        if (sibilantPhones().count (phone) != 0)
        {
            phones.sibilants.push_back (t);
            phones.noise.push_back (t);
        }
        else if (noisePhoneSet().count (phone) != 0)
        {
            phones.noise.push_back (t);
        }
    }
    return phones;
}

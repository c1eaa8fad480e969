/*
 * Works out which consonants and which vowel are heard at the start of each note. phonesPerNote
 * takes a window around the start, has phonesInRange turn its frames into timed phones, removes
 * those of the previous note, searches further if no vowel is left, and splits the list at the
 * first vowel.
 */
#include "words/NotePhones.h"
#include "words/CodePoints.h"
#include "words/PhoneSets.h"

#include <algorithm>
#include <cmath>

std::vector<std::pair<double, std::string>> phonesInRange (const std::vector<int>& ids, const voice::PhoneVocab& vocab,
                                                           double from, double to)
{
    const double size = (double) ids.size();
    // Widens the range to whole frames: 0.05 to 0.11 s is 2.5 to 5.5 frames and reads frames 2 to
    // 5.
    const double firstFrame = std::trunc (from * 50.0);
    const double lastFrame = std::ceil (to * 50.0);
    if (! (firstFrame < size) || ! (lastFrame > 0.0)) // also refuses NaN
        return {};

    // Clamped while still double, as casting a negative or too large double to size_t is
    // undefined.
    const size_t first = (size_t) std::max (0.0, firstFrame);
    const size_t last = (size_t) std::min (lastFrame, size);

    std::vector<std::pair<double, std::string>> phones;
    for (size_t k = first; k < last; ++k)
    {
        const int id = ids[k];
        // A run already under way at the first frame is reported there. A blank between two equal
        // ids makes them two phones.
        if ((k != first && id == ids[k - 1]) || id == vocab.blank)
            continue;

        if (id < 0 || (size_t) id >= vocab.phones.size())
            continue;

        const auto& phone = vocab.phones[(size_t) id];
        if (phone.empty() || phone.front() == '<' || markPhones().count (phone) != 0)
            continue;

        phones.emplace_back ((double) k / 50.0, phone);
    }
    return phones;
}

bool isVowelPhone (const std::string& phone)
{
    const auto codePoints = toCodePoints (phone);
    return ! codePoints.empty() && vowelLetters().find (codePoints.front()) != std::u32string::npos;
}

std::vector<NotePhones> phonesPerNote (const std::vector<int>& ids, const voice::PhoneVocab& vocab,
                                       const std::vector<double>& starts, const std::vector<double>& ends,
                                       double lead, double tail)
{
    const auto isVowel = [] (const std::pair<double, std::string>& phone) { return isVowelPhone (phone.second); };

    std::vector<NotePhones> notes;
    notes.reserve (starts.size());

    for (size_t i = 0; i < starts.size(); ++i)
    {
        const double s = starts[i];
        // The last note has no successor and is given one second.
        const double next = i + 1 < starts.size() ? starts[i + 1] : s + 1.0;
        const double reach = std::min (next - 0.01, s + tail);
        // At least 60 ms are searched, even if the next note starts sooner: with s = 1.0 and next
        // = 1.03, reach is at most 1.02 and the window ends at 1.06.
        const double windowEnd = std::max (s + 0.06, reach);

        auto phones = phonesInRange (ids, vocab, s - lead, windowEnd);

        // The last vowel that began well before the start, and all before
        // it, are still the previous note's.
        const auto lateVowel = std::find_if (phones.rbegin(), phones.rend(), [&] (const auto& phone)
        {
            return phone.first < s - 0.02 && isVowel (phone);
        });
        // base() points one past the vowel found, so the vowel itself is erased too.
        if (lateVowel != phones.rend())
            phones.erase (phones.begin(), lateVowel.base());

        if (std::none_of (phones.begin(), phones.end(), isVowel))
        {
            // Both searches round to whole frames and can share the one at windowEnd, so a phone
            // already listed with the same time is not added again.
            const double end = i < ends.size() ? ends[i] : next;
            for (auto& phone : phonesInRange (ids, vocab, windowEnd, std::max (reach + 0.02, end)))
                if (std::find (phones.begin(), phones.end(), phone) == phones.end())
                    phones.push_back (std::move (phone));
        }

        NotePhones note;
        const auto vowel = std::find_if (phones.begin(), phones.end(), isVowel);
        // Without a vowel the iterator is the end, and all phones count as consonants.
        for (auto p = phones.begin(); p != vowel; ++p)
            note.consonants.push_back (p->second);
        if (vowel != phones.end())
            note.vowel = vowel->second;
        notes.push_back (std::move (note));
    }
    return notes;
}

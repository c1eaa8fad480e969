#pragma once

#include "core/AnalysisResult.h"
#include "words/NotePhones.h"
#include "words/WordPassTypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

/*  Setting the heard words on the notes: every note gets one entry, a
    written syllable of a heard word, "-" when it carries on the syllable
    before it, a syllable spelled from its own phones when no word reached
    it, or nothing.

    The word pass fits after each report of the recogniser and the
    processor refits when it installs a new note set; both then publish the
    fit as an immutable Syllables. Fitting keeps no state between calls and
    reads only its arguments and constant tables: any thread. */

namespace voice
{
class Pronunciations;
}

/** A fit, in UTF-8. */
struct NoteSyllables
{
    std::string language;
    std::string text;                                    // the heard words, trimmed, joined by single spaces
    std::vector<std::pair<std::string, bool>> syllables; // one per note: the entry and whether it came from the words
};

/** Fits words (in time order) to the notes (in time order). Only notes
    that start before heardUpTo take part (infinity: all); notePhones may be
    shorter than notes or empty; pronunciations may be null. With
    alignWordTimes the words are first moved by the median offset between
    word and note starts, when at least five offsets are close enough. */
NoteSyllables syllablesOnNotes (const std::vector<voice::Word>& words, const std::string& language,
                                const std::vector<Note>& notes, const std::vector<NotePhones>& notePhones,
                                const voice::Pronunciations* pronunciations, bool alignWordTimes, double heardUpTo);

/** The published form of a fit for result. */
std::shared_ptr<Syllables> publishedSyllables (const NoteSyllables& fit, std::shared_ptr<const AnalysisResult> result,
                                               double heardUpTo, bool complete);

#pragma once

#include "words/WordPassTypes.h"

#include <juce_core/juce_core.h>

#include <string>

/*  Reading "phones.json", the phone recogniser's vocabulary: an object
    "vocab" from decimal ids (quoted) to phone texts, and "blank", the id the
    recogniser emits for no phone. The reader scans for those markers rather
    than parsing general JSON; string escapes are decoded as JSON writes
    them (\uXXXX included, which is how most writers store IPA). */

/** Fills vocab from the file; true when at least one entry was read. An
    unreadable file, or one without "vocab", leaves vocab as it was. Ids
    outside 0..100000 are skipped; a missing "blank" keeps the earlier blank.
    Any thread. */
bool readPhoneVocab (voice::PhoneVocab& vocab, const juce::String& path);

/** The scan of readPhoneVocab over text already in memory. */
bool readPhoneVocabText (voice::PhoneVocab& vocab, const std::string& text);

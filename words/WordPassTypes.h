#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

/*  The records of the word side that the Analysis object holds and hands on:
    the heard words, the published syllables and the phone vocabulary. The
    recognisers and the pronunciation dictionary are only declared here. */

struct AnalysisResult;

namespace voice
{
/** One heard word. */
struct Word
{
    double start = 0.0; // seconds
    double end = 0.0;
    double probability = 0.0;
    std::string text;   // UTF-8
};

/** The phone recogniser's vocabulary: one text per phone id, and the blank id. */
struct PhoneVocab
{
    std::vector<std::string> phones;
    int blank = 0;
};

class WhisperModel;
class Pronunciations;

namespace retune
{
struct NoisePhones;
}
} // namespace voice

/** The words fitted to the notes of one result, one entry per note: a
    syllable, "-" where a note carries on the syllable before it, or empty.
    Published as a whole and then only read. `result` holds the result it
    belongs to, so a Syllables kept longer than its result (undo steps, the
    editor) never points at a freed one; whether syllables belong to a
    result is asked with result.get(). */
struct Syllables
{
    std::shared_ptr<const AnalysisResult> result; // the result the syllables belong to
    juce::String language;
    juce::String text;
    std::vector<juce::String> syllables;          // one per note
    std::vector<bool> fromWords;                  // one per note: the syllable came from the words
    double heardUpTo = 0.0;                       // seconds
    bool complete = false;
};

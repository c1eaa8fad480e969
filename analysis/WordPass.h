#pragma once

#include "analysis/Analysis.h"
#include "analysis/ModelCalls.h"
#include "words/NotePhones.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/*  The word pass: after a take's notes are published, the Analysis thread
    listens to the take for its words while a phone thread beside it runs
    the phone recogniser.

    Design notes
    - One word pass in the process uses the shared word models at a time: it
      polls their mutex every 50 ms (so a stopping pass can leave) and holds
      it through a scoped lock, and the phone thread is joined by a guard,
      so no exception leaves the mutex locked or a thread joinable.
    - A failure of the speech recogniser is swallowed (the words are then
      empty); Analysis::Cancelled and running out of memory pass through to
      the caller. A failure of the phone recogniser publishes no phones, is
      written to the diagnostics log and shown in the final status.
    - Words and phones are published only while the pass's result is still
      the published one (or none is published), and never after a stop.
    - The syllable fitting is not part of this build: the pass publishes the
      heard words and the phones and says in its status that there are no
      syllables. */

/** The listener the speech recogniser reports to: words so far, seconds
    heard, language. */
using WordsListener = std::function<void (const std::vector<voice::Word>&, double, const std::string&)>;

/** The two recognisers as the word pass drives them; tests put fakes here. */
struct WordRecognisers
{
    /** 16 kHz samples and the language setting (replaced by the language
        used) to the words; reports partial words to the listener on the
        calling thread and stops early when the predicate answers true. */
    std::function<std::vector<voice::Word> (const std::vector<float>&, std::string&, const WordsListener&, const StopPredicate&)> transcribe;

    /** 16 kHz samples to one phone id per 20 ms; a stopped run returns the
        ids so far. Called on the phone thread. */
    std::function<std::vector<int> (const std::vector<float>&, const StopPredicate&)> phones;
};

/** The recognisers of the loaded word models; the calls hold the models by
    reference and set and empty their callbacks around each run. */
WordRecognisers recognisersOf (LyricModels& models);

/** Analysis::findWords with the recognisers given (null: those of the
    loaded word models). Analysis thread. */
void findWordsWith (Analysis& analysis, const Analysis::Job& job, const std::shared_ptr<AnalysisResult>& result,
                    const WordRecognisers* replacements);

/** Body of the phone thread: runs the phone recogniser, publishes the noise
    phones and the phone line for result unless it is no longer the
    published one or stop answers true, then finds the phones of each note
    of result and sets phonesDone. A failed recogniser leaves notePhones
    empty and phonesDone clear. The phone thread. */
void findPhones (Analysis& analysis, const std::vector<float>& audio, const AnalysisResult& result,
                 const WordRecognisers& recognisers, const voice::PhoneVocab& vocab, const StopPredicate& stop,
                 std::vector<NotePhones>& notePhones, std::atomic<bool>& phonesDone);

/** Stores the heard words of result's take and publishes them fitted to
    the notes of the published result (result itself when none is
    published), unless a result of another take has been published
    meanwhile. notePhones are those of result's notes; they are used only
    while the notes to fit are the same. Analysis thread. */
void publishWords (Analysis& analysis, const std::shared_ptr<AnalysisResult>& result, const std::vector<voice::Word>& words,
                   const std::string& language, const std::vector<NotePhones>& notePhones, double seconds, bool complete);

/** The heard words of the analysis fitted afresh to result's notes (no
    note phones), or null when the words are of another take or none were
    heard. The thread that installs a note set (the message thread). */
std::shared_ptr<Syllables> refitHeardWords (Analysis& analysis, const std::shared_ptr<AnalysisResult>& result);

/** The phone changes of recogniser ids (one per 20 ms): blanks, repeats,
    negative ids and ids without text are left out. */
Analysis::PhoneLine phoneLineOf (const std::vector<int>& ids, const voice::PhoneVocab& vocab);

/** The vowel class of a phone by its first character: 1 a, 2 e, 3 i, 4 o,
    5 u, 0 any other (or an empty text). */
char vowelClass (const std::string& phone);

/*
 * Turns a take's audio into words and phones and fits them to the take's notes. The calling thread
 * runs the speech recogniser while a second thread runs the phone recogniser, both over the same
 * 16 kHz samples. Partial words are fitted and published as they arrive, with note phones once the
 * second thread has finished them, and a last complete set follows after that thread is joined.
 * Results are written under the analysis mutex and only while the published result still has the
 * id the pass started with. The heard words are kept there too, so that a later note set can be
 * fitted again without listening again.
 */
#include "analysis/WordPass.h"
#include "analysis/ModelFiles.h"
#include "analysis/OnnxSessions.h"
#include "analysis/Resampling.h"
#include "core/AraLog.h"
#include "core/Settings.h"
#include "words/NoisePhones.h"
#include "words/Pronunciations.h"
#include "words/SyllableFitting.h"
#include "words/WhisperModel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace
{
/** Joins the phone thread however the pass ends; on an early end it first
    tells the recogniser to stop. */
struct PhoneThreadGuard
{
    std::thread thread;
    std::atomic<bool>& abandon;

    ~PhoneThreadGuard()
    {
        // After a normal pass the thread is already joined and abandon stays clear. When an
        // exception unwinds the scope the thread is still joinable, and destroying it in that
        // state would terminate the program.
        if (thread.joinable())
        {
            abandon = true;
            thread.join();
        }
    }
};

/** Sets wordsProgress to -1 (no pass runs) however the pass ends. */
struct NoPassRuns
{
    std::atomic<double>& progress;
    ~NoPassRuns() { progress = -1.0; }
};

juce::String noteCount (const AnalysisResult& result) { return juce::String ((int) result.notes.size()); }

constexpr double noteLead = 0.06; // seconds of phones before a note's start that count for it
constexpr double noteTail = 0.2;  // and after it

const std::vector<NotePhones> noNotePhones;

/** True when both note lists have the same starts and durations. */
bool sameNoteTimes (const std::vector<Note>& a, const std::vector<Note>& b)
{
    // The four-iterator form compares the lengths too, so lists of different size are unequal
    // rather than read past the end.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Note& x, const Note& y)
    {
        return std::equal_to<double>() (x.start, y.start) && std::equal_to<double>() (x.duration, y.duration);
    });
}

/** Up to where the words count when they are fitted. */
double fitLimit (double seconds, bool complete)
{
    // Words heard so far are fitted only up to the seconds listened to, say 12.5; a complete pass
    // has no limit, so notes at the very end are not cut off by rounding of the duration.
    return complete ? std::numeric_limits<double>::infinity() : seconds;
}

// Decodes the first UTF-8 character; 0 stands for an empty text. The lead byte gives the length
// and each further byte adds six bits. For the bytes C9 91, C9 means length 2 and keeps 09, which
// shifted by six is 240, and 91 adds 11, giving U+0251 (all hexadecimal).
uint32_t firstCodePoint (const std::string& text)
{
    if (text.empty())
        return 0;

    const auto lead = (unsigned char) text[0];
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || (size_t) length > text.size())
        return lead; // not UTF-8: the byte stands for itself

    uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
    for (int i = 1; i < length; ++i)
        code = (code << 6) | ((unsigned char) text[(size_t) i] & 0x3fu);
    return code;
}
} // namespace

//==============================================================================
char vowelClass (const std::string& phone)
{
    // The classes are small numbers in a char, not the digits '1' to '5'. Only the first character
    // is looked up, so a diphthong counts as the vowel it begins with and a length mark after it
    // changes nothing.
    static const std::vector<std::pair<char, std::u32string>> classes {
        { 1, U"aɑæɐʌä" }, { 2, U"eɛəɘɚɜɝɞœø" }, { 3, U"iɪyʏɨ" }, { 4, U"oɔɒɵɤ" }, { 5, U"uʊɯʉ" },
    };

    const auto c = (char32_t) firstCodePoint (phone);
    if (c == 0)
        return 0;

    for (const auto& [vowel, letters] : classes)
        if (letters.find (c) != std::u32string::npos)
            return vowel;
    return 0;
}

// Each kept phone is stamped with the index of its first frame divided by 50. With a phone p and
// the blank b, the ids p p b p give two entries, at 0.00 s and 0.06 s: the direct repeat is
// dropped, but a blank between two equal ids makes the second a new phone.
Analysis::PhoneLine phoneLineOf (const std::vector<int>& ids, const voice::PhoneVocab& vocab)
{
    Analysis::PhoneLine line;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        if (id == vocab.blank || (i > 0 && id == ids[i - 1]) || id < 0)
            continue;

        if ((size_t) id < vocab.phones.size() && ! vocab.phones[(size_t) id].empty())
        {
            line.times.push_back ((float) i / 50.0f);
            line.vowels.push_back (vowelClass (vocab.phones[(size_t) id]));
        }
    }
    return line;
}

WordRecognisers recognisersOf (LyricModels& models)
{
    WordRecognisers recognisers;

    // The lambda holds models by reference, so the models must outlive the returned recognisers.
    // Without a speech model it throws, which findWordsWith turns into a pass without words.
    recognisers.transcribe = [&models] (const std::vector<float>& audio, std::string& language,
                                        const WordsListener& listener, const StopPredicate& stop)
    {
        if (models.whisper == nullptr)
            throw std::runtime_error ("no speech recogniser");

        auto& whisper = *models.whisper;
        // Empties both callbacks however transcribe ends. They refer to locals of the running
        // pass, while the model is kept for later ones.
        struct Callbacks
        {
            voice::WhisperModel& model;
            ~Callbacks()
            {
                model.onWords = nullptr;
                model.shouldCancel = nullptr;
            }
        } callbacks { whisper };

        whisper.shouldCancel = stop;
        whisper.onWords = listener;
        return whisper.transcribe (audio, language);
    };

    // Works like transcribe, but runs on the phone thread. The exception thrown for a missing
    // model is caught and logged in findPhones, since none may leave a thread's function.
    recognisers.phones = [&models] (const std::vector<float>& audio, const StopPredicate& stop)
    {
        if (models.phones == nullptr)
            throw std::runtime_error ("no phone recogniser");

        auto& session = *models.phones;
        struct Cancel
        {
            voice::OnnxPhones& phones;
            ~Cancel() { phones.cancel = nullptr; }
        } cancel { session };

        session.cancel = stop;
        return session.runPhones (audio);
    };

    return recognisers;
}

//==============================================================================
void findPhones (Analysis& analysis, const std::vector<float>& audio, const AnalysisResult& result,
                 const WordRecognisers& recognisers, const voice::PhoneVocab& vocab, const StopPredicate& stop,
                 std::vector<NotePhones>& notePhones, std::atomic<bool>& phonesDone)
{
    try
    {
        const auto ids = recognisers.phones (audio, stop);
        auto noise = std::make_shared<voice::retune::NoisePhones> (noisePhones (ids, vocab));
        auto line = std::make_shared<Analysis::PhoneLine> (phoneLineOf (ids, vocab));

        // A stopped run holds only part of the take: it is not published.
        if (stop())
            return;

        {
            // The id is compared under the same lock as the write, so phones can't land beside a
            // result of another take that was installed in between.
            std::lock_guard lock (analysis.mutex);
            if (analysis.currentResult == nullptr || analysis.currentResult->id == result.id)
                analysis.currentPhones = { result.id, std::move (noise), std::move (line) };
        }

        // Each note becomes an interval in seconds: a start of 2.0 with a duration of 0.5 ends at
        // 2.5. The entries keep the order of result.notes, which ties notePhones to exactly that
        // note list.
        std::vector<double> starts, ends;
        starts.reserve (result.notes.size());
        ends.reserve (result.notes.size());
        for (const auto& note : result.notes)
        {
            starts.push_back (note.start);
            ends.push_back (note.start + note.duration);
        }
        notePhones = phonesPerNote (ids, vocab, starts, ends, noteLead, noteTail);
        // Set last: a reader that sees the flag true also sees the finished vector, so the
        // listener needs no lock to read notePhones.
        phonesDone = true;
    }
    catch (const std::exception& e)
    {
        notePhones.clear();
        appendAraLog ("Word pass: the phone recogniser failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        notePhones.clear();
        appendAraLog ("Word pass: the phone recogniser failed");
    }
}

// Fitting runs outside the mutex, so the published notes may be replaced meanwhile. The function
// therefore fits to a snapshot, checks under the lock that the snapshot is still current and
// otherwise fits again to the newer notes.
void publishWords (Analysis& analysis, const std::shared_ptr<AnalysisResult>& result, const std::vector<voice::Word>& words,
                   const std::string& language, const std::vector<NotePhones>& notePhones, double seconds, bool complete)
{
    std::shared_ptr<AnalysisResult> target;
    std::shared_ptr<const voice::Pronunciations> pronunciations;
    {
        std::lock_guard lock (analysis.mutex);
        if (analysis.currentResult != nullptr && analysis.currentResult->id != result->id)
            return; // the words belong to a result that is gone

        target = analysis.currentResult != nullptr ? analysis.currentResult : result;
        pronunciations = analysis.pronunciations;
        // Stored before the fit, so that refitHeardWords can already use these words for a note
        // set installed while the fit is running.
        analysis.heardWords = { result->id, words, language, seconds, complete };
    }

    for (;;)
    {
        // Note phones belong to the original note list. If notes were added, removed or moved,
        // they would be matched to the wrong notes, so the fit then goes without them.
        const bool notesUnchanged = target == result || sameNoteTimes (target->notes, result->notes);
        const auto fit = syllablesOnNotes (words, language, target->notes, notesUnchanged ? notePhones : noNotePhones,
                                           pronunciations.get(), true, fitLimit (seconds, complete));
        auto syllables = publishedSyllables (fit, target, seconds, complete);

        std::lock_guard lock (analysis.mutex);
        const auto& current = analysis.currentResult;
        if (current != nullptr && current->id != result->id)
            return;

        // This compares pointers, not ids: an edited note set of the same take keeps the id but is
        // another object, and syllables fitted to the old one must not be published for it.
        if (current == nullptr || current == target)
        {
            analysis.currentSyllables = std::move (syllables);
            break;
        }
        target = current; // the notes were republished while this fit ran
    }
    // The break has released the lock by now, so whoever is notified can take the mutex.
    analysis.notifyChanged();
}

// Publishes nothing itself; the caller receives the syllables. An id of 0 is treated as no take.
// The words are copied under the lock so that the fit can run without holding it.
std::shared_ptr<Syllables> refitHeardWords (Analysis& analysis, const std::shared_ptr<AnalysisResult>& result)
{
    if (result == nullptr || result->id == 0)
        return nullptr;

    Analysis::HeardWords heard;
    std::shared_ptr<const voice::Pronunciations> pronunciations;
    {
        std::lock_guard lock (analysis.mutex);
        if (analysis.heardWords.resultId != result->id || analysis.heardWords.words.empty())
            return nullptr;
        heard = analysis.heardWords;
        pronunciations = analysis.pronunciations;
    }

    const auto fit = syllablesOnNotes (heard.words, heard.language, result->notes, {}, pronunciations.get(), true,
                                       fitLimit (heard.seconds, heard.complete));
    return publishedSyllables (fit, result, heard.seconds, heard.complete);
}

//==============================================================================
void findWordsWith (Analysis& analysis, const Analysis::Job& job, const std::shared_ptr<AnalysisResult>& result,
                    const WordRecognisers* replacements)
{
    if (result == nullptr || result->notes.empty() || analysis.shouldStop())
        return;

    const auto n = noteCount (*result);
    const auto& name = result->name;

    // The variable's presence alone turns the words off, whatever its value.
    if (! Settings::instance().getBool ("words") || std::getenv ("VELMORA_NO_WORDS") != nullptr)
    {
        std::lock_guard lock (analysis.mutex);
        analysis.statusText = n + " notes from " + name + " (words off in the settings)";
        analysis.resultStatus = analysis.statusText;
        return;
    }

    analysis.wordsProgress = 0.0;

    if (analysis.lyricModels == nullptr)
    {
        {
            std::lock_guard lock (analysis.mutex);
            analysis.statusText = n + " notes; loading the word models...";
        }
        analysis.notifyChanged();

        juce::String error;
        // Loaded by the first pass that needs them and kept for later ones. A failed load leaves
        // the pointer null, so the next pass tries again.
        analysis.lyricModels = loadLyricModels (modelsFolder(), error);
        if (analysis.lyricModels == nullptr)
        {
            // Reset by hand here and in the wait below, because NoPassRuns exists only once the
            // models are locked.
            analysis.wordsProgress = -1.0;
            std::lock_guard lock (analysis.mutex);
            analysis.statusText = n + " notes from " + name + " (no syllables: " + error + ")";
            return;
        }
    }

    const auto models = analysis.lyricModels; // held for the whole pass
    {
        std::lock_guard lock (analysis.mutex);
        analysis.statusText = n + " notes; listening for the words...";
    }
    analysis.wordsProgress = 0.0;
    analysis.notifyChanged();

    {
        std::lock_guard lock (analysis.mutex);
        if (analysis.pronunciations == nullptr)
            analysis.pronunciations = std::make_shared<const voice::Pronunciations> (models->pronunciations);
    }

    // Done before waiting for the models, so that the shared mutex isn't held during the
    // resampling.
    std::vector<float> audio = resampleForAnalysis (job.samples->data(), job.samples->size(), job.sampleRate, 16000.0);

    // One pass of the process at a time uses the word models.
    while (! models->mutex.try_lock())
    {
        if (analysis.shouldStop())
        {
            analysis.wordsProgress = -1.0;
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // Takes over the mutex that try_lock already locked; locking it a second time here would be an
    // error.
    std::unique_lock modelsLock (models->mutex, std::adopt_lock);
    // Declared after the lock and so destroyed before it: the progress is back at -1 before
    // another pass can get the models.
    NoPassRuns noPassRuns { analysis.wordsProgress };

    const WordRecognisers recognisers = replacements != nullptr ? *replacements : recognisersOf (*models);

    // These locals are declared outside the guard's scope because the phone thread uses them by
    // reference; they must outlive its join.
    std::atomic<bool> abandon { false };
    // Both recognisers ask this. abandon lets the guard stop the phone thread when only this pass
    // fails and the analysis itself isn't stopping.
    const StopPredicate stop = [&analysis, &abandon] { return abandon.load() || analysis.shouldStop(); };
    std::vector<NotePhones> notePhones; // the phone thread's until phonesDone
    std::atomic<bool> phonesDone { false };

    {
        PhoneThreadGuard phoneThread { {}, abandon };
        phoneThread.thread = std::thread ([&]
        {
            findPhones (analysis, audio, *result, recognisers, models->vocab, stop, notePhones, phonesDone);
        });

        // At least one second, which keeps the division below away from zero for a take without a
        // duration.
        const double duration = std::max (result->duration, 1.0);
        const WordsListener listener = [&] (const std::vector<voice::Word>& heard, double seconds, const std::string& language)
        {
            // Hearing 30 of 60 s shows 0.5; from 57 s on it stays at 0.95, as the phones and the
            // last fit may still be outstanding.
            analysis.wordsProgress = std::min (seconds / duration, 0.95);
            publishWords (analysis, result, heard, language, phonesDone ? notePhones : noNotePhones, seconds, false);
        };

        const auto setting = Settings::instance().language().toStdString();
        // An empty language asks for detection; transcribe replaces it with the language it used,
        // which is then published and shown in the status.
        std::string language = setting == "auto" ? std::string() : setting;
        std::vector<voice::Word> words;

        try
        {
            words = recognisers.transcribe (audio, language, listener, stop);
        }
        catch (const Analysis::Cancelled&)
        {
            throw;
        }
        catch (const std::bad_alloc&)
        {
            throw;
        }
        catch (...)
        {
            words.clear(); // the pass goes on without words
        }

        // Waits for the phones to finish rather than abandoning them. After the join notePhones
        // may be read without phonesDone: it is either complete or empty.
        phoneThread.thread.join();
        analysis.wordsProgress = -1.0;

        if (! analysis.shouldStop())
        {
            // Also runs when no words were found or the recogniser failed, so an empty final list
            // replaces the partial one.
            publishWords (analysis, result, words, language, notePhones, result->duration, true);

            std::lock_guard lock (analysis.mutex);
            // Counted afresh, since the notes may have been republished during the pass.
            const auto m = noteCount (analysis.currentResult != nullptr ? *analysis.currentResult : *result);
            analysis.statusText = m + " notes from " + name + ", syllables"
                                  + (language.empty() ? juce::String() : " (" + juce::String (language) + ")");
            analysis.resultStatus = analysis.statusText;
        }
    }
}

void Analysis::findWords (const Job& job, const std::shared_ptr<AnalysisResult>& published)
{
    findWordsWith (*this, job, published, nullptr);
}

#include "analysis/ModelFiles.h"
#include "analysis/WordPass.h"
#include "core/Settings.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ScopedEnv.h"
#include "words/NoisePhones.h"
#include "words/Pronunciations.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using namespace std::chrono_literals;


std::shared_ptr<std::vector<float>> toneAt (double seconds, double rate, double hz = 220.0)
{
    auto samples = std::make_shared<std::vector<float>> ((size_t) (seconds * rate));
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return samples;
}

std::shared_ptr<AnalysisResult> resultWithNotes (int notes, double duration)
{
    auto result = std::make_shared<AnalysisResult>();
    result->id = nextAnalysisId();
    result->name = "take";
    result->duration = duration;
    for (int i = 0; i < notes; ++i)
        result->notes.push_back ({ 0.5 * i, 0.3, 60, 100, 60.0, 1 });
    return result;
}

std::vector<juce::String> entriesOf (const Syllables& syllables)
{
    std::vector<juce::String> entries;
    for (size_t i = 0; i < syllables.syllables.size(); ++i)
        entries.push_back (syllables.syllables[i] + (syllables.fromWords[i] ? "" : " (phones)"));
    return entries;
}

/** Phone ids of 20 ms frames: "a" from 0.02 s, "s" at 0.06 s, "ɛ" at 0.1 s,
    then "s" and "ɛ" again at 1.0 s, where the third note starts. */
std::vector<int> fakePhoneIds()
{
    std::vector<int> ids (56, 0);
    ids[1] = ids[2] = 1;
    ids[3] = 2;
    ids[5] = 3;
    for (size_t k = 50; k < 56; ++k)
        ids[k] = k < 53 ? 2 : 3;
    return ids;
}

/** Fake recognisers that record what they saw; the phone side can be made
    to wait until it is told to stop, or until it is let go. */
struct FakeRecognisers
{
    std::vector<int> ids = fakePhoneIds();
    std::vector<voice::Word> words { { 0.1, 0.4, 0.9, " la" }, { 0.5, 0.9, 0.8, " li" } };
    std::function<void (const WordsListener&)> duringTranscription;
    std::function<void()> phoneFailure;
    bool phonesWaitForStop = false;
    std::atomic<bool> holdPhones { false };
    std::atomic<bool> phonesSawStop { false };
    std::atomic<bool> phonesDone { false };

    WordRecognisers make()
    {
        WordRecognisers r;
        r.transcribe = [this] (const std::vector<float>& audio, std::string& language, const WordsListener& listener,
                               const StopPredicate&)
        {
            EXPECT_EQ (audio.size(), 32000u); // two seconds at 16 kHz
            listener ({ words.front() }, 0.5, "en");
            if (duringTranscription)
                duringTranscription (listener);
            language = "en";
            return words;
        };
        r.phones = [this] (const std::vector<float>&, const StopPredicate& stop)
        {
            if (phoneFailure)
                phoneFailure();
            while ((phonesWaitForStop || holdPhones) && ! stop())
                std::this_thread::sleep_for (1ms);
            phonesSawStop = stop();
            phonesDone = true;
            return ids;
        };
        return r;
    }
};

struct WordPassTest : ::testing::Test
{
    ScopedEnv noWords { "VELMORA_NO_WORDS", std::nullopt };
    Analysis analysis;
    FakeRecognisers fakes;
    Analysis::Job job { toneAt (2.0, 44100.0), 44100.0, 0.0, "take" };
    std::shared_ptr<AnalysisResult> result = resultWithNotes (3, 2.0);

    WordPassTest()
    {
        Settings::instance().set ("words", true);
        Settings::instance().set ("language", "auto");
        auto models = std::make_shared<LyricModels>();
        models->vocab = { { "<blank>", "a", "s", "ɛ" }, 0 };
        models->pronunciations["la"] = { "L", "AA1" };
        analysis.lyricModels = models;
        analysis.currentResult = result;
    }

    void run()
    {
        const auto recognisers = fakes.make();
        findWordsWith (analysis, job, result, &recognisers);
    }
};
} // namespace

TEST_F (WordPassTest, PublishesWordsPhonesAndSyllablesOfTheCurrentResult)
{
    std::optional<Analysis::HeardWords> partial;
    std::shared_ptr<Syllables> partialSyllables;
    fakes.duringTranscription = [&] (const WordsListener&)
    {
        std::lock_guard lock (analysis.mutex);
        partial = analysis.heardWords;
        partialSyllables = analysis.currentSyllables;
        EXPECT_GE (analysis.wordsProgress.load(), 0.0);
    };
    run();

    ASSERT_TRUE (partial.has_value());
    EXPECT_EQ (partial->resultId, result->id);
    EXPECT_EQ (partial->words.size(), 1u);
    EXPECT_FALSE (partial->complete);
    EXPECT_DOUBLE_EQ (partial->seconds, 0.5);

    // The partial fit: one entry per note, only the first note heard yet.
    ASSERT_NE (partialSyllables, nullptr);
    EXPECT_EQ (partialSyllables->result, result);
    EXPECT_EQ (entriesOf (*partialSyllables), (std::vector<juce::String> { "la", " (phones)", " (phones)" }));
    EXPECT_DOUBLE_EQ (partialSyllables->heardUpTo, 0.5);
    EXPECT_FALSE (partialSyllables->complete);

    std::lock_guard lock (analysis.mutex);
    EXPECT_EQ (analysis.heardWords.resultId, result->id);
    EXPECT_EQ (analysis.heardWords.words.size(), 2u);
    EXPECT_EQ (analysis.heardWords.language, "en");
    EXPECT_TRUE (analysis.heardWords.complete);
    EXPECT_DOUBLE_EQ (analysis.heardWords.seconds, 2.0);
    EXPECT_EQ (analysis.statusText, "3 notes from take, syllables (en)");
    EXPECT_EQ (analysis.resultStatus, analysis.statusText);
    EXPECT_EQ (analysis.wordsProgress.load(), -1.0);

    // The final fit: the third note, which no word reaches, is spelled from
    // the phones heard on it.
    const auto final = analysis.currentSyllables;
    ASSERT_NE (final, nullptr);
    EXPECT_EQ (final->result, result);
    EXPECT_EQ (entriesOf (*final), (std::vector<juce::String> { "la", "li", "se (phones)" }));
    EXPECT_EQ (final->language, "en");
    EXPECT_EQ (final->text, "la li");
    EXPECT_DOUBLE_EQ (final->heardUpTo, 2.0);
    EXPECT_TRUE (final->complete);

    ASSERT_NE (analysis.pronunciations, nullptr);
    EXPECT_NE (analysis.pronunciations->find ("la"), nullptr);

    const auto& phones = analysis.currentPhones;
    EXPECT_EQ (phones.resultId, result->id);
    ASSERT_NE (phones.line, nullptr);
    EXPECT_EQ (phones.line->times, (std::vector<float> { 0.02f, 0.06f, 0.1f, 1.0f, 1.06f }));
    EXPECT_EQ (phones.line->vowels, (std::vector<char> { 1, 0, 2, 0, 2 }));
    ASSERT_NE (phones.noise, nullptr);
    EXPECT_EQ (phones.noise->sibilants, (std::vector<double> { 3 * 0.02, 50 * 0.02, 51 * 0.02, 52 * 0.02 }));
}

TEST_F (WordPassTest, PartialFitsUseTheNotePhonesOnceThePhonePassIsDone)
{
    fakes.holdPhones = true;
    std::vector<juce::String> beforePhones, afterPhones;
    fakes.duringTranscription = [&] (const WordsListener& listener)
    {
        const std::vector<voice::Word> heard { fakes.words.front() };
        listener (heard, 1.5, "en");
        beforePhones = entriesOf (*analysis.syllables());

        fakes.holdPhones = false;
        for (int tries = 0; tries < 2000 && afterPhones.size() < 3; ++tries)
        {
            std::this_thread::sleep_for (1ms);
            listener (heard, 1.5, "en");
            if (const auto fit = entriesOf (*analysis.syllables()); fit.back() != " (phones)")
                afterPhones = fit;
        }
    };
    run();

    EXPECT_EQ (beforePhones, (std::vector<juce::String> { "la", " (phones)", " (phones)" }));
    // The vowel heard on the first note speaks against "la" there.
    EXPECT_EQ (afterPhones, (std::vector<juce::String> { "a (phones)", "la", "se (phones)" }));
}

TEST_F (WordPassTest, WordsOnEditedNotesAreFittedWithoutTheNotePhones)
{
    const std::vector<NotePhones> phones { {}, {}, { { "s" }, "ɛ" } };
    const auto fitTo = [&] (const std::shared_ptr<AnalysisResult>& published)
    {
        analysis.currentResult = published;
        publishWords (analysis, result, fakes.words, "en", phones, 2.0, true);
        return analysis.syllables();
    };

    // A copy with the same notes (new pictures) still takes the phones.
    const auto pictures = std::make_shared<AnalysisResult> (*result);
    const auto same = fitTo (pictures);
    EXPECT_EQ (same->result, pictures);
    EXPECT_EQ (entriesOf (*same).back(), "se (phones)");

    // Moved notes do not.
    const auto edited = std::make_shared<AnalysisResult> (*result);
    edited->notes[2].start += 0.05;
    const auto moved = fitTo (edited);
    EXPECT_EQ (moved->result, edited);
    EXPECT_EQ (entriesOf (*moved).back(), " (phones)");

    // Words of a take that is no longer published are neither kept nor fitted.
    const auto other = resultWithNotes (3, 2.0);
    const auto kept = fitTo (other);
    EXPECT_EQ (kept, moved);
    EXPECT_EQ (analysis.heardWords.resultId, result->id);
}

TEST_F (WordPassTest, NoNotesOrWordsOffRunNoRecogniser)
{
    struct Case
    {
        const char* name;
        int notes;
        bool wordsSetting;
        bool variable;
        const char* status;
    };
    const std::vector<Case> cases {
        { "no notes: no pass and no status", 0, true, false, "before" },
        { "the words setting off", 3, false, false, "3 notes from take (words off in the settings)" },
        { "VELMORA_NO_WORDS set, even empty", 3, true, true, "3 notes from take (words off in the settings)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings::instance().set ("words", c.wordsSetting);
        ScopedEnv variable { "VELMORA_NO_WORDS", c.variable ? std::optional<std::string> ("") : std::nullopt };
        analysis.lyricModels.reset();
        analysis.statusText = "before";
        result = resultWithNotes (c.notes, 2.0);
        analysis.currentResult = result;

        run();
        EXPECT_EQ (analysis.status(), c.status);
        EXPECT_EQ (analysis.lyricModels, nullptr); // nothing was loaded
        EXPECT_FALSE (fakes.phonesDone.load());
    }
    Settings::instance().set ("words", true);
}

TEST_F (WordPassTest, WordsAndPhonesOfAReplacedResultAreDropped)
{
    const auto newer = resultWithNotes (5, 2.0);
    fakes.phonesWaitForStop = false;
    fakes.duringTranscription = [&] (const WordsListener&)
    {
        std::lock_guard lock (analysis.mutex);
        analysis.currentResult = newer; // published while the pass listens
    };
    run();

    std::lock_guard lock (analysis.mutex);
    EXPECT_EQ (analysis.heardWords.resultId, result->id); // only the partial words before the change
    EXPECT_FALSE (analysis.heardWords.complete);
    EXPECT_TRUE (analysis.currentPhones.resultId == 0 || analysis.currentPhones.resultId == result->id);
}

TEST_F (WordPassTest, AStopDuringThePassPublishesNothingMore)
{
    fakes.phonesWaitForStop = true;
    fakes.duringTranscription = [&] (const WordsListener&) { analysis.submit (toneAt (1.0, 44100.0), 44100.0, 0.0, "newer"); };
    run();

    EXPECT_TRUE (fakes.phonesSawStop.load());
    std::lock_guard lock (analysis.mutex);
    EXPECT_FALSE (analysis.heardWords.complete);
    EXPECT_EQ (analysis.currentPhones.line, nullptr);
    EXPECT_EQ (analysis.statusText, "3 notes; listening for the words...");
}

TEST_F (WordPassTest, FailedRecognisersStillEndInAFit)
{
    fakes.phoneFailure = [] { throw std::runtime_error ("phone session broke"); };
    const auto recognisers = [&]
    {
        auto r = fakes.make();
        r.transcribe = [] (const std::vector<float>&, std::string&, const WordsListener&, const StopPredicate&) -> std::vector<voice::Word>
        {
            throw std::runtime_error ("Whisper failed");
        };
        return r;
    }();
    findWordsWith (analysis, job, result, &recognisers);

    std::lock_guard lock (analysis.mutex);
    EXPECT_EQ (analysis.statusText, "3 notes from take, syllables"); // no language was detected
    EXPECT_EQ (analysis.currentPhones.line, nullptr);
    EXPECT_TRUE (analysis.heardWords.complete); // the final (empty) words are still published
    EXPECT_TRUE (analysis.heardWords.words.empty());
    ASSERT_NE (analysis.currentSyllables, nullptr);
    EXPECT_EQ (analysis.currentSyllables->syllables, std::vector<juce::String> (3)); // no words, no note phones
    EXPECT_TRUE (analysis.currentSyllables->complete);
}

TEST_F (WordPassTest, AnExceptionLeavesNoLockAndNoThreadBehind)
{
    fakes.phonesWaitForStop = true;
    fakes.duringTranscription = [] (const WordsListener&) { throw std::bad_alloc(); };
    EXPECT_THROW (run(), std::bad_alloc);

    EXPECT_TRUE (fakes.phonesDone.load()); // the phone thread was stopped and joined
    ASSERT_TRUE (analysis.lyricModels->mutex.try_lock());
    analysis.lyricModels->mutex.unlock();
    EXPECT_EQ (analysis.wordsProgress.load(), -1.0);

    // The next pass runs to its end.
    fakes.phonesWaitForStop = false;
    fakes.duringTranscription = nullptr;
    run();
    EXPECT_TRUE (analysis.heardWords.complete);
}

TEST_F (WordPassTest, ASecondPassWaitsForTheSharedModels)
{
    analysis.lyricModels->mutex.lock(); // another processor's pass holds them
    std::atomic<bool> finished { false };
    std::thread pass ([&] { run(); finished = true; });

    std::this_thread::sleep_for (300ms);
    EXPECT_FALSE (finished.load());
    EXPECT_FALSE (fakes.phonesDone.load());
    EXPECT_EQ (analysis.status(), "3 notes; listening for the words...");

    analysis.lyricModels->mutex.unlock();
    pass.join();
    EXPECT_TRUE (finished.load());
    EXPECT_TRUE (analysis.heardWords.complete);

    // A pass that is asked to stop while it waits leaves without the models.
    analysis.lyricModels->mutex.lock();
    std::thread stopping ([&] { run(); });
    std::this_thread::sleep_for (100ms);
    analysis.submit (toneAt (1.0, 44100.0), 44100.0, 0.0, "newer");
    stopping.join();
    analysis.lyricModels->mutex.unlock();
    EXPECT_EQ (analysis.wordsProgress.load(), -1.0);
}

TEST (WordsOnPublishedNotes, ANoteEditRefitsTheHeardWordsOfItsTake)
{
    VelmoraVocalProcessor p;
    const auto take = resultWithNotes (3, 2.0);
    {
        std::lock_guard lock (p.analysis.mutex);
        p.analysis.currentResult = take;
        p.analysis.heardWords = { take->id, { { 0.1, 0.4, 0.9, " la" }, { 0.5, 0.9, 0.8, " li" } }, "en", 1.2, false };
    }

    // The second note moved: the heard words are fitted to the new notes.
    const auto edited = std::make_shared<AnalysisResult> (*take);
    edited->notes[1].start = 0.6;
    edited->edited = true;
    p.publishNotes (edited, nullptr, {});
    const auto refitted = p.analysis.syllables();
    ASSERT_NE (refitted, nullptr);
    EXPECT_EQ (refitted->result, edited);
    EXPECT_EQ (entriesOf (*refitted), (std::vector<juce::String> { "la", "li", "-" }));
    EXPECT_EQ (refitted->text, "la li");
    EXPECT_DOUBLE_EQ (refitted->heardUpTo, 1.2);
    EXPECT_FALSE (refitted->complete);

    // Syllables given along go with the new result as they are.
    const auto again = std::make_shared<AnalysisResult> (*edited);
    const auto given = std::make_shared<Syllables> (*refitted);
    p.publishNotes (again, given, {});
    EXPECT_EQ (p.analysis.syllables(), given);
    EXPECT_EQ (given->result, again);

    // Words heard in another take are not fitted.
    const auto otherTake = resultWithNotes (3, 2.0);
    p.publishNotes (otherTake, nullptr, {});
    EXPECT_EQ (p.analysis.syllables(), nullptr);
    EXPECT_EQ (p.analysis.result(), otherTake);
}

TEST (WordPassPhones, VowelClassesFollowTheFirstCharacter)
{
    const std::vector<std::pair<std::string, char>> cases {
        { "a", 1 }, { "ɑː", 1 }, { "ä", 1 }, { "ə", 2 }, { "ø", 2 }, { "ɪ", 3 }, { "y", 3 }, { "ɔ", 4 }, { "ɤ", 4 },
        { "ʊ", 5 }, { "ʉ", 5 }, { "s", 0 }, { "", 0 }, { "\xff", 0 }, { "<unk>", 0 },
    };
    for (const auto& [phone, vowel] : cases)
        EXPECT_EQ (vowelClass (phone), vowel) << phone;

    const voice::PhoneVocab vocab { { "<b>", "a", "", "o" }, 0 };
    const auto line = phoneLineOf ({ 1, 1, 0, 1, 2, -4, 3, 9, 3 }, vocab);
    // An id repeats only when its direct predecessor is the same id.
    EXPECT_EQ (line.times, (std::vector<float> { 0.0f, 0.06f, 0.12f, 0.16f }));
    EXPECT_EQ (line.vowels, (std::vector<char> { 1, 1, 4, 4 }));
}

//==============================================================================
/** The generated word models in a private data folder; the recogniser is
    the generated model named. */
struct WordModelsFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-words", "");
    ScopedEnv dataHome { "XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toStdString() };
    ScopedEnv noWords { "VELMORA_NO_WORDS", std::nullopt };
    ScopedEnv phonesGpu { "VELMORA_PHONES_GPU", std::nullopt };

    explicit WordModelsFolder (const char* recogniser = "whisper.bin")
    {
        const auto own = root.getChildFile ("data/Velmora Vocal/Models");
        own.createDirectory();
        const juce::File source (VELMORA_TEST_MODELS_DIR);
        EXPECT_TRUE (source.getChildFile (recogniser).copyFileTo (own.getChildFile ("whisper.bin"))) << recogniser;
        for (const char* name : { "phones.json", "cmudict.dict", "phones.onnx" })
            EXPECT_TRUE (source.getChildFile (name).copyFileTo (own.getChildFile (name))) << name;
        Settings::instance().set ("words", true);
        Settings::instance().set ("language", "auto");
    }

    ~WordModelsFolder() { root.deleteRecursively(); }
};

struct RealWordModels : ::testing::Test, WordModelsFolder
{
};

TEST_F (RealWordModels, TwoProcessorsTranscribeOneAfterTheOther)
{
    Analysis first, second;
    const Analysis::Job job { toneAt (3.0, 48000.0), 48000.0, 0.0, "take" };

    std::vector<std::shared_ptr<AnalysisResult>> results { resultWithNotes (4, 3.0), resultWithNotes (4, 3.0) };
    first.currentResult = results[0];
    second.currentResult = results[1];

    std::thread other ([&] { second.findWords (job, results[1]); });
    first.findWords (job, results[0]);
    other.join();

    for (auto* analysis : { &first, &second })
    {
        std::lock_guard lock (analysis->mutex);
        ASSERT_NE (analysis->lyricModels, nullptr) << analysis->statusText;
        EXPECT_EQ (analysis->statusText, "4 notes from take, syllables (en)");
        EXPECT_EQ (analysis->heardWords.language, "en");
        ASSERT_EQ (analysis->heardWords.words.size(), 2u);
        EXPECT_EQ (analysis->heardWords.words[0].text, " hello");
        ASSERT_NE (analysis->currentPhones.line, nullptr);
        EXPECT_FALSE (analysis->currentPhones.line->times.empty()); // the tone is heard as "a"
        EXPECT_EQ (analysis->currentPhones.line->vowels.front(), 1);

        // One entry per note: the words' syllables, and the tone's "a"
        // on the note no word reaches.
        const auto& syllables = analysis->currentSyllables;
        ASSERT_NE (syllables, nullptr);
        EXPECT_EQ (syllables->result, analysis->currentResult);
        EXPECT_EQ (syllables->text, "hello world,");
        EXPECT_EQ (entriesOf (*syllables), (std::vector<juce::String> { "hel", "lo", "world", "a (phones)" }));
        EXPECT_TRUE (syllables->complete);
    }
    EXPECT_EQ (first.lyricModels, second.lyricModels); // one set of word models in the process
}

TEST_F (RealWordModels, MissingModelsGiveTheNoSyllablesStatus)
{
    root.getChildFile ("data/Velmora Vocal/Models/whisper.bin").deleteFile();
    Analysis analysis;
    const auto result = resultWithNotes (2, 1.0);
    analysis.findWords ({ toneAt (1.0, 16000.0), 16000.0, 0.0, "take" }, result);
    EXPECT_EQ (analysis.status(), "2 notes from take (no syllables: missing whisper.bin)");
    EXPECT_EQ (analysis.wordsProgress.load(), -1.0);
}

//==============================================================================
/** A running analysis whose word pass is real, over the generated recogniser
    whose windows never end (each takes many seconds); its other stages are
    instant. */
struct WordPassStop : ::testing::Test, WordModelsFolder
{
    std::mutex lock;
    std::vector<juce::String> analysed; // the jobs whose analysis began
    std::unique_ptr<Analysis> analysis;

    WordPassStop() : WordModelsFolder ("whisper-endless.bin")
    {
        Analysis::Stages stages;
        stages.loadModels = [] { return true; };
        stages.warmUp = [] {};
        stages.analyse = [this] (const Analysis::Job& job, const ProgressCall&)
        {
            {
                std::lock_guard l (lock);
                analysed.push_back (job.name);
            }
            TakeAnalysis take;
            take.notes = { Note { 0.5, 1.0, 60, 100, 60.0, 1 }, Note { 2.0, 1.0, 62, 100, 62.0, 1 } };
            return take;
        };
        stages.buildPeaks = [] (const Analysis::Job&, AnalysisResult&) {};
        stages.measurePictures = [] (const Analysis::Job&, AnalysisResult&, const StopPredicate&) {};
        analysis = std::make_unique<Analysis> (stages);
        analysis->startThread (juce::Thread::Priority::low);
    }

    ~WordPassStop() override { analysis.reset(); }

    bool began (const juce::String& name)
    {
        std::lock_guard l (lock);
        return ! analysed.empty() && analysed.back() == name;
    }

    /** Waits until the word pass of the job named has its models and has
        been in the recogniser for a moment. */
    void waitForTheRecogniser (const juce::String& name)
    {
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (! (began (name) && analysis->status().contains ("listening for the words"))
               && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for (5ms);
        ASSERT_TRUE (analysis->status().contains ("listening for the words")) << analysis->status();
        std::this_thread::sleep_for (500ms); // past the resampling and the first encoding
    }
};

// A stop lands within one step of the recogniser (about half a second here),
// where it used to wait for the window's end (a minute and more). The bound
// leaves room for a step on a loaded machine, and under ThreadSanitizer
// (the threads suite's race check), where every step takes many times as
// long, it only asks for a stop long before the window would end by itself.
#if defined(__SANITIZE_THREAD__)
constexpr auto promptly = 45s;
#else
constexpr auto promptly = 5s;
#endif

TEST_F (WordPassStop, ANewTakeOrTheAnalysisEndingStopsTheRecogniserAtOnce)
{
    analysis->submit (toneAt (20.0, 16000.0), 16000.0, 0.0, "first");
    waitForTheRecogniser ("first");

    // Replacing the take: the next job starts without waiting for the window.
    const auto replaced = std::chrono::steady_clock::now();
    analysis->submit (toneAt (20.0, 16000.0), 16000.0, 0.0, "second");
    while (! began ("second") && std::chrono::steady_clock::now() < replaced + 120s)
        std::this_thread::sleep_for (1ms);
    EXPECT_LT (std::chrono::steady_clock::now() - replaced, promptly);

    // Destroying the analysis (closing the program, removing the track).
    waitForTheRecogniser ("second");
    const auto closing = std::chrono::steady_clock::now();
    analysis.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - closing, promptly);
}

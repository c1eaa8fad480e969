/*
 * Checks speech-to-text word output at two levels. The pure helpers, which join tokens into words,
 * map language settings, refuse machines and choose alignment heads, are run on hand-made tables
 * and need no model. The model tests load files from a test folder and feed them a synthetic tone;
 * those models answer it with fixed words, so text, times and counts can be compared exactly or
 * within small tolerances. Callbacks set on a model before `transcribe` receive partial words or
 * ask for a stop, and the results show how far the run got.
 */
#include "words/WhisperModel.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <whisper.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
std::string modelFile (const char* name) { return std::string (VELMORA_TEST_MODELS_DIR) + "/" + name; }
std::string tinyModel() { return modelFile ("whisper.bin"); }

// Mono samples at 16 kHz, so 3.0 s gives 48000 of them. The length matters more than the pitch: it
// decides how many 30 s windows a run needs.
std::vector<float> tone (double seconds)
{
    std::vector<float> samples ((size_t) (seconds * 16000.0));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 16000.0);
    return samples;
}

// Times are in hundredths of a second: a `t0` of 7 becomes 0.07 s. The default `dtw` of -1 stands
// for a token without a DTW time.
voice::WhisperToken token (int32_t id, const char* text, float p, int64_t t0, int64_t dtw = -1)
{
    return { id, text, p, t0, dtw };
}

// Puts the words into one string, so a single comparison covers text, times and probability, and a
// failure shows them all. Two decimals hide float noise, and the blank that begins a word stays
// visible after the bracket.
std::string describe (const std::vector<voice::Word>& words)
{
    std::string text;
    for (const auto& w : words)
        text += "[" + w.text + " " + juce::String (w.start, 2).toStdString() + "-" + juce::String (w.end, 2).toStdString()
                + " p" + juce::String (w.probability, 2).toStdString() + "]";
    return text;
}
} // namespace

TEST (WhisperWords, TokensBecomeWordsByTheBlankAndPunctuationRules)
{
    constexpr int32_t eot = 100;
    struct Case
    {
        const char* name;
        std::vector<voice::WhisperSegment> segments;
        const char* words;
    };

    // In the first case " can" and "'t" merge: the start is the first token's DTW time, 12 ->
    // 0.12, the probability (0.8 + 0.4) / 2 = 0.60, and the end is the next word's start, 0.55.
    // The last word has no successor and ends with its segment, 90 -> 0.90. In the fourth case the
    // successor starts at 0.40, before 0.50, so the end is held at 0.50 and no length is negative.
    const std::vector<Case> cases {
        { "special tokens are skipped; an ending joins its word with the mean probability",
          { { { token (150, "[ts]", 1, 0), token (1, " can", 0.8f, 10, 12), token (2, "'t", 0.4f, 30, 31),
                token (3, " go", 1.0f, 50, 55) }, 90 } },
          "[ can't 0.12-0.55 p0.60][ go 0.55-0.90 p1.00]" },
        { "a first token of punctuation starts a word; blank and comma joins the word before",
          { { { token (1, "\"", 1, 0, 0), token (2, " hi", 1, 20, 20), token (3, " ,", 0.5f, 40, 40) }, 60 } },
          "[\" 0.00-0.20 p1.00][ hi , 0.20-0.60 p0.75]" },
        { "without DTW times the starts come from t0",
          { { { token (1, " la", 1, 7), token (2, " la", 1, 33) }, 50 } }, "[ la 0.07-0.33 p1.00][ la 0.33-0.50 p1.00]" },
        { "a word whose successor starts earlier ends at its own start",
          { { { token (1, " a", 1, 50, 50), token (2, " b", 1, 40, 40) }, 30 } }, "[ a 0.50-0.50 p1.00][ b 0.40-0.40 p1.00]" },
        { "words never span segments; a segment of special tokens adds none",
          { { { token (1, " x", 1, 0, 0) }, 20 }, { { token (200, "[ts]", 1, 0) }, 40 }, { { token (2, "y", 1, 50, 50) }, 70 } },
          "[ x 0.00-0.20 p1.00][y 0.50-0.70 p1.00]" },
        { "UTF-8 bytes are neither punctuation nor blank", { { { token (1, " a", 1, 0, 0), token (2, " \xc3\xa9", 1, 10, 10) }, 20 } },
          "[ a 0.00-0.10 p1.00][ \xc3\xa9 0.10-0.20 p1.00]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (describe (voice::wordsOfSegments (c.segments, eot)), c.words);
    }
}

TEST (WhisperWords, LanguageSettingsBecomeWhisperCodes)
{
    // The part before '-' or '_' counts, in lower case: "PT_br" -> "pt". An empty part, as in
    // "-en", or an unknown code falls back to detection.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "", "auto" }, { "auto", "auto" }, { "en-US", "en" }, { "PT_br", "pt" }, { "de", "de" }, { "xx", "auto" }, { "-en", "auto" },
    };
    for (const auto& [setting, code] : cases)
        EXPECT_EQ (voice::whisperLanguage (setting), code) << setting;

    EXPECT_EQ (voice::languageName (0), "en");
    // Ids outside the language table give an empty name instead of an error.
    EXPECT_EQ (voice::languageName (-1), "");
    EXPECT_EQ (voice::languageName (100000), "");
}

TEST (WhisperModel, RefusesMachinesAndFilesItCannotRunWith)
{
    // A missing AVX2 refuses even when the other two arguments raise no objection. A null result
    // means that the model may run.
    EXPECT_STREQ (voice::whisperRefusal (false, true, 2), "the words need a CPU with AVX2 (most made since 2013)");
    EXPECT_STREQ (voice::whisperRefusal (true, false, 0), "the words need a graphics driver with Vulkan");
    EXPECT_EQ (voice::whisperRefusal (true, false, 1), nullptr); // no Vulkan loader: ggml's CPU device runs it
    EXPECT_EQ (voice::whisperRefusal (true, true, 1), nullptr);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("whisper", "");
    folder.createDirectory();
    const auto notAModel = folder.getChildFile ("whisper.bin");
    notAModel.replaceWithText ("not a model");
    const auto truncated = folder.getChildFile ("truncated.bin");
    juce::MemoryBlock head;
    ASSERT_TRUE (juce::File (tinyModel()).loadFileAsData (head));
    // Shrinking keeps the leading bytes, so the header is still valid and loading fails only
    // later, among the weights.
    head.setSize (15000000); // ends inside the decoder's tensors
    truncated.replaceWithData (head.getData(), head.getSize());

    for (const auto& path : { notAModel.getFullPathName().toStdString(), truncated.getFullPathName().toStdString(),
                              folder.getChildFile ("missing.bin").getFullPathName().toStdString() })
    {
        try
        {
            voice::WhisperModel model (path, 1);
            // Reached only if the constructor returned. The failure is not fatal, so the remaining
            // paths are still tried.
            ADD_FAILURE() << "loaded " << path;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "cannot load the Whisper model " + path);
        }
    }
    folder.deleteRecursively();
}

TEST (WhisperModel, TranscribesWithTimesLanguageAndPartialWords)
{
    voice::WhisperModel model (tinyModel(), 0);

    // In and out: left empty it asks for detection, and the run writes back the code it used.
    std::string language;
    const auto words = model.transcribe (tone (3.0), language);
    EXPECT_EQ (language, "en");
    EXPECT_EQ (words.size(), 2u) << describe (words);
    // The check above prints the words but carries on; this one stops before the indexing below.
    ASSERT_GE (words.size(), 2u);
    EXPECT_EQ (words[0].text, " hello");
    EXPECT_EQ (words[1].text, " world,");
    EXPECT_GE (words[0].start, 0.0);
    EXPECT_LE (words[0].end, words[1].start + 1e-9);
    EXPECT_NEAR (words[1].end, 1.0, 1e-9);
    EXPECT_GT (words[0].probability, 0.9);

    // Three windows of a long take: partial words arrive on this thread.
    std::vector<double> heard;
    size_t lastCount = 0;
    const auto caller = std::this_thread::get_id();
    model.onWords = [&] (const std::vector<voice::Word>& so, double seconds, const std::string& lang)
    {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        EXPECT_EQ (lang, "en");
        // Each call passes the whole list so far, not just the new words, so the count may not
        // drop.
        EXPECT_GE (so.size(), lastCount);
        lastCount = so.size();
        heard.push_back (seconds);
    };
    language = "en-GB";
    const auto longWords = model.transcribe (tone (61.0), language);
    model.onWords = nullptr;
    EXPECT_EQ (language, "en");
    // 61 s makes windows from 0, 30 and 60 s with two words each. Word 2 is therefore the first of
    // the second window and must start near 30 s, which shows that window offsets are added.
    EXPECT_EQ (longWords.size(), 6u) << describe (longWords);
    ASSERT_FALSE (heard.empty());
    EXPECT_TRUE (std::is_sorted (heard.begin(), heard.end()));
    EXPECT_LE (heard.back(), 61.0);
    ASSERT_EQ (longWords.size(), 6u);
    EXPECT_NEAR (longWords[2].start, 30.0, 0.5);
}

TEST (WhisperModel, AlignmentHeadsFollowTheModelsTextLayersAndHeads)
{
    struct Case
    {
        voice::WhisperShape shape; // vocab, text heads, text layers, mels
        int preset;
        int topLayers;
    };
    // Heads and layers must both match a released size; vocabulary then separates the variants,
    // such as 51864 for the English-only ones. 16 heads with 4 layers match none, since medium has
    // 24 layers. The fallback takes half the layers rounded down, but at least one: 31 -> 15, 3 ->
    // 1, 1 -> 1.
    const std::vector<Case> cases {
        { { 51866, 20, 4, 128 }, WHISPER_AHEADS_LARGE_V3_TURBO, 0 },
        { { 51865, 20, 4, 80 }, WHISPER_AHEADS_LARGE_V3_TURBO, 0 },
        { { 51865, 6, 4, 80 }, WHISPER_AHEADS_TINY, 0 },
        { { 51864, 6, 4, 80 }, WHISPER_AHEADS_TINY_EN, 0 },
        { { 51865, 8, 6, 80 }, WHISPER_AHEADS_BASE, 0 },
        { { 51864, 8, 6, 80 }, WHISPER_AHEADS_BASE_EN, 0 },
        { { 51865, 12, 12, 80 }, WHISPER_AHEADS_SMALL, 0 },
        { { 51864, 12, 12, 80 }, WHISPER_AHEADS_SMALL_EN, 0 },
        { { 51865, 16, 24, 80 }, WHISPER_AHEADS_MEDIUM, 0 },
        { { 51864, 16, 24, 80 }, WHISPER_AHEADS_MEDIUM_EN, 0 },
        { { 51865, 20, 32, 80 }, WHISPER_AHEADS_LARGE_V2, 0 },
        { { 51866, 20, 32, 128 }, WHISPER_AHEADS_LARGE_V3, 0 },
        // Shapes of no released size: the upper half of the text layers.
        { { 51865, 16, 4, 80 }, WHISPER_AHEADS_N_TOP_MOST, 2 },
        { { 51865, 4, 3, 80 }, WHISPER_AHEADS_N_TOP_MOST, 1 },
        { { 51865, 4, 1, 80 }, WHISPER_AHEADS_N_TOP_MOST, 1 },
        { { 51866, 20, 31, 128 }, WHISPER_AHEADS_N_TOP_MOST, 15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.shape.textLayers) + " layers of " + std::to_string (c.shape.textHeads) + " heads, vocabulary "
                      + std::to_string (c.shape.vocab));
        const auto heads = voice::alignmentHeadsFor (c.shape);
        EXPECT_EQ (heads.preset, c.preset);
        EXPECT_EQ (heads.topLayers, c.topLayers);
    }
}

TEST (WhisperModel, ModelsOfOtherSizesLoadAndTranscribeWithWordTimes)
{
    for (const char* name : { "whisper-turbo.bin", "whisper-tiny.bin", "whisper-base.bin", "whisper-small.bin", "whisper-odd.bin" })
    {
        SCOPED_TRACE (name);
        // Built in place inside the assertion yet usable after it. It is destroyed at the end of
        // each pass, so one model is loaded at a time.
        std::optional<voice::WhisperModel> model;
        ASSERT_NO_THROW (model.emplace (modelFile (name), 1));

        std::string language;
        const auto words = model->transcribe (tone (3.0), language);
        EXPECT_EQ (language, "en");
        ASSERT_EQ (words.size(), 2u) << describe (words);
        EXPECT_EQ (words[0].text, " hello");
        EXPECT_EQ (words[1].text, " world,");
        EXPECT_GE (words[0].start, 0.0);
        EXPECT_LE (words[0].end, words[1].start + 1e-9);
        EXPECT_NEAR (words[1].end, 1.0, 1e-9);
    }
}

TEST (WhisperModel, AStopAskedWhileAWindowIsDecodedEndsTheRunInThatWindow)
{
    // Each window of this model decodes to the length limit at every
    // fallback temperature; the stop is asked for once its encoding began.
    voice::WhisperModel model (modelFile ("whisper-endless.bin"), 1);

    std::atomic<int> asked { 0 };
    // The first ask answers false and lets the window start; from the second on the answer is
    // true. 20 s fit in one window, so no earlier words exist and the result must be empty.
    model.shouldCancel = [&] { return ++asked > 1; };
    std::string language = "en";
    std::vector<voice::Word> words;
    EXPECT_NO_THROW (words = model.transcribe (tone (20.0), language));
    EXPECT_TRUE (words.empty()) << describe (words);
}

TEST (WhisperModel, ACancelledRunReturnsWhatItHeardWithoutThrowing)
{
    voice::WhisperModel model (tinyModel(), 1);

    // Stopped once the first window's words are in: the second window is
    // not decoded.
    bool heard = false;
    model.onWords = [&] (const std::vector<voice::Word>&, double, const std::string&) { heard = true; };
    model.shouldCancel = [&] { return heard; };
    std::string language = "en";
    std::vector<voice::Word> words;
    EXPECT_NO_THROW (words = model.transcribe (tone (61.0), language));
    // Two of the six words that 61 s would give: a stop keeps finished windows.
    EXPECT_EQ (words.size(), 2u) << describe (words);
    model.onWords = nullptr;

    // True from the first ask, so not even one window is finished.
    model.shouldCancel = [] { return true; };
    EXPECT_NO_THROW (words = model.transcribe (tone (5.0), language));
    EXPECT_TRUE (words.empty());

    // The model stays usable.
    model.shouldCancel = nullptr;
    // A stopped run must leave nothing behind in the model that would spoil the next one.
    EXPECT_EQ (model.transcribe (tone (2.0), language).size(), 2u);
}

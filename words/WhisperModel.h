#pragma once

#include "words/WordPassTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct whisper_context;
struct whisper_state;

/*  The speech recogniser: one whisper.cpp context over "whisper.bin".

    Design notes
    - One model is shared by every analysis of the process through the word
      models record; its mutex lets one word pass at a time set the two
      callbacks and transcribe.
    - Word times come from whisper.cpp's token timestamps (DTW over the
      alignment heads of the model's size: whisper.cpp's preset for the
      text layers and heads of each released size, large-v3-turbo among
      them, and the upper half of the text layers for any other shape).
    - ggml picks its back end itself: the Vulkan device when there is one,
      else the CPU. A missing Vulkan loader therefore refuses the model only
      when ggml has no device at all to run on (whisper.cpp would abort the
      process then); on a machine without a GPU the CPU does the work.
    - onWords and shouldCancel run on the thread that called transcribe.
      shouldCancel is asked before each window is encoded and after each
      computation of the encoder and the decoder, so a stop ends a run
      within one decoding step. */

namespace voice
{
class WhisperModel
{
public:
    /** Loads the model (UTF-8 path); threads below 1 take half the hardware
        threads. Throws std::runtime_error with the message the word pass
        shows. Analysis thread (through the word models loader). */
    WhisperModel (const std::string& path, int32_t threads);
    ~WhisperModel();

    /** 16 kHz mono samples to words in time order. language is the setting
        on entry (empty, "auto", or a code with an optional region) and the
        code whisper.cpp used on return (empty when it names none). Throws
        std::runtime_error "Whisper failed" unless a stop was asked for; a
        stopped run returns the words decoded so far. The thread holding the
        word models' mutex. */
    std::vector<Word> transcribe (const std::vector<float>& samples, std::string& language);

    /** Partial words while a transcription runs: (words so far, seconds
        heard, language). Set and emptied by the word pass around a run. */
    std::function<void (const std::vector<Word>&, double, const std::string&)> onWords;

    /** Asked before each window of audio is encoded and after each of the
        recogniser's computations; true stops the run. */
    std::function<bool()> shouldCancel;

    struct Holder;

private:
    std::unique_ptr<Holder> holder;

    WhisperModel (const WhisperModel&) = delete;
    WhisperModel& operator= (const WhisperModel&) = delete;
};

/** What the alignment heads are chosen by: the header fields of a model
    file. */
struct WhisperShape
{
    int32_t vocab = 0;
    int32_t textHeads = 0;
    int32_t textLayers = 0;
    int32_t mels = 0;
};

/** A whisper_alignment_heads_preset value, and for WHISPER_AHEADS_N_TOP_MOST
    the number of top text layers whose heads are used (else 0). */
struct AlignmentHeads
{
    int preset = 0;
    int topLayers = 0;
};

/** The alignment heads for a model of this shape: the preset of the
    released size with these text layers and heads (the English-only one
    below a multilingual vocabulary), else the upper half of the layers. */
AlignmentHeads alignmentHeadsFor (const WhisperShape& shape);

/** The words of the segments decoded so far: of the context's last result
    when state is null, else of the running state. */
std::vector<Word> collectWords (whisper_context* context, whisper_state* state);

/** One token as collectWords sees it (times in hundredths of a second). */
struct WhisperToken
{
    int32_t id = 0;
    std::string text;
    float p = 0.0f;
    int64_t t0 = 0;
    int64_t tDtw = -1;
};

/** One decoded segment: its tokens and its end (hundredths of a second). */
struct WhisperSegment
{
    std::vector<WhisperToken> tokens;
    int64_t t1 = 0;
};

/** The word rules of collectWords over plain segments; ids at or above eot
    are special tokens and are skipped. */
std::vector<Word> wordsOfSegments (const std::vector<WhisperSegment>& segments, int32_t eot);

/** The language code given to whisper.cpp for a language setting. */
std::string whisperLanguage (const std::string& setting);

/** whisper.cpp's short name of a language id, or empty. */
std::string languageName (int32_t id);

/** Why the recogniser cannot run here, or null: the processor check, then
    the graphics check (no Vulkan loader and no ggml device at all). */
const char* whisperRefusal (bool cpuHasAvx2, bool vulkanLoader, size_t ggmlDevices);
} // namespace voice

/** The speech recogniser over a model file, with its thread count; what the
    word models loader calls. Throws like the constructor. */
std::shared_ptr<voice::WhisperModel> openWhisperModel (const std::string& path, unsigned threads);

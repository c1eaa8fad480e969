/*
 * Loads a speech model through whisper.cpp and turns samples into timed words. The constructor
 * tests the processor and the graphics devices, reads the file's header to choose alignment heads,
 * and only then makes the context and its state. transcribe runs the decoder on that state, while
 * C callbacks find their way back to the model through user-data pointers. Partial and final
 * results both pass through collectWords, which copies the decoder's tokens into plain structs,
 * and wordsOfSegments, which groups them into words.
 */
#include "words/WhisperModel.h"

#include <ggml-backend.h>
#include <ggml.h>
#include <whisper.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif

namespace voice
{
// Owns both raw whisper.cpp handles but has no destructor of its own: ~WhisperModel frees them,
// and a constructor that throws has to free them itself.
struct WhisperModel::Holder
{
    whisper_context* context = nullptr;
    whisper_state* state = nullptr;
    int32_t threads = 0;
};

namespace
{
bool cpuRunsTheRecogniser()
{
#if defined(__x86_64__) || defined(__i386__)
    // AVX, FMA and AVX2 with the operating system's YMM state (the builtins
    // check XGETBV), plus F16C, which they do not name on every compiler.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Zero means the processor does not offer this CPUID leaf, so the registers hold nothing to
    // test.
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    // Bits 29 and 27 of ECX in leaf 1 are F16C and OSXSAVE.
    const bool f16c = (ecx & (1u << 29)) != 0;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    __builtin_cpu_init();
    return f16c && osxsave && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma")
           && __builtin_cpu_supports ("avx2");
#else
    return true; // ggml has native kernels for the other architectures
#endif
}

/** The Vulkan loader, opened once and kept for the life of the process. */
bool vulkanLoaderPresent()
{
    // The static is initialised once even with several threads calling. A failed open is
    // remembered too, so a loader installed later is seen only after a restart.
    static void* const handle = dlopen ("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr;
}

void quietLog (ggml_log_level level, const char* text, void*)
{
    // whisper.cpp and ggml describe every load and run; only trouble is kept.
    if (level == GGML_LOG_LEVEL_ERROR || level == GGML_LOG_LEVEL_WARN)
        std::fputs (text, stderr);
}

/** ggml's back ends are modules of their own: load them once per process. */
size_t ggmlDevices()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        // Both log hooks go in before the back ends load, so that the messages of the loading
        // itself are filtered as well.
        ggml_log_set (quietLog, nullptr);
        whisper_log_set (quietLog, nullptr);
        ggml_backend_load_all();
    });
    return ggml_backend_dev_count();
}

// Lives on transcribe's stack. That is long enough, because the callback that reads it runs only
// inside the whisper_full_with_state call.
struct ProgressContext
{
    WhisperModel* model = nullptr;
    double duration = 0.0;
};

void whisperProgress (whisper_context* context, whisper_state* state, int percent, void* userData)
{
    auto& progress = *static_cast<ProgressContext*> (userData);
    auto& model = *progress.model;
    // Without a listener, or before the first segment is decoded, there is nothing to report, and
    // the copying of all segments is saved.
    if (! model.onWords || whisper_full_n_segments_from_state (state) == 0)
        return;

    // Percent of the whole input turned into seconds: 50 percent of a 30 s take is 15 s heard.
    const double heard = percent * progress.duration / 100.0;
    const auto language = languageName (whisper_full_lang_id_from_state (state));
    model.onWords (collectWords (context, state), heard, language);
}

bool stopAsked (WhisperModel& model) { return model.shouldCancel && model.shouldCancel(); }

// The opposite sense of whisperAbort: here true means carry on, there true means stop.
bool whisperEncoderBegin (whisper_context*, whisper_state*, void* userData)
{
    return ! stopAsked (*static_cast<WhisperModel*> (userData));
}

bool whisperAbort (void* userData)
{
    return stopAsked (*static_cast<WhisperModel*> (userData));
}

/** The shape fields of a ggml model file's header, or nothing when the file
    cannot be read or is not one. */
std::optional<WhisperShape> readShape (const std::string& path)
{
    // The magic and eleven 32-bit fields are read raw, in the machine's own byte order. A file too
    // short for them gives nothing, like one with another magic.
    std::ifstream file (path, std::ios::binary);
    uint32_t magic = 0;
    int32_t fields[11] {};
    if (! file.read (reinterpret_cast<char*> (&magic), sizeof (magic)) || magic != 0x67676d6cu
        || ! file.read (reinterpret_cast<char*> (fields), sizeof (fields)))
        return std::nullopt;

    // n_vocab, the four audio fields, n_text_ctx, n_text_state, n_text_head,
    // n_text_layer, n_mels, ftype
    return WhisperShape { fields[0], fields[7], fields[8], fields[9] };
}

// Bytes from 128 up are neither, so a part of a multi-byte UTF-8 character counts as word content
// in wordsOfSegments.
bool isPunctuationOrSpace (unsigned char byte) noexcept
{
    // The C locale's ispunct and isspace, independent of the process locale.
    const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
    const bool punct = (byte >= 33 && byte <= 47) || (byte >= 58 && byte <= 64) || (byte >= 91 && byte <= 96)
                       || (byte >= 123 && byte <= 126);
    return space || punct;
}
} // namespace

//==============================================================================
const char* whisperRefusal (bool cpuHasAvx2, bool vulkanLoader, size_t devices)
{
    if (! cpuHasAvx2)
        return "the words need a CPU with AVX2 (most made since 2013)";
    // Either one is enough: a CPU device alone lets the model run without the loader.
    if (! vulkanLoader && devices == 0)
        return "the words need a graphics driver with Vulkan";
    return nullptr;
}

AlignmentHeads alignmentHeadsFor (const WhisperShape& shape)
{
    struct Known
    {
        int32_t layers, heads;
        whisper_alignment_heads_preset multilingual, english;
    };
    // Layers and heads must both match: 4 layers occur twice, and 6 or 20 heads tell the two rows
    // apart. The last row has no English-only preset, so it repeats the same one.
    static constexpr Known known[] {
        { 4, 6, WHISPER_AHEADS_TINY, WHISPER_AHEADS_TINY_EN },
        { 6, 8, WHISPER_AHEADS_BASE, WHISPER_AHEADS_BASE_EN },
        { 12, 12, WHISPER_AHEADS_SMALL, WHISPER_AHEADS_SMALL_EN },
        { 24, 16, WHISPER_AHEADS_MEDIUM, WHISPER_AHEADS_MEDIUM_EN },
        { 4, 20, WHISPER_AHEADS_LARGE_V3_TURBO, WHISPER_AHEADS_LARGE_V3_TURBO },
    };

    // whisper.cpp's own test for a multilingual vocabulary.
    const bool english = shape.vocab < 51865;
    for (const auto& size : known)
        if (shape.textLayers == size.layers && shape.textHeads == size.heads)
            return { english ? size.english : size.multilingual, 0 };

    // The large models share one shape; the third has 128 mel bands. The
    // first and second are told apart by nothing in the file, and the
    // second's heads are valid on both.
    if (shape.textLayers == 32 && shape.textHeads == 20)
        return { shape.mels == 128 ? WHISPER_AHEADS_LARGE_V3 : WHISPER_AHEADS_LARGE_V2, 0 };

    // Any other shape: every head of the upper half of the text layers.
    return { WHISPER_AHEADS_N_TOP_MOST, std::max (1, shape.textLayers / 2) };
}

WhisperModel::WhisperModel (const std::string& path, int32_t threads) : holder (std::make_unique<Holder>())
{
    const bool cpu = cpuRunsTheRecogniser();
    // Each test runs only if the processor passed, so no back end is loaded on a refused one.
    // whisperRefusal looks at the processor first, so the false and 0 passed in that case never
    // choose the message.
    const bool loader = cpu && vulkanLoaderPresent();
    if (const char* refusal = whisperRefusal (cpu, loader, cpu ? ggmlDevices() : 0))
        throw std::runtime_error (refusal);

    const auto cannotLoad = [&path] { return std::runtime_error ("cannot load the Whisper model " + path); };
    const auto shape = readShape (path);
    if (! shape || shape->textLayers < 1 || shape->textHeads < 1)
        throw cannotLoad();

    const auto heads = alignmentHeadsFor (*shape);
    auto params = whisper_context_default_params();
    params.use_gpu = true;
    // whisper.cpp cannot give DTW timestamps with flash attention, which does not expose the
    // attention weights they are computed from.
    params.flash_attn = false;
    params.dtw_token_timestamps = true;
    params.dtw_aheads_preset = (whisper_alignment_heads_preset) heads.preset;
    params.dtw_n_top = heads.topLayers;

    // The state (where whisper.cpp sets the alignment heads up) is made only
    // once the loaded model is known to have the shape the heads were chosen
    // for: heads beyond the model's end abort the process.
    holder->context = whisper_init_from_file_with_params_no_state (path.c_str(), params);
    if (holder->context == nullptr)
        throw cannotLoad();

    // The header was read separately from the load, so the loaded model is compared again. The &&
    // order matters: the state is created only after both counts agree.
    if (whisper_model_n_text_layer (holder->context) != shape->textLayers
        || whisper_model_n_text_head (holder->context) != shape->textHeads
        || (holder->state = whisper_init_state (holder->context)) == nullptr)
    {
        // The destructor does not run when a constructor throws, so the context is released here.
        whisper_free (holder->context);
        holder->context = nullptr;
        throw cannotLoad();
    }

    // hardware_concurrency may return 0, hence the floor of 1; with 8 hardware threads this gives
    // 4.
    holder->threads = threads >= 1 ? threads : (int32_t) std::max (1u, std::thread::hardware_concurrency() / 2);
}

WhisperModel::~WhisperModel()
{
    if (holder == nullptr)
        return;

    if (holder->state != nullptr)
        whisper_free_state (holder->state);

    if (holder->context != nullptr)
        whisper_free (holder->context);
}

// Reuses the one state for each run, so runs must not overlap. On a throw, language keeps the
// caller's setting.
std::vector<Word> WhisperModel::transcribe (const std::vector<float>& samples, std::string& language)
{
    // params.language points into this string, so it has to outlive the run.
    const std::string code = whisperLanguage (language);
    ProgressContext progress { this, (double) samples.size() / 16000.0 };

    auto params = whisper_full_default_params (WHISPER_SAMPLING_GREEDY);
    params.n_threads = holder->threads;
    // The state is kept between calls; this stops text from an earlier run prompting this one.
    params.no_context = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Fills each token's t0, which wordsOfSegments falls back on when a token has no DTW time.
    params.token_timestamps = true;
    params.language = code.c_str();
    // True would end the run after naming the language; "auto" above detects it and still
    // transcribes.
    params.detect_language = false;
    params.temperature = 0.0f;
    params.progress_callback = whisperProgress;
    params.progress_callback_user_data = &progress;
    params.encoder_begin_callback = whisperEncoderBegin;
    params.encoder_begin_callback_user_data = this;
    params.abort_callback = whisperAbort; // between the encoder's and each decoder step's computations
    params.abort_callback_user_data = this;

    const int failed = whisper_full_with_state (holder->context, holder->state, params, samples.data(), (int) samples.size());
    // An aborted run reports failure as well. shouldCancel is asked again here, so it must go on
    // answering true after a stop, or the stop becomes an exception.
    if (failed != 0 && ! stopAsked (*this))
        throw std::runtime_error ("Whisper failed");

    language = languageName (whisper_full_lang_id_from_state (holder->state));
    return collectWords (holder->context, holder->state);
}

//==============================================================================
std::vector<Word> collectWords (whisper_context* context, whisper_state* state)
{
    const int count = state != nullptr ? whisper_full_n_segments_from_state (state) : whisper_full_n_segments (context);
    std::vector<WhisperSegment> segments ((size_t) std::max (count, 0));

    for (int s = 0; s < count; ++s)
    {
        auto& segment = segments[(size_t) s];
        segment.t1 = state != nullptr ? whisper_full_get_segment_t1_from_state (state, s) : whisper_full_get_segment_t1 (context, s);

        const int tokens = state != nullptr ? whisper_full_n_tokens_from_state (state, s) : whisper_full_n_tokens (context, s);
        segment.tokens.resize ((size_t) std::max (tokens, 0));

        for (int k = 0; k < tokens; ++k)
        {
            auto& token = segment.tokens[(size_t) k];
            const char* text = state != nullptr ? whisper_full_get_token_text_from_state (context, state, s, k)
                                                : whisper_full_get_token_text (context, s, k);
            const auto data = state != nullptr ? whisper_full_get_token_data_from_state (state, s, k)
                                               : whisper_full_get_token_data (context, s, k);
            token.id = data.id;
            token.text = text != nullptr ? text : "";
            token.p = data.p;
            token.t0 = data.t0;
            token.tDtw = data.t_dtw;
        }
    }

    return wordsOfSegments (segments, whisper_token_eot (context));
}

// Words never cross a segment border. The tokens " Hel", "lo" and "," make one word " Hello,",
// whose text keeps the leading space.
std::vector<Word> wordsOfSegments (const std::vector<WhisperSegment>& segments, int32_t eot)
{
    std::vector<Word> words;
    std::vector<double> probabilities;

    for (const auto& segment : segments)
    {
        const size_t first = words.size();

        for (const auto& token : segment.tokens)
        {
            if (token.id >= eot)
                continue;

            const double p = token.p;
            // A negative DTW time means none was computed.
            const int64_t t = token.tDtw >= 0 ? token.tDtw : token.t0;
            const bool segmentHasWord = words.size() > first;

            // A segment's first ordinary token begins a word whatever its text, so words.back()
            // below belongs to this segment. Later, a leading space begins one only if something
            // besides punctuation follows: " -" joins the word before it.
            bool begins = ! segmentHasWord;
            if (segmentHasWord && ! token.text.empty() && token.text[0] == ' ')
                begins = std::any_of (token.text.begin(), token.text.end(),
                                      [] (char c) { return ! isPunctuationOrSpace ((unsigned char) c); });

            if (begins)
            {
                const double start = (double) t / 100.0;
                // A word ends where the next one starts. Token times can run backwards, so the end
                // is held at or after the word's own start.
                if (segmentHasWord)
                    words.back().end = std::max (start, words.back().start);

                // The end of 0.0 is provisional; the next word or the segment's end replaces it.
                words.push_back ({ start, 0.0, p, token.text });
                probabilities.assign (1, p);
            }
            else
            {
                auto& word = words.back();
                word.text += token.text;
                probabilities.push_back (p);

                // Averages the current word's tokens only, since the list restarts with each word:
                // 0.9 and 0.7 give 0.8.
                double mean = 0.0;
                for (double value : probabilities)
                    mean += value / (double) probabilities.size();
                word.probability = mean;
            }
        }

        if (words.size() > first)
            words.back().end = std::max ((double) segment.t1 / 100.0, words.back().start);
    }

    return words;
}

std::string whisperLanguage (const std::string& setting)
{
    if (setting.empty() || setting == "auto")
        return "auto";

    // Without a separator the whole setting is kept. "EN_gb" becomes "en", and "-x" leaves nothing
    // and so falls back to "auto".
    std::string code = setting.substr (0, setting.find_first_of ("-_"));
    for (auto& c : code)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    if (code.empty() || whisper_lang_id (code.c_str()) < 0)
        return "auto";
    return code;
}

std::string languageName (int32_t id)
{
    if (id < 0 || id > whisper_lang_max_id())
        return {};
    const char* name = whisper_lang_str (id);
    return name != nullptr ? name : "";
}
} // namespace voice

std::shared_ptr<voice::WhisperModel> openWhisperModel (const std::string& path, unsigned threads)
{
    // A count of 0 reaches the constructor as below 1 and so takes half the hardware threads.
    return std::make_shared<voice::WhisperModel> (path, (int32_t) threads);
}

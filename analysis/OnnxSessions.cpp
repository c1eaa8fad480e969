/*
 * Runs four models through ONNX Runtime with plain vectors in and out. Each constructor first
 * makes a SessionState, because buildSession needs its environment, and then stores the finished
 * session there. A run wraps the input buffer as a tensor, calls the runtime by fixed input and
 * output names under the session's lock, checks the output's element type and copies the values
 * out. Small holder structs release options and tensors on every way out, exceptions included.
 */
#include "analysis/OnnxSessions.h"

#include "analysis/OnnxRuntime.h"
#include "analysis/ProcessAllocator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice
{
namespace
{
// Owns one set of session options. The pointer stays null until the runtime fills it, so a failed
// creation releases nothing. The options may go once the session exists.
struct OptionsHolder
{
    ~OptionsHolder()
    {
        if (options != nullptr)
            ortApi().ReleaseSessionOptions (options);
    }

    OrtSessionOptions* options = nullptr;
};

// Owns one runtime tensor, input or output. Releasing a wrapped input frees the tensor alone; its
// numbers stay with the vector they came from.
struct ValueHolder
{
    ~ValueHolder()
    {
        if (value != nullptr)
            ortApi().ReleaseValue (value);
    }

    OrtValue* value = nullptr;
};

/** Builds state's session on the CPU or the GPU route. makeSession creates
    the session from a set of options; processAllocator puts the CPU route's
    session on the process allocator. */
template <typename MakeSession>
void buildSession (SessionState& state, unsigned intraOpThreads, bool useGpu, bool processAllocator, MakeSession makeSession)
{
    const auto& api = ortApi();
    OptionsHolder base;
    throwOnError (api.CreateSessionOptions (&base.options));

    // Zero makes no call at all, which leaves the runtime's default thread count in place.
    if (intraOpThreads > 0)
        throwOnError (api.SetIntraOpNumThreads (base.options, static_cast<int> (intraOpThreads)));

    // Worker threads sleep between runs instead of spinning.
    throwOnError (api.AddSessionConfigEntry (base.options, "session.intra_op.allow_spinning", "0"));

    // Runs at most once per build, either directly or after the GPU attempt failed. The allocator
    // has to be set on the options before the session is made from them.
    const auto cpuRoute = [&]
    {
        if (processAllocator)
            useProcessAllocator (state, base.options);

        state.session = makeSession (base.options);
    };

    // The environment setting wins over useGpu.
    if (! useGpu || ortCpuRouteForced())
    {
        cpuRoute();
        return;
    }

    // Only Ort::Exception leads to the fallback. Another exception, such as std::bad_alloc, leaves
    // the constructor, and the SessionState already built cleans up after itself.
    try
    {
        // The GPU settings go on a clone, so the fallback still finds the base options without
        // them.
        OptionsHolder gpu;
        throwOnError (api.CloneSessionOptions (base.options, &gpu.options));
        // The DirectML provider requires memory patterns off and sequential execution.
        throwOnError (api.DisableMemPattern (gpu.options));
        throwOnError (api.SetSessionExecutionMode (gpu.options, ORT_SEQUENTIAL));

        if (! appendDirectML (gpu.options))
            throw Ort::Exception ("no DirectML", ORT_FAIL);

        // Assigned only after makeSession has returned, so a failed attempt leaves the session
        // null for the CPU route to fill.
        state.session = makeSession (gpu.options);
    }
    catch (const Ort::Exception&)
    {
        // Any failure of the GPU route (no DirectML here) falls back to the CPU.
        cpuRoute();
    }
}

// Hands the path straight to the runtime, whereas createSession reads the file first and passes
// its bytes.
OrtSession* sessionFromPath (SessionState& state, const std::string& path, const OrtSessionOptions* options)
{
    OrtSession* session = nullptr;
    throwOnError (ortApi().CreateSession (state.env, path.c_str(), options, &session));
    return session;
}

// Makes a tensor over the vector's own memory, so the vector must outlive the tensor and keep its
// size. The const_cast is there because the C call takes a mutable pointer. The byte size goes
// along, which lets the runtime refuse a shape that needs more data than there is.
OrtValue* wrapFloats (const SessionState& state, const std::vector<float>& values, const int64_t* shape, size_t dims)
{
    OrtValue* value = nullptr;
    throwOnError (ortApi().CreateTensorWithDataAsOrtValue (state.memoryInfo,
                                                           const_cast<float*> (values.data()),
                                                           values.size() * sizeof (float),
                                                           shape,
                                                           dims,
                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                           &value));
    return value;
}

/** The element count of an output, after making sure its elements are of
    the type the caller reads (a smaller type would be read past its end). */
size_t elementCount (OrtValue* value, ONNXTensorElementDataType expected, const char* who)
{
    const auto& api = ortApi();
    OrtTensorTypeAndShapeInfo* info = nullptr;
    throwOnError (api.GetTensorTypeAndShape (value, &info));

    size_t count = 0;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    // The status is kept until info has been released, so a throw cannot leak it. The type is
    // queried only if the count succeeded; otherwise the first error would be overwritten and
    // lost.
    OrtStatus* status = api.GetTensorShapeElementCount (info, &count);

    if (status == nullptr)
        status = api.GetTensorElementType (info, &type);

    api.ReleaseTensorTypeAndShapeInfo (info);
    throwOnError (status);

    if (type != expected)
        throw std::runtime_error (std::string (who) + ": an output is not of the element type expected");

    return count;
}

std::vector<float> floatsOf (OrtValue* value, const char* who)
{
    float* data = nullptr;
    // The pointer refers to memory inside value and is not read until elementCount has confirmed
    // the type. The returned vector is a copy, so the caller may release the tensor afterwards.
    throwOnError (ortApi().GetTensorMutableData (value, reinterpret_cast<void**> (&data)));
    const auto count = elementCount (value, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, who);
    return std::vector<float> (data, data + count);
}

/** One input, one output, all floats. */
std::vector<float> runSingle (SessionState& state, OrtValue* input, const char* inputName, const char* outputName, const char* who)
{
    // A null output asks the runtime to allocate the tensor itself. Both callers already hold the
    // session's runMutex.
    ValueHolder output;
    throwOnError (ortApi().Run (state.session, nullptr, &inputName, &input, 1, &outputName, 1, &output.value));
    return floatsOf (output.value, who);
}
} // namespace

//==============================================================================
OnnxCtx::OnnxCtx (const std::string& path, unsigned intraOpThreads, bool useGpu)
    : state (std::make_unique<SessionState> ("voice-core-ctx"))
{
    buildSession (*state, intraOpThreads, useGpu, false, [&] (const OrtSessionOptions* options)
                  { return createSession (*state, path, options); });
}

OnnxCtx::~OnnxCtx() = default;

std::vector<std::vector<float>> OnnxCtx::run (const std::vector<float>& mel)
{
    const std::scoped_lock lock (state->runMutex);

    // 2048 * 128 is 262144 values; any other size is refused before a tensor is made.
    if (mel.size() != static_cast<size_t> (kChunkFrames * kBands))
        throw std::runtime_error ("OnnxCtx: a call takes kCtxChunk frames of 128 bands");

    const int64_t shape[] { 1, kChunkFrames, kBands };
    ValueHolder input;
    input.value = wrapFloats (*state, mel, shape, 3);

    const char* inputName = "mel";
    const char* outputNames[] { "pitch", "notes", "intended" };
    ValueHolder outputs[3];
    OrtValue* raw[3] {};
    const auto status = ortApi().Run (state->session, nullptr, &inputName, &input.value, 1, outputNames, 3, raw);

    // The holders take over the outputs before the status is checked, so anything the runtime did
    // produce is released when throwOnError throws.
    for (int i = 0; i < 3; ++i)
        outputs[i].value = raw[i];

    throwOnError (status);

    std::vector<std::vector<float>> heads;
    heads.reserve (3);

    // The heads keep the order of outputNames, and callers can tell them apart by position alone.
    for (auto& output : outputs)
        heads.push_back (floatsOf (output.value, "OnnxCtx"));

    return heads;
}

//==============================================================================
OnnxRmvpe::OnnxRmvpe (const std::string& path, unsigned intraOpThreads, bool useGpu)
    : state (std::make_unique<SessionState> ("voice-core"))
{
    buildSession (*state, intraOpThreads, useGpu, false, [&] (const OrtSessionOptions* options)
                  { return sessionFromPath (*state, path, options); });
}

OnnxRmvpe::~OnnxRmvpe() = default;

std::vector<float> OnnxRmvpe::run (const std::vector<float>& mel, int64_t frames)
{
    const std::scoped_lock lock (state->runMutex);
    // Bands come before frames here: band b at frame f is mel[b * frames + f], the transpose of
    // the layout OnnxCtx takes.
    const int64_t shape[] { 1, 128, frames };
    ValueHolder input;
    input.value = wrapFloats (*state, mel, shape, 3);
    return runSingle (*state, input.value, "input", "output", "OnnxRmvpe");
}

//==============================================================================
OnnxSegmenter::OnnxSegmenter (const std::string& path, unsigned intraOpThreads, int features, bool useGpu)
    : state (std::make_unique<SessionState> ("voice-core-segmenter"))
{
    // Replaces the default width; run uses it as the last dimension of every input shape.
    state->featureCount = features;
    buildSession (*state, intraOpThreads, useGpu, false, [&] (const OrtSessionOptions* options)
                  { return createSession (*state, path, options); });
}

OnnxSegmenter::~OnnxSegmenter() = default;

int OnnxSegmenter::featureCount() const noexcept { return state->featureCount; }

std::vector<float> OnnxSegmenter::run (const std::vector<float>& features, int64_t frames)
{
    // Row f starts at features[f * featureCount], so 10 frames of width 136 need 1360 values.
    const int64_t shape[] { 1, frames, state->featureCount };
    ValueHolder input;
    input.value = wrapFloats (*state, features, shape, 3);

    const std::scoped_lock lock (state->runMutex);
    return runSingle (*state, input.value, "x", "prob", "OnnxSegmenter");
}

//==============================================================================
OnnxPhones::OnnxPhones (const std::string& path, unsigned intraOpThreads, bool useGpu)
    : state (std::make_unique<SessionState> ("voice-core-phones"))
{
    buildSession (*state, intraOpThreads, useGpu, true, [&] (const OrtSessionOptions* options)
                  { return sessionFromPath (*state, path, options); });
}

OnnxPhones::~OnnxPhones() = default;

// Cuts the audio into chunks, runs each with context and keeps the ids of the new audio alone, so
// none is doubled at a seam. For 1000000 samples, b is 0, 480000 and 960000; the runs yield 1500,
// 1500 and 125 ids, together 3125 or 1000000 / 320. Empty audio gives no ids.
std::vector<int> OnnxPhones::runPhones (const std::vector<float>& audio)
{
    constexpr size_t chunkSamples = 480000; // 30 s of new audio per run
    constexpr size_t contextSamples = 16000; // up to 1 s on each side
    constexpr size_t samplesPerId = 320;     // 20 ms

    const size_t n = audio.size();
    std::vector<int> ids;

    for (size_t b = 0; b < n; b += chunkSamples)
    {
        // Also asked before the first chunk, so an early cancel returns an empty list.
        if (cancel && cancel())
            return ids;

        // Later chunks start at 480000 or beyond, so the subtraction cannot wrap below zero. The
        // second one reads samples 464000 up to 976000, cut at n.
        const size_t s = b == 0 ? 0 : b - contextSamples;
        const size_t e = std::min (b + chunkSamples + contextSamples, n);

        // Each chunk is normalised on its own: zero mean, unit variance.
        std::vector<float> chunk (audio.begin() + static_cast<std::ptrdiff_t> (s), audio.begin() + static_cast<std::ptrdiff_t> (e));
        // Sums are kept in double because a chunk can hold about half a million samples. It is
        // never empty, since b is below n.
        double mean = 0.0;

        for (auto x : chunk)
            mean += x;

        mean /= static_cast<double> (chunk.size());
        double variance = 0.0;

        for (auto x : chunk)
            variance += (x - mean) * (x - mean);

        // The small addend keeps the scale finite for a constant chunk: with variance 0 it is
        // about 3162, and the samples all become 0.
        variance = variance / static_cast<double> (chunk.size()) + 1e-7;
        const double scale = 1.0 / std::sqrt (variance);

        for (auto& x : chunk)
            x = static_cast<float> ((x - mean) * scale);

        const int64_t shape[] { 1, static_cast<int64_t> (chunk.size()) };
        ValueHolder input;
        input.value = wrapFloats (*state, chunk, shape, 2);

        // Locked per chunk, after the normalising, so another caller's run can get in between two
        // chunks.
        const std::scoped_lock lock (state->runMutex);
        const char* inputName = "audio";
        const char* outputName = "ids";
        ValueHolder output;
        throwOnError (ortApi().Run (state->session, nullptr, &inputName, &input.value, 1, &outputName, 1, &output.value));

        int64_t* data = nullptr;
        throwOnError (ortApi().GetTensorMutableData (output.value, reinterpret_cast<void**> (&data)));
        const size_t count = elementCount (output.value, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, "OnnxPhones");

        // Skips the ids of the leading context: 0 in the first chunk, 16000 / 320 = 50 in later
        // ones. Chunk and context lengths are multiples of 320, which keeps ids aligned across
        // chunks.
        const size_t first = (b - s) / samplesPerId;
        // Integer division drops a tail shorter than 20 ms, so 700 samples give 2 ids.
        const size_t last = first + std::min (n - b, chunkSamples) / samplesPerId;

        // The second bound covers a model that returns fewer ids than the audio length suggests.
        for (size_t i = first; i < last && i < count; ++i)
            ids.push_back (static_cast<int> (static_cast<uint32_t> (data[i])));
    }

    return ids;
}
} // namespace voice

//==============================================================================
std::function<std::vector<float> (const std::vector<float>&, int64_t)> rmvpeRunner (voice::OnnxRmvpe* session)
{
    // The call blocks while another run holds the session's lock, and exceptions from the run pass
    // through to whoever calls it.
    return [session] (const std::vector<float>& mel, int64_t frames) { return session->run (mel, frames); };
}

std::function<std::vector<float> (const std::vector<float>&, int64_t)> segmenterRunner (voice::OnnxSegmenter* session)
{
    return [session] (const std::vector<float>& features, int64_t frames) { return session->run (features, frames); };
}

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/*  The four model sessions: one ONNX Runtime session each.

    Design notes
    - Call voice::ensureOrtLoaded (analysis/OnnxRuntime.h) before the first
      session is constructed.
    - Constructors: path (UTF-8), intra-op threads (0 keeps the runtime's
      default), and whether the GPU route may be tried. The GPU route needs
      DirectML, which this platform does not have, so it falls back to the
      CPU route; VELMORA_ORT_CPU or OSKEL_ORT_CPU in the environment forces
      the CPU route. A constructor throws (Ort::Exception with the runtime's
      message) only when the CPU route fails, and leaves nothing behind.
    - Runs may be called from any thread; each session serialises its own
      runs with its lock, so different sessions run in parallel. Inputs are
      wrapped without copying; outputs are copied once. */

namespace voice
{
struct SessionState;

/** ctx pitch and note model: 2048 frames x 128 bands in, three heads out. */
class OnnxCtx
{
public:
    static constexpr int64_t kChunkFrames = 2048;
    static constexpr int64_t kBands = 128;

    OnnxCtx (const std::string& path, unsigned intraOpThreads, bool useGpu);
    ~OnnxCtx();

    /** mel: exactly 2048 x 128 values, frame-major. Returns the "pitch",
        "notes" and "intended" outputs in that order. Throws
        std::runtime_error for a wrong size, Ort::Exception for a failed run;
        either way the session stays usable. */
    std::vector<std::vector<float>> run (const std::vector<float>& mel);

private:
    std::unique_ptr<SessionState> state;
};

/** RMVPE pitch model: 128 bands x frames in (band-major), frames x 360 out. */
class OnnxRmvpe
{
public:
    OnnxRmvpe (const std::string& path, unsigned intraOpThreads, bool useGpu);
    ~OnnxRmvpe();

    std::vector<float> run (const std::vector<float>& mel, int64_t frames);

private:
    std::unique_ptr<SessionState> state;
};

/** Note segmenter or breath model: frames x featureCount rows in
    (frame-major), the "prob" output's values out. */
class OnnxSegmenter
{
public:
    OnnxSegmenter (const std::string& path, unsigned intraOpThreads, int featureCount, bool useGpu);
    ~OnnxSegmenter();

    std::vector<float> run (const std::vector<float>& features, int64_t frames);

    int featureCount() const noexcept;

private:
    std::unique_ptr<SessionState> state;
};

/** Phone recogniser: 16 kHz audio in, one phone id per 320 samples out. Its
    CPU session allocates through the process allocator. */
class OnnxPhones
{
public:
    OnnxPhones (const std::string& path, unsigned intraOpThreads, bool useGpu);
    ~OnnxPhones();

    /** Runs in chunks of 30 s with up to 1 s of context on each side;
        returns the ids so far when cancel answers true between chunks. */
    std::vector<int> runPhones (const std::vector<float>& audio);

    /** Polled between chunks; set by the word pass before a run (on the
        thread that then runs it) and emptied after. */
    std::function<bool()> cancel;

private:
    std::unique_ptr<SessionState> state;
};
} // namespace voice

/** A session as the model call of the chunked drivers; the call holds the
    session by pointer and must not outlive it. */
std::function<std::vector<float> (const std::vector<float>&, int64_t)> rmvpeRunner (voice::OnnxRmvpe* session);
std::function<std::vector<float> (const std::vector<float>&, int64_t)> segmenterRunner (voice::OnnxSegmenter* session);

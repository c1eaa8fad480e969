/*
 * Finds the model files on disk and turns them into shared sessions and callables for the
 * analysis. The load functions go through loadCached, which lets one load of a kind run at a time
 * and hands out the instance still in use; it keeps only a weak reference, so a model goes when
 * its last user lets go. Analysis::loadModels chooses the ctx or the rmvpe path from the files
 * present, and warmUp and runAnalysisPath follow that choice by testing which pointer is set.
 * runAnalysisPath throws unless a load has succeeded before it.
 */
#include "analysis/ModelFiles.h"
#include "analysis/Analysis.h"
#include "analysis/CtxAnalysisPath.h"
#include "analysis/ModelConfig.h"
#include "analysis/OnnxRuntime.h"
#include "analysis/OnnxSessions.h"
#include "analysis/RmvpeAnalysisPath.h"
#include "analysis/SegmenterInput.h"
#include "core/AppDataFolder.h"
#include "words/PhoneVocab.h"
#include "words/Pronunciations.h"
#include "words/WhisperModel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace
{
// Guards commonOverride, which must not be read while another thread assigns it.
std::mutex overrideLock;
juce::File commonOverride;

// Looks at the first character only: "1" and "10" count as on, while an unset, empty or "0"
// variable counts as off.
bool envBeginsWithOne (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && value[0] == '1';
}

juce::File modelFile (const juce::String& folder, const char* name)
{
    return juce::File (folder).getChildFile (name);
}

juce::String missingModel (const juce::File& file)
{
    return "Missing model: " + file.getFullPathName();
}

/** One loader's lock and its weak reference to what it made last. */
template <typename T>
struct LoaderCache
{
    // Timed, because ModelLoadLock waits in short slices.
    std::timed_mutex mutex;
    // Weak, so the cache alone never keeps a model in memory.
    std::weak_ptr<T> last;
};

/** The steps every loader shares: lock, cache, runtime; `make` does the rest
    and may fill error and return null, or throw. */
template <typename T, typename Make>
std::shared_ptr<T> loadCached (LoaderCache<T>& cache, juce::String& error, Make&& make)
{
    // Held until make has finished, so a second caller waits and then receives the first caller's
    // instance instead of loading the same model twice.
    ModelLoadLock lock (cache.mutex);
    if (! lock.ownsMutex())
    {
        error = "stopped";
        return {};
    }

    if (auto live = cache.last.lock())
        return live;

    // Checked before make runs, so no session is constructed without the runtime. A live instance
    // skips this, as it was made after the check had passed.
    if (! voice::ensureOrtLoaded())
    {
        error = "ONNX Runtime could not be loaded";
        return {};
    }

    try
    {
        // A null result or an exception leaves nothing in the cache, so the next call tries again,
        // for example after a missing file has been added.
        std::shared_ptr<T> made = make();
        if (made != nullptr)
            cache.last = made;
        return made;
    }
    catch (const std::exception& e)
    {
        error = juce::String (e.what());
        return {};
    }
}

/** A single model file of the models folder; null with "Missing model"
    when it is not there. */
template <typename Session, typename... Args>
std::shared_ptr<Session> openSession (const char* name, juce::String& error, Args... args)
{
    const auto file = modelFile (modelsFolder(), name);
    if (! isModelPresent (file))
    {
        error = missingModel (file);
        return {};
    }
    // The extra arguments follow the path and thread count into the session's constructor; for the
    // segmenters the first is the width of a feature row.
    return std::make_shared<Session> (file.getFullPathName().toStdString(), modelThreads(), args...);
}

// The lambda holds its own shared_ptr, so the session lives as long as any copy of the callable.
SegmenterCall callOver (std::shared_ptr<voice::OnnxSegmenter> session)
{
    return [session] (const std::vector<float>& rows, int64_t frames) { return session->run (rows, frames); };
}
} // namespace

//==============================================================================
LyricModels::LyricModels() = default;
LyricModels::~LyricModels() = default;

juce::File commonDataFolder()
{
    {
        // The inner block releases the lock before the fallback path is worked out.
        std::lock_guard lock (overrideLock);
        if (commonOverride != juce::File())
            return commonOverride;
    }
    // A module folder /opt/x/lib gives /opt/x/share.
    return juce::File (juce::String::fromUTF8 (voice::moduleFolder().c_str())).getParentDirectory().getChildFile ("share");
}

// An empty File removes the override, since commonDataFolder compares against one.
void setCommonDataFolderOverride (const juce::File& folder)
{
    std::lock_guard lock (overrideLock);
    commonOverride = folder;
}

// The presence of ctx.onnx alone decides, and the user's own folder wins over the common one. The
// files are then taken from a single folder, not mixed from both. When neither has it, the own
// folder is returned, so messages about missing models name that place.
juce::String modelsFolder()
{
    const auto own = appDataFolder().getChildFile ("Models");
    if (isModelPresent (own.getChildFile ("ctx.onnx")))
        return own.getFullPathName();

    const auto common = commonDataFolder().getChildFile ("Velmora Vocal").getChildFile ("Models");
    if (isModelPresent (common.getChildFile ("ctx.onnx")))
        return common.getFullPathName();

    return own.getFullPathName();
}

// An empty path or a folder of the same name does not count as a model.
bool isModelPresent (const juce::File& file)
{
    return file != juce::File() && file.exists() && ! file.isDirectory();
}

// hardware_concurrency may return 0 when the count is unknown, and 1 / 2 is 0 too, hence the lower
// limit of 1. With 8 hardware threads this gives 4.
unsigned modelThreads()
{
    return std::max (1u, std::thread::hardware_concurrency() / 2);
}

// exchange returns the old value, so exactly one caller in the process gets true, even when
// several ask at once. The claim is not given back if the warm-up then fails.
bool claimProcessWarmUp() noexcept
{
    static std::atomic<bool> warmedUp { false };
    return ! warmedUp.exchange (true);
}

//==============================================================================
ModelLoadLock::ModelLoadLock (std::timed_mutex& m) : mutex (m)
{
    // Waits in slices of 50 ms so that a JUCE thread asked to exit leaves soon instead of sitting
    // out another thread's load. The mutex is tried before the exit test, so a free one is taken
    // even then. On a thread that is not a juce::Thread the exit test is false and the loop runs
    // until it owns the mutex.
    for (;;)
    {
        if (mutex.try_lock_for (std::chrono::milliseconds (50)))
        {
            owns = true;
            return;
        }
        if (juce::Thread::currentThreadShouldExit())
            return;
    }
}

ModelLoadLock::~ModelLoadLock()
{
    // After an abandoned wait the mutex belongs to someone else, and unlocking it would be
    // undefined behaviour.
    if (owns)
        mutex.unlock();
}

//==============================================================================
std::shared_ptr<voice::OnnxRmvpe> loadRmvpe (juce::String& error)
{
    // Static within the function: one cache for this model, shared by all callers in the process
    // and independent of the other loaders' locks.
    static LoaderCache<voice::OnnxRmvpe> cache;
    return loadCached (cache, error, [&] { return openSession<voice::OnnxRmvpe> ("rmvpe.onnx", error, true); });
}

std::shared_ptr<voice::OnnxSegmenter> loadSegmenter (juce::String& error)
{
    static LoaderCache<voice::OnnxSegmenter> cache;
    // 136 is the row width that the rmvpe path's segmenter is fed, as in warmUp; it must agree
    // with the feature rows.
    return loadCached (cache, error, [&] { return openSession<voice::OnnxSegmenter> ("segmenter.onnx", error, 136, false); });
}

std::shared_ptr<voice::OnnxSegmenter> loadBreath (juce::String& error)
{
    static LoaderCache<voice::OnnxSegmenter> cache;
    return loadCached (cache, error, [&] { return openSession<voice::OnnxSegmenter> ("breath.onnx", error, 135, false); });
}

std::shared_ptr<const CtxModelCall> loadCtx (juce::String& error)
{
    // The callable is cached, not the session. It owns the session through its capture, so a live
    // callable means a live session.
    static LoaderCache<const CtxModelCall> cache;
    return loadCached (cache, error, [&]() -> std::shared_ptr<const CtxModelCall>
    {
        auto session = openSession<voice::OnnxCtx> ("ctx.onnx", error, true);
        if (session == nullptr)
            return {};
        return std::make_shared<const CtxModelCall> ([session] (const std::vector<float>& mel) { return session->run (mel); });
    });
}

std::shared_ptr<const SegmenterCall> loadSegmenterCtx (juce::String& error)
{
    static LoaderCache<const SegmenterCall> cache;
    return loadCached (cache, error, [&]() -> std::shared_ptr<const SegmenterCall>
    {
        const auto folder = modelsFolder();
        const auto gpuFile = modelFile (folder, "segmenter-ctx-gpu.onnx");
        const auto cpuFile = modelFile (folder, "segmenter-ctx-cpu.onnx");

        // The pair needs both files and a valid "split" section. The environment variable forces
        // the single segmenter even when the pair is there.
        if (isModelPresent (gpuFile) && isModelPresent (cpuFile) && ! envBeginsWithOne ("VELMORA_SEGMENTER_CPU"))
        {
            try
            {
                int gpuWeight = 0, cpuWeight = 0;
                // An unusable split file is no error here; control falls through to the single
                // segmenter, and error stays empty unless that one fails too.
                if (readSplitConfig (modelFile (folder, "segmenter-ctx.json"), gpuWeight, cpuWeight))
                {
                    auto gpu = std::make_shared<voice::OnnxSegmenter> (gpuFile.getFullPathName().toStdString(), modelThreads(), 143, true);
                    auto cpu = std::make_shared<voice::OnnxSegmenter> (cpuFile.getFullPathName().toStdString(), modelThreads(), 143, false);
                    // The two callables own their sessions, so gpu and cpu stay alive after these
                    // local pointers go.
                    return std::make_shared<const SegmenterCall> (
                        makeWeightedSegmenter ({ callOver (gpu), (double) gpuWeight, callOver (cpu), (double) cpuWeight }));
                }
            }
            catch (const std::exception&)
            {
                // The single segmenter below takes over.
            }
        }

        auto single = openSession<voice::OnnxSegmenter> ("segmenter-ctx.onnx", error, 143, false);
        if (single == nullptr)
            return {};
        return std::make_shared<const SegmenterCall> (callOver (single));
    });
}

std::shared_ptr<LyricModels> loadLyricModels (const juce::String& folder, juce::String& error)
{
    static LoaderCache<LyricModels> cache;
    return loadCached (cache, error, [&]() -> std::shared_ptr<LyricModels>
    {
        // Everything is looked for before anything is opened, so an incomplete folder is refused
        // quickly. phones.onnx is required even when the fp16 file will be used.
        for (const char* name : { "whisper.bin", "phones.json", "cmudict.dict", "phones.onnx" })
        {
            if (! isModelPresent (modelFile (folder, name)))
            {
                error = "missing " + juce::String (name);
                return {};
            }
        }

        // Filled locally and returned only when complete. An exception on the way destroys it, and
        // loadCached turns the message into error.
        auto models = std::make_shared<LyricModels>();
        if (! readPhoneVocab (models->vocab, modelFile (folder, "phones.json").getFullPathName())
            || ! readCmudict (models->pronunciations, modelFile (folder, "cmudict.dict").getFullPathName()))
            throw std::runtime_error ("unreadable phones.json or cmudict.dict");

        const auto fp16 = modelFile (folder, "phones-fp16.onnx");
        if (isModelPresent (fp16) && envBeginsWithOne ("VELMORA_PHONES_GPU"))
        {
            try
            {
                models->phones = std::make_unique<voice::OnnxPhones> (fp16.getFullPathName().toStdString(), modelThreads(), true);
            }
            catch (const std::exception&)
            {
                // phones.onnx on the CPU takes over.
            }
        }

        // phones is still null both when the fp16 model was not asked for and when constructing it
        // threw.
        if (models->phones == nullptr)
            models->phones = std::make_unique<voice::OnnxPhones> (modelFile (folder, "phones.onnx").getFullPathName().toStdString(),
                                                                  modelThreads(), false);

        models->whisper = openWhisperModel (modelFile (folder, "whisper.bin").getFullPathName().toStdString(), modelThreads());
        return models;
    });
}

//==============================================================================
bool Analysis::loadModels (bool quiet)
{
    // A segmenter together with either pitch model means an earlier load succeeded. The catch
    // below resets all three pointers, so a load that broke off halfway does not pass this test.
    if (segmenter != nullptr && (rmvpe != nullptr || ctx != nullptr))
        return true;

    const auto folder = modelsFolder();
    // All three ctx files are needed. If one is missing, the rmvpe set is tried instead, and a
    // missing file is then reported from that set.
    const bool ctxPath = isModelPresent (modelFile (folder, "ctx.onnx")) && isModelPresent (modelFile (folder, "segmenter-ctx.onnx"))
                         && isModelPresent (modelFile (folder, "segmenter-ctx.json")) && ! envBeginsWithOne ("VELMORA_RMVPE");

    // The settings file must stay last in both lists, because files[2] is read as the decoding
    // configuration below.
    const std::array<const char*, 3> files = ctxPath ? std::array<const char*, 3> { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" }
                                                     : std::array<const char*, 3> { "rmvpe.onnx", "segmenter.onnx", "segmenter.json" };

    for (const char* name : files)
    {
        const auto file = modelFile (folder, name);
        if (! isModelPresent (file))
        {
            setStatus (missingModel (file));
            return false;
        }
    }

    // quiet suppresses only this notice; failures set the status either way.
    if (! quiet)
    {
        setStatus ("Loading the models...");
        notifyChanged();
    }

    try
    {
        // The settings come before the sessions, so an unusable file fails the load before any
        // model is opened.
        const auto json = modelFile (folder, files[2]);
        DecodeConfig read; // a failed read may leave it half written
        if (! readDecodeConfig (json, read))
            throw std::runtime_error ("no decoding in " + json.getFileName().toStdString());
        decode = read;

        juce::String error;
        if (ctxPath)
        {
            ctx = loadCtx (error);
            if (ctx == nullptr)
                throw std::runtime_error (error.toStdString());

            segmenter = loadSegmenterCtx (error);
            if (segmenter == nullptr)
                throw std::runtime_error (error.toStdString());
        }
        else
        {
            rmvpe = loadRmvpe (error);
            if (rmvpe == nullptr)
                throw std::runtime_error (error.toStdString());

            // The analysis takes a SegmenterCall, so the session is wrapped; the callable keeps it
            // alive after this local pointer goes.
            if (auto session = loadSegmenter (error))
                segmenter = std::make_shared<const SegmenterCall> (callOver (session));

            if (segmenter == nullptr)
                throw std::runtime_error (error.toStdString());
        }

        // The breath model is optional and tried once per Analysis. The flag is set before the
        // attempt, so a failure is not repeated, and it does not fail the load.
        if (! breathTried)
        {
            breathTried = true;
            BreathGate gate;
            const auto gateFile = modelFile (folder, "breath.json");

            if (isModelPresent (gateFile) && readGateConfig (gateFile, gate))
            {
                juce::String ignored;
                breathModel = loadBreath (ignored);
                // The runner is built from a raw pointer, so breathModel has to be kept for as
                // long as breath is used.
                if (breathModel != nullptr)
                    breath = BreathDetector { segmenterRunner (breathModel.get()), gate };
            }
        }

        return true;
    }
    catch (const std::exception& e)
    {
        // All three go together, which keeps the test at the top of loadModels true to its
        // meaning.
        rmvpe.reset();
        ctx.reset();
        segmenter.reset();
        setStatus ("Could not load the models: " + juce::String (e.what()));
        return false;
    }
}

void Analysis::warmUp()
{
    // The order matters: a failed load returns before the process-wide claim is used up, leaving
    // it for a later Analysis. When the claim is already taken, the models are still loaded but
    // not run.
    if (! loadModels (true) || ! claimProcessWarmUp())
        return;

    try
    {
        // The inputs have the shapes the models expect: 2048 x 128 values for ctx, and 100 rows of
        // 143 or 136 for the segmenter of the chosen path. The results are thrown away.
        if (ctx != nullptr)
        {
            (*ctx) (std::vector<float> (2048 * 128, -11.6f));
            (*segmenter) (std::vector<float> (100 * 143, 0.0f), 100);
        }
        else
        {
            rmvpe->run (std::vector<float> (128 * 1024, (float) std::log (1e-5)), 1024);
            (*segmenter) (std::vector<float> (100 * 136, 0.0f), 100);
        }

        // 135 is the width loadBreath gives the session.
        if (breathModel != nullptr)
            breathModel->run (std::vector<float> (100 * 135, 0.0f), 100);
    }
    catch (const std::exception&)
    {
        // A model that fails here fails again, with its message, in the analysis.
    }
}

TakeAnalysis Analysis::runAnalysisPath (const Job& job, const ProgressCall& progressCall)
{
    // The same condition as at the top of loadModels, negated, so the dereferences below cannot
    // meet a null pointer.
    if (segmenter == nullptr || (ctx == nullptr && rmvpe == nullptr))
        throw std::runtime_error ("the models are not loaded");

    // loadModels sets only one of ctx and rmvpe, so this test repeats the choice made there, and
    // decode holds the settings read for the same path.
    if (ctx != nullptr)
        return analyseWithCtx (*job.samples, job.sampleRate, *ctx, *segmenter, decode, progressCall, breath);

    return analyseWithRmvpe (*job.samples, job.sampleRate, rmvpeRunner (rmvpe.get()), *segmenter, decode, progressCall, breath);
}

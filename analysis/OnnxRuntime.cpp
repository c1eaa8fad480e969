/*
 * Opens the ONNX Runtime library, keeps its C function table in file-level state and builds
 * environments and sessions from it. loadOrt writes the table and the DirectML entry first and
 * sets the atomic flag last; readers test the flag before touching either. Until a load has
 * succeeded, ortApi throws std::logic_error, so a SessionState cannot be constructed earlier.
 */
#include "analysis/OnnxRuntime.h"
#include "analysis/SchemaNoiseFilter.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <vector>

namespace voice
{
namespace
{
using AppendDirectMLFn = OrtStatus* (ORT_API_CALL*) (OrtSessionOptions*, int);

// Written once by loadOrt before the loaded flag is published, then only read.
const OrtApi* api = nullptr;
AppendDirectMLFn directMLEntry = nullptr;
std::atomic<bool> loaded { false };

const OrtApi* apiOf (void* library)
{
    using GetApiBaseFn = const OrtApiBase* (ORT_API_CALL*) ();
    auto getApiBase = reinterpret_cast<GetApiBaseFn> (dlsym (library, "OrtGetApiBase"));

    if (getApiBase == nullptr)
        return nullptr;

    const OrtApiBase* base = getApiBase();
    // GetApi answers null when the library does not offer ORT_API_VERSION, which sends loadOrt on
    // to its next candidate.
    return base != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
}
} // namespace

bool loadOrt (const std::string& folder)
{
    // Acquire pairs with the release store below: a thread that sees true also sees both pointers.
    if (loaded.load (std::memory_order_acquire))
        return true;

    // The module's own copy first, then the system's by its soname. Release
    // 1.N of the runtime is the first to offer API version N.
    const std::string soname = "libonnxruntime.so.1." + std::to_string (ORT_API_VERSION);
    // Names with a slash are opened as given, while bare names go through the system's library
    // search. An empty folder leaves just the two bare names.
    std::vector<std::string> candidates;

    if (! folder.empty())
    {
        candidates.push_back (folder + "/" + soname);
        candidates.push_back (folder + "/libonnxruntime.so");
    }

    candidates.push_back (soname);
    candidates.push_back ("libonnxruntime.so");

    for (const auto& name : candidates)
    {
        // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be
        // tried, instead of at a later call.
        void* library = dlopen (name.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            continue;

        if (const OrtApi* table = apiOf (library))
        {
            api = table;
            directMLEntry = reinterpret_cast<AppendDirectMLFn> (dlsym (library, "OrtSessionOptionsAppendExecutionProvider_DML"));
            loaded.store (true, std::memory_order_release);
            return true;
        }
        // A runtime too old for our API version stays open (handles are never
        // closed) but is not used.
    }

    return false;
}

bool ensureOrtLoaded()
{
    SchemaNoiseFilter::installOnStandardError();
    // A static local is initialised once while concurrent callers wait, so loadOrt needs no lock
    // of its own on this route.
    static const bool result = loadOrt (moduleFolder());
    return result;
}

std::string moduleFolder()
{
    // Looking up this function's own address finds the module it was linked into, so a plug-in
    // gets its own folder and not the host's.
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};

    std::string path (info.dli_fname);
    // "/a/b/plug.so" gives "/a/b"; a name without a slash gives an empty string, which limits
    // loadOrt to the system's copy.
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

const OrtApi& ortApi()
{
    if (! loaded.load (std::memory_order_acquire))
        throw std::logic_error ("ONNX Runtime is not loaded");

    return *api;
}

bool hasDirectML() noexcept
{
    return loaded.load (std::memory_order_acquire) && directMLEntry != nullptr;
}

bool appendDirectML (OrtSessionOptions* options)
{
    if (! hasDirectML())
        return false;

    // A non-null status means failure and belongs to the caller, so it is released here and
    // reduced to false.
    if (OrtStatus* status = directMLEntry (options, 0))
    {
        api->ReleaseStatus (status);
        return false;
    }

    return true;
}

bool ortCpuRouteForced()
{
    return std::getenv ("VELMORA_ORT_CPU") != nullptr || std::getenv ("OSKEL_ORT_CPU") != nullptr;
}

void throwOnError (OrtStatus* status)
{
    if (status == nullptr)
        return;

    const auto& table = ortApi();
    // The text belongs to the status, so it is copied before the release.
    std::string message (table.GetErrorMessage (status));
    const auto code = table.GetErrorCode (status);
    table.ReleaseStatus (status);
    throw Ort::Exception (message, code);
}

SessionState::SessionState (const char* logId)
{
    const auto& table = ortApi();

    try
    {
        throwOnError (table.CreateEnv (ORT_LOGGING_LEVEL_ERROR, logId, &env));
        throwOnError (table.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo));
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the environment is released by
        // hand. The memory description is made last and needs no such step.
        if (env != nullptr)
            table.ReleaseEnv (env);

        throw;
    }
}

SessionState::~SessionState()
{
    const auto& table = ortApi();

    if (memoryInfo != nullptr)
        table.ReleaseMemoryInfo (memoryInfo);

    if (session != nullptr)
        table.ReleaseSession (session);

    if (env != nullptr)
        table.ReleaseEnv (env);
}

OrtSession* createSession (SessionState& state, const std::string& path, const OrtSessionOptions* options)
{
    const auto& table = ortApi();
    OrtSession* session = nullptr;

    std::ifstream file (path, std::ios::binary);
    std::vector<char> bytes;

    if (file)
        bytes.assign (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());

    // An unopened or empty file also leaves bytes empty; the runtime then gets the path and
    // reports the error in its own words.
    if (file.bad() || bytes.empty())
        throwOnError (table.CreateSession (state.env, path.c_str(), options, &session));
    else
        throwOnError (table.CreateSessionFromArray (state.env, bytes.data(), bytes.size(), options, &session));

    return session;
}
} // namespace voice

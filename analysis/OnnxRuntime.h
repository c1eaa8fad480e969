#pragma once

#include <onnxruntime_c_api.h>

#include <mutex>
#include <stdexcept>
#include <string>

/*  ONNX Runtime, loaded at run time.

    Design notes
    - The runtime is not linked. loadOrt opens libonnxruntime from the folder
      of the module that holds this code first, then the system's copy by its
      soname, asks it for the API table of the version our header declares
      (ORT_API_VERSION) and keeps that table for the rest of the process.
      Library handles are never closed.
    - Every runtime call that returns a status goes through throwOnError,
      which turns a failure into Ort::Exception with the runtime's own
      message and code.
    - There is no DirectML on this platform: the entry point is looked up
      and, when it is missing, the sessions' GPU route falls back to the CPU
      route (see OnnxSessions.h).
    - With Debian's runtime the first session of a process would print
      about 630 "Schema error: Trying to register schema ... already
      registered" lines: its libonnx registers the ONNX schemas itself on
      first use, and the runtime registers them again as it sets up its
      first session. One copy of each library is loaded; the lines come from
      within the two packages. ensureOrtLoaded puts SchemaNoiseFilter in
      front of stderr, which drops exactly those lines and passes the
      runtime's real errors on. */

namespace Ort
{
/** A failed ONNX Runtime call: the runtime's message and error code. (The
    runtime's own C++ wrapper is not used; this is its exception's stand-in.) */
class Exception : public std::runtime_error
{
public:
    Exception (const std::string& message, OrtErrorCode errorCode)
        : std::runtime_error (message), code (errorCode) {}

    OrtErrorCode errorCode() const noexcept { return code; }

private:
    OrtErrorCode code;
};
} // namespace Ort

namespace voice
{
/** Loads the runtime from folder (UTF-8), falling back to the system's copy.
    True at once after an earlier success; after a failure it tries again.
    Not locked: call it through ensureOrtLoaded. */
bool loadOrt (const std::string& folder);

/** Loads the runtime once per process from moduleFolder() and remembers
    the result, a failure included. Any thread. */
bool ensureOrtLoaded();

/** The folder of the module file (the plug-in, the program or the test
    executable's library) that holds this code. Any thread. */
std::string moduleFolder();

/** The runtime's API table; only valid once loadOrt has succeeded. */
const OrtApi& ortApi();

/** True when the loaded runtime exports the DirectML entry point. */
bool hasDirectML() noexcept;

/** Appends the DirectML execution provider, device 0; false without the
    entry point or when it fails. */
bool appendDirectML (OrtSessionOptions* options);

/** True when VELMORA_ORT_CPU or OSKEL_ORT_CPU is present in the environment
    (any value, the empty one included): every session then takes the CPU
    route. */
bool ortCpuRouteForced();

/** Throws Ort::Exception for a failure status (releasing it); does nothing
    for a null status. */
void throwOnError (OrtStatus* status);

/** One model session: its environment, the session, a CPU memory
    description for wrapping inputs, and the lock one run holds while it
    uses the session. Released in the order memory description, session,
    environment. */
struct SessionState
{
    /** Creates the environment (logging level ERROR, logId) and the memory
        description; throws Ort::Exception and leaves nothing behind. */
    explicit SessionState (const char* logId);
    ~SessionState();

    OrtEnv* env = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    int featureCount = 136; // width of one input row; the segmenter's sessions only
    std::mutex runMutex;

    SessionState (const SessionState&) = delete;
    SessionState& operator= (const SessionState&) = delete;
};

/** Creates the session of state from the model file at path (UTF-8): the
    file's bytes when it can be read, else the path itself. Throws
    Ort::Exception with the runtime's message. */
OrtSession* createSession (SessionState& state, const std::string& path, const OrtSessionOptions* options);
} // namespace voice

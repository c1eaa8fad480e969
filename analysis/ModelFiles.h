#pragma once

#include "analysis/ModelCalls.h"
#include "words/WordPassTypes.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/*  Finding and loading the model files.

    Design notes
    - The models folder is "Models" in the program's data folder, or, when
      only it holds "ctx.onnx", "Models" of "Velmora Vocal" in the common
      data folder beside the install (<prefix>/share).
    - Every loader caches a weak reference to what it made last, so all
      processors of the process share one loaded model while anyone holds
      it; when the last holder lets go, the next call loads it again.
    - Each loader has its own timed lock (ModelLoadLock): concurrent callers
      wait for the first one's model, in waits of 50 ms so that a thread
      asked to exit gives up ("stopped") instead of waiting out a long load.
    - Loaders never throw: they return null and fill the error text. */

namespace voice
{
class OnnxRmvpe;
class OnnxSegmenter;
class OnnxPhones;
} // namespace voice

/** The word models, one shared object per process. */
struct LyricModels
{
    std::shared_ptr<voice::WhisperModel> whisper; // owned by this record alone
    std::unique_ptr<voice::OnnxPhones> phones;
    voice::PhoneVocab vocab;
    std::map<std::string, std::vector<std::string>> pronunciations; // word to phones
    std::mutex mutex;                                               // held by the one word pass using the models

    LyricModels();
    ~LyricModels();
};

/** The folder the models are read from. Any thread. */
juce::String modelsFolder();

/** The common data folder beside the install: <module folder>/../share,
    unless tests override it. Any thread. */
juce::File commonDataFolder();

/** Tests point the common data folder elsewhere; an empty file restores
    the install's folder. */
void setCommonDataFolderOverride (const juce::File& folder);

/** A model file counts as present when it names an existing entry that is
    not a folder. */
bool isModelPresent (const juce::File& file);

/** Intra-op threads of every session: half the hardware threads, at least 1. */
unsigned modelThreads();

/** A scoped lock over one timed mutex, taken in waits of 50 ms; it gives up
    (without the mutex) when the current juce::Thread is asked to exit. */
class ModelLoadLock
{
public:
    explicit ModelLoadLock (std::timed_mutex& mutex);
    ~ModelLoadLock();

    bool ownsMutex() const noexcept { return owns; }

private:
    std::timed_mutex& mutex;
    bool owns = false;

    JUCE_DECLARE_NON_COPYABLE (ModelLoadLock)
};

/** The cached loaders; null on failure with the reason in error. Any thread. */
std::shared_ptr<voice::OnnxRmvpe> loadRmvpe (juce::String& error);
std::shared_ptr<voice::OnnxSegmenter> loadSegmenter (juce::String& error);
std::shared_ptr<voice::OnnxSegmenter> loadBreath (juce::String& error);
std::shared_ptr<const CtxModelCall> loadCtx (juce::String& error);
std::shared_ptr<const SegmenterCall> loadSegmenterCtx (juce::String& error);
std::shared_ptr<LyricModels> loadLyricModels (const juce::String& folder, juce::String& error);

/** True for the first caller of the process only: the warm-up runs once. */
bool claimProcessWarmUp() noexcept;

#pragma once

#include <gtest/gtest.h>

#include "../XErrors.h"
#include "../core/RetunerTestAccess.h"
#include "../core/StereoWav.h"
#include "editor/MessageHook.h"
#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

/*  What the editor's command tests share: the messages the commands would
    show, a settable clock, a fresh folder, and tracks whose lead render is
    set by hand (no analysis or rendering runs). */

/** Catches every message box while alive. */
struct ShownMessages
{
    ShownMessages()
    {
        forgiveXErrors();
        editormessages::show = [this] (const MessageRequest& r) { shown.push_back (r); };
    }
    ~ShownMessages() { editormessages::show = &editormessages::showAlert; }

    std::vector<MessageRequest> shown;

    juce::String lastTitle() const { return shown.empty() ? juce::String() : shown.back().title; }
    juce::String lastText() const { return shown.empty() ? juce::String() : shown.back().text; }
};

/** A clock the test sets. */
struct TestClock
{
    static inline juce::uint32 now = 1000;
    static juce::uint32 read() noexcept { return now; }
};

/** Writes a picture of the window as name (a PNG file) into the folder
    that VELMORA_SCREENSHOTS names; nothing when it names none. */
inline void saveScreenshot (const juce::Image& shot, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_SCREENSHOTS", {});
    if (folder.isEmpty())
        return;
    juce::FileOutputStream out (juce::File (folder).getChildFile (name));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }
}

/** A new empty folder under the test's temporary folder. */
inline juce::File freshFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** A file name of 250 characters ending in extension: the longest a
    folder takes is 255, so no ".saving" sibling of it can be made. */
inline juce::String longestFileName (const juce::String& extension)
{
    return juce::String::repeatedString ("n", 250 - extension.length()) + extension;
}

/** Writes text as the whole file directly (replaceWithText goes through a
    temporary file of a longer name). */
inline bool writeOldFile (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    return out.openedOk() && out.writeText (text, false, false, nullptr) && (out.flush(), out.getStatus().wasOk());
}

/** The lead analysis of a take of `seconds` starting at start on the DAW timeline. */
inline std::shared_ptr<AnalysisResult> leadAnalysis (double seconds, double start, const juce::String& name = "Take.wav")
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->startTime = start;
    r->name = name;
    return r;
}

/** A render of analysis holding one piece of constant differences. */
inline std::shared_ptr<Retuned> renderWithPiece (const std::shared_ptr<AnalysisResult>& analysis, double rate, int64_t start,
                                                 std::vector<float> left, std::vector<float> right = {})
{
    auto r = makeRetuned();
    r->madeFrom = analysis;
    r->sampleRate = rate;
    r->takeStart = analysis->startTime;
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = start;
    piece->left = std::move (left);
    piece->right = std::move (right);
    r->pieces.push_back (piece);
    return r;
}

/** Hands the track's lead Retuner a take and analysis, waits until its own
    job is done, then makes render its newest result (current when it was
    made from analysis with no edits). */
inline void setLead (VelmoraVocalProcessor& p, const std::shared_ptr<AnalysisResult>& analysis, std::vector<float> main, double rate,
                     std::vector<float> side, std::shared_ptr<Retuned> render)
{
    p.retuner->setAnalysis (analysis, std::make_shared<std::vector<float>> (std::move (main)), rate, std::move (side));
    for (int i = 0; i < 500 && p.retuner->rendering.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    RetunerTestAccess::publish (*p.retuner, std::move (render));
}

/** A render a harmony voice would have made: the dry take, no pieces. */
inline std::shared_ptr<Retuned> voiceRender (const std::shared_ptr<AnalysisResult>& analysis, std::vector<float> dry, double rate)
{
    auto r = makeRetuned();
    r->madeFrom = analysis;
    r->take = std::make_shared<std::vector<float>> (std::move (dry));
    r->stretched = r->take;
    r->sampleRate = rate;
    return r;
}

/** A mix voice over the whole of its render, with a solo gain the exports must ignore. */
inline MixVoice mixVoiceOf (std::shared_ptr<Retuned> render)
{
    MixVoice v;
    v.spans.push_back ({ 0, (int64_t) render->stretched->size() });
    v.result = std::move (render);
    v.gain = 0.0f; // silenced by another voice's solo
    v.gainIgnoringSolo = 0.0f;
    return v;
}

/** Installs voices and their mix snapshot directly (no renderers run). */
inline void setHarmonies (VelmoraVocalProcessor& p, std::vector<HarmonyVoice> voices, std::vector<MixVoice> mixVoices)
{
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies = std::move (voices);
    }
    auto mix = std::make_shared<HarmonyMix>();
    mix->voices = std::move (mixVoices);
    p.harmonyMix = std::move (mix);
}

/** The standalone program's main processor. */
struct MainProcessor : VelmoraVocalProcessor
{
    MainProcessor() { standalone = true; }
};

/** Makes the next job of retuner throw in its preparation, as when memory
    runs out, and calls post, which posts it; true once the render has failed. */
inline bool failNextRender (Retuner& retuner, const std::function<void()>& post)
{
    auto armed = std::make_shared<std::atomic<bool>> (true);
    RetunerTestAccess::onStopCheck (retuner, [armed, &retuner] {
        if (juce::Thread::getCurrentThreadId() == retuner.getThreadId() && armed->exchange (false))
            throw std::bad_alloc();
    });
    post();
    for (int i = 0; i < 2000 && ! retuner.renderFailed(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return retuner.renderFailed();
}

/** Standalone tracks made one after another at one address, as an
    allocator may place a new track where a removed one was. */
class OneAddress
{
public:
    OneAddress() : storage (::operator new (sizeof (MainProcessor), alignment)) {}
    ~OneAddress()
    {
        remove();
        ::operator delete (storage, alignment);
    }

    /** Removes the track made last, if any, and makes a new one. */
    MainProcessor& make()
    {
        remove();
        track = new (storage) MainProcessor();
        return *track;
    }

    void remove()
    {
        if (track != nullptr)
            std::destroy_at (track);
        track = nullptr;
    }

private:
    static constexpr std::align_val_t alignment { alignof (MainProcessor) };
    void* const storage;
    MainProcessor* track = nullptr;
};

/** A standalone main processor with its editor, a caught message box and a
    fresh folder named after the suite. */
struct MainEditor : ::testing::Test
{
    explicit MainEditor (const juce::String& folderName) : folder (freshFolder (folderName)) {}
    ~MainEditor() override { editor.reset(); }

    ShownMessages messages;
    MainProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
    juce::File folder;
};

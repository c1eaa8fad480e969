/*
 * Checks how model files are found, chosen, loaded and shared, mostly through the status or error
 * text that comes back. The fixture builds a throwaway folder tree and points the environment at
 * it. A test then fills the folders with dummy text files or with generated models and calls
 * Analysis or one of the loaders. Because a missing file is reported with its full path, that text
 * also tells which folder and which of the two pitch paths (ctx or rmvpe) was chosen. Loaded
 * models and the warm-up claim belong to the process, so they can outlast a single Analysis. The
 * last test needs no files and covers the lock that gives up when its thread has to exit.
 */
#include "analysis/Analysis.h"
#include "analysis/ModelFiles.h"
#include "analysis/OnnxSessions.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace
{

/** A private data folder (XDG_DATA_HOME) and common data folder, both
    empty, with the path variables cleared. */
struct ModelFolders : ::testing::Test
{
    // Must stay the first member: the variables and folders below are built from it, and members
    // are initialised in the order of declaration.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-models", "");
    ScopedEnv dataHome { "XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toStdString() };
    ScopedEnv configHome { "XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toStdString() };
    ScopedEnv rmvpeVariable { "VELMORA_RMVPE", std::nullopt };
    ScopedEnv segmenterVariable { "VELMORA_SEGMENTER_CPU", std::nullopt };
    ScopedEnv phonesVariable { "VELMORA_PHONES_GPU", std::nullopt };
    // Lies below the value given to XDG_DATA_HOME above, so the two paths have to change together.
    juce::File own = root.getChildFile ("data/Velmora Vocal/Models");
    juce::File common = root.getChildFile ("share/Velmora Vocal/Models");

    ModelFolders()
    {
        own.createDirectory();
        common.createDirectory();
        // The override takes the parent of "Velmora Vocal/Models", just as XDG_DATA_HOME does, not
        // the Models folder itself.
        setCommonDataFolderOverride (root.getChildFile ("share"));
    }

    ~ModelFolders() override
    {
        // The override is not a member and would outlive the fixture, leaving later tests in this
        // process with a deleted folder.
        setCommonDataFolderOverride ({});
        root.deleteRecursively();
    }

    // Creates files that exist but cannot be parsed. That is enough to steer the choice of folder
    // and path, and a load that gets as far as reading them fails.
    static void dummy (const juce::File& folder, std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            folder.getChildFile (name).replaceWithText ("not a model");
    }

    /** Copies the generated test models into folder. */
    static void testModels (const juce::File& folder, std::initializer_list<const char*> names)
    {
        const juce::File source (VELMORA_TEST_MODELS_DIR);
        // A failed ASSERT_TRUE leaves this helper only; the calling test goes on with the files
        // copied so far.
        for (const char* name : names)
            ASSERT_TRUE (source.getChildFile (name).copyFileTo (folder.getChildFile (name))) << name;
    }

    static juce::String path (const juce::File& folder, const char* name) { return folder.getChildFile (name).getFullPathName(); }
};
} // namespace

// Each row prepares the folders, loads once and compares the status. The rmvpe path is checked in
// the order rmvpe.onnx, segmenter.onnx, segmenter.json, so the file named as missing shows how far
// the check came.
TEST_F (ModelFolders, FolderAndPathChoiceGiveTheirStatuses)
{
    struct Case
    {
        const char* name;
        std::function<void (ModelFolders&)> setUp;
        // A function and not a string, because the expected path contains the temporary folder,
        // which is known only at run time.
        std::function<juce::String (ModelFolders&)> status; // exact, or the prefix when `prefix`
        bool prefix = false;
    };

    const std::vector<Case> cases {
        { "no models anywhere: the data folder is reported",
          [] (ModelFolders&) {},
          [] (ModelFolders& f) { return "Missing model: " + path (f.own, "rmvpe.onnx"); } },
        { "ctx.onnx only in the common folder: that folder is used",
          [] (ModelFolders& f) { dummy (f.common, { "ctx.onnx", "segmenter-ctx.onnx", "rmvpe.onnx" }); },
          [] (ModelFolders& f) { return "Missing model: " + path (f.common, "segmenter.onnx"); } },
        { "ctx.onnx in both folders: the data folder wins",
          [] (ModelFolders& f)
          {
              // Here ctx.onnx settles the folder, but its segmenter files are absent, so the rmvpe
              // path is chosen. The files in the common folder do not fill the gap.
              dummy (f.own, { "ctx.onnx" });
              dummy (f.common, { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" });
          },
          [] (ModelFolders& f) { return "Missing model: " + path (f.own, "rmvpe.onnx"); } },
        { "a folder named ctx.onnx does not count",
          [] (ModelFolders& f)
          {
              // If a directory counted as the model, the status would name the data folder instead
              // of the common one.
              f.own.getChildFile ("ctx.onnx").createDirectory();
              dummy (f.common, { "ctx.onnx" });
          },
          [] (ModelFolders& f) { return "Missing model: " + path (f.common, "rmvpe.onnx"); } },
        { "segmenter-ctx.json missing: the rmvpe path is chosen",
          [] (ModelFolders& f) { dummy (f.own, { "ctx.onnx", "segmenter-ctx.onnx", "rmvpe.onnx", "segmenter.onnx" }); },
          [] (ModelFolders& f) { return "Missing model: " + path (f.own, "segmenter.json"); } },
        { "VELMORA_RMVPE=1 with every ctx file: the rmvpe path is chosen",
          [] (ModelFolders& f)
          {
              // The same three files select the ctx path in the next row, so only the variable can
              // cause the different result here.
              dummy (f.own, { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" });
              ::setenv ("VELMORA_RMVPE", "1", 1);
          },
          [] (ModelFolders& f) { return "Missing model: " + path (f.own, "rmvpe.onnx"); } },
        { "VELMORA_RMVPE=0 keeps the ctx path, which then tries to load",
          [] (ModelFolders& f)
          {
              // The value counts, not just the presence of the variable. The status names the JSON
              // file although the two ONNX files are just as unreadable.
              dummy (f.own, { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" });
              ::setenv ("VELMORA_RMVPE", "0", 1);
          },
          [] (ModelFolders&) { return juce::String ("Could not load the models: no decoding in segmenter-ctx.json"); } },
        { "the rmvpe path's files present but unreadable",
          [] (ModelFolders& f) { dummy (f.own, { "rmvpe.onnx", "segmenter.onnx", "segmenter.json" }); },
          [] (ModelFolders&) { return juce::String ("Could not load the models: no decoding in segmenter.json"); } },
        { "a pitch model that is no model",
          [] (ModelFolders& f)
          {
              // Real segmenter files take the load past the decoding check, so that rmvpe.onnx is
              // the one that fails. What follows the prefix is not fixed by this test.
              testModels (f.own, { "segmenter.onnx", "segmenter.json" });
              dummy (f.own, { "rmvpe.onnx" });
          },
          [] (ModelFolders&) { return juce::String ("Could not load the models: "); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Some rows set the variable with setenv; clearing it before every setUp keeps an earlier
        // row from choosing the path of a later one.
        ScopedEnv restoreRmvpe ("VELMORA_RMVPE", std::nullopt);
        // Files of the previous row would change the choice, so both folders start empty again.
        own.deleteRecursively();
        common.deleteRecursively();
        own.createDirectory();
        common.createDirectory();
        c.setUp (*this);

        Analysis analysis;
        EXPECT_FALSE (analysis.loadModels (false));
        const auto expected = c.status (*this);
        if (c.prefix)
            EXPECT_TRUE (analysis.status().startsWith (expected)) << analysis.status();
        else
            EXPECT_EQ (analysis.status(), expected);

        // A failed load must leave nothing half set. In the last row the segmenter files are good,
        // and still no segmenter may remain.
        EXPECT_EQ (analysis.rmvpe, nullptr);
        EXPECT_EQ (analysis.ctx, nullptr);
        EXPECT_EQ (analysis.segmenter, nullptr);
    }
}

TEST_F (ModelFolders, LoadsEitherPathAndKeepsIt)
{
    // Both paths are complete, so the variable alone decides; when it is unset, ctx is preferred.
    testModels (own, { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "rmvpe.onnx", "segmenter.onnx",
                       "segmenter.json", "breath.onnx", "breath.json" });

    for (const bool rmvpePath : { false, true })
    {
        SCOPED_TRACE (rmvpePath ? "rmvpe path" : "ctx path");
        ScopedEnv choice ("VELMORA_RMVPE", rmvpePath ? std::optional<std::string> ("1") : std::nullopt);

        Analysis analysis;
        int changes = 0;
        analysis.onChanged = [&] { ++changes; };
        ASSERT_TRUE (analysis.loadModels (false)) << analysis.status();
        // A successful load leaves the loading text in place, unlike warmUp, which ends with an
        // empty status.
        EXPECT_EQ (analysis.status(), "Loading the models...");
        EXPECT_EQ (analysis.ctx != nullptr, ! rmvpePath);
        EXPECT_EQ (analysis.rmvpe != nullptr, rmvpePath);
        ASSERT_NE (analysis.segmenter, nullptr);
        EXPECT_NE (analysis.breathModel, nullptr);
        ASSERT_TRUE (analysis.breath.has_value());
        EXPECT_EQ (analysis.breath->gate.shortestFrames, 8);
        EXPECT_EQ (analysis.decode.offset, 0.6);

        // The feature count per frame depends on the path. On the ctx path 4 frames take 4 * 143 =
        // 572 values and give 4 * 3 = 12 probabilities.
        const int width = rmvpePath ? 136 : 143;
        EXPECT_EQ ((*analysis.segmenter) (std::vector<float> ((size_t) (4 * width), 0.0f), 4).size(), 12u);

        // The path stays chosen: a later load changes nothing, even with
        // the files gone.
        const auto segmenter = analysis.segmenter;
        // On the rmvpe path a fresh load would report this file as missing, so success below means
        // that the held models were kept. The file goes back because the rmvpe round comes second
        // and needs it.
        own.getChildFile ("segmenter.json").moveFileTo (root.getChildFile ("segmenter.json"));
        EXPECT_TRUE (analysis.loadModels (false));
        EXPECT_EQ (analysis.segmenter, segmenter);
        root.getChildFile ("segmenter.json").moveFileTo (own.getChildFile ("segmenter.json"));

        // Notifications that go through the message queue arrive only while the loop runs. Two
        // calls of loadModels must add up to one change.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (changes, 1);
    }
}

TEST_F (ModelFolders, WarmUpNeedsTheModelsAndRunsOncePerProcess)
{
    Analysis without;
    without.warmUp();
    // With no ctx files the choice falls to the rmvpe path, hence the name of its first file.
    EXPECT_EQ (without.status(), "Missing model: " + path (own, "rmvpe.onnx"));

    testModels (own, { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "breath.onnx", "breath.json" });
    Analysis first, second;
    first.warmUp();
    EXPECT_NE (first.ctx, nullptr);
    EXPECT_EQ (first.status(), ""); // quiet
    // The claim is held per process, not per Analysis, and is already taken here. The second
    // warmUp must still end with its models loaded.
    EXPECT_FALSE (claimProcessWarmUp());
    second.warmUp();
    EXPECT_EQ (second.ctx, first.ctx); // the process shares the loaded model
}

TEST_F (ModelFolders, LoadersShareOneModelWhileAnyoneHoldsIt)
{
    testModels (own, { "ctx.onnx", "rmvpe.onnx", "segmenter.onnx" });

    juce::String error;
    std::shared_ptr<const CtxModelCall> first, second;
    // The second thread gets an error string of its own, since two loaders writing to one string
    // would be a data race.
    std::thread other ([&] { juce::String e; second = loadCtx (e); });
    first = loadCtx (error);
    // Joining comes before the first ASSERT: returning from the test with a joinable std::thread
    // would terminate the process. It also makes `second` ready to be read.
    other.join();

    ASSERT_NE (first, nullptr) << error;
    // Equal pointers show that the two simultaneous calls ended up with one model instead of
    // loading one each.
    EXPECT_EQ (first, second);

    const auto outputs = (*first) (std::vector<float> (2048 * 128, -11.6f));
    ASSERT_EQ (outputs.size(), 3u);
    EXPECT_EQ (outputs[0].size(), 2048u * 360u);

    auto rmvpe = loadRmvpe (error);
    ASSERT_NE (rmvpe, nullptr) << error;
    EXPECT_EQ (rmvpe->run (std::vector<float> (128 * 10, -11.0f), 10).size(), 10u * 360u);
    EXPECT_EQ (loadRmvpe (error), rmvpe);

    // Once nobody holds it, the next call loads it again from the file.
    std::weak_ptr<voice::OnnxRmvpe> released = rmvpe;
    // This drops the last owner, as the pointer compared above was a temporary. The weak_ptr can
    // expire only if the loader keeps no owning reference itself.
    rmvpe.reset();
    EXPECT_TRUE (released.expired());
    EXPECT_NE (loadRmvpe (error), nullptr);

    // Only segmenter.onnx was copied: this loader does without segmenter.json, which loadModels
    // demands on the rmvpe path.
    auto segmenter = loadSegmenter (error);
    ASSERT_NE (segmenter, nullptr) << error;
    EXPECT_EQ (segmenter->featureCount(), 136);
}

TEST_F (ModelFolders, LoadersReportMissingFiles)
{
    juce::String error;
    EXPECT_EQ (loadBreath (error), nullptr);
    EXPECT_EQ (error, "Missing model: " + path (own, "breath.onnx"));

    EXPECT_EQ (loadSegmenterCtx (error), nullptr);
    EXPECT_EQ (error, "Missing model: " + path (own, "segmenter-ctx.onnx"));

    // A file that is no model: the session's own error.
    dummy (own, { "rmvpe.onnx" });
    // Cleared so that the text checked below must come from this call and not from the one before.
    error = {};
    EXPECT_EQ (loadRmvpe (error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (error.startsWith ("Missing model"));
}

TEST_F (ModelFolders, SegmenterOfTheCtxPathFallsBackToTheSingleModel)
{
    // The split pair is there, but either the variable or its weights rule
    // it out; the single model then serves on 143 features.
    testModels (own, { "segmenter-ctx.onnx", "segmenter-ctx-gpu.onnx", "segmenter-ctx-cpu.onnx", "segmenter-ctx.json" });

    // Both values have to end in a working call: 5 * 143 = 715 zeros go in and 5 * 3 = 15
    // probabilities come out.
    for (const char* variable : { "1", "0" })
    {
        SCOPED_TRACE (variable);
        ScopedEnv cpuOnly ("VELMORA_SEGMENTER_CPU", std::string (variable));
        juce::String error;
        auto call = loadSegmenterCtx (error);
        ASSERT_NE (call, nullptr) << error;
        EXPECT_EQ ((*call) (std::vector<float> (5 * 143, 0.0f), 5).size(), 15u);
    }

    // Without the single model the split pair alone cannot stand in.
    own.getChildFile ("segmenter-ctx.onnx").deleteFile();
    ScopedEnv cpuOnly ("VELMORA_SEGMENTER_CPU", std::string ("1"));
    juce::String error;
    EXPECT_EQ (loadSegmenterCtx (error), nullptr);
    EXPECT_EQ (error, "Missing model: " + path (own, "segmenter-ctx.onnx"));
}

TEST_F (ModelFolders, WordModelsReportTheFirstMissingFile)
{
    struct Case
    {
        std::initializer_list<const char*> present;
        const char* error;
    };
    // Only the first row lacks several files, which fixes whisper.bin as the first one reported.
    // The others lack one each; in the last, phones-fp16.onnx does not stand in for phones.onnx.
    const std::vector<Case> cases {
        { {}, "missing whisper.bin" },
        { { "whisper.bin", "cmudict.dict", "phones.onnx" }, "missing phones.json" },
        { { "whisper.bin", "phones.json", "phones.onnx" }, "missing cmudict.dict" },
        { { "whisper.bin", "phones.json", "cmudict.dict", "phones-fp16.onnx" }, "missing phones.onnx" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        own.deleteRecursively();
        own.createDirectory();
        dummy (own, c.present);
        juce::String error;
        EXPECT_EQ (loadLyricModels (own.getFullPathName(), error), nullptr);
        EXPECT_EQ (error, c.error);
    }
}

TEST (ModelLoadLock, GivesUpWhenTheThreadIsAskedToExit)
{
    std::timed_mutex mutex;
    // The test thread holds the mutex until the waiter has ended, so the waiter has no way to
    // obtain it.
    mutex.lock();

    struct Waiter : juce::Thread
    {
        std::timed_mutex& m;
        // `owned` starts as true, so a false can only have been written by run(). Both are atomic
        // because the test thread reads them while the waiter may be writing.
        std::atomic<bool> owned { true }, done { false };
        explicit Waiter (std::timed_mutex& mm) : juce::Thread ("lock waiter"), m (mm) {}
        void run() override
        {
            ModelLoadLock lock (m);
            owned = lock.ownsMutex();
            done = true;
        }
    } waiter (mutex);

    waiter.startThread();
    // A slow thread start cannot break the next check, since `done` is false before run() begins
    // as well.
    juce::Thread::sleep (120);
    EXPECT_FALSE (waiter.done.load()); // still waiting for the mutex
    waiter.signalThreadShouldExit();
    // Gives false if the thread is still running after 5 seconds, which is how a lock that ignores
    // the exit request would show up.
    EXPECT_TRUE (waiter.waitForThreadToExit (5000));
    EXPECT_FALSE (waiter.owned.load());
    mutex.unlock();

    // A free mutex is taken and released again.
    {
        ModelLoadLock lock (mutex);
        EXPECT_TRUE (lock.ownsMutex());
    }
    // Succeeds only if the lock above released the mutex at the end of its block.
    EXPECT_TRUE (mutex.try_lock());
    mutex.unlock();
}

#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "TakeBuilder.h"
#include "editor/AutosaveWorker.h"
#include "editor/SessionSave.h"
#include "processor/VelmoraVocalProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

std::chrono::steady_clock::time_point in (std::chrono::milliseconds ms)
{
    return std::chrono::steady_clock::now() + ms;
}

/** A gate a test's write waits at until the test opens it. Shared with the
    write, so that a write let go by its writer still finds it. */
struct Gate
{
    void open()
    {
        {
            const std::lock_guard lock (mutex);
            opened = true;
        }
        changed.notify_all();
    }

    void wait()
    {
        std::unique_lock lock (mutex);
        ++waiting;
        changed.notify_all();
        changed.wait (lock, [this] { return opened; });
    }

    bool reached (std::chrono::milliseconds within)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, within, [this] { return waiting > 0; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    int waiting = 0;
    std::atomic<int> returned { 0 };
};

/** A write that waits at the gate, then writes as the program does. */
AutosaveWorker::Write gatedWrite (const std::shared_ptr<Gate>& gate)
{
    return [gate] (const SessionSnapshot& session, const juce::File& target) {
        gate->wait();
        const bool written = writeSessionFile (session, target);
        ++gate->returned;
        return written;
    };
}

/** A standalone main processor of two tracks and a kept entry: the main
    track analysed (touching notes, one voiced run over several, a
    vibrato), edited (an offset, a drawn line with a gap, a correction) and
    with a harmony voice; a second track holding a newer version's blob as
    it was read; an entry whose file is gone. */
void fillSession (VelmoraVocalProcessor& p, const juce::String& takePath)
{
    p.standalone = true;
    p.takeFilePath = takePath;
    p.trackName = "Lead";
    p.trackLevelDb.store (-3.5f);

    auto take = TakeBuilder().note (0.1, 0.4, 60.0).note (0.5, 0.3, 62.3).note (0.8, 0.6, 64.1).lasting (1.6).inKey (0, false).build();
    auto& f0 = take->f0.write();
    for (size_t i = 80; i < 140 && i < f0.size(); ++i)
        f0[i] *= (float) std::pow (2.0, 0.5 / 12.0 * std::sin (0.6 * (double) i)); // vibrato on the last note
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = take;
    }
    std::vector<float> audio (44100 * 2);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.25f * (float) std::sin (0.04 * (double) i);
    p.retuner->setAnalysis (take, std::make_shared<std::vector<float>> (std::move (audio)), 44100.0, {});
    EditMap edits;
    edits[0].cents = 25.0;
    edits[1].penFirstFrame = 50;
    edits[1].penLine = { 62.5f, std::numeric_limits<float>::quiet_NaN(), 63.0f };
    edits[2].correction = 0.5;
    edits[2].vibrato = 0.25;
    p.retuner->post (std::move (edits));
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        HarmonyVoice third;
        third.interval = 2;
        third.ranges = { { 0.2, 1.0 } };
        p.harmonies = { third };
    }

    auto second = std::make_unique<VelmoraVocalProcessor>();
    second->standalone = true;
    second->isChild = true;
    second->takeFilePath = "/velmora/tests/Second.wav";
    second->trackName = "Double";
    second->trackLevelDb.store (-6.0f);
    second->trackMuted.store (true);
    second->keptNewerState = juce::MemoryBlock ("OXST from a newer version", 25);
    {
        const juce::SpinLock::ScopedLockType lock (p.trackLock);
        p.extraTracks.push_back (std::move (second));
    }
    p.keptEntries.push_back ({ "/velmora/tests/Gone.wav", juce::MemoryBlock ("state", 5), "Gone", -1.0f, true });
}

juce::MemoryBlock sessionBytes (VelmoraVocalProcessor& p)
{
    juce::MemoryOutputStream out;
    p.writeSession (out);
    return out.getMemoryBlock();
}

/** A folder of its own with its "session.bin", a filled session and a gate. */
struct Saving
{
    explicit Saving (const juce::String& name) : folder (freshFolder (name))
    {
        fillSession (p, folder.getChildFile ("Take.wav").getFullPathName());
    }

    juce::File folder;
    juce::File target = folder.getChildFile ("session.bin");
    VelmoraVocalProcessor p;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (AutosaveWorker, WritesTheSynchronousSavesBytesFromTheSnapshotAfterTheTracksChangedOrWent)
{
    const auto folder = freshFolder ("AutosaveWorker bytes");
    const auto target = folder.getChildFile ("Saves").getChildFile ("session.bin");
    auto gate = std::make_shared<Gate>();
    AutosaveWorker worker (gatedWrite (gate));

    auto p = std::make_unique<VelmoraVocalProcessor>();
    fillSession (*p, folder.getChildFile ("Take.wav").getFullPathName());
    const auto expected = sessionBytes (*p);
    ASSERT_TRUE (worker.start (sessionSnapshotOf (*p), target));

    // While the worker waits, every track changes, then the processor goes.
    EditMap other;
    other[1].cents = -40.0;
    p->retuner->post (std::move (other));
    p->trackName = "Renamed";
    p->trackLevelDb.store (0.0f);
    {
        const std::lock_guard<std::mutex> lock (p->extraTracks[0]->stateLock);
        p->extraTracks[0]->keptNewerState.reset();
    }
    p->keptEntries.clear();
    EXPECT_NE (sessionBytes (*p), expected);
    p.reset();

    gate->open();
    ASSERT_TRUE (worker.waitUntilIdle (in (30s)));
    EXPECT_EQ (fileBytes (target), expected);
    EXPECT_EQ (worker.outcome().finished, 1);
    EXPECT_TRUE (worker.outcome().written);
}

TEST (AutosaveWorker, RunsOneSaveAtATime)
{
    Saving s ("AutosaveWorker one");
    AutosaveWorker worker (gatedWrite (s.gate));
    EXPECT_FALSE (worker.busy());

    ASSERT_TRUE (worker.start (sessionSnapshotOf (s.p), s.target));
    ASSERT_TRUE (s.gate->reached (30s));
    EXPECT_TRUE (worker.busy());
    EXPECT_FALSE (worker.start (sessionSnapshotOf (s.p), s.target)); // a second request while one runs
    EXPECT_FALSE (worker.waitUntilIdle (in (50ms)));
    EXPECT_EQ (worker.outcome().finished, 0);

    s.gate->open();
    ASSERT_TRUE (worker.waitUntilIdle (in (30s)));
    EXPECT_FALSE (worker.busy());
    EXPECT_EQ (s.gate->returned.load(), 1); // the refused request wrote nothing
    EXPECT_EQ (worker.outcome().finished, 1);

    ASSERT_TRUE (worker.start (sessionSnapshotOf (s.p), s.target)); // the next one starts
    ASSERT_TRUE (worker.waitUntilIdle (in (30s)));
    EXPECT_EQ (s.gate->returned.load(), 2);
    EXPECT_EQ (fileBytes (s.target), sessionBytes (s.p));
}

TEST (AutosaveWorker, AFailedWriteLeavesTheOldFileAndNoTemporaryFileAndSaysSo)
{
    Saving s ("AutosaveWorker failing");
    const auto& folder = s.folder;
    const auto notAFolder = folder.getChildFile ("A file");
    ASSERT_TRUE (notAFolder.replaceWithText ("a file, not a folder"));
    const auto readOnly = folder.getChildFile ("Read only");
    ASSERT_TRUE (readOnly.createDirectory());
    ASSERT_TRUE (readOnly.getChildFile ("session.bin").replaceWithText ("the old session"));
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0555), 0);
    const auto longName = folder.getChildFile (longestFileName (".bin"));
    ASSERT_TRUE (writeOldFile (longName, "the old session"));

    struct Case
    {
        const char* what;
        juce::File target;
        bool fails;
    };
    for (const auto& c : { Case { "in a folder that is a file", notAFolder.getChildFile ("session.bin"), true },
                           Case { "without room for a temporary name", longName, true },
                           Case { "in a read-only folder", readOnly.getChildFile ("session.bin"), ::geteuid() != 0 } })
    {
        if (! c.fails)
            continue; // the superuser writes into any folder
        const auto before = fileBytes (c.target);
        AutosaveWorker worker;
        ASSERT_TRUE (worker.start (sessionSnapshotOf (s.p), c.target)) << c.what;
        ASSERT_TRUE (worker.waitUntilIdle (in (30s))) << c.what;
        EXPECT_EQ (worker.outcome().finished, 1) << c.what;
        EXPECT_FALSE (worker.outcome().written) << c.what;
        EXPECT_EQ (fileBytes (c.target), before) << c.what;
        EXPECT_TRUE (c.target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.saving").isEmpty()) << c.what;
    }
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0755);
}

TEST (AutosaveWorker, AWriteThatHangsHoldsNoWaitPastItsDeadlineNorTheWritersEnd)
{
    Saving s ("AutosaveWorker hung");
    {
        AutosaveWorker worker (gatedWrite (s.gate));
        ASSERT_TRUE (worker.start (sessionSnapshotOf (s.p), s.target));
        ASSERT_TRUE (s.gate->reached (30s));
        EXPECT_FALSE (worker.waitUntilIdle (in (100ms)));
    } // the writer goes while its write hangs

    // The write let go still ends, and writes its whole snapshot.
    s.gate->open();
    const auto until = in (30s);
    while (s.gate->returned.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (1ms);
    ASSERT_EQ (s.gate->returned.load(), 1);
    EXPECT_EQ (fileBytes (s.target), sessionBytes (s.p));
}

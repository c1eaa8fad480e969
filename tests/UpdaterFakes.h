#pragma once

#include "core/InstallerShell.h"
#include "core/UpdateFetcher.h"
#include "core/Settings.h"
#include "core/Updater.h"

#include "PumpUntil.h"

#include <juce_cryptography/juce_cryptography.h>

#include <condition_variable>
#include <map>
#include <mutex>

/*  The updater's outside world in memory: a download host that serves
    pages by address (a payload can be held back after some bytes, to watch
    a download in the middle), and an installer shell that answers the
    signer check as told and records what it opened. No test reaches the
    network. The updater's thread calls them; the tests set them up. */
class FakeUpdateHost final : public UpdateFetcher
{
public:
    struct Page
    {
        int status = 200;
        juce::String location;
        juce::MemoryBlock body;
        bool unreachable = false;
        bool held = false; ///< its reads stop at the host's hold
    };

    void serve (const juce::String& address, Page page)
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->pages[address] = std::move (page);
    }

    void serveFeed (const juce::String& json) { serve (Updater::feedAddress(), { 200, {}, bytes (json) }); }

    void forget()
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->pages.clear();
        shared->asked.clear();
        shared->hold = -1;
    }

    /** Held pages are read up to byte `at` and then wait (or until cancelled);
        -1 lets them through. */
    void holdAt (juce::int64 at)
    {
        {
            const std::lock_guard<std::mutex> lock (shared->mutex);
            shared->hold = at;
        }
        shared->changed.notify_all();
    }

    /** How many bytes of held pages were read in all. */
    juce::int64 heldBytesRead() const
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        return shared->heldRead;
    }

    /** The addresses opened, in order. */
    juce::StringArray asked() const
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        return shared->asked;
    }

    /** Whether `opens` requests were made and every one is let go of: the
        updater's pass that made them is over. */
    bool settledAfter (int opens) const
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        return shared->opened >= opens && shared->alive == 0;
    }

    std::shared_ptr<UpdateConnection> open (const juce::String& address, int) override
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->asked.add (address);
        ++shared->opened;
        ++shared->alive;
        const auto found = shared->pages.find (address);
        Page page = found != shared->pages.end() ? found->second : Page { 404, {}, {}, false, false };
        return std::make_shared<Connection> (shared, std::move (page));
    }

    static juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

private:
    struct Shared
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::map<juce::String, Page> pages;
        juce::StringArray asked;
        juce::int64 hold = -1, heldRead = 0;
        int opened = 0, alive = 0;
    };

    class Connection final : public UpdateConnection
    {
    public:
        Connection (std::shared_ptr<Shared> s, Page p) : shared (std::move (s)), page (std::move (p)) {}

        ~Connection() override
        {
            const std::lock_guard<std::mutex> lock (shared->mutex);
            --shared->alive;
        }

        bool connect() override { return ! page.unreachable && ! cancelled(); }
        int statusCode() override { return page.status; }
        juce::String location() override { return page.location; }

        int read (void* dest, int maxBytes) override
        {
            std::unique_lock<std::mutex> lock (shared->mutex);
            auto end = (juce::int64) page.body.getSize();
            if (page.held)
            {
                shared->changed.wait (lock, [this] { return stopped || shared->hold < 0 || position < shared->hold; });
                if (shared->hold >= 0)
                    end = juce::jmin (end, shared->hold);
            }
            if (stopped || position >= end)
                return 0;
            const int n = (int) juce::jmin ((juce::int64) maxBytes, end - position);
            memcpy (dest, static_cast<const char*> (page.body.getData()) + position, (size_t) n);
            position += n;
            if (page.held)
                shared->heldRead += n;
            return n;
        }

        void cancel() override
        {
            {
                const std::lock_guard<std::mutex> lock (shared->mutex);
                stopped = true;
            }
            shared->changed.notify_all();
        }

    private:
        bool cancelled()
        {
            const std::lock_guard<std::mutex> lock (shared->mutex);
            return stopped;
        }

        std::shared_ptr<Shared> shared;
        const Page page;
        juce::int64 position = 0; // the updater's thread only
        bool stopped = false;     // guarded by shared->mutex
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

class FakeInstallerShell final : public InstallerShell
{
public:
    std::atomic<Signer> answer { Signer::uncheckable };

    Signer checkSigner (const juce::File&, const std::function<bool()>&) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++checks;
        return answer.load();
    }

    void open (const juce::File& installer) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        opened.add (installer);
    }

    juce::Array<juce::File> openedFiles() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return opened;
    }

    int signerChecks() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return checks;
    }

private:
    mutable std::mutex mutex;
    juce::Array<juce::File> opened;
    int checks = 0;
};

/** The fakes the process-wide updater of every test uses (installed by the
    test main, before any test runs). */
inline FakeUpdateHost& testUpdateHost()
{
    static auto host = std::make_shared<FakeUpdateHost>();
    return *host;
}

inline FakeInstallerShell& testInstallerShell()
{
    static auto shell = std::make_shared<FakeInstallerShell>();
    return *shell;
}

/** Points the process-wide updater at the test fakes (not owning them: they
    live as long as the process). */
inline void keepUpdaterOffline()
{
    auto services = Updater::systemServices();
    services.fetcher = std::shared_ptr<UpdateFetcher> (&testUpdateHost(), [] (UpdateFetcher*) {});
    services.shell = std::shared_ptr<InstallerShell> (&testInstallerShell(), [] (InstallerShell*) {});
    Updater::instance().useServices (std::move (services));
}

/** A feed offering version with the given payload's digest and size. */
inline juce::String feedFor (const juce::String& version, const juce::MemoryBlock& payload,
                             const juce::String& extra = {})
{
    return "{\"version\": \"" + version + "\", \"date\": \"2026-12-01\", \"notes\": \"Fixes.\", \"windows\": {"
           "\"url\": \"https://" + Updater::downloadHost() + "/vocal/Velmora-" + version + ".exe\", \"sha256\": \""
           + juce::SHA256 (payload).toHexString() + "\", \"size\": " + juce::String ((juce::int64) payload.getSize())
           + "}" + extra + "}";
}

inline juce::String installerAddress (const juce::String& version)
{
    return "https://" + Updater::downloadHost() + "/vocal/Velmora-" + version + ".exe";
}

/** Change entries written out in place (the braces alone would not say
    what they are). */
inline juce::Array<Updater::Change> changeList (std::initializer_list<Updater::Change> entries)
{
    return juce::Array<Updater::Change> (entries);
}

/** Bytes that stand for an installer. */
inline juce::MemoryBlock payloadOf (size_t size, int seed = 1)
{
    juce::MemoryBlock b (size);
    juce::Random r (seed);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (b.getData())[i] = (char) r.nextInt (256);
    return b;
}

/** An updater of a test's own over fresh fakes, a settable clock, a fresh
    Cache folder and a running version. The settings it touches are reset. */
struct UpdaterRig
{
    explicit UpdaterRig (const juce::String& running = "1.0.0")
    {
        Settings::instance().set ("skippedUpdate", "");
        Settings::instance().set ("checkUpdates", true);
        cache.deleteRecursively();
        updater = std::make_unique<Updater> (Updater::Services {
            std::shared_ptr<UpdateFetcher> (host), std::shared_ptr<InstallerShell> (shell),
            [this] { return now.load(); }, running, cache });
    }

    ~UpdaterRig()
    {
        updater->stopForShutdown (10000);
        updater.reset();
        cache.deleteRecursively();
        Settings::instance().set ("skippedUpdate", "");
    }

    juce::File checkedFile() const { return cache.getChildFile ("update-checked"); }

    /** Runs a due check and waits until its pass is over. */
    void check()
    {
        const int before = opens();
        updater->checkIfDue();
        pumpUntil ([&] { return host->settledAfter (before + 1); });
        pumpUntil ([] { return false; }, 20); // its change message
    }

    /** Offers version with payload (the shell answering as told). */
    void offer (const juce::String& version, const juce::MemoryBlock& payload, bool held = false)
    {
        host->serveFeed (feedFor (version, payload));
        host->serve (installerAddress (version), { 200, {}, payload, false, held });
        check();
    }

    bool waitFor (Updater::State s, int ms = 10000)
    {
        return pumpUntil ([&] { return updater->state.load() == s; }, ms);
    }

    /** Starts a download and waits until it has ended in a state other than downloading. */
    Updater::State download()
    {
        updater->startDownload();
        pumpUntil ([&] { return updater->state.load() != Updater::downloading; }, 10000);
        return updater->state.load();
    }

    int opens() const { return host->asked().size(); }

    juce::Array<juce::File> downloadedFiles() const
    {
        return updater->downloadFolder().findChildFiles (juce::File::findFiles, false);
    }

    std::shared_ptr<FakeUpdateHost> host = std::make_shared<FakeUpdateHost>();
    std::shared_ptr<FakeInstallerShell> shell = std::make_shared<FakeInstallerShell>();
    std::atomic<juce::int64> now { 2000000000 };
    juce::File cache = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("updater-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    std::unique_ptr<Updater> updater;
};

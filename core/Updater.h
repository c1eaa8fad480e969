#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class InstallerShell;
class UpdateConnection;
class UpdateFetcher;

/*  The process-wide updater: a thread ("Velmora Vocal updates") and a change
    broadcaster, created on first use and destroyed at process exit.

    Once a day, when an editor opens, it reads the feed "/vocal/latest.json"
    from the download host; a release newer than the running build (and not
    skipped) is stored and offered. On the user's request it downloads the
    installer into the Cache folder's "Updates", checks its size, its SHA-256
    and its signer, and only then opens it; the stored installer is checked
    again before every later open. Where the signer cannot be checked (no
    Windows PowerShell, so always on Linux) nothing is opened and the file is
    deleted.

    Threads. The message thread calls checkIfDue and the three user actions
    and reads state, progress, release() and errorText(); everything that
    touches the network, the disk or the signer check runs on the updater's
    own thread, which sleeps on `wake` between passes. `state`, `progress`
    and the three request flags are atomics. releaseLock guards the stored
    release, the error text and the installer file, held only for copies.
    streamLock guards activeStream, the request in flight, so that
    stopForShutdown and the destructor can cancel a read that blocks on the
    network; fetch publishes no new request once the thread was asked to
    exit. Change messages (after every change of state) reach listeners on
    the message thread, coalesced.

    Everything outside the process is reached through Services: the
    fetcher, the installer shell, the clock, the running version and the
    Cache folder, so that the tests run the whole updater offline. */
class Updater : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    enum State : juce::int32
    {
        none = 0,            ///< nothing to offer
        available = 1,       ///< a newer release is stored
        downloading = 2,
        installerOpened = 3, ///< the installer passed every check and was opened
        failed = 4,          ///< the last download or check failed; errorText says why
    };

    /** One entry of the feed's change list. */
    struct Change
    {
        juce::String version, date;
        juce::StringArray items;
    };

    /** The release the feed offers. */
    struct Release
    {
        juce::String version, date, notes, url;
        juce::String sha256;   ///< lower case
        juce::int64 size = 0;  ///< bytes; 0 when unknown
        juce::Array<Change> changes;
    };

    struct Services
    {
        std::shared_ptr<UpdateFetcher> fetcher;
        std::shared_ptr<InstallerShell> shell;
        std::function<juce::int64()> nowSeconds; ///< seconds since 1970
        juce::String runningVersion;
        juce::File cacheFolder;                  ///< none: appDataFolder()'s "Cache"
    };

    /** The network, the system's shell, the system clock, this build. */
    static Services systemServices();

    /** The process-wide updater (thread not yet started). Any thread. */
    static Updater& instance();
    /** The running build's version, the project's version ("1.0.0"). Any thread. */
    static juce::String runningVersion();

    /** An updater of its own (tests). */
    explicit Updater (Services);
    ~Updater() override;

    /** Replaces the services; only before the thread first starts. */
    void useServices (Services);

    /** Asks the thread to exit, wakes it, cancels the request in flight and
        waits at most timeoutMs for it to end, so closing a project never
        hangs on a stuck download. Returns whether the thread has ended. A
        download stopped so returns to `available` and leaves its partial
        file, which the next download removes. A later checkIfDue or
        startDownload starts the thread again. Message thread (or the host's
        thread destroying the last processor). */
    bool stopForShutdown (int timeoutMs);

    /** Starts a feed check when checkUpdates is on, nothing is offered yet
        and the last feed was read a day ago or more (or in the future).
        Message thread (the editor calls it when it is constructed). */
    void checkIfDue();

    /** In `available` or `failed` with an address: starts the download.
        Message thread. */
    void startDownload();

    /** In `installerOpened`: checks the stored installer again and opens it
        (or fails, deleting it, when it no longer passes). Message thread. */
    void openInstaller();

    /** Unless downloading: remembers the release's version in
        skippedUpdate and offers nothing. Message thread. */
    void skipRelease();

    /** Copies, taken under releaseLock. Any thread. */
    Release release() const;
    juce::String errorText() const;

    /** The release a feed's body offers, its changes newer than running,
        not yet checked against the running build, the download host or the
        skipped version; nothing when the body is not a JSON object (not
        UTF-8, nested deeper than 32 levels, a number the parser would
        wrap, or no JSON at all). Any thread (the updater's own reads the
        feed). */
    static std::optional<Release> readFeed (const juce::MemoryBlock& body, const juce::String& running);

    /** -1, 0 or 1 as dotted version a is older than, equal to or newer than
        b; missing parts count 0, so "1.2" equals "1.2.0". */
    static int compareVersions (const juce::String& a, const juce::String& b);

    /** Build settings: the download host, the site named in the messages and
        the code-signing subject's common name. */
    static juce::String downloadHost();
    static juce::String siteName();
    static juce::String signerName();

    /** "https://" + the download host + "/vocal/latest.json". */
    static juce::String feedAddress();

    /** The Cache folder, and its "Updates" where the installer goes. */
    juce::File cacheFolder() const;
    juce::File downloadFolder() const;

    /** Read directly by the user interface; written by exchange. */
    std::atomic<State> state { none };
    std::atomic<double> progress { 0.0 };

    /** The thread sleeps on it (auto-reset). */
    juce::WaitableEvent wake;

    static constexpr int feedTimeoutMs = 8000, downloadTimeoutMs = 15000, maxRedirects = 3;
    static constexpr int blockBytes = 1 << 20;
    /** A feed longer than this is not read. */
    static constexpr int feedBodyCap = 256 * 1024;
    /** A download of unknown size stops past this. */
    static constexpr juce::int64 unknownSizeCeiling = juce::int64 (1) << 30;

private:
    void run() override;
    void startThreadAndWake();
    void checkFeed();
    void download();
    void reopenInstaller();
    /** Size, digest and signer; the failure's text, or empty. */
    juce::String checkInstaller (const juce::File&, const Release&);
    std::shared_ptr<UpdateConnection> fetch (const juce::String& address, int timeoutMs);
    void dropStream();
    void setAvailable();
    void setError (const juce::String& text);

    Services services;

    std::mutex streamLock;
    std::shared_ptr<UpdateConnection> activeStream; // guarded by streamLock

    mutable std::mutex releaseLock;
    Release stored;       // guarded by releaseLock
    juce::String error;   // guarded by releaseLock
    juce::File installerFile; // guarded by releaseLock

    std::atomic<bool> checkRequested { false }, downloadRequested { false }, openRequested { false };
};

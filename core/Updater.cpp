/*
 * Finds a newer release in a feed, downloads its installer, checks it and hands it to the shell.
 * The calls under "Message thread" only test the state, set a request flag and wake the updater's
 * thread, where run() does the network and file work. The state moves from none to available,
 * downloading, then installerOpened or failed, and a failed download can be started again.
 * releaseLock guards the release, error text and installer file; streamLock guards the connection
 * that a shutdown must be able to cancel.
 */
#include "core/Updater.h"

#include "core/AppDataFolder.h"
#include "core/InstallerShell.h"
#include "core/LinkFiles.h"
#include "core/Settings.h"
#include "core/UpdateFetcher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace
{
const char* const installerName = "Velmora-update.exe";

juce::String cantReach() { return "Can't reach " + Updater::siteName() + ". Check the internet connection and try again."; }
juce::String cutShort() { return "The download was cut short. Try again."; }
juce::String diskFull() { return "The disk is full, or the download folder cannot be written."; }
juce::String doesNotMatch()
{
    return "The download does not match the release. Try again, or download it from " + Updater::siteName() + ".";
}
juce::String noPowerShell()
{
    return "The installer's signature could not be checked (no Windows PowerShell), so it was not opened. "
           "Download it from " + Updater::siteName() + ".";
}
juce::String notConfirmed()
{
    return "The installer's signature could not be confirmed, so it was not opened. Download it from "
           + Updater::siteName() + ".";
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** Where a redirect from address to location goes: absolute, scheme-relative
    or host-relative locations; others are not followed (empty). */
juce::String redirectTarget (const juce::String& address, const juce::String& location)
{
    // A plain http target is returned as it stands; fetch() refuses it on its next hop.
    if (location.startsWithIgnoreCase ("https://") || location.startsWithIgnoreCase ("http://"))
        return location;
    if (location.startsWith ("//"))
        return "https:" + location;
    if (location.startsWithChar ('/'))
    {
        // Keeps the scheme and host and replaces the whole path: from path /a/b, a location of /c
        // leads to /c on the same host.
        const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
        return address.upToFirstOccurrenceOf ("://", true, false) + afterScheme.upToFirstOccurrenceOf ("/", false, false)
               + location;
    }
    // The empty address fails the https test in fetch(), which ends the request.
    return {};
}

// A field the feed lacks becomes an empty string, which the acceptance test in checkFeed() can
// then refuse.
juce::String stringOf (const juce::var& v) { return v.isVoid() || v.isUndefined() ? juce::String() : v.toString(); }

/** The leading decimal integer of s, as atol reads it. */
long leadingNumber (const juce::String& s) { return std::atol (s.toRawUTF8()); }

/** The feed's release (not yet accepted), its changes newer than running. */
Updater::Release releaseFromFeed (const juce::var& feed, const juce::String& running)
{
    Updater::Release r;
    r.version = stringOf (feed["version"]);
    r.date = stringOf (feed["date"]);
    r.notes = stringOf (feed["notes"]);
    const auto& windows = feed["windows"];
    r.url = stringOf (windows["url"]);
    // Lower case is what checkFeed() accepts and what the computed digest is compared with.
    r.sha256 = stringOf (windows["sha256"]).toLowerCase();
    // 0 stands for an unknown size: the download then runs against unknownSizeCeiling, shows no
    // progress and skips the size comparison.
    r.size = windows["size"].isVoid() ? 0 : (juce::int64) windows["size"];
    if (const auto* changes = feed["changes"].getArray())
        for (const auto& entry : *changes)
        {
            Updater::Change c;
            c.version = stringOf (entry["version"]);
            c.date = stringOf (entry["date"]);
            if (const auto* items = entry["items"].getArray())
                for (const auto& item : *items)
                    c.items.add (stringOf (item));
            // The feed may list older versions as well; only entries newer than the running
            // version that have at least one item are kept.
            if (Updater::compareVersions (c.version, running) > 0 && ! c.items.isEmpty())
                r.changes.add (c);
        }
    return r;
}
} // namespace

// Build settings ---------------------------------------------------------------

juce::String Updater::runningVersion() { return JucePlugin_VersionString; }

juce::String Updater::downloadHost() { return VELMORA_UPDATE_HOST; }
juce::String Updater::siteName() { return VELMORA_UPDATE_SITE; }
juce::String Updater::signerName() { return VELMORA_UPDATE_SIGNER; }
juce::String Updater::feedAddress() { return "https://" + downloadHost() + "/vocal/latest.json"; }

std::optional<Updater::Release> Updater::readFeed (const juce::MemoryBlock& body, const juce::String& running)
{
    // The framework's parser recurses once per nesting level: a deep feed is
    // refused before it is parsed, never left to exhaust the thread's stack.
    const auto feed = linkfiles::parseJson (body);
    if (! feed.isObject() || feed.isArray())
        return std::nullopt;
    return releaseFromFeed (feed, running);
}

// Life -------------------------------------------------------------------------

Updater::Services Updater::systemServices()
{
    return { webUpdateFetcher(), systemInstallerShell (signerName()),
             [] { return juce::Time::currentTimeMillis() / 1000; }, runningVersion(), {} };
}

Updater& Updater::instance()
{
    // Built on the first call, and the language makes that initialisation happen once even if
    // threads race for it.
    static Updater updater (systemServices());
    return updater;
}

Updater::Updater (Services s) : juce::Thread ("Velmora Vocal updates"), services (std::move (s)) {}

Updater::~Updater()
{
    // The exit flag must be set before streamLock is taken. fetch() tests the flag under the same
    // lock before it publishes a connection, so either it sees the flag and gives up, or the
    // connection is visible here and gets cancelled.
    signalThreadShouldExit();
    wake.signal();
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    // stopThread() waits this many milliseconds and then ends the thread by force, unlike
    // stopForShutdown(), which only reports whether the thread has finished.
    stopThread (1000);
}

void Updater::useServices (Services s)
{
    // The updater's thread reads services without a lock, so they may be replaced only while it is
    // not running.
    jassert (! isThreadRunning());
    services = std::move (s);
}

bool Updater::stopForShutdown (int timeoutMs)
{
    signalThreadShouldExit();
    wake.signal();
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    return waitForThreadToExit (timeoutMs);
}

juce::File Updater::cacheFolder() const
{
    return services.cacheFolder != juce::File() ? services.cacheFolder : appDataFolder().getChildFile ("Cache");
}

juce::File Updater::downloadFolder() const { return cacheFolder().getChildFile ("Updates"); }

Updater::Release Updater::release() const
{
    const std::lock_guard<std::mutex> lock (releaseLock);
    return stored;
}

juce::String Updater::errorText() const
{
    const std::lock_guard<std::mutex> lock (releaseLock);
    return error;
}

int Updater::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsOf = [] (const juce::String& s)
    {
        const auto t = s.trim();
        return t.isEmpty() ? juce::StringArray() : juce::StringArray::fromTokens (t, ".", {});
    };
    const auto pa = partsOf (a), pb = partsOf (b);
    // Parts are compared as numbers and a missing part counts as 0: 1.10 is newer than 1.9 because
    // 10 > 9, and 1.2 equals 1.2.0.
    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        const long x = i < pa.size() ? leadingNumber (pa[i]) : 0;
        const long y = i < pb.size() ? leadingNumber (pb[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Message thread -----------------------------------------------------------------

void Updater::startThreadAndWake()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    // Callers set their request flag before this, because run() looks at the flags only after a
    // wake.
    wake.signal();
}

void Updater::checkIfDue()
{
    if (! Settings::instance().getBool ("checkUpdates") || state.load() != none)
        return;
    const auto last = cacheFolder().getChildFile ("update-checked").loadFileAsString().trim().getLargeIntValue();
    const auto now = services.nowSeconds();
    // Due when no time was saved (a missing file reads as 0), when a day of 86400 seconds has
    // passed, or when the clock now stands before the saved time. Without the last case a clock
    // set back would hold off checks until it caught up. A check 50000 seconds ago is not due.
    if (! (last <= 0 || now - last >= 86400 || now < last))
        return;
    checkRequested.exchange (true);
    startThreadAndWake();
}

void Updater::startDownload()
{
    const auto s = state.load();
    if (s != available && s != failed)
        return;
    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        if (stored.url.isEmpty())
            return;
        error.clear();
    }
    progress.exchange (0.0);
    // Leaving available or failed here, before the thread wakes, makes a second call return at the
    // state test above instead of queuing another download.
    state.exchange (downloading);
    sendChangeMessage();
    downloadRequested.exchange (true);
    startThreadAndWake();
}

void Updater::openInstaller()
{
    if (state.load() != installerOpened)
        return;
    juce::File file;
    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        file = installerFile;
    }
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    // Only asks for the opening: the file is checked again in reopenInstaller() on the updater's
    // thread, as hashing an installer here would block the caller.
    openRequested.exchange (true);
    startThreadAndWake();
}

void Updater::skipRelease()
{
    // A running download would set the state again when it ends, so skipping is refused until
    // then.
    if (state.load() == downloading)
        return;
    // checkFeed() compares later offers with this version: after 1.4.0 is skipped, 1.4.0 stays
    // hidden and 1.4.1 is offered.
    Settings::instance().set ("skippedUpdate", release().version);
    state.exchange (none);
    sendChangeMessage();
}

// The updater's thread -------------------------------------------------------------

void Updater::run()
{
    for (;;)
    {
        if (threadShouldExit())
            return;
        // Waits without a time limit, so whoever asks the thread to exit must also signal wake.
        wake.wait (-1);
        if (threadShouldExit())
            return;
        try
        {
            // Each flag is cleared before its work starts, so a request made during the work stays
            // set for a later pass.
            if (checkRequested.exchange (false))
                checkFeed();
            if (downloadRequested.exchange (false))
                download();
            if (openRequested.exchange (false))
                reopenInstaller();
        }
        catch (...)
        {
            // A pass that threw leaves no download hanging: it can be tried again.
            dropStream();
            // startDownload() refuses the downloading state, so leaving it in place would block
            // every later attempt.
            if (state.load() == downloading)
                setAvailable();
        }
    }
}

// Returns a connected request with a 2xx status, or null. On success the connection is still
// activeStream, so the caller has to call dropStream() when it has finished; on null nothing is
// left published.
std::shared_ptr<UpdateConnection> Updater::fetch (const juce::String& address, int timeoutMs)
{
    auto next = address;
    for (int hop = 0;; ++hop)
    {
        // Nothing but https is ever fetched, the targets of redirects included.
        if (! next.startsWith ("https://"))
            return {};
        auto connection = services.fetcher->open (next, timeoutMs);
        if (connection == nullptr)
            return {};
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            if (threadShouldExit())
                return {};
            activeStream = connection;
        }
        if (! connection->connect())
        {
            dropStream();
            return {};
        }
        const int status = connection->statusCode();
        if (status >= 200 && status <= 299)
            return connection;
        dropStream();
        // With a limit of 2, the answers to hops 0 and 1 may redirect, and a redirect in answer to
        // hop 2 fails.
        if (! isRedirect (status) || hop >= maxRedirects)
            return {};
        // The local pointer keeps the connection alive after dropStream(), so its headers can
        // still be read.
        next = redirectTarget (next, connection->location());
    }
}

void Updater::dropStream()
{
    // Declared before the lock and therefore destroyed after it is released: if this was the last
    // reference, closing the connection does not hold up a thread that wants streamLock.
    std::shared_ptr<UpdateConnection> dropped;
    const std::lock_guard<std::mutex> lock (streamLock);
    dropped.swap (activeStream);
}

void Updater::setAvailable()
{
    progress.exchange (0.0);
    state.exchange (available);
    sendChangeMessage();
}

void Updater::setError (const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        // The text is in place before the state says failed, so whoever reacts to the state reads
        // the matching message.
        error = text;
    }
    state.exchange (failed);
    sendChangeMessage();
}

void Updater::checkFeed()
{
    const auto connection = fetch (feedAddress(), feedTimeoutMs);
    // A failed check stays silent: neither the state nor the error text changes.
    if (connection == nullptr)
        return;

    // Read at most one byte past the cap, to tell a feed too long to be one.
    juce::MemoryBlock body;
    juce::HeapBlock<char> buffer (16384);
    for (;;)
    {
        const int n = connection->read (buffer, 16384);
        // The end of the body and a failed read look alike here; what arrived is left to the
        // parser to judge.
        if (n < 1)
            break;
        body.append (buffer, (size_t) n);
        if (body.getSize() > (size_t) feedBodyCap)
            break;
    }
    dropStream();
    if (body.getSize() > (size_t) feedBodyCap || threadShouldExit())
        return;

    const auto read = readFeed (body, services.runningVersion);
    if (! read.has_value())
        return;

    const auto folder = cacheFolder();
    folder.createDirectory();
    // Saved only after a readable feed, so an unreachable host does not use up the day's check,
    // and before the offer is judged, so a feed with nothing new does count.
    folder.getChildFile ("update-checked").replaceWithText (juce::String (services.nowSeconds()), false, false, "");

    const auto& offered = *read;
    const auto skipped = Settings::instance().getString ("skippedUpdate");
    // The slash after the host matters: without it a longer host name with the same beginning
    // would match. The digest must be 64 lower-case hex digits, and the version must be newer than
    // both the running and the skipped one.
    const bool accepted = offered.version.isNotEmpty()
                          && offered.url.startsWith ("https://" + downloadHost() + "/")
                          && offered.sha256.length() == 64 && offered.sha256.containsOnly ("0123456789abcdef")
                          && compareVersions (offered.version, services.runningVersion) > 0
                          && (skipped.isEmpty() || compareVersions (offered.version, skipped) > 0);
    if (! accepted)
        return;
    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        stored = offered;
    }
    state.exchange (available);
    sendChangeMessage();
}

void Updater::download()
{
    auto r = release();
    const auto folder = downloadFolder();
    folder.createDirectory();
    // Clears partial files and earlier installers, looking only at files directly in this folder.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        old.deleteFile();

    const auto connection = fetch (r.url, downloadTimeoutMs);
    if (connection == nullptr)
    {
        // A shutdown cancels the connection, which looks like an unreachable host; it returns to
        // available rather than reporting an error.
        if (threadShouldExit())
            setAvailable();
        else
            setError (cantReach());
        return;
    }

    const auto file = folder.getChildFile (installerName);
    bool tooLong = false;
    {
        // This scope closes the file before it is deleted, hashed or opened below.
        juce::FileOutputStream out (file, 16384);
        // JUCE opens an existing file for appending, so a leftover that could not be deleted has
        // to be rewound and truncated.
        if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        {
            setError ("Could not write the download to " + folder.getFullPathName() + ".");
            dropStream();
            return;
        }

        // A download longer than its stated size (or than any installer) is
        // not read on: it fails the size check.
        const auto ceiling = r.size > 0 ? r.size : unknownSizeCeiling;
        juce::HeapBlock<char> block (blockBytes);
        juce::int64 written = 0;
        for (;;)
        {
            if (threadShouldExit())
            {
                setAvailable();
                dropStream();
                return; // the partial file stays until the next download clears the folder
            }
            const int n = connection->read (block, blockBytes);
            if (n < 1)
                break;
            // Tested before the write: with a stated size of 1000000, 999000 written and 2000 read
            // make 1001000, so the block is discarded. Reaching the size exactly is allowed.
            tooLong = written + n > ceiling;
            if (tooLong)
                break;
            if (! out.write (block, (size_t) n))
            {
                setError (diskFull());
                dropStream();
                return;
            }
            written += n;
            if (r.size >= 1)
                progress.exchange (juce::jlimit (0.0, 1.0, (double) written / (double) r.size));
        }
        // The stream buffers its writes, so a full disk may show only when the last bytes are
        // flushed.
        out.flush();
        if (out.getStatus().failed())
        {
            setError (diskFull());
            dropStream();
            return;
        }
    }
    if (tooLong)
    {
        dropStream();
        file.deleteFile();
        if (threadShouldExit())
            setAvailable();
        else
            setError (cutShort());
        return;
    }
    // A cancelled read ends the loop like a finished body, so the exit flag is tested before the
    // file is judged, or a shutdown would be reported as a cut-short download.
    if (threadShouldExit())
    {
        setAvailable();
        dropStream();
        return;
    }

    r = release();
    const auto failure = checkInstaller (file, r);
    if (failure.isEmpty())
    {
        {
            // Stored before the state becomes installerOpened, because openInstaller() tests the
            // state first and then reads this file.
            const std::lock_guard<std::mutex> lock (releaseLock);
            installerFile = file;
        }
        progress.exchange (1.0);
        state.exchange (installerOpened);
        sendChangeMessage();
        services.shell->open (file);
    }
    else if (threadShouldExit())
        setAvailable();
    else
    {
        // A file that failed its check is removed, so it cannot be opened from the folder later.
        file.deleteFile();
        setError (failure);
    }
    dropStream();
}

juce::String Updater::checkInstaller (const juce::File& file, const Release& r)
{
    // Returns an empty string when the file passes, otherwise the sentence to show. The cheap size
    // test comes first and also names a short download as such; the digest and the signer follow.
    if (r.size > 0 && file.getSize() != r.size)
        return cutShort();
    {
        // The digest reads 64 bytes at a time: buffered, not a system call each.
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return doesNotMatch();
        juce::BufferedInputStream buffered (in, blockBytes);
        if (juce::SHA256 (buffered).toHexString() != r.sha256)
            return doesNotMatch();
    }
    // The callback lets the signer check learn of a shutdown. A check that could not be made gets
    // its own message, while a refused signer leaves the switch for the general one.
    switch (services.shell->checkSigner (file, [this] { return threadShouldExit(); }))
    {
        case InstallerShell::Signer::accepted: return {};
        case InstallerShell::Signer::uncheckable: return noPowerShell();
        case InstallerShell::Signer::refused: break;
    }
    return notConfirmed();
}

void Updater::reopenInstaller()
{
    const auto r = release();
    juce::File file;
    {
        const std::lock_guard<std::mutex> lock (releaseLock);
        file = installerFile;
    }
    if (state.load() != installerOpened || ! file.existsAsFile())
        return;

    // The stored installer may have been changed since it was checked.
    const auto failure = checkInstaller (file, r);
    // The check takes time, and skipRelease() may have changed the state meanwhile; the result is
    // then dropped and the file neither opened nor deleted.
    if (threadShouldExit() || state.load() != installerOpened)
        return;
    if (failure.isEmpty())
        services.shell->open (file);
    else
    {
        file.deleteFile();
        setError (failure);
    }
}

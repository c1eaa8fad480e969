// The updater: when a check is due, which feeds offer a release, the
// download with its checks and failure texts, stopping in the middle, the
// user's actions; then the signer check's pieces and runAndWait. Every test
// runs against the fake host and shell (UpdaterFakes.h).

#include <gtest/gtest.h>

#include "../UpdaterFakes.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
// 64 hexadecimal characters, the length of a SHA-256 digest. It has letters in it so that the
// upper-case cases below really differ.
const auto digest64 = juce::String::repeatedString ("ab", 32);

/** A feed with the given version, address and digest (and size 10). */
juce::String feedWith (const juce::String& version, const juce::String& url, const juce::String& sha,
                       const juce::String& extra = {})
{
    // The extra text lands inside the outer object, behind the "windows" entry, so it has to start
    // with a comma.
    return "{\"version\": \"" + version + "\", \"date\": \"2026-12-01\", \"notes\": \"Fixes.\", \"windows\": {\"url\": \""
           + url + "\", \"sha256\": \"" + sha + "\", \"size\": 10}" + extra + "}";
}

// Takes the host from the updater itself, so a changed download host does not break the accepted
// cases.
juce::String goodUrl() { return "https://" + Updater::downloadHost() + "/vocal/Velmora.exe"; }
} // namespace

TEST (UpdaterVersions, ComparesDottedNumbers)
{
    // Missing parts count as 0, so "1.0" equals "1.0.0" and an empty version equals "0.0". Parts
    // compare as numbers, which puts 10 above 9, and by their leading number only: "2beta" is 2
    // and "x" is 0.
    const struct { const char *a, *b; int expected; } cases[] = {
        { "1.0", "1.0.0", 0 },     { "1.10.0", "1.9.9", 1 }, { "1.9.9", "1.10.0", -1 }, { " 2.0 ", "2", 0 },
        { "", "", 0 },             { "", "0.0", 0 },         { "0.0.1", "", 1 },        { "1.2beta", "1.2", 0 },
        { "1.x", "1.0", 0 },       { "1.-1", "1.0", -1 },    { "1.3.1", "1.3.0", 1 },   { "1.2.5", "1.3.0", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Updater::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (UpdaterFeed, ChecksOnceADayOrWhenTheClockWentBack)
{
    // The rig's clock stands at 2000000000. A record exactly 86400 s old is due and one a second
    // younger is not; a time ahead of the clock counts as due, or a clock once set wrong would
    // hold checks back until that time.
    const struct { const char* written; bool due; } cases[] = {
        { "1999913601", false }, // 86399 s ago
        { "1999913600", true },  // 86400 s ago
        { "2000000100", true },  // in the future
        { nullptr, true },       // never checked
        { "not a time", true },
        { " 1999999000\n", false },
    };
    for (const auto& c : cases)
    {
        UpdaterRig rig;
        // An empty object offers nothing but is a readable feed, so the check still gets recorded.
        rig.host->serveFeed ("{}");
        if (c.written != nullptr)
        {
            ASSERT_TRUE (rig.cache.createDirectory());
            ASSERT_TRUE (rig.checkedFile().replaceWithText (c.written));
        }
        rig.updater->checkIfDue();
        // Read straight after the call: a due check starts the thread before checkIfDue returns.
        EXPECT_EQ (rig.updater->isThreadRunning(), c.due) << (c.written != nullptr ? c.written : "none");
        if (c.due)
        {
            // The record is written by the running check, so the file may be read only once that
            // has settled.
            pumpUntil ([&] { return rig.host->settledAfter (1); });
            EXPECT_EQ (rig.checkedFile().loadFileAsString(), "2000000000"); // plain seconds, no line end
        }
    }
}

TEST (UpdaterFeed, NoCheckWhenSwitchedOffOrWhileOffering)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (10));
    ASSERT_EQ (rig.updater->state.load(), Updater::available);
    // Without the record a check would be due, which leaves the offer as the only thing that holds
    // it back.
    rig.checkedFile().deleteFile();
    rig.updater->checkIfDue(); // something is offered already
    // The condition never holds, so this waits its full time and gives an unwanted check the
    // chance to show up in the count.
    pumpUntil ([] { return false; }, 50);
    // The one request is the feed that made the offer.
    EXPECT_EQ (rig.opens(), 1);

    UpdaterRig off;
    Settings::instance().set ("checkUpdates", false);
    off.updater->checkIfDue();
    EXPECT_FALSE (off.updater->isThreadRunning());
    // The settings are shared by the whole process, so the switch goes back on for the tests that
    // follow.
    Settings::instance().set ("checkUpdates", true);
}

TEST (UpdaterFeed, AcceptsOnlyANewerWellFormedRelease)
{
    const auto httpUrl = "http://" + Updater::downloadHost() + "/vocal/Velmora.exe";
    // Skipping 1.3.0 also silences the older 1.2.5, but not 1.3.1. A digest needs exactly 64
    // hexadecimal characters in either case. The address needs https and the download host spelled
    // exactly: upper case is refused, and so is a longer host name that merely begins with it.
    const struct { const char* running; const char* skipped; juce::String feed; bool offered; } cases[] = {
        { "1.0.0", "", feedWith ("1.1.0", goodUrl(), digest64), true },
        { "1.0.0", "", feedWith ("1.0.0", goodUrl(), digest64), false },
        { "1.0.0", "", feedWith ("1.0", goodUrl(), digest64), false },
        { "1.0.0", "", feedWith ("0.9.9", goodUrl(), digest64), false },
        { "1.9.9", "", feedWith ("1.10.0", goodUrl(), digest64), true },
        { "1.0.0", "1.3.0", feedWith ("1.3.0", goodUrl(), digest64), false },
        { "1.0.0", "1.3.0", feedWith ("1.2.5", goodUrl(), digest64), false },
        { "1.0.0", "1.3.0", feedWith ("1.3.1", goodUrl(), digest64), true },
        { "1.0.0", "", feedWith ("", goodUrl(), digest64), false },
        { "1.0.0", "", feedWith ("1.1.0", goodUrl(), digest64.dropLastCharacters (1)), false },
        { "1.0.0", "", feedWith ("1.1.0", goodUrl(), digest64 + "a"), false },
        { "1.0.0", "", feedWith ("1.1.0", goodUrl(), digest64.toUpperCase()), true },
        { "1.0.0", "", feedWith ("1.1.0", goodUrl(), digest64.replace ("ab", "xy")), false },
        { "1.0.0", "", feedWith ("1.1.0", httpUrl, digest64), false },
        { "1.0.0", "", feedWith ("1.1.0", "https://elsewhere.example/vocal/Velmora.exe", digest64), false },
        { "1.0.0", "", feedWith ("1.1.0", "https://" + Updater::downloadHost().toUpperCase() + "/x.exe", digest64), false },
        { "1.0.0", "", feedWith ("1.1.0", "https://" + Updater::downloadHost() + ".evil.example/x.exe", digest64), false },
    };
    for (const auto& c : cases)
    {
        UpdaterRig rig (c.running);
        // Set for each case, even to an empty text, so that the skipped version of the case before
        // does not carry over.
        Settings::instance().set ("skippedUpdate", c.skipped);
        rig.host->serveFeed (c.feed);
        rig.check();
        SCOPED_TRACE (c.feed);
        // A feed that offers nothing still counts as a completed check, unlike the ones in the
        // next test.
        EXPECT_TRUE (rig.checkedFile().existsAsFile());
        EXPECT_EQ (rig.updater->state.load(), c.offered ? Updater::available : Updater::none);
        if (c.offered)
        {
            const auto r = rig.updater->release();
            EXPECT_EQ (r.sha256, digest64); // stored in lower case
            EXPECT_EQ (r.size, 10);
            EXPECT_EQ (r.date, "2026-12-01");
            EXPECT_EQ (r.notes, "Fixes.");
        }
        else
            EXPECT_TRUE (rig.updater->release().version.isEmpty());
    }
}

TEST (UpdaterFeed, AFeedThatIsNoObjectIsNotRecorded)
{
    // An array and a string are valid JSON but no object, and a good feed under status 500 or 404
    // is not taken either. In the last case the brackets are balanced and the text is short, so
    // its 33 nested arrays are what gets it refused.
    const struct { int status; juce::String body; } cases[] = {
        { 200, "<html><body>Service unavailable</body></html>" },
        { 200, "" },
        { 200, "[1, 2]" },
        { 200, "\"1.1.0\"" },
        { 200, "{\"version\": \"1.1.0\"" },
        { 500, feedWith ("1.1.0", goodUrl(), digest64) },
        { 404, feedWith ("1.1.0", goodUrl(), digest64) },
        // A body past the cap is not read to its end.
        { 200, feedWith ("1.1.0", goodUrl(), digest64,
                         ", \"pad\": \"" + juce::String::repeatedString ("x", Updater::feedBodyCap) + "\"") },
        // Nesting within the cap that the framework's parser would recurse
        // through until the thread's stack is gone.
        { 200, juce::String::repeatedString ("[", 250000) },
        { 200, "{\"version\": \"1.1.0\", \"notes\": " + juce::String::repeatedString ("[", 33)
                   + juce::String::repeatedString ("]", 33) + "}" },
    };
    for (const auto& c : cases)
    {
        UpdaterRig rig;
        // A page is given as status, redirect target and body; a further true makes the host
        // unreachable.
        rig.host->serve (Updater::feedAddress(), { c.status, {}, FakeUpdateHost::bytes (c.body) });
        rig.check();
        // With no record left, the next checkIfDue finds a check due again instead of waiting a
        // day.
        EXPECT_FALSE (rig.checkedFile().exists()) << c.body.substring (0, 60);
        EXPECT_EQ (rig.updater->state.load(), Updater::none);
    }

    UpdaterRig unreachable;
    unreachable.host->serve (Updater::feedAddress(), { 200, {}, {}, true });
    unreachable.check();
    EXPECT_FALSE (unreachable.checkedFile().exists());
}

TEST (UpdaterFeed, EveryCutOfAFeedIsRefusedAndTheWholeReadExactly)
{
    const auto text = feedWith ("1.4.0", goodUrl(), digest64.toUpperCase(),
                                ", \"changes\": [{\"version\": \"1.4.0\", \"date\": \"Dec\", \"items\": [\"Faster\"]}]");
    // Taken as bytes without the closing zero, so the loop below cuts after every possible byte;
    // the longest cut lacks just the final brace.
    const juce::MemoryBlock whole (text.toRawUTF8(), text.getNumBytesAsUTF8());
    for (size_t n = 0; n < whole.getSize(); ++n)
        EXPECT_FALSE (Updater::readFeed (juce::MemoryBlock (whole.getData(), n), "1.0.0").has_value()) << n;

    const auto read = Updater::readFeed (whole, "1.0.0");
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->version, "1.4.0");
    EXPECT_EQ (read->date, "2026-12-01");
    EXPECT_EQ (read->notes, "Fixes.");
    EXPECT_EQ (read->url, goodUrl());
    // The feed carried the digest in upper case; it comes back in lower case.
    EXPECT_EQ (read->sha256, digest64);
    EXPECT_EQ (read->size, 10);
    ASSERT_EQ (read->changes.size(), 1);
    EXPECT_EQ (read->changes[0].items.joinIntoString ("|"), "Faster");

    // Damaged bytes: not UTF-8, and a number the parser would wrap.
    auto damaged = whole;
    // Turns the "e" of "version" into 0xff, a byte that never occurs in UTF-8.
    static_cast<char*> (damaged.getData())[3] = (char) 0xff;
    EXPECT_FALSE (Updater::readFeed (damaged, "1.0.0").has_value());
    // The size is 2^64 + 10. Wrapped to 64 bits it would come out as 10, a believable size, so the
    // number has to be refused before it is converted.
    const juce::String wrapped = "{\"version\": \"1.1.0\", \"windows\": {\"size\": 18446744073709551626}}";
    EXPECT_FALSE (Updater::readFeed ({ wrapped.toRawUTF8(), wrapped.getNumBytesAsUTF8() }, "1.0.0").has_value());
}

TEST (UpdaterFeed, FollowsAtMostThreeHttpsRedirects)
{
    const auto feed = FakeUpdateHost::bytes (feedWith ("1.1.0", goodUrl(), digest64));
    const juce::String hop[] = { "https://a.example/feed", "https://b.example/feed", "https://c.example/feed",
                                 "https://d.example/feed" };
    const auto redirectTo = [] (const juce::String& to) { return FakeUpdateHost::Page { 302, to, {} }; };

    {
        UpdaterRig rig;
        rig.host->serve (Updater::feedAddress(), redirectTo (hop[0]));
        // A target with a leading slash belongs to the host that sent it, here a.example. This is
        // the second of exactly three redirects, so the feed behind them is still reached.
        rig.host->serve (hop[0], redirectTo ("/moved"));
        rig.host->serve ("https://a.example/moved", redirectTo (hop[2]));
        rig.host->serve (hop[2], { 200, {}, feed });
        rig.check();
        EXPECT_EQ (rig.updater->state.load(), Updater::available);
        EXPECT_EQ (rig.host->asked().joinIntoString (" "),
                   Updater::feedAddress() + " " + hop[0] + " https://a.example/moved " + hop[2]);
    }
    {
        UpdaterRig rig; // a fourth redirect is not followed
        rig.host->serve (Updater::feedAddress(), redirectTo (hop[0]));
        // Together with the feed address this makes four redirects. The updater opens the feed
        // address and hop[0] to hop[2], which are the four requests counted below, and gives up on
        // the redirect to hop[3].
        for (int i = 0; i < 3; ++i)
            rig.host->serve (hop[i], redirectTo (hop[i + 1]));
        rig.host->serve (hop[3], { 200, {}, feed });
        rig.check();
        EXPECT_EQ (rig.updater->state.load(), Updater::none);
        EXPECT_EQ (rig.opens(), 4);
    }
    // The last target has neither a scheme nor a leading slash; unlike "/moved" it is not
    // completed from the address it came from.
    for (const auto* to : { "http://a.example/feed", "ftp://a.example/feed", "feed.json" })
    {
        UpdaterRig rig; // no address but an https one is ever asked for
        rig.host->serve (Updater::feedAddress(), redirectTo (to));
        // A good feed waits at the target, so a redirect that was followed after all would show as
        // an offer.
        rig.host->serve (to, { 200, {}, feed });
        rig.check();
        EXPECT_EQ (rig.updater->state.load(), Updater::none) << to;
        EXPECT_EQ (rig.opens(), 1) << to;
    }
}

TEST (UpdaterFeed, KeepsTheNewerChangesWithItems)
{
    UpdaterRig rig ("1.2.0");
    // With 1.2.0 running, 1.3.0 drops out because it has no items and 1.2.0 because it is not
    // newer. 1.4.0 and 1.2.1 stay in the order of the feed; the number 7 becomes text, and the
    // missing date an empty one.
    rig.host->serveFeed (feedWith ("1.4.0", goodUrl(), digest64,
                                   ", \"changes\": ["
                                   "{\"version\": \"1.4.0\", \"date\": \"Dec\", \"items\": [\"Faster\", 7]},"
                                   "{\"version\": \"1.3.0\", \"date\": \"Nov\", \"items\": []},"
                                   "{\"version\": \"1.2.0\", \"date\": \"Oct\", \"items\": [\"Old\"]},"
                                   "{\"version\": \"1.2.1\", \"items\": [\"Fix\"]}]"));
    rig.check();
    ASSERT_EQ (rig.updater->state.load(), Updater::available);
    const auto changes = rig.updater->release().changes;
    ASSERT_EQ (changes.size(), 2);
    EXPECT_EQ (changes[0].version, "1.4.0");
    EXPECT_EQ (changes[0].date, "Dec");
    EXPECT_EQ (changes[0].items.joinIntoString ("|"), "Faster|7");
    EXPECT_EQ (changes[1].version, "1.2.1");
    EXPECT_EQ (changes[1].date, "");

    UpdaterRig noChanges;
    noChanges.host->serveFeed (feedWith ("1.1.0", goodUrl(), digest64));
    noChanges.check();
    EXPECT_TRUE (noChanges.updater->release().changes.isEmpty());
    EXPECT_EQ (noChanges.updater->release().notes, "Fixes.");
}

TEST (UpdaterDownload, OpensTheInstallerOnlyAfterEveryCheck)
{
    UpdaterRig rig;
    // Two full blocks and 5 bytes, so the last read is a partial one.
    const auto payload = payloadOf (2 * Updater::blockBytes + 5);
    rig.offer ("1.1.0", payload);
    rig.shell->answer = InstallerShell::Signer::accepted;
    ASSERT_EQ (rig.download(), Updater::installerOpened);

    const auto file = rig.updater->downloadFolder().getChildFile ("Velmora-update.exe");
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, payload);
    EXPECT_EQ (rig.updater->progress.load(), 1.0);
    EXPECT_EQ (rig.shell->openedFiles(), juce::Array<juce::File> { file });
    EXPECT_TRUE (rig.updater->errorText().isEmpty());
    EXPECT_TRUE (rig.host->asked().contains (installerAddress ("1.1.0")));
}

TEST (UpdaterDownload, EveryFailureSaysWhyAndLeavesNoFile)
{
    const auto site = Updater::siteName();
    const auto payload = payloadOf (300000);
    const auto longer = payloadOf (300001);
    auto other = payload;
    // Flips one bit and keeps the length, so only the digest can tell this payload from the right
    // one.
    static_cast<char*> (other.getData())[1000] ^= 1;

    // The feed announces the 300000 bytes of payload. One byte less or one more fails by size and
    // reads as cut short; the flipped bit fails by digest. The last two cases pass both tests and
    // fail at the signer, so their texts send the user to the site instead of offering another
    // try.
    const struct Case
    {
        const char* name;
        FakeUpdateHost::Page served;
        InstallerShell::Signer signer;
        juce::String text;
    } cases[] = {
        { "unreachable", { 200, {}, payload, true }, InstallerShell::Signer::accepted,
          "Can't reach " + site + ". Check the internet connection and try again." },
        { "status 404", { 404, {}, payload }, InstallerShell::Signer::accepted,
          "Can't reach " + site + ". Check the internet connection and try again." },
        { "redirect to http", { 302, "http://" + Updater::downloadHost() + "/x.exe", {} },
          InstallerShell::Signer::accepted, "Can't reach " + site + ". Check the internet connection and try again." },
        { "shorter", { 200, {}, juce::MemoryBlock (payload.getData(), 299999) },
          InstallerShell::Signer::accepted, "The download was cut short. Try again." },
        { "longer", { 200, {}, longer }, InstallerShell::Signer::accepted, "The download was cut short. Try again." },
        { "other bytes", { 200, {}, other }, InstallerShell::Signer::accepted,
          "The download does not match the release. Try again, or download it from " + site + "." },
        { "no PowerShell", { 200, {}, payload }, InstallerShell::Signer::uncheckable,
          "The installer's signature could not be checked (no Windows PowerShell), so it was not opened. "
          "Download it from " + site + "." },
        { "other signer", { 200, {}, payload }, InstallerShell::Signer::refused,
          "The installer's signature could not be confirmed, so it was not opened. Download it from " + site + "." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdaterRig rig;
        rig.offer ("1.1.0", payload);
        // Replaces the good page at the installer's address after the offer was made, so the size
        // and digest in the feed are still those of payload.
        rig.host->serve (installerAddress ("1.1.0"), c.served);
        rig.shell->answer = c.signer;
        ASSERT_EQ (rig.download(), Updater::failed);
        EXPECT_EQ (rig.updater->errorText(), c.text);
        // Holds for the signer cases as well, where the whole file had been written before it was
        // refused.
        EXPECT_TRUE (rig.downloadedFiles().isEmpty());
        EXPECT_TRUE (rig.shell->openedFiles().isEmpty());
        EXPECT_EQ (rig.updater->release().version, "1.1.0"); // "Try again" repeats it
    }
}

TEST (UpdaterDownload, TheDownloadFolderCannotBeWritten)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (1000));
    const auto folder = rig.updater->downloadFolder();
    // A folder under the installer's name takes the place where the file has to be created.
    ASSERT_TRUE (folder.getChildFile ("Velmora-update.exe").createDirectory());
    ASSERT_EQ (rig.download(), Updater::failed);
    EXPECT_EQ (rig.updater->errorText(), "Could not write the download to " + folder.getFullPathName() + ".");
}

TEST (UpdaterDownload, AWriteThatFailsIsADiskFull)
{
    // Writes past a file size limit fail as on a full disk.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (3 * Updater::blockBytes));
    rlimit limited = before;
    // One and a half blocks: the first block fits and the second runs into the limit. With SIGXFSZ
    // ignored that write returns an error; by default the signal would end the test process.
    limited.rlim_cur = Updater::blockBytes + Updater::blockBytes / 2;
    // Set after the offer, so that only the download runs under it. The hard limit is untouched,
    // which allows the soft one to be raised again.
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto s = rig.download();
    // Lifted before the result is asserted: the limit applies to the whole process, and a failed
    // ASSERT would return and leave it in force for later tests.
    setrlimit (RLIMIT_FSIZE, &before);
    ASSERT_EQ (s, Updater::failed);
    EXPECT_EQ (rig.updater->errorText(), "The disk is full, or the download folder cannot be written.");
}

TEST (UpdaterDownload, ProgressFollowsTheBlocksOfAKnownSize)
{
    UpdaterRig rig;
    const auto payload = payloadOf (4 * Updater::blockBytes);
    rig.offer ("1.1.0", payload, true);
    // The host stops after one block of four, which pins the progress at 0.25. Quarters are exact
    // in floating point, so the comparisons need no tolerance.
    rig.host->holdAt (Updater::blockBytes);
    rig.shell->answer = InstallerShell::Signer::accepted;
    rig.updater->startDownload();
    EXPECT_EQ (rig.updater->state.load(), Updater::downloading);
    EXPECT_TRUE (pumpUntil ([&] { return juce::exactlyEqual (rig.updater->progress.load(), 0.25); }));
    rig.host->holdAt (3 * Updater::blockBytes);
    EXPECT_TRUE (pumpUntil ([&] { return juce::exactlyEqual (rig.updater->progress.load(), 0.75); }));
    // Lets the rest of the download through.
    rig.host->holdAt (-1);
    EXPECT_TRUE (rig.waitFor (Updater::installerOpened));

    // Without a size the bar stays at 0 until the end.
    UpdaterRig unsized;
    // Cuts the size out of the feed. The assertion on release().size below also proves that the
    // replacement found its text.
    unsized.host->serveFeed (feedFor ("1.1.0", payload).replace (", \"size\": " + juce::String (payload.getSize()), ""));
    unsized.host->serve (installerAddress ("1.1.0"), { 200, {}, payload, false, true });
    unsized.check();
    ASSERT_EQ (unsized.updater->release().size, 0);
    unsized.host->holdAt (2 * Updater::blockBytes);
    unsized.shell->answer = InstallerShell::Signer::accepted;
    unsized.updater->startDownload();
    // Waits until two blocks have arrived; a progress of 0 would otherwise prove nothing, as the
    // download might not have begun.
    pumpUntil ([&] { return unsized.host->heldBytesRead() == 2 * Updater::blockBytes; });
    EXPECT_EQ (unsized.updater->progress.load(), 0.0);
    unsized.host->holdAt (-1);
    EXPECT_TRUE (unsized.waitFor (Updater::installerOpened));
    EXPECT_EQ (unsized.updater->progress.load(), 1.0);
}

TEST (UpdaterDownload, StoppingMidwayKeepsThePartUntilTheNextDownload)
{
    UpdaterRig rig;
    const auto payload = payloadOf (3 * Updater::blockBytes);
    rig.offer ("1.1.0", payload, true);
    rig.host->holdAt (Updater::blockBytes);
    rig.updater->startDownload();
    // Makes sure the first block has been read, so that there is a part to keep when the stop
    // comes.
    ASSERT_TRUE (pumpUntil ([&] { return rig.host->heldBytesRead() == Updater::blockBytes; }));

    // True means that the thread ended within the 5000 ms. The release is on offer again
    // afterwards, not failed, so the user can start over.
    EXPECT_TRUE (rig.updater->stopForShutdown (5000));
    EXPECT_EQ (rig.updater->state.load(), Updater::available);
    EXPECT_EQ (rig.updater->progress.load(), 0.0);
    const auto part = rig.updater->downloadFolder().getChildFile ("Velmora-update.exe");
    EXPECT_EQ (part.getSize(), Updater::blockBytes);

    // The next download starts the thread again and clears the folder first.
    rig.host->serve (installerAddress ("1.1.0"), { 200, {}, {}, true });
    // The host is unreachable now and delivers nothing, so the old part can only have gone through
    // the clearing at the start.
    EXPECT_EQ (rig.download(), Updater::failed);
    EXPECT_FALSE (part.exists());
}

TEST (UpdaterDownload, StoppingWhileTheSignerIsCheckedKeepsTheFile)
{
    struct StoppedShell final : InstallerShell
    {
        // A plain pointer, filled in after useServices because the updater takes the shell first.
        // It must be set before the download starts, since checkSigner uses it.
        Updater* updater = nullptr;
        Signer checkSigner (const juce::File&, const std::function<bool()>& stopRequested) override
        {
            updater->signalThreadShouldExit(); // as the last processor closing would
            // Answers accepted if the stop does not show in stopRequested, and the installer would
            // then count as opened. A refusal caused by the stop must not be taken for a bad
            // signature: the state returns to available and the file stays.
            return stopRequested() ? Signer::refused : Signer::accepted;
        }
        void open (const juce::File&) override {}
    };
    auto shell = std::make_shared<StoppedShell>();
    UpdaterRig rig;
    // Swaps in the new shell but keeps the rig's host and cache, so that offer and downloadedFiles
    // still work on what the updater uses.
    rig.updater->useServices ({ rig.host, shell, [] { return juce::int64 (2000000000); }, "1.0.0", rig.cache });
    shell->updater = rig.updater.get();
    rig.offer ("1.1.0", payloadOf (1000));
    rig.updater->startDownload();
    EXPECT_TRUE (rig.waitFor (Updater::available));
    EXPECT_EQ (rig.downloadedFiles().size(), 1);
}

TEST (UpdaterDownload, OpeningAgainChecksTheInstallerAgain)
{
    UpdaterRig rig;
    const auto payload = payloadOf (5000);
    rig.offer ("1.1.0", payload);
    rig.shell->answer = InstallerShell::Signer::accepted;
    ASSERT_EQ (rig.download(), Updater::installerOpened);
    const auto file = rig.shell->openedFiles()[0];

    rig.updater->openInstaller();
    // The state is installerOpened already, so waiting for it would end at once; only the second
    // entry shows that the installer was opened again.
    EXPECT_TRUE (pumpUntil ([&] { return rig.shell->openedFiles().size() == 2; }));
    EXPECT_EQ (rig.updater->state.load(), Updater::installerOpened);

    // Changed in the meantime: it is not opened, and goes.
    auto changed = payload;
    // The length stays the same, so the file has to be hashed again to notice the change.
    static_cast<char*> (changed.getData())[10] ^= 1;
    ASSERT_TRUE (file.replaceWithData (changed.getData(), changed.getSize()));
    rig.updater->openInstaller();
    EXPECT_TRUE (rig.waitFor (Updater::failed));
    EXPECT_EQ (rig.updater->errorText(),
               "The download does not match the release. Try again, or download it from " + Updater::siteName() + ".");
    EXPECT_FALSE (file.exists());
    // Still the two earlier openings: the digest is checked before the shell gets the file.
    EXPECT_EQ (rig.shell->openedFiles().size(), 2);

    // Deleted in the meantime: nothing happens.
    UpdaterRig gone;
    gone.offer ("1.1.0", payload);
    gone.shell->answer = InstallerShell::Signer::accepted;
    ASSERT_EQ (gone.download(), Updater::installerOpened);
    ASSERT_TRUE (gone.shell->openedFiles()[0].deleteFile());
    gone.updater->openInstaller();
    // Waits the full time, because the expected outcome is that nothing changes.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (gone.updater->state.load(), Updater::installerOpened);
    EXPECT_EQ (gone.shell->openedFiles().size(), 1);
}

TEST (UpdaterDownload, SkippingRemembersTheVersionUnlessDownloading)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (3 * Updater::blockBytes), true);
    // Holds the download after the first block, so that it is certainly still running when
    // skipRelease is called.
    rig.host->holdAt (Updater::blockBytes);
    rig.updater->startDownload();
    rig.updater->skipRelease();
    EXPECT_EQ (rig.updater->state.load(), Updater::downloading);
    EXPECT_EQ (Settings::instance().getString ("skippedUpdate"), "");
    rig.host->holdAt (-1);
    // The rig's shell was given no answer here, so the finished download fails at the signer
    // check. From that state the release can be skipped.
    ASSERT_TRUE (rig.waitFor (Updater::failed)); // no PowerShell

    rig.updater->skipRelease();
    EXPECT_EQ (rig.updater->state.load(), Updater::none);
    EXPECT_EQ (Settings::instance().getString ("skippedUpdate"), "1.1.0");
    // Skipping dropped the release, so the call leaves the state alone.
    rig.updater->startDownload(); // nothing to download any more
    EXPECT_EQ (rig.updater->state.load(), Updater::none);
}

TEST (InstallerShell, DoublesEverySingleQuoteOfThePath)
{
    // Besides the plain apostrophe these are U+2018 to U+201B, which PowerShell also reads as
    // single quotes. Any of them would end the quoted path early, so each is doubled with its own
    // character, not with an apostrophe.
    const juce::String path = juce::CharPointer_UTF8 ("/tmp/it's \xe2\x80\x98x\xe2\x80\x99 \xe2\x80\x9ay\xe2\x80\x9b.exe");
    const juce::String doubled = juce::CharPointer_UTF8 (
        "/tmp/it''s \xe2\x80\x98\xe2\x80\x98x\xe2\x80\x99\xe2\x80\x99 \xe2\x80\x9a\xe2\x80\x9ay\xe2\x80\x9b\xe2\x80\x9b.exe");
    // The command prints the status and the subject with a bar between them, the form
    // signatureAccepted takes apart. -LiteralPath keeps brackets in a path from being read as
    // wildcards.
    EXPECT_EQ (signerCommand (path), "$s = Get-AuthenticodeSignature -LiteralPath '" + doubled
                                         + "'; $s.Status.ToString() + '|' + $s.SignerCertificate.Subject");
}

TEST (InstallerShell, AcceptsOnlyAValidSignatureOfTheMaker)
{
    // The status must be exactly "Valid", in that case, and a CN must equal the name as a whole,
    // at any position in the subject. Quotes around a value or a whole part are removed, but
    // commas inside them do not split it: the CN within the quoted O belongs to the organisation
    // and does not count.
    const struct { const char* output; bool accepted; } cases[] = {
        { "Valid|CN=Velmora, O=Velmora, L=Oslo, C=NO", true },
        { "  Valid|O=Velmora, CN=Velmora, C=NO\r\n", true },
        { "Valid|CN=\"Velmora\", O=Velmora, C=NO", true },
        { "Valid|\"CN=Velmora\", C=NO", true },
        { "Valid|CN=Velmora Ltd, O=Velmora", false },
        { "Valid|CN=\"Velmora, Inc.\", O=Velmora", false },
        { "Valid|O=\"CN=Velmora, C=NO\"", false },
        { "NotSigned|CN=Velmora", false },
        { "HashMismatch|CN=Velmora", false },
        { "valid|CN=Velmora", false },
        { "Valid|", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (signatureAccepted (c.output, "Velmora"), c.accepted) << c.output;
    // The subject refused above passes once the expected name is the full one, comma included.
    EXPECT_TRUE (signatureAccepted ("Valid|CN=\"Velmora, Inc.\", O=Velmora", "Velmora, Inc."));
    // An empty expected name is not matched by an empty CN.
    EXPECT_FALSE (signatureAccepted ("Valid|CN=", ""));
}

TEST (InstallerShell, ThereIsNoPowerShellToAskHere)
{
    const auto shell = systemInstallerShell ("Velmora");
    juce::TemporaryFile file;
    // The file really exists, so the answer comes from the missing PowerShell and not from a
    // missing file.
    ASSERT_TRUE (file.getFile().replaceWithText ("x"));
    EXPECT_EQ (shell->checkSigner (file.getFile(), [] { return false; }), InstallerShell::Signer::uncheckable);
}

TEST (InstallerShell, RunAndWaitCollectsTheOutputOrGivesUp)
{
    juce::String output;
    // The exit code is handed back as it is, and both output streams end up in one text.
    EXPECT_EQ (runAndWait ({ "/bin/sh", "-c", "echo out; echo err >&2; exit 3" }, output, nullptr), 3);
    EXPECT_TRUE (output.contains ("out") && output.contains ("err")) << output;

    // A program that cannot be started gives -1, the same value as one that was given up on.
    EXPECT_EQ (runAndWait ({ "/nonexistent/program" }, output, nullptr), -1);

    // Still running after its rounds: terminated, without reading its output.
    const auto started = juce::Time::getMillisecondCounter();
    // With exec the shell turns into sleep, so terminating the process really ends it; otherwise
    // sleep would live on as a child and keep the output open.
    EXPECT_EQ (runAndWait ({ "/bin/sh", "-c", "echo partial; exec sleep 30" }, output, nullptr, 3), -1);
    // "partial" had been printed by then, but a terminated program's output is not handed over.
    EXPECT_TRUE (output.isEmpty());
    // Well under the 30 s of sleep, so the wait cannot have ended by itself.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);

    // A stop request ends the wait after the round it came in.
    int asked = 0;
    // The request is asked for once a round: the first answer is no, the second ends the wait, and
    // it is not asked again after that.
    EXPECT_EQ (runAndWait ({ "/bin/sleep", "30" }, output, [&] { return ++asked == 2; }), -1);
    EXPECT_EQ (asked, 2);
}

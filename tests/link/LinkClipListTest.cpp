/*
 * Checks how a device's clip list is read, from raw JSON to spans on the timeline, and how the
 * plugin polls for it. The first two tests and the last call the parser, the clip rules and the
 * signature directly; the others write a list where the plugin looks and drive it with pollLink or
 * tickAndLay. Polling is followed through shared state: linkFileTime is the modification time of
 * the list last dealt with, or 0 while it is still to be read, linkParseFailures counts unreadable
 * tries, and laidLinkSpan starts at -1 until something is laid.
 */
#include <gtest/gtest.h>

#include "LinkFixtures.h"
#include "link/LinkClipList.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace linktest;

namespace
{
struct Span
{
    double start, end, marker;
    // Places are worked out from beats and tempo in floating point, so they are compared to within
    // a nanosecond rather than exactly.
    bool operator== (const Span& o) const
    {
        return std::abs (start - o.start) < 1e-9 && std::abs (end - o.end) < 1e-9 && std::abs (marker - o.marker) < 1e-9;
    }
};

// Leaves out the file, so that cases can spell their expected clips as three numbers.
std::vector<Span> spansOf (const LinkClipList& list)
{
    std::vector<Span> out;
    for (const auto& c : list.clips)
        out.push_back ({ c.start, c.end, c.marker });
    return out;
}

LinkClipList clipsOfText (const juce::String& json)
{
    juce::MemoryBlock bytes (json.toRawUTF8(), json.getNumBytesAsUTF8());
    return linkClipsOf (linkfiles::parseJson (bytes));
}

// Written once and shared by the tests, so its size and time hold still while signatures and lists
// refer to it. It lasts 1 s, which is 2 beats at 120 bpm.
juce::File someAudioFile()
{
    static const auto file = writeWav (scratch ("clip-audio").getChildFile ("a.wav"), { ramp (48000) }, 48000.0);
    return file;
}
} // namespace

TEST (LinkClipList, ClipsBecomeTimelineSpansByTheListsRules)
{
    const auto a = someAudioFile();
    const auto folder = scratch ("clip-rules");
    const auto fifo = folder.getChildFile ("fifo.wav");
    // A named pipe exists on disk but is no regular file, so it must count as not found just as
    // the missing one does.
    makeFifo (fifo);
    const auto missing = folder.getChildFile ("missing.wav");

    struct Case
    {
        const char* what;
        juce::String json;
        std::vector<Span> clips;
        int warped = 0, notFound = 0;
    };
    const auto one = [] (double tempo, const juce::String& clip) { return clipListJson (tempo, { clip }); };
    // Seconds are beats times 60 over the tempo: beat 8 at 120 bpm is 4 s. A marker is in seconds
    // unless the clip is warped, when marker 2 at 120 bpm becomes 1 s. Beats -4 to 8 are -2 to 4
    // s; the start moves to 0 while the marker stays at 1. In the last case all seven entries
    // count as not found, among them a relative path, a folder, a bare number and a path that is
    // no string.
    const std::vector<Case> cases {
        { "8..16 beats at 120 bpm", one (120, clipJson (a, 8, 16)), { { 4, 8, 0 } } },
        { "warped: the marker in beats", one (120, clipJson (a, 8, 16, 2, true)), { { 4, 8, 1 } }, 1 },
        { "cut at 3 hours", one (60, clipJson (a, 0, 12000)), { { 0, 10800, 0 } } },
        { "starting at 3 hours", one (60, clipJson (a, 10800, 11000)), {} },
        { "a negative start moved to 0, not its marker", one (120, clipJson (a, -4, 8, 1)), { { 0, 4, 1 } } },
        { "no tempo: 120", "{\"clips\": [" + clipJson (a, 2, 4) + "]}", { { 1, 2, 0 } } },
        { "an empty span", one (120, clipJson (a, 8, 8)), {} },
        { "a negative marker", one (120, clipJson (a, 8, 16, -1)), {} },
        { "an endless end", "{\"clips\": [{\"path\": \"" + a.getFullPathName() + "\", \"end\": 1e400}]}", {} },
        { "muted with a missing file: counted nowhere", one (120, clipJson (missing, 0, 4, 0, false, true)), {} },
        { "warped and dropped still counts as warped", one (120, clipJson (a, 8, 8, 0, true)), {}, 1 },
        { "no usable file",
          clipListJson (120, { clipJson (missing, 0, 4), "{\"path\": \"a.wav\", \"end\": 4}", "{\"end\": 4}",
                               clipJson (fifo, 0, 4), clipJson (folder, 0, 4), "5", "{\"path\": 7, \"end\": 4}" }),
          {}, 0, 7 },
    };
    for (const auto& c : cases)
    {
        const auto list = clipsOfText (c.json);
        // A list stays usable even when every clip in it was dropped. The flag speaks of the
        // list's form and limits, not of what it yielded.
        EXPECT_TRUE (list.usable) << c.what;
        EXPECT_EQ (spansOf (list), c.clips) << c.what;
        EXPECT_EQ (list.warped, c.warped) << c.what;
        EXPECT_EQ (list.notFound, c.notFound) << c.what;
    }

    // Lists the link leaves alone.
    juce::String many = "{\"clips\": [";
    // One entry more than the 10000 allowed. The entries are empty objects, so the count alone
    // decides, whatever the clips hold.
    for (int i = 0; i < 10001; ++i)
        many << (i > 0 ? "," : "") << "{}";
    many << "]}";
    // Tempos 5 and 2000 are out of range, and clips must be present and an array. A tempo that is
    // there but no number refuses the list, whereas an absent one meant 120 above.
    for (const auto& json : { one (5, clipJson (a, 0, 4)), one (2000, clipJson (a, 0, 4)), juce::String ("{\"tempo\": 120}"),
                              juce::String ("{\"clips\": {}}"), juce::String ("{\"tempo\": \"fast\", \"clips\": []}"), many,
                              // 2^64 + 120 and an exponent of 2^32 + 2: the parser would wrap them to 120 and 1.2e2
                              "{\"tempo\": 18446744073709551736, \"clips\": [" + clipJson (a, 0, 4) + "]}",
                              "{\"tempo\": 1.2e4294967298, \"clips\": [" + clipJson (a, 0, 4) + "]}" })
        EXPECT_FALSE (clipsOfText (json).usable) << json.substring (0, 60);
    // Taking out one entry leaves exactly 10000, so the limit itself is still accepted.
    EXPECT_TRUE (clipsOfText (many.replaceFirstOccurrenceOf ("{},", "")).usable); // 10000 clips
}

TEST (LinkClipList, TheSignatureHashesTheTempoTheFilesAndThePlaces)
{
    const auto file = writeWav (scratch ("signature").getChildFile ("take.wav"), { ramp (1000) }, 48000.0);
    // The time is pinned to a known millisecond so that the hashed text can be spelled out below.
    ASSERT_TRUE (linkfiles::setModificationTimeMs (file, 1700000000123));
    const std::vector<LinkClip> clips { { file, 4.0, 8.0, 0.5 } };

    // The tempo comes first, then the clip's path, size in bytes, modification time in
    // milliseconds, start, end and marker, with six decimals for the tempo and places. Any change
    // to this layout would make saved signatures stop matching unchanged clips.
    const juce::String text = "120.000000|" + file.getFullPathName() + "|" + juce::String (file.getSize())
                              + "|1700000000123|4.000000|8.000000|0.500000";
    const auto expected = juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    const auto signature = linkClipSignature (120.0, clips);
    EXPECT_EQ (signature, expected);
    EXPECT_EQ (signature.length(), 64);
    EXPECT_TRUE (signature.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (linkClipSignature (120.0, clips), signature); // unchanged files, same places

    EXPECT_NE (linkClipSignature (121.0, clips), signature);
    EXPECT_NE (linkClipSignature (120.0, { { file, 4.5, 8.0, 0.5 } }), signature);
    // The path, the places and the restored time are all as before, so only the file size can
    // change the signature. It also shows that the file is looked at anew on each call.
    writeWav (file, { ramp (2000) }, 48000.0); // replaced by a file of another size
    linkfiles::setModificationTimeMs (file, 1700000000123);
    EXPECT_NE (linkClipSignature (120.0, clips), signature);
}

TEST (LinkClipList, TheDevicesListIsReadOnceLoggedAndLaidAgainWhenRewritten)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    const auto list = clipListJson (120, { clipJson (someAudioFile(), 0, 2) });
    const auto file = device.writeClipList (p.linkId, list);

    const auto before = logLength();
    // The whole line is matched, counts included, so a change to the log's wording shows up here.
    const juce::String line = "Velmora Link: 1 clip(s) at 120.00 bpm (0 warped, 0 file(s) not found)";
    plugin.tickAndLay();
    EXPECT_EQ (logSince (before).indexOf (line) >= 0, true);
    EXPECT_EQ (p.linkFileTime, linkfiles::factsOf (file).modified);
    EXPECT_EQ (p.laidLinkSpan, (std::pair<juce::int64, juce::int64> { 0, 44100 }));

    // Set back by hand, so that a second laying of the same list would be seen.
    p.laidLinkSpan = { -1, 0 };
    plugin.tickAndLay(); // unchanged: not read
    EXPECT_EQ (p.laidLinkSpan.first, -1);

    device.writeClipList (p.linkId, list); // the same content, a new time
    plugin.tickAndLay();
    EXPECT_EQ (p.laidLinkSpan.first, 0);
    const auto log = logSince (before);
    // First and last occurrence differ only if the line was logged twice, once for each reading.
    EXPECT_GT (log.lastIndexOf (line), log.indexOf (line));
}

TEST (LinkClipList, UnreadableListsAreTriedFiveTimesThenLeftUntilTheyChange)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    // JSON cut off in the middle, as a list caught while still being written would be.
    const auto file = device.writeClipList (p.linkId, "{\"clips\": [");
    for (int i = 1; i <= 4; ++i)
    {
        // The file time stays 0 through the first four failures, which is what makes the next poll
        // try again. The fifth takes the file's time and sets the count back to 0.
        p.pollLink();
        EXPECT_EQ (p.linkParseFailures, i);
        EXPECT_EQ (p.linkFileTime, 0);
    }
    p.pollLink();
    EXPECT_EQ (p.linkParseFailures, 0);
    EXPECT_EQ (p.linkFileTime, linkfiles::factsOf (file).modified);
    p.pollLink();
    EXPECT_EQ (p.linkParseFailures, 0); // not read again

    // Two unreadable versions, then a good one: laid, and the count starts again.
    device.writeClipList (p.linkId, "not json");
    p.pollLink();
    // This is valid JSON but no object, and it counts as a failure too. The count runs on across
    // versions of the file: 1 for the text before, 2 for this one.
    device.writeClipList (p.linkId, "[1, 2]");
    p.pollLink();
    EXPECT_EQ (p.linkParseFailures, 2);
    device.writeClipList (p.linkId, clipListJson (120, { clipJson (someAudioFile(), 0, 2) }));
    plugin.tickAndLay();
    EXPECT_EQ (p.linkParseFailures, 0);
    EXPECT_EQ (p.laidLinkSpan.first, 0);
}

TEST (LinkClipList, ListsOutsideTheLimitsLeaveTheTakeAlone)
{
    const auto a = someAudioFile();
    const auto good = clipListJson (120, { clipJson (a, 0, 2) });
    struct Case
    {
        const char* what;
        juce::String json;
        bool logged = false;
    };
    // The oversized list is a good one padded with blanks, so its size alone rules it out. The
    // list without a usable clip is read and logged but lays nothing, whereas the other two are
    // turned away before the log line.
    const std::vector<Case> cases {
        { "larger than 4 MiB", good + juce::String::repeatedString (" ", 4 * 1024 * 1024) },
        { "tempo 5", clipListJson (5, { clipJson (a, 0, 2) }) },
        { "no usable clip", clipListJson (120, { clipJson (a.getSiblingFile ("gone.wav"), 0, 2) }), true },
    };
    for (const auto& c : cases)
    {
        LinkedPlugin plugin;
        FakeDevice device;
        const auto file = device.writeClipList (plugin.p.linkId, c.json);
        const auto before = logLength();
        plugin.tickAndLay();
        EXPECT_EQ (logSince (before).contains ("clip(s) at"), c.logged) << c.what;
        EXPECT_EQ (plugin.p.linkFileTime, linkfiles::factsOf (file).modified) << c.what; // left until it changes
        EXPECT_EQ (plugin.p.laidLinkSpan.first, -1) << c.what;
    }
}

// With the rate at 0 there is no way to turn seconds into samples. The list must not be marked as
// read in the meantime, or it would be passed over once the rate is known.
TEST (LinkClipList, AListFoundBeforeTheFirstPrepareIsLaidOnceTheRateIsKnown)
{
    LinkedPlugin plugin (0.0);
    auto& p = plugin.p;
    FakeDevice device;
    device.writeClipList (p.linkId, clipListJson (120, { clipJson (someAudioFile(), 0, 2) }));
    const auto before = logLength();
    plugin.tickAndLay();
    plugin.tickAndLay();
    EXPECT_EQ (p.linkFileTime, 0); // left unread
    EXPECT_EQ (p.linkParseFailures, 0);
    EXPECT_FALSE (logSince (before).contains ("clip(s) at"));

    p.prepareToPlay (44100.0, 512);
    plugin.tickAndLay();
    EXPECT_EQ (p.laidLinkSpan, (std::pair<juce::int64, juce::int64> { 0, 44100 }));
    EXPECT_TRUE (logSince (before).contains ("Velmora Link: 1 clip(s) at 120.00 bpm"));
}

TEST (LinkClipList, HostileListsAreRefusedWithoutBlocking)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    // The path is built by hand because the plugin looks for a file named after its link id, and
    // here something other than a regular file is put there.
    const auto file = device.folder.getChildFile (juce::String (p.linkId.load()) + ".json");

    makeFifo (file); // opening it would block the message thread
    p.pollLink();
    EXPECT_EQ (p.linkFileTime, 0);
    EXPECT_EQ (p.linkParseFailures, 0);

    // A link to a folder in the list's place must also be left unread, with the file time still 0.
    makeSymlink (file, scratch ("list-folder"));
    p.pollLink();
    EXPECT_EQ (p.linkFileTime, 0);

    // Nesting deep enough to overflow a recursive parser's stack.
    ::unlink (file.getFullPathName().toRawUTF8());
    // The brackets stay 16 bytes short of 4 MiB so that the size limit does not turn the list away
    // first. The failure counted below shows that its content was looked at.
    device.writeClipList (p.linkId, juce::String::repeatedString ("[", 4 * 1024 * 1024 - 16));
    p.pollLink();
    EXPECT_EQ (p.linkParseFailures, 1);
    // The same behind a single-quoted string that holds a double quote.
    ::unlink (file.getFullPathName().toRawUTF8());
    // A depth count that took the quoted double quote for the start of a string would skip all the
    // brackets after it and let them through to the parser.
    device.writeClipList (p.linkId, "['\"'," + juce::String::repeatedString ("[", 4 * 1024 * 1024 - 32));
    p.pollLink();
    EXPECT_EQ (p.linkParseFailures, 2);
    EXPECT_EQ (p.laidLinkSpan.first, -1);
}

TEST (LinkClipList, ALayingJobThatCannotStartLeavesTheLinkFreeToTryAgain)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;
    device.writeClipList (p.linkId, clipListJson (120, { clipJson (someAudioFile(), 0, 2) }));
    int launches = 0;
    // Returning false reports that the job did not start, and the function it was given is never
    // run. If the link stayed busy or kept the file's time, the second poll would not launch again
    // and the count would stop at 1.
    p.launchLayJob = [&launches] (std::function<void()>) { ++launches; return false; };
    p.pollLink();
    EXPECT_FALSE (p.linkBusy);
    EXPECT_EQ (p.linkFileTime, 0);
    p.pollLink();
    EXPECT_EQ (launches, 2);

    // With no replacement set, the plugin launches the job its own way, and the list still waiting
    // is laid.
    p.launchLayJob = nullptr;
    plugin.tickAndLay();
    EXPECT_EQ (p.laidLinkSpan.first, 0);
}

TEST (LinkClipList, DamagedListsAreRefusedCleanly)
{
    const auto a = someAudioFile();
    const auto text = clipListJson (120, { clipJson (a, 0, 2, 0.5, true), clipJson (a, 4, 8) });
    const juce::MemoryBlock whole (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // Cut at every byte (the device may end its file with a line end): a
    // list is refused, or read as the whole one, never in part.
    const auto file = (text + "\n").toStdString();
    const auto read = [] (const std::string& bytes, size_t n)
    { return linkClipsOf (linkfiles::parseJson (juce::MemoryBlock (bytes.data(), n))); };
    // The uncut file is the yardstick for the loop, so the test stops here if it does not give
    // both clips.
    const auto all = read (file, file.size());
    ASSERT_TRUE (all.usable);
    ASSERT_EQ (all.clips.size(), 2u);
    for (size_t n = 0; n < file.size(); ++n)
    {
        const auto list = read (file, n);
        if (list.usable)
        {
            EXPECT_EQ (spansOf (list), spansOf (all)) << n;
            EXPECT_EQ (list.warped, all.warped) << n;
        }
        // Only the cut that drops just the line end leaves a usable list. Every shorter one lacks
        // at least the closing brace, down to the empty input at 0 bytes.
        EXPECT_EQ (list.usable, n >= text.getNumBytesAsUTF8()) << n;
    }

    // The fixed seed makes the same 2000 damaged lists on every run, so a failure can be repeated.
    juce::Random random (35);
    for (int i = 0; i < 2000; ++i)
    {
        auto damaged = whole;
        // Up to four bytes change, since places may coincide and a new byte may equal the old one.
        // The result may therefore be usable or not, and only the number of clips is bounded.
        for (int k = 0; k < 4; ++k)
            damaged[(size_t) random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);
        const auto list = linkClipsOf (linkfiles::parseJson (damaged));
        EXPECT_LE (list.clips.size(), 2u);
    }
}

// The update card over an updater of the test's own (fake host and shell):
// its sizes, its buttons in every state, the moving progress bar, closing,
// and pictures of its states.

#include <gtest/gtest.h>

#include "../OnScreen.h"
#include "../UpdaterFakes.h"
#include "editor/EditorFixture.h"
#include "editor/WidgetTesting.h"
#include "settings/UpdateCard.h"
#include "ui/ChipLook.h"
#include "ui/Typefaces.h"

namespace
{
/** A feed offering 1.1.0 with the given notes and changes (payload 1000 bytes). */
juce::String feedWithChanges (const juce::String& notes, const juce::String& changes)
{
    // Edits the JSON as text: the notes replace "Fixes.", the closing brace is cut off, and the
    // changes array goes in before a new one. This relies on feedFor ending in that brace, and the
    // arguments must already be valid inside JSON.
    return feedFor ("1.1.0", payloadOf (1000)).replace ("\"Fixes.\"", "\"" + notes + "\"").dropLastCharacters (1)
           + ", \"changes\": [" + changes + "]}";
}

juce::String changeEntries (int count)
{
    juce::StringArray entries;
    // Versions count up from 1.0.1, so a count of 2 gives 1.0.1 and 1.0.2 with one item each.
    for (int i = 0; i < count; ++i)
        entries.add ("{\"version\": \"1.0." + juce::String (i + 1) + "\", \"date\": \"Nov\", \"items\": [\"A change\"]}");
    return entries.joinIntoString (",");
}

/** The card painted as on screen, over the call-out box's dark. */
juce::Image cardPicture (UpdateCard& card, const juce::String& name)
{
    ChipLook look;
    card.setLookAndFeel (&look);
    auto image = snapshotOf (card, juce::Colour (0xff2a2a2a));
    // The look dies with this call, so the card has to let go of it first. That also removes any
    // look the caller had set.
    card.setLookAndFeel (nullptr);
    saveScreenshot (image, name);
    return image;
}

/** Pixels of the progress fill along the bar's row. */
int filledWidth (const juce::Image& image)
{
    // The bar lies between margins of 18, so a full one counts 364 pixels. The row read is 2 below
    // the bar's top, which is 50 above the card's bottom.
    int n = 0;
    for (int x = 18; x < image.getWidth() - 18; ++x)
        if (near (image.getPixelAt (x, image.getHeight() - 50 + 2), juce::Colour (0xffd2cab8), 4))
            ++n;
    return n;
}
} // namespace

TEST (UpdateCard, SizesFollowTheChangeList)
{
    // Without a list of changes, the notes stand in as a single entry for the offered version.
    // Expected heights come from measuring a ChangesView at 354, the list's 364 less 10 for the
    // scroll bar; a null Graphics measures without painting. Long lists stop at 240.
    struct Case { const char* name; juce::String feed; int listHeight; };
    const Case cases[] = {
        { "no changes, no notes", feedWithChanges ("", ""), 0 },
        { "notes only", feedWithChanges ("Fixes.", ""),
          ChangesView (changeList ({ { "1.1.0", "2026-12-01", { "Fixes." } } })).layoutOrPaint (354, nullptr) },
        { "two changes", feedWithChanges ("", changeEntries (2)),
          ChangesView (changeList ({ { "1.0.1", "Nov", { "A change" } }, { "1.0.2", "Nov", { "A change" } } }))
              .layoutOrPaint (354, nullptr) },
        { "a long list", feedWithChanges ("", changeEntries (12)), 240 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UpdaterRig rig ("1.0.0");
        rig.host->serveFeed (c.feed);
        rig.check();
        // The card is built from what the updater offers, so the case is pointless unless the
        // check has found the update.
        ASSERT_EQ (rig.updater->state.load(), Updater::available);
        UpdateCard card (*rig.updater);
        EXPECT_EQ (card.listHeight, c.listHeight);
        EXPECT_EQ (card.getWidth(), 400);
        // With a list the buttons start at 106 + listHeight + 12, without one at 84. Adding their
        // 32 and the 58 below them gives listHeight + 208 and 174.
        EXPECT_EQ (card.getHeight(), c.listHeight == 0 ? 174 : c.listHeight + 208);
        EXPECT_EQ (card.viewport.isVisible(), c.listHeight > 0);
        EXPECT_EQ (card.changes->getWidth(), 354);
        if (c.listHeight > 0)
        {
            EXPECT_EQ (card.viewport.getBounds(), juce::Rectangle<int> (18, 106, 364, c.listHeight));
        }
        EXPECT_EQ (card.mainButton.getY(), c.listHeight > 0 ? 106 + c.listHeight + 12 : 84);
        EXPECT_EQ (card.mainButton.getHeight(), 32);
        // Set from the right: 400 - 18 - 84 = 298.
        EXPECT_EQ (card.notNowButton.getBounds(), juce::Rectangle<int> (298, card.mainButton.getY(), 84, 32));
        // The main button takes at least 170, so "Skip this version" gets what remains of its 130.
        EXPECT_EQ (card.mainButton.getBounds(), juce::Rectangle<int> (18, card.mainButton.getY(), 170, 32));
        EXPECT_EQ (card.skipButton.getBounds(), juce::Rectangle<int> (188, card.mainButton.getY(), 110, 32));
        if (c.listHeight == 240)
        {
            EXPECT_GT (card.changes->getHeight(), 240); // it scrolls in the viewport
        }
    }
}

TEST (UpdateCard, ButtonsFollowTheUpdatersState)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (3 * Updater::blockBytes), true);
    // The fake host stops after one of the three blocks, which keeps the updater in its
    // downloading state for as long as the checks need.
    rig.host->holdAt (Updater::blockBytes);
    UpdateCard card (*rig.updater);

    // Waits for the button's text, since the card follows the updater through the message loop,
    // and then checks the rest. The result of the wait is ignored because the first EXPECT reports
    // a timeout. The card's timer may run only during a download.
    const auto expect = [&] (const char* text, bool enabled, bool skip)
    {
        pumpUntil ([&] { return card.mainButton.getButtonText() == text; }, 5000);
        EXPECT_EQ (card.mainButton.getButtonText(), text);
        EXPECT_EQ (card.mainButton.isEnabled(), enabled) << text;
        EXPECT_EQ (card.skipButton.isVisible(), skip) << text;
        EXPECT_TRUE (card.notNowButton.isVisible()) << text;
        EXPECT_EQ (card.isTimerRunning(), rig.updater->state.load() == Updater::downloading) << text;
        EXPECT_EQ (card.mainButton.getWidth(),
                   juce::jmax (170, (int) std::ceil (textWidth (semiBoldFont (13.0f), text)) + 32));
    };
    expect ("Download and install", true, true);
    EXPECT_EQ (card.mainButton.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // triggerClick posts a message instead of acting at once, so the loop has to run before the
    // state can change.
    card.mainButton.triggerClick();
    pumpUntil ([&] { return rig.updater->state.load() == Updater::downloading; });
    expect ("Downloading...", false, false);

    // "Skip this version" while downloading leaves the download running.
    card.skipButton.triggerClick();
    // The condition can never hold; this simply runs the message loop for 50 ms so that the click
    // has arrived before the state is read.
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (rig.updater->state.load(), Updater::downloading);

    rig.host->holdAt (-1);
    expect ("Try again", true, true); // no PowerShell here

    // The same download now gets an accepted signer, so the second try reaches the installer.
    rig.shell->answer = InstallerShell::Signer::accepted;
    card.mainButton.triggerClick();
    expect ("Open the installer again", true, false);
    card.mainButton.triggerClick();
    // Two files in all: one opened when the download finished, one by this last click.
    EXPECT_TRUE (pumpUntil ([&] { return rig.shell->openedFiles().size() == 2; }));
}

TEST (UpdateCard, TheBarMovesWhileDownloading)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (4 * Updater::blockBytes), true);
    rig.host->holdAt (Updater::blockBytes);
    UpdateCard card (*rig.updater);
    ChipLook look;
    card.setLookAndFeel (&look);
    OnScreen screen (card, { 0, 0, card.getWidth(), card.getHeight() });
    rig.updater->startDownload();

    // One of four blocks is exactly 0.25 in binary, and three are 0.75, so an exact comparison
    // works.
    ASSERT_TRUE (pumpUntil ([&] { return juce::exactlyEqual (rig.updater->progress.load(), 0.25); }));
    pumpUntil ([] { return false; }, 150); // a tick of the card's timer
    const auto quarter = filledWidth (cardPicture (card, "update-card-downloading.png"));
    rig.host->holdAt (3 * Updater::blockBytes);
    ASSERT_TRUE (pumpUntil ([&] { return juce::exactlyEqual (rig.updater->progress.load(), 0.75); }));
    const auto threeQuarters = filledWidth (cardPicture (card, "update-card-downloading-75.png"));
    // A quarter of 364 is 91 and three quarters are 273; the 2 pixels allow for the bar's ends.
    EXPECT_NEAR (quarter, 364 / 4, 2);
    EXPECT_NEAR (threeQuarters, 364 * 3 / 4, 2);
    rig.host->holdAt (-1);
    // Lets the download run to its end before the card and the rig are taken down.
    rig.waitFor (Updater::failed);
    // The look was declared after the card and is destroyed before it, so the card must not refer
    // to it by then.
    card.setLookAndFeel (nullptr);
}

TEST (UpdateCard, PicturesOfItsStates)
{
    UpdaterRig rig;
    rig.host->serveFeed (feedWithChanges ("", "{\"version\": \"1.1.0\", \"date\": \"2026-12-01\", \"items\": "
                                              "[\"Notes follow the singer more closely in fast runs\", "
                                              "\"The spectrum strip keeps its height between sessions\"]}"));
    // The installer served has to be the payload that the feed describes, both payloadOf (1000),
    // for the download itself to go through.
    rig.host->serve (installerAddress ("1.1.0"), { 200, {}, payloadOf (1000) });
    rig.check();
    UpdateCard card (*rig.updater);

    // Taken before the click, so that the last check can show the red was not there in this state.
    const auto available = cardPicture (card, "update-card-available.png");
    EXPECT_TRUE (areaHoldsNear (available, { 18, 18, 60, 14 }, juce::Colour (0xffd2cab8), 10)); // "UPDATE"
    EXPECT_EQ (argbAt (available, 300, 99), 0xff2b2b2bu); // the divider under "WHAT'S NEW"

    card.mainButton.triggerClick();
    ASSERT_TRUE (rig.waitFor (Updater::failed));
    // The updater reaches its state first and the card follows by message, so the picture needs
    // this second wait.
    pumpUntil ([&] { return card.mainButton.getButtonText() == "Try again"; });
    const auto failedPicture = cardPicture (card, "update-card-failed.png");
    // The status text uses the place of the progress bar, 50 above the bottom. Its 32 hold two
    // lines of 16, which the checks below look at one by one.
    const auto status = juce::Rectangle<int> (18, card.getHeight() - 50, 364, 32);
    EXPECT_TRUE (areaHoldsNear (failedPicture, status, juce::Colour (0xffe5484d), 12)); // the error in red
    // The long error wraps onto a second line.
    EXPECT_TRUE (areaHoldsNear (failedPicture, status.withHeight (16), juce::Colour (0xffe5484d), 12));
    EXPECT_TRUE (areaHoldsNear (failedPicture, status.withTrimmedTop (16), juce::Colour (0xffe5484d), 12));
    EXPECT_FALSE (areaHoldsNear (available, status, juce::Colour (0xffe5484d), 40));
}

TEST (UpdateCard, ClosesItsCallOutBox)
{
    UpdaterRig rig;
    rig.offer ("1.1.0", payloadOf (1000));
    juce::Component parent;
    parent.setSize (800, 600);
    // The box takes ownership below; the plain pointer is kept for calling dismiss and must not be
    // used once the box is gone.
    auto* card = new UpdateCard (*rig.updater);
    juce::CallOutBox::launchAsynchronously (std::unique_ptr<juce::Component> (card), { 700, 10, 80, 30 }, &parent);
    ASSERT_TRUE (pumpUntil ([&] { return parent.getNumChildComponents() == 1; }));
    card->dismiss();
    // The box leaves its parent only after messages have run, hence the wait.
    EXPECT_TRUE (pumpUntil ([&] { return parent.getNumChildComponents() == 0; }));

    UpdateCard alone (*rig.updater);
    alone.dismiss(); // in no box: nothing
    // Skipping the version withdraws the offer, which takes the updater back to none even though
    // no box is there to close.
    alone.skipButton.triggerClick();
    pumpUntil ([&] { return rig.updater->state.load() == Updater::none; });
    EXPECT_EQ (rig.updater->state.load(), Updater::none);
}

TEST (UpdateCard, ALongVersionIsCutInTheTitleRow)
{
    UpdaterRig rig;
    // 66 characters, far more than the title row holds, yet still a version above the running one;
    // the ASSERT below makes sure that it is offered.
    const auto version = "1.1.0." + juce::String::repeatedString ("1", 60);
    rig.offer (version, payloadOf (1000));
    ASSERT_EQ (rig.updater->state.load(), Updater::available);
    UpdateCard card (*rig.updater);
    const auto picture = cardPicture (card, "update-card-long-version.png");
    const auto titleRow = juce::Rectangle<int> (18, 36, 364, 22);
    // The last 64 pixels of the row, from 318 to 382. Text here shows that the title uses the full
    // width before it is cut.
    EXPECT_TRUE (areaHoldsNear (picture, titleRow.withTrimmedLeft (300), juce::Colour (0xffeeeeee), 30)); // the ellipsis' end
    EXPECT_FALSE (areaHoldsNear (picture, { 383, 36, 17, 22 }, juce::Colour (0xffeeeeee), 120)); // nothing past the inner right
}

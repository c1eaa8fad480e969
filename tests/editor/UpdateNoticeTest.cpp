// The header's update notice and its prompt, over the process-wide updater
// talking to the test host (UpdaterFakes.h).

#include <gtest/gtest.h>

#include "../OnScreen.h"
#include "../UpdaterFakes.h"
#include "EditorFixture.h"
#include "settings/UpdateCard.h"

TEST (UpdateNotice, TheHeaderButtonFollowsTheUpdater)
{
    forgiveXErrors();
    // The updater, the host, the shell and the settings are shared by the tests in this process,
    // so each test sets up the host afresh and clears the skipped version at its end.
    auto& updater = Updater::instance();
    auto& host = testUpdateHost();
    auto& shell = testInstallerShell();
    const auto payload = payloadOf (3 * Updater::blockBytes);
    host.forget();
    host.serveFeed (feedFor ("9.9.9", payload));
    host.serve (installerAddress ("9.9.9"), { 200, {}, payload, false, true });
    // The payload is three blocks long and the host stops after one, so the download stays
    // unfinished long enough to be seen. holdAt (-1) lets it run on.
    host.holdAt (Updater::blockBytes);
    shell.answer = InstallerShell::Signer::uncheckable;

    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    OnScreen screen (e, { 0, 0, 1100, 620 });
    e.stopTimer();

    // Waits for the text first, as the updater's changes arrive asynchronously, then checks the
    // rest at once.
    const auto expect = [&] (const char* text, const juce::String& tooltip)
    {
        EXPECT_TRUE (pumpUntil ([&] { return e.updateButton.getButtonText() == text; })) << text;
        EXPECT_TRUE (e.updateButton.isVisible()) << text;
        EXPECT_FALSE (e.updateButton.getBounds().isEmpty()) << text;
        EXPECT_EQ (e.updateButton.getTooltip(), tooltip) << text;
    };
    const juce::String offer = "Velmora Vocal 9.9.9 is out: what's new, and install it";
    expect ("Update 9.9.9", offer);

    updater.startDownload();
    expect ("Downloading update", offer);
    host.holdAt (-1);
    ASSERT_TRUE (pumpUntil ([&] { return updater.state.load() == Updater::failed; }));
    // After a failure the button offers the release again, and its tooltip gives the reason in
    // place of the offer.
    expect ("Update 9.9.9", updater.errorText());
    EXPECT_TRUE (updater.errorText().startsWith ("The installer's signature could not be checked"));

    shell.answer = InstallerShell::Signer::accepted;
    // A failed download can be started again. With the signature accepted, this one ends in the
    // install state.
    updater.startDownload();
    expect ("Install 9.9.9", offer);

    // The prompt points at the button.
    e.updateButton.triggerClick();
    juce::CallOutBox* box = nullptr;
    // triggerClick() posts its click, so the box joins the editor's children only after some
    // pumping.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto* child : e.getChildren())
            if ((box = dynamic_cast<juce::CallOutBox*> (child)) != nullptr)
                return true;
        return false;
    }));
    auto* card = dynamic_cast<UpdateCard*> (box->getChildComponent (0));
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->mainButton.getButtonText(), "Open the installer again");
    EXPECT_LT (box->getBounds().getY(), e.updateButton.getBottom() + 30);
    saveScreenshot (e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f), "update-prompt.png");

    box->dismiss();
    // Only the address is compared, so this holds even once the box is deleted.
    EXPECT_TRUE (pumpUntil ([&] { return e.getIndexOfChildComponent (box) < 0; }));

    updater.skipRelease();
    EXPECT_TRUE (pumpUntil ([&] { return ! e.updateButton.isVisible(); }));
    EXPECT_EQ (e.updateButton.getButtonText(), "");
    EXPECT_EQ (Settings::instance().getString ("skippedUpdate"), "9.9.9");
    // Left in the settings, the skipped version would keep the next test, which offers 9.9.9 too,
    // from seeing the button.
    Settings::instance().set ("skippedUpdate", "");
}

TEST (UpdateNotice, ThePromptClosesWithTheEditor)
{
    forgiveXErrors();
    auto& host = testUpdateHost();
    host.forget();
    host.serveFeed (feedFor ("9.9.9", payloadOf (1000)));

    VelmoraVocalProcessor p;
    // Held by pointer, so the test can take down the screen and then the editor while it still
    // watches the box.
    auto e = std::make_unique<VelmoraVocalEditor> (p);
    auto screen = std::make_unique<OnScreen> (*e, juce::Rectangle<int> (0, 0, 1100, 620));
    e->stopTimer();
    ASSERT_TRUE (pumpUntil ([&] { return e->updateButton.isVisible(); }));
    e->updateButton.triggerClick();
    // Turns null by itself when the box is deleted, so it can be read after the editor has gone.
    juce::Component::SafePointer<juce::CallOutBox> box;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto* child : e->getChildren())
            if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
                box = b;
        return box != nullptr;
    }));
    // Not waited on: a call-out box closes itself once its process is not in
    // front, and the tests share one display whose focus moves between them.

    screen.reset();
    e.reset();
    EXPECT_TRUE (pumpUntil ([&] { return box == nullptr; }));
    Updater::instance().skipRelease();
    Settings::instance().set ("skippedUpdate", "");
}

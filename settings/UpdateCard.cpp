/*
 * Shows one offered release and drives the updater from its buttons. The release is copied at
 * construction, while state and progress are read afresh from the updater whenever they are
 * needed. A change message leads to updateButton(), which sets the buttons and the timer, lays out
 * and repaints; timer ticks only repaint, and paint() then picks up the new progress. paint() and
 * resized() each walk down the same rows with their own numbers, so a changed row height must be
 * changed in both and in the constructor's card height.
 */
#include "settings/UpdateCard.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
const juce::Colour labelColour { 0xffd2cab8 }, titleColour { 0xffeeeeee }, secondaryColour { 0xffa4a4a4 },
    dividerColour { 0xff2b2b2b }, trackColour { 0xff3a3a3a }, fillColour { 0xffd2cab8 }, errorColour { 0xffe5484d };

/** The release's change entries, or its notes as the one item. */
juce::Array<Updater::Change> changesOf (const Updater::Release& r)
{
    // With neither changes nor notes this returns an empty array; notes alone become a single
    // entry under the release's version and date.
    if (! r.changes.isEmpty() || r.notes.isEmpty())
        return r.changes;
    return { Updater::Change { r.version, r.date, juce::StringArray (r.notes) } };
}

/** The next rows of an area's top, at most what is left. */
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int height)
{
    // The row is cut off area itself, so successive calls move downwards; once the space is used
    // up, rows come out with height 0.
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

UpdateCard::UpdateCard (Updater& u)
    : updater (u), offered (u.release()), changes (std::make_unique<ChangesView> (changesOf (offered)))
{
    mainButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Without a graphics context layoutOrPaint() serves to measure. The list width of 354 fits the
    // card's inner 364 beside the 6 pixel scroll bar.
    changes->setSize (listWidth, changes->layoutOrPaint (listWidth, nullptr));
    viewport.setViewedComponent (changes.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);

    for (auto* c : std::initializer_list<juce::Component*> { &viewport, &mainButton, &notNowButton, &skipButton })
        addAndMakeVisible (c);
    for (auto* b : std::initializer_list<juce::Button*> { &mainButton, &notNowButton, &skipButton })
        b->setWantsKeyboardFocus (false);
    for (auto* b : { &notNowButton, &skipButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        b->setColour (juce::TextButton::textColourOffId, secondaryColour);
        b->setColour (juce::TextButton::textColourOnId, secondaryColour);
    }

    mainButton.onClick = [this]
    {
        // The state at the moment of the click decides, not the button's text; in states other
        // than these three a click does nothing.
        const auto s = updater.state.load();
        if (s == Updater::installerOpened)
            updater.openInstaller();
        else if (s == Updater::available || s == Updater::failed)
            updater.startDownload();
    };
    notNowButton.onClick = [this] { dismiss(); };
    skipButton.onClick = [this]
    {
        updater.skipRelease();
        dismiss();
    };

    // Listening starts before the first read of the state, so a change in between still brings a
    // message.
    updater.addChangeListener (this);
    updateButton();

    // listHeight must be set before setSize(), whose resized() reads it. The fixed 208 is 34 more
    // than the bare card's 174: 22 for the heading and 12 below the list. A full list of 240 makes
    // a card 448 high.
    listHeight = juce::jmin (changes->getHeight(), maxListHeight);
    setSize (width, listHeight < 1 ? 174 : listHeight + 208);
}

UpdateCard::~UpdateCard()
{
    updater.removeChangeListener (this);
}

void UpdateCard::updateButton()
{
    // Read once, so that text, enablement, visibility and timer all follow the same state even if
    // it changes meanwhile.
    const auto s = updater.state.load();
    mainButton.setButtonText (s == Updater::installerOpened ? "Open the installer again"
                              : s == Updater::downloading   ? "Downloading..."
                              : s == Updater::failed        ? "Try again"
                                                            : "Download and install");
    mainButton.setEnabled (s != Updater::downloading);
    skipButton.setVisible (s == Updater::available || s == Updater::failed);
    if (s == Updater::downloading)
    {
        // Starting a running timer again would restart its interval, so repeated change messages
        // leave it alone.
        if (! isTimerRunning())
            startTimer (100);
    }
    else
        stopTimer();
    resized(); // the main button's width follows its text
    repaint();
}

void UpdateCard::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void UpdateCard::changeListenerCallback (juce::ChangeBroadcaster*) { updateButton(); }

void UpdateCard::timerCallback() { repaint(); }

void UpdateCard::paint (juce::Graphics& g)
{
    auto inner = getLocalBounds().reduced (18);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
    // The status strip is the bottom 32 pixels, measured from the lower edge and so independent of
    // how many rows are used above it.
    const auto status = inner.withTop (juce::jmax (inner.getY(), inner.getBottom() - 32));
    auto rows = inner;

    g.setFont (semiBoldFont (10.5f));
    g.setColour (labelColour);
    g.drawText ("UPDATE", takeRow (rows, 14), juce::Justification::centredLeft, false);

    takeRow (rows, 4);
    g.setFont (semiBoldFont (17.0f));
    g.setColour (titleColour);
    g.drawText ("Velmora Vocal " + offered.version, takeRow (rows, 22), juce::Justification::centredLeft, true);

    auto youHave = "You have " + Updater::runningVersion();
    // The separator holds a non-ASCII character, which juce::String takes only through an explicit
    // UTF-8 pointer. Without a date the line ends at the version.
    if (offered.date.isNotEmpty())
        youHave << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 released ")) << offered.date;
    g.setFont (regularFont (11.5f));
    g.setColour (secondaryColour);
    g.drawText (youHave, takeRow (rows, 18), juce::Justification::centredLeft, true);

    if (listHeight > 0)
    {
        takeRow (rows, 8);
        const auto heading = takeRow (rows, 16);
        g.setFont (semiBoldFont (10.5f));
        g.setColour (secondaryColour);
        g.drawText ("WHAT'S NEW", heading, juce::Justification::centredLeft, false);
        g.setColour (dividerColour);
        g.fillRect (heading.getX(), heading.getBottom() - 1, inner.getWidth(), 1);
    }

    g.setFont (regularFont (11.5f));
    const auto s = updater.state.load();
    if (s == Updater::downloading)
    {
        // Progress is a fraction: 0.25 fills 91 of the 364 pixels and reads "25 %". A negative
        // value draws an empty bar.
        const auto p = updater.progress.load();
        const auto track = juce::Rectangle<int> (inner.getX(), status.getY(), inner.getWidth(), 4).toFloat();
        g.setColour (trackColour);
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (fillColour);
        g.fillRoundedRectangle (track.withWidth ((float) juce::jmax (0.0, p * inner.getWidth())), 2.0f);
        g.setColour (secondaryColour);
        g.drawText ("Downloading " + juce::String ((int) std::lround (p * 100.0)) + " %",
                    juce::Rectangle<int> (inner.getX(), status.getY() + 8, inner.getWidth(), 24),
                    juce::Justification::centredLeft, true);
        // The bar and its text occupy the status strip, so the message below must not be drawn
        // too.
        return;
    }
    const auto text = s == Updater::failed ? updater.errorText()
                      : s == Updater::installerOpened
                          ? juce::String ("The installer is open. If your DAW is open, quit it before the installer finishes.")
                          : juce::String ("Downloads the installer, checks it is ours, then opens it.");
    g.setColour (s == Updater::failed ? errorColour : secondaryColour);
    g.drawFittedText (text, status, juce::Justification::centredLeft, 2);
}

void UpdateCard::resized()
{
    auto inner = getLocalBounds().reduced (18);
    // 66 is the 58 pixels of title rows in paint() plus the gap of 8; the 22 below covers the 16
    // pixel heading and 6 more before the list.
    takeRow (inner, 66);
    if (listHeight > 0)
    {
        takeRow (inner, 22);
        viewport.setBounds (takeRow (inner, listHeight));
        takeRow (inner, 12);
    }
    viewport.setVisible (listHeight > 0);

    auto row = takeRow (inner, 32);
    // The main button is served first, then "Not now", and the skip button gets the rest up to
    // 130. In a row of 364, a main button of 170 and 84 for "Not now" leave it 110.
    const int textW = (int) std::ceil (textWidth (semiBoldFont (13.0f), mainButton.getButtonText())) + 32;
    mainButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), juce::jmax (170, textW))));
    notNowButton.setBounds (row.removeFromRight (juce::jmin (84, row.getWidth())));
    skipButton.setBounds (row.removeFromRight (juce::jmin (130, row.getWidth())));
}

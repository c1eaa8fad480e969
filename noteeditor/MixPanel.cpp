/*
 * Builds a row for each track and passes level and mute changes on to the panel's callbacks. The
 * rows hold a reference to the panel and look the callbacks up at each change, so these can be
 * bound after construction.
 */
#include "noteeditor/MixPanel.h"

#include <cmath>

namespace
{
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
constexpr int rowHeight = 52;
} // namespace

juce::String mixLevelText (double db)
{
    if (db <= -29.75)
        return minus + "30 dB";
    // A value such as -0.03 shows as "0.0 dB" without a sign. The absolute value keeps the number
    // from bringing its own hyphen beside the U+2212 minus.
    const juce::String sign = db > 0.04 ? "+" : db < -0.04 ? minus : juce::String();
    return sign + juce::String (std::abs (db), 1) + " dB";
}

MixPanel::Row::Row (MixPanel& owner, const Track& t)
    : track (t.track), level (t.name, -30.0, 6.0, 0.0, 0.5)
{
    level.formatter = [] (double db) { return mixLevelText (db); };
    level.typingScale = 1.0;
    // Set before onChange is assigned, so the starting level is not reported as a change.
    level.showValue (t.levelDb);
    level.onChange = [&owner, this] (double db, bool) {
        if (owner.onLevel)
            owner.onLevel (track, (float) db);
    };

    mute.setClickingTogglesState (true);
    mute.setToggleState (t.muted, juce::dontSendNotification);
    mute.setTooltip ("This track quiet in the app (the session keeps it)");
    mute.setWantsKeyboardFocus (false);
    // The click has already flipped the toggle here, so its state is the new one.
    mute.onClick = [&owner, this] {
        if (owner.onMute)
            owner.onMute (track, mute.getToggleState());
    };
    addAndMakeVisible (level);
    addAndMakeVisible (mute);
}

void MixPanel::Row::resized()
{
    mute.setBounds (getWidth() - 56, (getHeight() - 26) / 2 + 6, 56, 26);
    level.setBounds (0, 0, getWidth() - 64, 40);
}

MixPanel::MixPanel (std::vector<Track> list) : tracks (std::move (list))
{
    for (const auto& t : tracks)
    {
        rows.push_back (std::make_unique<Row> (*this, t));
        addAndMakeVisible (*rows.back());
    }
    // Comes last because setSize calls resized, which places the rows made above.
    setSize (300, (int) rows.size() * rowHeight + 20);
}

void MixPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
}

void MixPanel::resized()
{
    int y = 10, room = getHeight() - 20;
    for (auto& row : rows)
    {
        // In a panel too low for all, later rows shrink: at height 150 they get 52, 52, 26, then
        // 0.
        const int h = juce::jmin (rowHeight, juce::jmax (0, room));
        row->setBounds (10, y, getWidth() - 20, h);
        y += h;
        room -= h;
    }
}

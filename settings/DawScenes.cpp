// The DAW guide's picture strips and the scenes of each DAW's steps.

#include "settings/DawPictures.h"

#include "ui/Typefaces.h"

namespace
{
// Every colour here is opaque, so a later shape hides what lies beneath it and the drawing order
// in a scene decides what shows. The translucent whites come from dawWhite.
const juce::Colour panelFill { 0xff111111 }, panelOutline { 0xff2b2b2b }, numberColour { 0xffa4a4a4 },
    dawPanel { 0xff202020 }, hereStrip { 0xff3a3a3a }, raised { 0xff2a2a2a }, tileOutline { 0xff404040 },
    text { 0xffc8c8c8 }, secondaryText { 0xffa4a4a4 }, brightText { 0xffeeeeee }, mutedText { 0xff8a8a8a },
    arrowColour { 0xffc8c8c8 };

/** Fractions of the scene. */
struct Scene
{
    // The scene's box in pixels. paintDawScene raises a negative width or height to 0 before it
    // fills this in, so the fractions below never run backwards.
    juce::Rectangle<float> s;
    // With s starting at 10 and 200 wide, X (0.25) is 10 + 0.25 * 200 = 60. Fractions are not
    // clamped, so one outside 0..1 lands outside the scene.
    float X (float f) const { return s.getX() + f * s.getWidth(); }
    float Y (float f) const { return s.getY() + f * s.getHeight(); }
    juce::Point<float> at (float a, float b) const { return { X (a), Y (b) }; }
    // The first two arguments are a position and the last two a size: rect (0.62, 0, 0.38, 1) ends
    // at the scene's right edge because 0.62 + 0.38 = 1.
    juce::Rectangle<float> rect (float a, float b, float c, float d) const
    {
        return { X (a), Y (b), c * s.getWidth(), d * s.getHeight() };
    }
    // A row as wide as the scene, from its top and height as fractions. The scenes hand it to
    // dawTrackHeader and draw into the lane that comes back.
    juce::Rectangle<float> track (float b, float d) const { return { s.getX(), Y (b), s.getWidth(), d * s.getHeight() }; }
};

// Gives the scenes' arrows one colour. Only studioOne and theApp ask for dashes.
void arrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, bool dashed = false)
{
    dawArrow (g, from, to, arrowColour, dashed);
}

/** A clip from the lane's left, as high as the lane. */
juce::Rectangle<float> clipIn (juce::Graphics& g, juce::Rectangle<float> lane, float width, bool selected)
{
    // The clamp keeps the returned clip a proper rectangle, since cubase and reaper place a ring
    // or the pointer by it.
    const auto clip = lane.withWidth (juce::jmax (width, 0.0f));
    dawClip (g, clip, selected);
    return clip;
}

// Leaves its colour set on the context, so whatever is drawn next must set its own.
void panelRect (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float corner = 2.5f)
{
    g.setColour (colour);
    g.fillRoundedRectangle (r, corner);
}

// The second picture of both luna and studioOne. The track ends at 0.26 and the editor starts at
// 0.32, which leaves a gap of 0.06 of the height. The third cubase picture repeats this layout
// with the clip selected.
void trackWithEditor (juce::Graphics& g, const Scene& sc)
{
    const auto lane = dawTrackHeader (g, sc.track (0.0f, 0.26f), "Vocal");
    // The clip's width is a fraction of the scene, not of the lane, so it does not depend on how
    // much room the header takes.
    clipIn (g, lane, 0.55f * sc.s.getWidth(), false);
    dawEditorWindow (g, sc.rect (0.0f, 0.32f, 1.0f, 0.68f));
}

/** A channel strip titled "Vocal" with the plug-in on its first insert. */
void channelStrip (juce::Graphics& g, const Scene& sc, juce::Rectangle<float> strip)
{
    // Horizontal positions come from the strip but vertical ones from the scene, so the strip must
    // span the scene's full height, as both callers make it.
    panelRect (g, strip, dawPanel);
    dawLabel (g, "Vocal", strip.withHeight (15.0f).reduced (5.0f, 0.0f), juce::Justification::centredLeft, text, 10.5f);
    // The slot takes 0.84 of the strip's width and starts at 0.08, which leaves the same 0.08 on
    // the right. It ends at 0.48 of the height, above the empty slot at 0.56.
    dawButton (g, { strip.getX() + 0.08f * strip.getWidth(), sc.Y (0.24f), 0.84f * strip.getWidth(), 0.24f * sc.s.getHeight() },
               "Velmora Vocal", true);
    dawButton (g, { strip.getX() + 0.08f * strip.getWidth(), sc.Y (0.56f), 0.84f * strip.getWidth(), 0.2f * sc.s.getHeight() }, {},
               false);
}

// As in the other scene functions, the last branch takes any remaining panel number, so the number
// of branches has to agree with dawPictureCount.
void ableton (juce::Graphics& g, const Scene& sc, int panel)
{
    const float w = sc.s.getWidth();
    if (panel == 0)
    {
        const auto lane = dawTrackHeader (g, sc.track (0.0f, 0.36f), "Vocal");
        clipIn (g, lane, 0.55f * w, false);
        dawButton (g, sc.rect (0.27f, 0.56f, 0.56f, 0.30f), "Velmora Vocal", true);
        // The arrow fits the gap between the track, which ends at 0.36, and the button, which
        // starts at 0.56. Moving either one means moving the arrow too.
        arrow (g, sc.at (0.5f, 0.38f), sc.at (0.5f, 0.54f));
    }
    else if (panel == 1)
    {
        const auto vocal = dawPluginBox (g, dawTrackHeader (g, sc.track (0.0f, 0.27f), "Vocal"));
        const auto harm = dawPluginBox (g, dawTrackHeader (g, sc.track (0.31f, 0.27f), "Harm"));
        const auto masterLane = dawTrackHeader (g, sc.track (0.71f, 0.29f), "Master");
        // The same 62 pixel geometry as dawPluginBox, so the button lines up below the two plug-in
        // boxes when the lanes end at the same x.
        const juce::Rectangle<float> link (masterLane.getRight() - 62.0f, masterLane.getY(), juce::jmin (62.0f, masterLane.getWidth()),
                                           masterLane.getHeight());
        dawButton (g, link, "Velmora Link", true);

        // The connection is a trunk 14 pixels left of the boxes. It runs down from the vocal box's
        // middle to the master lane's middle, then right to the link button, and an arrow branches
        // off to each box.
        const float x = vocal.getX() - 14.0f, masterMid = masterLane.getCentreY();
        g.setColour (arrowColour);
        // The bar is 1.2 wide and starts 0.6 left of x, so it is centred on the trunk. The length
        // is held at 0 or more in case the master lane is not below the vocal box.
        g.fillRect (juce::Rectangle<float> (x - 0.6f, vocal.getCentreY(), 1.2f, juce::jmax (masterMid - vocal.getCentreY(), 0.0f)));
        g.fillRect (juce::Rectangle<float> (x, masterMid - 0.6f, juce::jmax (link.getX() - 3.0f - x, 0.0f), 1.2f));
        // Each arrow stops 2 pixels before its box. For the vocal box that leaves 14 - 2 = 12
        // pixels of arrow.
        for (const auto& box : { vocal, harm })
            arrow (g, { x, box.getCentreY() }, { box.getX() - 2.0f, box.getCentreY() });
    }
    else
    {
        const auto t = dawEditorWindow (g, sc.s);
        const float rulerX = t.getX() + 0.42f * t.getWidth();
        // The ring is 14 wide and starts 7 left of rulerX, so it is centred on the line drawn
        // next. It stays 1 pixel inside the title strip at the top and bottom.
        dawRing (g, { rulerX - 7.0f, t.getY() + 1.0f, 14.0f, juce::jmax (t.getHeight() - 2.0f, 0.0f) });
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (rulerX - 0.5f, t.getY(), 1.0f, sc.s.getBottom() - t.getY()));
        // Drawn last so that the pointer covers the ring and the line. Its tip is 4 pixels below
        // the strip's middle.
        dawPointer (g, { rulerX, t.getY() + t.getHeight() / 2.0f + 4.0f });
    }
}

void cubase (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
    {
        const auto beat = dawTrackHeader (g, sc.track (0.0f, 0.34f), "Beat");
        // This clip fills its whole lane and stays unselected, in contrast to the selected and
        // ringed vocal clip below, which takes 0.7 of its lane.
        clipIn (g, beat, beat.getWidth(), false);
        const auto lane = dawTrackHeader (g, sc.track (0.44f, 0.40f), "Vocal");
        const auto clip = clipIn (g, lane, 0.7f * lane.getWidth(), true);
        dawRing (g, clip);
        dawPointer (g, { clip.getX() + 0.55f * clip.getWidth(), lane.getY() + 0.55f * lane.getHeight() });
    }
    else if (panel == 1)
    {
        dawLabel (g, "Audio", sc.rect (0.0f, 0.0f, 0.3f, 0.18f), juce::Justification::centredLeft, brightText, 11.0f);
        // The empty strings are rows without text, and the highlighted index counts from 0, so 2
        // marks the third row. Adding a row above it means raising the index.
        dawMenu (g, sc.rect (0.0f, 0.2f, 0.52f, 0.8f), { {}, {}, juce::String::fromUTF8 ("Extensions  \u203a"), {} }, 2);
        // The submenu starts at 0.56, just right of the parent menu, which ends at 0.52.
        dawMenu (g, sc.rect (0.56f, 0.47f, 0.44f, 0.4f), { "Velmora Vocal" }, 0);
    }
    else
    {
        const auto lane = dawTrackHeader (g, sc.track (0.0f, 0.26f), "Vocal");
        clipIn (g, lane, 0.55f * sc.s.getWidth(), true);
        dawEditorWindow (g, sc.rect (0.0f, 0.32f, 1.0f, 0.68f));
    }
}

void reaper (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
    {
        const auto lane = dawTrackHeader (g, sc.track (0.02f, 0.42f), "Vocal");
        const auto clip = clipIn (g, lane, 0.75f * lane.getWidth(), true);
        // Placed by the returned clip, so the pointer stays on it if the track or the clip's width
        // changes.
        dawPointer (g, clip.getCentre());
        dawKeyCap (g, sc.at (0.5f, 0.78f), "Shift E");
    }
    else if (panel == 1)
    {
        dawLabel (g, "FX: the item's take", sc.rect (0.0f, 0.0f, 1.0f, 0.18f), juce::Justification::centredLeft, text, 10.5f);
        dawButton (g, sc.rect (0.0f, 0.24f, 0.95f, 0.26f), "VST3: Velmora Vocal", true);
        dawButton (g, sc.rect (0.0f, 0.58f, 0.95f, 0.26f), {}, false);
    }
    else
    {
        dawLabel (g, "Item properties", sc.rect (0.0f, 0.0f, 1.0f, 0.18f), juce::Justification::centredLeft, text, 10.5f);
        dawLabel (g, "Playback rate", sc.rect (0.0f, 0.36f, 0.55f, 0.26f), juce::Justification::centredLeft, secondaryText, 10.5f);
        // The value field starts at 0.58, right of its label, which ends at 0.55. Both share the
        // same top and height so they read as one row.
        dawButton (g, sc.rect (0.58f, 0.36f, 0.3f, 0.26f), "1.0", true);
    }
}

void luna (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
    {
        dawLabel (g, "WARP", sc.rect (0.0f, 0.0f, 0.3f, 0.18f), juce::Justification::centredLeft, brightText, 11.0f);
        // fromUTF8 is needed because a plain literal passed to juce::String is expected to be
        // ASCII. The arrow character stands in the literal itself, so this source must stay UTF-8;
        // the cubase scene writes the same character as an escape.
        dawMenu (g, sc.rect (0.0f, 0.22f, 0.36f, 0.6f), { {}, juce::String::fromUTF8 ("ARA  ›"), {} }, 1);
        dawMenu (g, sc.rect (0.42f, 0.42f, 0.5f, 0.4f), { "Velmora Vocal" }, 0);
    }
    else
        trackWithEditor (g, sc);
}

void studioOne (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel != 0)
    {
        trackWithEditor (g, sc);
        return;
    }
    const auto browser = sc.rect (0.62f, 0.0f, 0.38f, 1.0f);
    panelRect (g, browser, dawPanel);
    // Two faint bars stand for other browser entries, one above and one below the plug-in, which
    // covers 0.36 to 0.60. The alpha 0x29 / 255 is about 0.16.
    for (const float f : { 0.08f, 0.72f })
        panelRect (g, { browser.getX() + 0.12f * browser.getWidth(), sc.Y (f), 0.7f * browser.getWidth(), 0.1f * sc.s.getHeight() },
                   dawWhite (0x29 / 255.0f), 1.5f);
    const juce::Rectangle<float> plugin (browser.getX() + 0.06f * browser.getWidth(), sc.Y (0.36f), 0.88f * browser.getWidth(),
                                         0.24f * sc.s.getHeight());
    dawButton (g, plugin, "Velmora Vocal", true);
    const auto clip = sc.rect (0.0f, 0.3f, 0.5f, 0.4f);
    dawClip (g, clip, false);
    // The arrow runs leftwards from the plug-in and ends 12 pixels inside the clip's right edge.
    // The pointer's tip goes 4 pixels further in and is drawn over it.
    arrow (g, { plugin.getX() - 4.0f, plugin.getCentreY() }, { clip.getRight() - 12.0f, clip.getCentreY() }, true);
    dawPointer (g, { clip.getRight() - 16.0f, clip.getCentreY() - 1.0f });
}

void logic (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
    {
        channelStrip (g, sc, sc.rect (0.0f, 0.0f, 0.55f, 1.0f));
        dawClip (g, sc.rect (0.63f, 0.3f, 0.37f, 0.36f), false);
    }
    else if (panel == 1)
    {
        const auto lane = dawTrackHeader (g, sc.track (0.0f, 0.38f), "Vocal");
        clipIn (g, lane, 0.72f * lane.getWidth(), true);
        dawKeyCap (g, sc.at (0.36f, 0.56f), "Ctrl B");
        const auto bounce = dawTrackHeader (g, sc.track (0.72f, 0.28f), "Bounce");
        // Only an outline and a label, with no dawClip, so the bounced clip reads as absent. It
        // has the same 0.72 of the lane as the clip above.
        const auto outline = bounce.withWidth (0.72f * bounce.getWidth());
        g.setColour (dawWhite (0.2f));
        g.drawRoundedRectangle (outline.reduced (0.5f), 2.5f, 1.0f);
        dawLabel (g, "delete it", outline, juce::Justification::centred, mutedText, 9.5f);
    }
    else
    {
        // The editor takes the upper 0.7 of the scene, which leaves room for the key caption
        // centred at 0.87.
        const auto t = dawEditorWindow (g, sc.rect (0.0f, 0.0f, 1.0f, 0.7f));
        const float rulerX = t.getX() + 0.3f * t.getWidth();
        dawRing (g, { rulerX - 7.0f, t.getY() + 1.0f, 14.0f, juce::jmax (t.getHeight() - 2.0f, 0.0f) });
        dawPointer (g, { rulerX, t.getY() + t.getHeight() / 2.0f + 4.0f });
        dawKeyCap (g, sc.at (0.5f, 0.87f), "space");
    }
}

void flStudio (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
    {
        const auto channel = sc.rect (0.0f, 0.3f, 0.5f, 0.32f);
        panelRect (g, channel, dawPanel);
        dawLabel (g, "Vocal", channel.reduced (5.0f), juce::Justification::centredLeft, secondaryText, 10.5f);
        // The routing box is 20 wide, ends 4 pixels before the channel's right edge and keeps 3
        // pixels free above and below, hence the height less 6.
        const juce::Rectangle<float> route (channel.getRight() - 4.0f - 20.0f, channel.getY() + 3.0f, 20.0f,
                                            juce::jmax (channel.getHeight() - 6.0f, 0.0f));
        // This number must match the lit strip below: j == 1 is the strip labelled j + 1 = 2.
        dawButton (g, route, "2", true);

        for (int j = 0; j < 3; ++j)
        {
            // The strips start at 0.62, 0.75 and 0.88 and are 0.11 wide, so the last one ends at
            // 0.99.
            const auto strip = sc.rect (0.62f + 0.13f * (float) j, 0.0f, 0.11f, 1.0f);
            const bool lit = j == 1;
            panelRect (g, strip, lit ? hereStrip : dawPanel);
            dawLabel (g, juce::String (j + 1), strip.withHeight (14.0f), juce::Justification::centred, lit ? brightText : mutedText, 10.5f);
            if (! lit)
                continue;
            const juce::Rectangle<float> slot (strip.getX() + 0.12f * strip.getWidth(), sc.Y (0.3f), 0.76f * strip.getWidth(),
                                               0.5f * sc.s.getHeight());
            panelRect (g, slot, raised, 2.0f);
            {
                // Confines the rotation to this block. Without it the ring and the third strip
                // would be drawn rotated as well.
                juce::Graphics::ScopedSaveState state (g);
                // A quarter turn anticlockwise about the slot's centre makes the name read
                // upwards. The 48 by 14 text box below therefore covers 14 by 48 on screen.
                g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, slot.getCentreX(), slot.getCentreY()));
                g.setColour (brightText);
                g.setFont (regularFont (9.5f));
                g.drawText ("Velmora", juce::Rectangle<float> (48.0f, 14.0f).withCentre (slot.getCentre()), juce::Justification::centred, false);
            }
            dawRing (g, strip.reduced (1.0f));
        }
        // Drawn after the loop because it crosses the first strip, which covers 0.62 to 0.73. It
        // ends at 0.74, just before the lit strip at 0.75.
        arrow (g, { route.getRight() + 5.0f, channel.getCentreY() }, sc.at (0.74f, 0.46f));
    }
    else
    {
        dawButton (g, sc.rect (0.0f, 0.0f, 0.3f, 0.32f), "SONG", true);
        const auto p = sc.at (0.45f, 0.16f);
        juce::Path play;
        play.addTriangle (p.x - 5.0f, p.y - 7.0f, p.x - 5.0f, p.y + 7.0f, p.x + 7.0f, p.y);
        g.setColour (juce::Colours::white);
        g.fillPath (play);
        const auto lane = dawTrackHeader (g, sc.track (0.48f, 0.42f), "Vocal");
        clipIn (g, lane, 0.8f * lane.getWidth(), false);
        // Runs 5 pixels below the lane and 4 pixels inside its ends, so it shows a direction
        // without touching the clip.
        arrow (g, { lane.getX() + 4.0f, lane.getBottom() + 5.0f }, { lane.getRight() - 4.0f, lane.getBottom() + 5.0f });
    }
}

void anyOther (juce::Graphics& g, const Scene& sc, int panel)
{
    if (panel == 0)
        channelStrip (g, sc, sc.rect (0.12f, 0.0f, 0.7f, 1.0f));
    else
    {
        const auto lane = dawTrackHeader (g, sc.track (0.18f, 0.44f), "Vocal");
        clipIn (g, lane, 0.86f * lane.getWidth(), false);
        arrow (g, { lane.getX() + 4.0f, lane.getBottom() + 8.0f }, { lane.getRight() - 4.0f, lane.getBottom() + 8.0f });
    }
}

// Takes no panel number because dawPictureCount gives this entry a single picture.
void theApp (juce::Graphics& g, const Scene& sc)
{
    const auto tile = sc.rect (0.0f, 0.18f, 0.28f, 0.6f);
    panelRect (g, tile, raised, 3.0f);
    g.setColour (tileOutline);
    g.drawRoundedRectangle (tile.reduced (0.5f), 3.0f, 1.0f);
    const auto upper = tile.withHeight (tile.getHeight() / 2.0f);
    // The waveform fills the tile's upper half with 6 pixel margins. The tile is 0.6 of the scene
    // high, so its half is the 0.3 used here; the two numbers must change together.
    dawWaveform (g, { upper.getX() + 6.0f, upper.getY() + 6.0f, juce::jmax (upper.getWidth() - 12.0f, 0.0f),
                      juce::jmax (0.3f * sc.s.getHeight() - 12.0f, 0.0f) },
                 dawWhite (0.6f));
    dawLabel (g, "take.wav", tile.withTrimmedTop (tile.getHeight() / 2.0f), juce::Justification::centred, text, 9.5f);
    const auto editor = sc.rect (0.46f, 0.0f, 0.54f, 1.0f);
    dawEditorWindow (g, editor);
    dawRing (g, editor.reduced (1.0f));
    // Both ends use the tile's middle height, which keeps the arrow level although the editor is
    // taller than the tile.
    arrow (g, { tile.getRight() + 4.0f, tile.getCentreY() }, { editor.getX() - 5.0f, tile.getCentreY() }, true);
}
} // namespace

// The names must match those in paintDawScene exactly: a name counted here but unknown there would
// give numbered panels with nothing in them. The last entry is matched by its beginning, so text
// may follow it.
int dawPictureCount (const juce::String& name)
{
    if (name == "Ableton Live" || name == "Cubase" || name == "REAPER" || name == "Logic Pro")
        return 3;
    if (name == "LUNA" || name == "Studio One / Studio Pro" || name == "FL Studio" || name == "Any other DAW")
        return 2;
    return name.startsWith ("Velmora Vocal") ? 1 : 0;
}

void paintDawPictures (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> strip)
{
    const int n = dawPictureCount (name);
    if (n <= 0)
        return;
    // The panels share the width left after the 8 pixel gaps, up to 232 each. Three panels in 500
    // pixels get (500 - 16) / 3, about 161; a single one gets 232 and leaves the rest of the strip
    // empty. The return above keeps n from being 0 here.
    const float p = juce::jmin ((strip.getWidth() - (float) (n - 1) * 8.0f) / (float) n, 232.0f);
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> panel (strip.getX() + (float) i * (p + 8.0f), strip.getY(), p, strip.getHeight());
        g.setColour (panelFill);
        g.fillRoundedRectangle (panel, 5.0f);
        g.setColour (panelOutline);
        g.drawRoundedRectangle ({ panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (p - 1.0f, 0.0f),
                                  juce::jmax (panel.getHeight() - 1.0f, 0.0f) },
                                5.0f, 1.0f);
        g.setColour (numberColour);
        g.setFont (monoFont (10.0f));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (panel.getX() + 8.0f, strip.getY() + 5.0f, juce::jmax (p - 16.0f, 0.0f), 12.0f),
                    juce::Justification::centredLeft, false);

        // Whatever the scene changes on the context is undone at the end of this pass, before the
        // next panel is drawn.
        juce::Graphics::ScopedSaveState state (g);
        // The scene starts 21 pixels down, below the number, and its height is the strip's less
        // 29. In a strip 100 high it is 71 high and ends at 92, 8 pixels above the bottom.
        paintDawScene (g, name, i,
                       { panel.getX() + 10.0f, strip.getY() + 21.0f, juce::jmax (p - 20.0f, 0.0f),
                         juce::jmax (juce::jmax (strip.getHeight() - 16.0f, 0.0f) - 13.0f, 0.0f) });
    }
}

// The ableton scene uses the returned box to aim its arrows and place its trunk line.
juce::Rectangle<float> dawPluginBox (juce::Graphics& g, juce::Rectangle<float> lane)
{
    const juce::Rectangle<float> box (lane.getRight() - 62.0f, lane.getY(), juce::jmin (62.0f, lane.getWidth()), lane.getHeight());
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (box, 2.5f);
    g.setColour (juce::Colour (0xffc8c8c8));
    g.setFont (regularFont (9.5f));
    g.drawText ("Velmora Vocal", box.reduced (4.0f, 0.0f), juce::Justification::centredLeft, false);
    return box;
}


void paintDawScene (juce::Graphics& g, const juce::String& name, int panel, juce::Rectangle<float> scene)
{
    // The single place where a scene's size is clamped. The scene functions multiply these sizes
    // without checking them again.
    const Scene sc { scene.withWidth (juce::jmax (scene.getWidth(), 0.0f)).withHeight (juce::jmax (scene.getHeight(), 0.0f)) };
    if (name == "Ableton Live")
        ableton (g, sc, panel);
    else if (name == "Cubase")
        cubase (g, sc, panel);
    else if (name == "REAPER")
        reaper (g, sc, panel);
    else if (name == "LUNA")
        luna (g, sc, panel);
    else if (name == "Studio One / Studio Pro")
        studioOne (g, sc, panel);
    else if (name == "Logic Pro")
        logic (g, sc, panel);
    else if (name == "FL Studio")
        flStudio (g, sc, panel);
    else if (name == "Any other DAW")
        anyOther (g, sc, panel);
    else if (name.startsWith ("Velmora Vocal"))
        theApp (g, sc);
}

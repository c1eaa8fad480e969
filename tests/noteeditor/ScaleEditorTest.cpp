// The scale editor: its masks from a scale code, the click cycle, the three
// start buttons, the keys' places and hits, the buttons' layout and the
// painting of the three key states.

#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "noteeditor/ScaleEditor.h"
#include "retune/ScaleCodes.h"

namespace
{
constexpr int aMinorMask = (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7);

int majorMask (int tonic)
{
    int in = 0, left = 0;
    scaleMasks (tonic, in, left);
    return in;
}
} // namespace

TEST (ScaleEditor, StartsFromTheTracksScaleCode)
{
    EXPECT_EQ (ScaleEditor (-1).inMask, 0xFFF);
    const ScaleEditor aMinor (21);
    EXPECT_EQ (aMinor.inMask, aMinorMask);
    EXPECT_EQ (aMinor.leftMask, 0);
    EXPECT_EQ (aMinor.getWidth(), 420);
    EXPECT_EQ (aMinor.getHeight(), 176);

    // Masks come back as they were, with bit 24 set.
    const int code = kScaleMaskBit | (0x002 << 12) | 0x0A5;
    const ScaleEditor custom (code);
    EXPECT_EQ (custom.code(), code);
    EXPECT_EQ (custom.stateOf (1), ScaleEditor::KeyState::left);
    EXPECT_EQ (custom.stateOf (0), ScaleEditor::KeyState::in);
    EXPECT_EQ (custom.stateOf (3), ScaleEditor::KeyState::out);
}

TEST (ScaleEditor, EachClickCyclesAKeyAndReportsTheCode)
{
    ScaleEditor editor (21);
    std::vector<int> reported;
    editor.onChange = [&reported] (int code) { reported.push_back (code); };

    const auto d = editor.keyBounds (2).getCentre().withY (120); // D, below the black keys
    const auto before = editor.code();
    std::vector<ScaleEditor::KeyState> states;
    for (int i = 0; i < 3; ++i)
    {
        editor.mouseDown (mouseAt (editor, d.toFloat()));
        states.push_back (editor.stateOf (2));
        EXPECT_EQ ((editor.inMask & editor.leftMask), 0);
    }
    using S = ScaleEditor::KeyState;
    EXPECT_EQ (states, (std::vector<S> { S::out, S::left, S::in }));
    EXPECT_EQ (editor.code(), before);
    ASSERT_EQ (reported.size(), 3u);
    EXPECT_EQ (reported[0], kScaleMaskBit | (aMinorMask & ~(1 << 2)));
    EXPECT_EQ (reported[1], kScaleMaskBit | (1 << 14) | (aMinorMask & ~(1 << 2)));
    EXPECT_EQ (reported[2], kScaleMaskBit | aMinorMask);

    // A click that hits no key changes nothing.
    editor.mouseDown (mouseAt (editor, { 2.0f, 2.0f }));
    EXPECT_EQ (reported.size(), 3u);
}

TEST (ScaleEditor, MajorMinorAndChromaticStartFromTheLowestInKey)
{
    ScaleEditor editor (kScaleMaskBit | (1 << 2) | (1 << 6) | (0x010 << 12)); // D and F# In, E left
    int last = 0;
    editor.onChange = [&last] (int code) { last = code; };
    editor.majorButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (editor.inMask, majorMask (2));
    EXPECT_EQ (editor.leftMask, 0);
    EXPECT_EQ (last, kScaleMaskBit | majorMask (2));

    editor.startChromatic();
    EXPECT_EQ (last, kScaleMaskBit | 0xFFF);
    editor.inMask = 0; // every key Out
    editor.startFromKey (true);
    int in = 0, left = 0;
    scaleMasks (12, in, left);
    EXPECT_EQ (editor.inMask, in) << "C minor with no key In";
    editor.inMask = 0;
    editor.startFromKey (false);
    EXPECT_EQ (editor.inMask, majorMask (0));
}

TEST (ScaleEditor, KeysLieWhereTheirGeometrySaysAndHitBlackKeysFirst)
{
    ScaleEditor editor (-1);
    editor.resized();
    // a = 392, b = 56, a / 14 = 28.
    EXPECT_EQ (editor.keyBounds (0), juce::Rectangle<int> (15, 70, 54, 64));
    EXPECT_EQ (editor.keyBounds (11), juce::Rectangle<int> (351, 70, 54, 64));
    EXPECT_EQ (editor.keyBounds (1), juce::Rectangle<int> (45, 36, 50, 64));
    EXPECT_EQ (editor.keyBounds (6), juce::Rectangle<int> (213, 36, 50, 64));

    const std::pair<juce::Point<int>, int> hits[] {
        { { 15, 70 }, 0 },   // C's top left corner is inside
        { { 50, 80 }, 1 },   // C# lies over C and D
        { { 68, 120 }, 0 },  // C's last column
        { { 69, 120 }, -1 }, // the gap between C and D
        { { 70, 120 }, -1 },
        { { 71, 120 }, 2 },
        { { 95, 50 }, -1 },  // right of C#, above the white keys
        { { 200, 160 }, -1 } // below the keys
    };
    for (const auto& [point, key] : hits)
        EXPECT_EQ (editor.keyAt (point), key) << point.toString();

    EXPECT_EQ (editor.chromaticButton.getBounds(), juce::Rectangle<int> (318, 146, 90, 24));
    EXPECT_EQ (editor.minorButton.getBounds(), juce::Rectangle<int> (222, 146, 90, 24));
    EXPECT_EQ (editor.majorButton.getBounds(), juce::Rectangle<int> (126, 146, 90, 24));
    EXPECT_EQ (editor.majorButton.getTooltip(), "Start from the major key on the lowest In note");
}

TEST (ScaleEditor, PaintsInOutAndLeftKeysApart)
{
    // C In, C# left as sung, D Out (white), D# Out (black).
    ScaleEditor editor (kScaleMaskBit | (0x002 << 12) | 0x001);
    editor.resized();
    editor.hoverKey = 1;
    const auto image = snapshotOf (editor);
    const auto c = editor.keyBounds (0), cSharp = editor.keyBounds (1), d = editor.keyBounds (2), dSharp = editor.keyBounds (3);
    EXPECT_EQ (argbAt (image, 2, 2), 0xff2a2a2au);
    EXPECT_EQ (argbAt (image, c.getX() + 4, c.getBottom() - 30), 0xffd2cab8u);
    EXPECT_EQ (argbAt (image, d.getX() + 4, d.getBottom() - 30), 0xff282828u);
    EXPECT_EQ (argbAt (image, dSharp.getX() + 4, dSharp.getY() + 8), 0xff111111u);
    EXPECT_EQ (argbAt (image, cSharp.getX() + 6, cSharp.getY() + 8), 0xff202020u);

    // The left key's outline is dashed in 0xffd8d8d8, hovered or not: along
    // its left edge some pixels are light and some are the fill.
    int light = 0, dark = 0;
    for (int y = cSharp.getY() + 6; y < cSharp.getBottom() - 6; ++y)
    {
        const auto px = image.getPixelAt (cSharp.getX() + 1, y);
        light += px.getBrightness() > 0.35f ? 1 : 0;
        dark += px.getBrightness() < 0.15f ? 1 : 0;
    }
    EXPECT_GT (light, 10);
    EXPECT_GT (dark, 10);
    EXPECT_FALSE (areaHolds (image, cSharp.reduced (0, 8).withWidth (2), juce::Colour (0xffa4a4a4)));

    // A hovered key that is not left gets the light outline.
    editor.hoverKey = 2;
    const auto hovered = snapshotOf (editor);
    EXPECT_TRUE (areaHoldsNear (hovered, d.withWidth (1).reduced (0, 10), juce::Colour (0xffa4a4a4), 24));
}

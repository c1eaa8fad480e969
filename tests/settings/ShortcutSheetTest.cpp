/*
 * Lays out the shortcut sheet, its three guide pages and their drawing helpers at chosen sizes,
 * then checks the results through fields, simulated mouse events and pixels of software images.
 * Geometry exists only after a layout, so the tests call setSize or layOut before they read areas
 * or click. The sheet takes its width from setSize, gives each page its content width and fits its
 * card to the page shown; opening a DAW card changes that page's height and so the sheet's card.
 * Some tests also save screenshots, which nothing here compares.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixture.h"
#include "editor/WidgetTesting.h"
#include "settings/DawPictures.h"
#include "settings/GuideFigures.h"
#include "settings/ShortcutSheet.h"

#include <set>

namespace
{
DawHost hostOf (DawHost::Kind kind, juce::String path = {})
{
    DawHost host;
    host.kind = kind;
    host.path = std::move (path);
    return host;
}

// Sends the press alone, so whatever these tests count as a click has to happen in mouseDown; no
// release follows.
void clickAt (juce::Component& c, juce::Point<float> p)
{
    c.mouseDown (mouseAt (c, p));
}

// Position is a place on the page, not an index into the table: order translates one into the
// other. The table holds UTF-8 bytes, hence the explicit conversion.
juce::String nameAt (const DawGuide& guide, size_t position)
{
    return juce::String::fromUTF8 (DawGuide::entries()[guide.order[position]].name);
}
} // namespace

TEST (ShortcutSheet, ColumnsFollowTheContentWidth)
{
    ShortcutSheet sheet ({}, false);
    // The content is 54 narrower than the card: 22 on each side and 10 for the scroll bar. The
    // last four rows sit on both sides of the column limits: 654 - 40 - 54 = 560 gives two
    // columns, and 954 - 94 = 860 gives three.
    const struct
    {
        int sheetWidth, contentWidth, columns;
    } cases[] = {
        { 1100, 946, 3 }, { 800, 706, 2 }, { 600, 506, 1 }, // the card at most 1000 wide, 40 less than the sheet
        { 653, 559, 1 },  { 654, 560, 2 }, { 953, 859, 2 }, { 954, 860, 3 },
    };
    // One sheet goes through all the sizes, so a column count left over from the size before would
    // show up.
    for (const auto& c : cases)
    {
        sheet.setSize (c.sheetWidth, 700);
        EXPECT_EQ (sheet.keysGuide.columns, c.columns) << c.sheetWidth;
        EXPECT_EQ (sheet.buttonsGuide.columns, c.columns) << c.sheetWidth;
        EXPECT_EQ (sheet.keysGuide.getWidth(), c.contentWidth);
        // Only the width is checked for the DAW page, because it has its own column rule, which
        // changes at 640.
        EXPECT_EQ (sheet.dawGuide.getWidth(), c.contentWidth);
        EXPECT_EQ (sheet.viewports[0].getWidth(), c.contentWidth + 10) << "room for the scroll bar";
    }
}

TEST (ShortcutSheet, TheCardFitsThePageUpToTheSheetAndStaysCentred)
{
    ShortcutSheet sheet ({}, false);
    sheet.setSize (1100, 1000);
    EXPECT_EQ (sheet.card, juce::Rectangle<float> (50, 20, 1000, 960)) << "a tall page: capped at the height less 40";
    // The viewport starts 22 in and 56 down from the card's corner and ends 18 above its bottom:
    // 960 - 56 - 18 = 886. Those 74 are the height added to a page below.
    EXPECT_EQ (sheet.viewports[0].getBounds(), juce::Rectangle<int> (72, 76, 956, 886));

    sheet.showPage (2); // nine closed cards in two columns: shorter than the sheet
    const float page = (float) sheet.dawGuide.getHeight();
    // The equality after this holds only while the height limit is not reached, so the test stops
    // here if the closed page ever grows that tall.
    ASSERT_LT (page + 74.0f, 960.0f);
    EXPECT_FLOAT_EQ (sheet.card.getHeight(), page + 74.0f);
    EXPECT_EQ (sheet.card.getCentre(), juce::Point<float> (550, 500));
    EXPECT_TRUE (sheet.viewports[2].isVisible());
    EXPECT_FALSE (sheet.viewports[0].isVisible());

    // No setSize follows this click. The card can only take up the new height if the guide reports
    // its change of layout to the sheet.
    sheet.dawGuide.mouseDown (mouseAt (sheet.dawGuide, sheet.dawGuide.toggleArea (0).getCentre()));
    const float opened = (float) sheet.dawGuide.getHeight();
    EXPECT_GT (opened, page) << "an opened card makes the page taller";
    EXPECT_FLOAT_EQ (sheet.card.getHeight(), juce::jmin (opened + 74.0f, 960.0f));
    EXPECT_EQ (sheet.card.getCentre(), juce::Point<float> (550, 500));

    // Page numbers are clamped to 0 to 2: -2 shows page 0 and 7 shows page 2.
    for (const auto& [asked, shown] : { std::pair { -2, 0 }, { 1, 1 }, { 7, 2 } })
    {
        sheet.showPage (asked);
        EXPECT_EQ (sheet.page, shown) << asked;
    }
}

TEST (ShortcutSheet, TabsSwitchPagesAndAClickOutsideTheCardCloses)
{
    ShortcutSheet sheet ({}, false);
    sheet.setSize (1100, 700);
    int closes = 0;
    sheet.onClose = [&] { ++closes; };

    // Read once, while the first page shows. The card's corner is at (50, 20) here, so the first
    // tab starts 22 in and 18 down from it.
    const auto keys = sheet.tabArea (0), buttons = sheet.tabArea (1), daw = sheet.tabArea (2);
    EXPECT_EQ (keys.getPosition(), juce::Point<float> (72, 38));
    EXPECT_FLOAT_EQ (keys.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (buttons.getX() - keys.getRight(), 22.0f) << "30 after each label, 8 of it in the tab";

    clickAt (sheet, buttons.getCentre());
    EXPECT_EQ (sheet.page, 1);
    clickAt (sheet, { daw.getX(), daw.getY() });
    EXPECT_EQ (sheet.page, 2) << "the left and top edges are in the tab";
    clickAt (sheet, { keys.getRight(), keys.getCentreY() });
    EXPECT_EQ (sheet.page, 2) << "the right edge is not";
    clickAt (sheet, { keys.getRight() + 10.0f, keys.getCentreY() });
    clickAt (sheet, { 600, 45 });
    EXPECT_EQ (sheet.page, 2) << "the gap between tabs and the card do nothing";
    EXPECT_EQ (closes, 0);

    // The card covers x from 50 up to but not including 1050, so 49 and 1050 are the nearest
    // misses on either side. Its bottom is at 680 at the lowest, which puts 690 below it.
    for (const auto p : { juce::Point<float> (10, 10), { 49, 350 }, { 1050, 350 }, { 550, 690 } })
        clickAt (sheet, p);
    // Every click outside reports again: the sheet calls onClose and leaves its own page as it
    // was.
    EXPECT_EQ (closes, 4);
    EXPECT_EQ (sheet.page, 2);

    ShortcutSheet bare ({}, false);
    bare.setSize (1100, 700);
    clickAt (bare, { 5, 5 }); // no onClose: nothing
    bare.setSize (30, 20);    // smaller than a card: the pages shrink to nothing
    EXPECT_EQ (bare.keysGuide.getWidth(), 0);
    EXPECT_EQ (bare.viewports[0].getWidth(), 0);
    // There is nothing to compare in this picture; painting just has to cope with the empty areas.
    snapshotOf (bare);
}

TEST (ButtonGuide, SectionsStackTitleIntroAndRowsOfCards)
{
    ButtonGuide keys (true), buttons (false);
    // sectionTop takes a step number and gives that section's y, or -1 when there is nothing to
    // scroll to, as before a layout.
    EXPECT_EQ (keys.sectionTop (0), -1) << "before the first layout";
    EXPECT_EQ (buttons.sectionTop (0), -1);
    ASSERT_EQ (keys.entries().size(), 8u);
    ASSERT_EQ (buttons.entries().size(), 8u);

    // With one column each item is a row of 96. A section adds 38 to its rows, or 54 when it has
    // an intro line, so two items with an intro take 2 * 96 + 54 = 246.
    const int keysHeight = keys.layOut (1);
    ASSERT_EQ (keys.sectionTops.size(), 8u);
    EXPECT_EQ (keys.sectionTops[0], 0);
    EXPECT_EQ (keys.sectionTops[1] - keys.sectionTops[0], 2 * 96 + 54);   // "The steps", with an intro
    EXPECT_EQ (keys.sectionTops[3] - keys.sectionTops[2], 9 * 96 + 38);   // "Pitch": 9 items, no intro
    EXPECT_EQ (keys.sectionTops[4] - keys.sectionTops[3], 6 * 96 + 54);   // "Notes"
    EXPECT_EQ (keysHeight - keys.sectionTops[7], 3 * 96 + 38);            // "Values"
    for (int step = 0; step <= 4; ++step)
        EXPECT_EQ (keys.sectionTop (step), -1) << "the keys page has no steps";

    buttons.layOut (3);
    EXPECT_EQ (buttons.columns, 3);
    EXPECT_EQ (buttons.sectionTop (0), 0);
    // Rows are rounded up: 8 cards in 3 columns need 3 rows, so the first section takes 3 * 96 +
    // 54 = 342. The next one has a single row and an intro, 150, which puts the third at 492.
    EXPECT_EQ (buttons.sectionTop (1), 3 * 96 + 54) << "Pitch: 8 cards in 3 rows";
    EXPECT_EQ (buttons.sectionTop (2), buttons.sectionTops[2]) << "Level, the third section";
    EXPECT_EQ (buttons.sectionTop (2), 3 * 96 + 54 + 96 + 54);
    // Steps and sections are not numbered alike: step 4 leads to the section with index 6.
    // Inserting a section means checking this mapping too.
    EXPECT_EQ (buttons.sectionTop (4), buttons.sectionTops[6]);
    EXPECT_EQ (buttons.sectionTop (-2), -1);

    // These pin entries to their places in the table, so reordering sections or items fails here.
    EXPECT_STREQ (buttons.entries()[3].title, "Notes  (the chip over the roll)");
    EXPECT_STREQ (buttons.entries()[0].items[7].label, "Pen  (P)");
    EXPECT_STREQ (buttons.entries()[7].items[0].label, "Pointer  (V)");
    // An item carries either keys or a label, never both, and the page decides which. Its figure
    // number must lie in the range that paintGuideFigure is tested with below.
    for (const auto* guide : { &keys, &buttons })
        for (const auto& section : guide->entries())
            for (const auto& item : section.items)
            {
                EXPECT_EQ (item.keys != nullptr, guide->keysPage) << item.text;
                EXPECT_EQ (item.label == nullptr, guide->keysPage) << item.text;
                EXPECT_TRUE (item.figure >= 1 && item.figure <= 54) << item.text;
            }
}

TEST (ButtonGuide, PaintsCardsWithPicturesAndCutsCaptionsToTheTextColumn)
{
    ButtonGuide keys (true);
    // layOut is told the number of columns and returns the height they need; the width comes from
    // setSize.
    keys.setSize (706, keys.layOut (2));
    const auto image = snapshotOf (keys, juce::Colour (0xff2a2a2a));
    // The two cards share 706 less a gap of 10, so each is 348 wide. The probes at x = 344 and x =
    // 353 then fall just inside the first card and in the middle of the gap.
    const float d = (706.0f - 10.0f) / 2.0f; // two cards a row
    EXPECT_EQ (image.getPixelAt (20, 40 + 60), juce::Colour (0xff111111)) << "the first card's picture box";
    EXPECT_EQ (image.getPixelAt ((int) d - 4, 40 + 80), juce::Colour (0xff202020)) << "the card";
    EXPECT_EQ (image.getPixelAt ((int) d + 5, 40 + 40), juce::Colour (0xff2a2a2a)) << "the gap between cards";
    EXPECT_TRUE (areaHoldsNear (image, { 0, 0, 200, 16 }, juce::Colour (0xffa4a4a4), 16)) << "the section title";

    // A card too narrow for its text column: the caption box shrinks to nothing.
    ButtonGuide narrow (true);
    narrow.setSize (130, narrow.layOut (1));
    const auto cut = snapshotOf (narrow, juce::Colour (0xff2a2a2a));
    // The strip from x = 116 to the right edge is where caption text would show if it were drawn
    // despite the lack of room.
    EXPECT_FALSE (areaHoldsNear (cut, { 116, 40, 14, 86 }, juce::Colour (0xffeeeeee), 40));
}

TEST (DawGuide, TheRecognisedDawComesFirstOpenAndMarked)
{
    using K = DawHost::Kind;
    // The field here is an index into entries(), or -1 for no match. A path naming the program
    // outweighs the kind, whatever its letter case: "studio pro 7.app" with kind logic gives 4,
    // not 5. A known kind in turn outweighs the standalone flag, so flStudio with true gives 6,
    // not 8.
    const struct
    {
        DawHost host;
        bool standalone;
        int here;
    } cases[] = {
        { hostOf (K::other), true, 8 },  // the standalone program
        { hostOf (K::other), false, -1 }, // an unknown DAW
        { hostOf (K::cubaseOrNuendo, "C:\\Program Files\\Steinberg\\Cubase 10.5\\Cubase10.5.exe"), false, 1 },
        { hostOf (K::cubaseOrNuendo, "C:\\Program Files\\Steinberg\\Nuendo 4\\Nuendo4.exe"), false, 1 },
        { hostOf (K::logic, "/Applications/studio pro 7.app/Contents/MacOS/Studio Pro"), false, 4 },
        { hostOf (K::studioOne), false, 4 },
        { hostOf (K::other, "/Applications/luna.APP/Contents/MacOS/LUNA"), false, 3 },
        { hostOf (K::abletonLive), false, 0 },
        { hostOf (K::reaper), false, 2 },
        { hostOf (K::logic), false, 5 },
        { hostOf (K::flStudio), true, 6 },
    };
    for (const auto& c : cases)
    {
        DawGuide guide (c.host, c.standalone);
        EXPECT_EQ (guide.here, c.here) << c.host.path;
        ASSERT_EQ (guide.order.size(), 9u);
        // The expected order is the table's own with the recognised entry moved to the front: for
        // here = 4 it is 4, 0, 1, 2, 3, 5, 6, 7, 8. With -1 the table order stays untouched.
        std::vector<size_t> rest;
        for (size_t i = 0; i < 9; ++i)
            if ((int) i != c.here)
                rest.push_back (i);
        if (c.here >= 0)
            rest.insert (rest.begin(), (size_t) c.here);
        EXPECT_EQ (guide.order, rest) << c.here;
        // showsPictures takes the table index, not the position on the page; the recognised DAW is
        // the only one open at the start.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ (guide.showsPictures (i), (int) i == c.here) << i;
    }

    DawGuide app (hostOf (K::other), true);
    EXPECT_EQ (nameAt (app, 0), "Velmora Vocal (the app)");
    DawGuide unknown (hostOf (K::other), false);
    // Nothing was recognised, so position 7 is also table entry 7. An index past the table, as in
    // the next check, counts as closed.
    EXPECT_EQ (nameAt (unknown, 7), "Any other DAW");
    EXPECT_FALSE (unknown.showsPictures (99));
}

TEST (DawGuide, CardsFillTwoColumnsAndAnOpenedCardSpansBoth)
{
    DawGuide guide ({}, false);
    // layOut takes a width, resizes the guide itself and returns the unrounded height.
    const float height = guide.layOut (639);
    EXPECT_EQ (guide.getHeight(), juce::roundToInt (height));
    EXPECT_EQ (guide.columns, 1);
    for (const auto& card : guide.cards)
        EXPECT_FLOAT_EQ (card.getWidth(), 639.0f);
    for (size_t p = 1; p < guide.cards.size(); ++p)
        EXPECT_FLOAT_EQ (guide.cards[p].getY(), guide.cards[p - 1].getBottom() + 12.0f);

    // From 640 on there are two columns with 12 between them: (640 - 12) / 2 = 314 for each card,
    // and the second column starts at 314 + 12 = 326.
    guide.layOut (640);
    EXPECT_EQ (guide.columns, 2);
    EXPECT_EQ (guide.getWidth(), 640);
    for (const auto& card : guide.cards)
    {
        EXPECT_FLOAT_EQ (card.getWidth(), 314.0f);
        EXPECT_TRUE (card.getX() == 0.0f || card.getX() == 326.0f);
    }
    EXPECT_FLOAT_EQ (guide.cards[1].getX(), 326.0f);
    // A copy for the comparison after closing, since the clicks below rewrite the cards in place.
    const auto before = guide.cards;

    int changes = 0;
    guide.onLayoutChanged = [&] { ++changes; };
    const auto toggle = guide.toggleArea (1);
    ASSERT_FALSE (toggle.isEmpty());
    // The toggle is 62 by 22 and sits 14 from the card's right and top edges, here at x = 564.
    EXPECT_EQ (toggle, juce::Rectangle<float> (326 + 314 - 14 - 62, 14, 62, 22));
    clickAt (guide, { toggle.getRight() + 3.0f, toggle.getY() - 3.0f }); // 3 px outside still counts
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (guide.showsPictures (1));
    // An opened card keeps its place in the order. It starts at the left edge below everything
    // placed before it, instead of joining a column.
    EXPECT_FLOAT_EQ (guide.cards[1].getX(), 0.0f);
    EXPECT_FLOAT_EQ (guide.cards[1].getWidth(), 640.0f);
    EXPECT_FLOAT_EQ (guide.cards[1].getY(), guide.cards[0].getBottom() + 12.0f) << "below the taller column";
    for (size_t p = 2; p < guide.cards.size(); ++p)
        EXPECT_GE (guide.cards[p].getY(), guide.cards[1].getBottom() + 12.0f) << "the wall goes on under it";

    // The card has moved down and taken its toggle along, so the area read earlier no longer fits.
    const auto opened = guide.toggleArea (1);
    clickAt (guide, { opened.getRight() + 4.0f, opened.getCentreY() }); // 4 px outside: not
    EXPECT_EQ (changes, 1);
    clickAt (guide, { guide.cards[1].getCentreX(), guide.cards[1].getBottom() - 5.0f }); // elsewhere on the card
    EXPECT_EQ (changes, 1);
    clickAt (guide, opened.getCentre());
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (guide.cards, before) << "closed again, it returns to its column";

    // The first toggle area is valid again now that the card is back in its column. The second
    // point, (5, 5), lies on the first card but off its toggle, so hovering concerns the toggle
    // alone.
    guide.mouseMove (mouseAt (guide, toggle.getCentre()));
    EXPECT_EQ (guide.hovered, 1);
    guide.mouseMove (mouseAt (guide, { 5, 5 }));
    EXPECT_EQ (guide.hovered, -1);
}

TEST (DawGuide, ChipsAreCutToTheRowAndPicturePanelsAreAtMost232Wide)
{
    // The image starts out fully transparent, so a pixel with alpha has been drawn on. The
    // Graphics gets a block of its own and is gone before the pixels are read.
    juce::Image image (juce::Image::ARGB, 200, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // drawDawChip takes the row by reference and cuts its own part off it, so that the next
        // chip would start where this one ended.
        juce::Rectangle<float> row (10, 10, 40, 22);
        drawDawChip (g, row, "a tag far wider than the row", juce::Colours::white);
        EXPECT_FLOAT_EQ (row.getWidth(), 0.0f) << "the chip takes what is left";
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 10 || x >= 50)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    EXPECT_EQ (dawTagColour ("ARA"), juce::Colour (0xffd2cab8));
    EXPECT_EQ (dawTagColour ("Velmora Link"), juce::Colour (0xffd2cab8));
    EXPECT_EQ (dawTagColour ("a file"), juce::Colour (0xffa4a4a4));

    juce::Image strip (juce::Image::ARGB, 900, 122, true, juce::SoftwareImageType());
    {
        juce::Graphics g (strip);
        // Three panels could each have (900 - 16) / 3, about 294, but they stop at 232. With gaps
        // of 8 they start at 0, 240 and 480, and the last ends at 712.
        paintDawPictures (g, "Cubase", { 0, 0, 900, 122 });
    }
    EXPECT_EQ (strip.getPixelAt (231, 60).getAlpha(), 255);
    EXPECT_EQ (strip.getPixelAt (235, 60).getAlpha(), 0) << "the gap after the first panel";
    EXPECT_EQ (strip.getPixelAt (241, 60).getAlpha(), 255) << "the second panel";
    for (int x = 712; x < 900; ++x)
        ASSERT_EQ (strip.getPixelAt (x, 60).getAlpha(), 0) << "the rest of the strip stays empty, " << x;

    // Pictures are found by the exact entry name, including its letter case; an unknown name gives
    // 0.
    EXPECT_EQ (dawPictureCount ("Velmora Vocal (the app)"), 1);
    EXPECT_EQ (dawPictureCount ("Logic Pro"), 3);
    EXPECT_EQ (dawPictureCount ("FL Studio"), 2);
    EXPECT_EQ (dawPictureCount ("logic pro"), 0);
}

TEST (ShortcutSheet, ScreenshotsOfTheThreePages)
{
    // A recognised host, so that the third page is pictured with one card open.
    ShortcutSheet sheet (hostOf (DawHost::Kind::cubaseOrNuendo), false);
    sheet.setSize (1100, 760);
    for (int page = 0; page < 3; ++page)
    {
        sheet.showPage (page);
        const auto shot = snapshotOf (sheet);
        EXPECT_EQ (shot.getPixelAt ((int) sheet.card.getX() + 40, (int) sheet.card.getBottom() - 4),
                   juce::Colour (0xff2a2a2a));
        EXPECT_TRUE (areaHolds (shot, sheet.tabArea (page).toNearestInt(), juce::Colour (0xffeeeeee)));
        saveScreenshot (shot, juce::String ("shortcut-sheet-page-") + juce::String (page + 1) + ".png");
    }

    // Every DAW's pictures at once, the page as tall as it grows.
    auto& guide = sheet.dawGuide;
    // Writing the flags directly skips the mouse handling, so nothing lays the page out again
    // until the layOut call below.
    for (size_t e = 0; e < guide.expanded.size(); ++e)
        guide.expanded[e] = true;
    guide.layOut (946);
    for (const auto& card : guide.cards)
        EXPECT_FLOAT_EQ (card.getWidth(), 946.0f) << "an opened card spans both columns";
    saveScreenshot (snapshotOf (guide, juce::Colour (0xff2a2a2a)), "daw-guide-all-open.png");
}

namespace
{
/** Picture n drawn as the button guide draws it: clipped to a box of that
    width at (50, 20) of a clear 220 x 110 image. */
juce::Image figureImage (int n, float boxWidth)
{
    // A box keeps a margin of 6 all round, which leaves 56 of its 68 in height. Boxes narrower
    // than 12 would give a negative picture width, hence the jmax: a width of 5 becomes 0.
    juce::Image image (juce::Image::ARGB, 220, 110, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const juce::Rectangle<float> box (50, 20, boxWidth, 68);
    g.reduceClipRegion (box.toNearestInt());
    paintGuideFigure (g, { box.getX() + 6, box.getY() + 6, juce::jmax (boxWidth - 12, 0.0f), 56 }, n);
    return image;
}

// Counts pixels with any alpha at all, so the image has to be transparent before the drawing
// starts.
int pixelsOutside (const juce::Image& image, juce::Rectangle<int> inside)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! inside.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                ++count;
    return count;
}

bool drawsAnything (const juce::Image& image)
{
    // An empty rectangle contains no point, which makes every pixel count as outside.
    return pixelsOutside (image, {}) > 0;
}
} // namespace

TEST (GuideFigures, EveryPictureStaysInItsBoxAndOnlyListedNumbersDraw)
{
    // A set, because items may share a picture and each number should count once.
    std::set<int> listed;
    for (const bool keys : { true, false })
        for (const auto& section : ButtonGuide (keys).entries())
            for (const auto& item : section.items)
                listed.insert (item.figure);

    // The range goes past both ends, so -1, 0 and 55 must draw nothing. Whether a listed picture
    // draws is asked at the full width of 104 only; narrower boxes may leave no room for it.
    for (int n = -1; n <= 55; ++n)
        for (const float width : { 104.0f, 40.0f, 12.0f, 5.0f })
        {
            const auto image = figureImage (n, width);
            EXPECT_EQ (pixelsOutside (image, juce::Rectangle<float> (50, 20, width, 68).toNearestInt()), 0) << n << " " << width;
            if (width == 104.0f)
                EXPECT_EQ (drawsAnything (image), listed.count (n) == 1) << n;
        }
    // Of the numbers 1 to 54, 11 and 12 belong to no item, which leaves 52.
    EXPECT_EQ (listed.size(), 52u);
    EXPECT_EQ (listed.count (11) + listed.count (12), 0u);
}

TEST (GuideFigures, PicturesKeepTheirGeometryAndColours)
{
    // The box at (50, 20), 104 wide: the picture area is (56, 26, 92, 56).
    const auto play = figureImage (24, 104);
    EXPECT_EQ (play.getPixelAt (102, 54), juce::Colour (0xff111111)) << "the play triangle at the centre";
    EXPECT_EQ (play.getPixelAt (102, 40), juce::Colour (0xffeeeeee)) << "the disc round it";
    EXPECT_EQ (play.getPixelAt (102, 30).getAlpha(), 0) << "nothing beyond the disc";

    const auto keys = figureImage (1, 104);
    // Seven white keys share the width, about 13.14 each. Black keys sit on the borders between
    // them: the first at 56 + 13.14, about 69, and F sharp after the fourth white key, at about
    // 108.
    const float kw = 92.0f / 7.0f;
    EXPECT_EQ (keys.getPixelAt (62, 78), juce::Colour (0xffd2cab8)) << "a white key in the scale";
    EXPECT_EQ (keys.getPixelAt ((int) (56 + kw), 40), juce::Colour (0xff111111)) << "a black key";
    EXPECT_EQ (keys.getPixelAt ((int) (56 + 4 * kw), 40), juce::Colour (0xff202020)) << "F sharp, left as sung";
    EXPECT_TRUE (areaHoldsNear (keys, juce::Rectangle<float> (56 + 3.68f * kw, 26, 2, 30).toNearestInt(), juce::Colour (0xffd8d8d8), 60))
        << "its dashed outline";

    const auto removed = figureImage (37, 104);
    // The cross and the see-through note are compared with a tolerance, because blending and
    // smooth edges shift their colours.
    EXPECT_TRUE (near (removed.getPixelAt (102, 54), juce::Colour (0xffe5484d), 40)) << "the cross over the middle note";
    EXPECT_TRUE (near (removed.getPixelAt (62, 54), juce::Colour (0xffd2cab8).withMultipliedAlpha (0.85f), 4)) << "the first note";

    const auto ruler = figureImage (23, 104);
    EXPECT_EQ (ruler.getPixelAt (60, 40), juce::Colour (0xff404040)) << "the ruler line at y + 14";

    // Every picture at twice its size, in boxes of 9 a row.
    juce::Image gallery (juce::Image::ARGB, 9 * 2 * 114, 6 * 2 * 78, true, juce::SoftwareImageType());
    {
        juce::Graphics g (gallery);
        g.fillAll (juce::Colour (0xff202020));
        g.addTransform (juce::AffineTransform::scale (2.0f));
        for (int n = 1; n <= 54; ++n)
        {
            // Counting starts at 1, so n - 1 gives the cell: picture 10 is in column 0 of row 1,
            // with its box at (5, 83).
            const juce::Rectangle<float> box ((float) ((n - 1) % 9) * 114 + 5, (float) ((n - 1) / 9) * 78 + 5, 104, 68);
            g.setColour (juce::Colour (0xff111111));
            g.fillRoundedRectangle (box, 3);
            // Puts the clip back after each picture. Without it the clips would intersect, and
            // nothing after the first box would be drawn.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (box.toNearestInt());
            paintGuideFigure (g, box.reduced (6), n);
        }
    }
    saveScreenshot (gallery, "guide-figures.png");
}

TEST (DawPictures, ElementsClampTheirSizes)
{
    juce::Image image (juce::Image::ARGB, 120, 60, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    // The header returns the lane that is left beside it. It takes 8.1 of the 30 and a gap of 3
    // follows, so the lane starts at 21.1 and is 18.9 wide. In a 2 by 3 area the lane ends at
    // zero, not below.
    const auto lane = dawTrackHeader (g, { 10, 10, 30, 20 }, "Vocal");
    EXPECT_NEAR (lane.getX(), 10 + 8.1f + 3, 1e-4);
    EXPECT_NEAR (lane.getWidth(), 30 - 8.1f - 3, 1e-4);
    const auto flat = dawTrackHeader (g, { 10, 10, 2, 3 }, "Vocal");
    EXPECT_EQ (flat.getWidth(), 0.0f);
    EXPECT_EQ (flat.getHeight(), 0.0f);

    // The returned value follows the entries and not the rectangle's height: no entries give 6 in
    // a height of 40, and three give 51 in a height of 0.
    EXPECT_FLOAT_EQ (dawMenu (g, { 0, 0, 50, 40 }, {}, 0), 6.0f);
    EXPECT_FLOAT_EQ (dawMenu (g, { 0, 0, 50, 0 }, { "a", {}, "b" }, 7), 51.0f);
    // The box is at most 62 wide and stands at the right: 100 - 62 = 38. An area of 40 is used up
    // whole.
    EXPECT_EQ (dawPluginBox (g, { 0, 0, 100, 10 }), juce::Rectangle<float> (38, 0, 62, 10));
    EXPECT_EQ (dawPluginBox (g, { 0, 0, 40, 10 }).getWidth(), 40.0f);
    // The argument is an opacity clamped to 0 to 1, so 2 gives solid white and -1 gives none; 0.5
    // rounds up to 128.
    EXPECT_EQ (dawWhite (2.0f), juce::Colours::white);
    EXPECT_EQ (dawWhite (0.5f).getAlpha(), 128);
    EXPECT_EQ (dawWhite (-1.0f).getAlpha(), 0);

    juce::Image arrow (juce::Image::ARGB, 40, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics ga (arrow);
        // Start and tip are the same point, so the line has no direction of its own; the head
        // still has to come out, pointing right.
        dawArrow (ga, { 20, 10 }, { 20, 10 }, juce::Colours::white, false);
    }
    EXPECT_GT (arrow.getPixelAt (17, 10).getAlpha(), 0) << "the head points right: it lies left of the tip";
    EXPECT_EQ (arrow.getPixelAt (23, 10).getAlpha(), 0);

    juce::Image marks (juce::Image::ARGB, 200, 100, true, juce::SoftwareImageType());
    {
        juce::Graphics gm (marks);
        dawPointer (gm, { 10, 10 });
        dawEditorWindow (gm, { 40, 0, 160, 100 });
    }
    EXPECT_EQ (marks.getPixelAt (12, 17), juce::Colours::white) << "inside the pointer";
    EXPECT_TRUE (areaHoldsNear (marks, { 40, 12, 160, 88 }, juce::Colours::white, 30)) << "the editor's pitch line";

    juce::Image wave (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics gw (wave);
        dawWaveform (gw, { 5, 0, 4, 20 }, juce::Colours::white);
    }
    EXPECT_FALSE (drawsAnything (wave)) << "4 px wide: no bars";
}

TEST (DawPictures, EveryScenePaintsInsideItsStripAndShowsWhatToClick)
{
    for (const auto& entry : DawGuide::entries())
    {
        const auto name = juce::String::fromUTF8 (entry.name);
        const int n = dawPictureCount (name);
        // Entries and pictures are tied together by name alone, so renaming an entry in one place
        // only ends the test here.
        ASSERT_GT (n, 0) << name;
        for (const float width : { 900.0f, 300.0f, 40.0f })
        {
            juce::Image image (juce::Image::ARGB, 1000, 160, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            const juce::Rectangle<int> strip (20, 20, (int) width, 122);
            g.reduceClipRegion (strip);
            paintDawPictures (g, name, strip.toFloat());
            EXPECT_EQ (pixelsOutside (image, strip), 0) << name << " " << width;

            // The scene check below assumes panels that share the strip evenly. At 900 their width
            // is capped instead, and at 40 there is no room for a scene.
            if (width != 300.0f)
                continue;
            // Three panels in 300 get (300 - 2 * 8) / 3, about 94.7 each. A scene lies 10 in from
            // its panel's sides, 21 below the strip's top and 8 above its bottom.
            const float p = (300.0f - (float) (n - 1) * 8.0f) / (float) n;
            for (int i = 0; i < n; ++i)
            {
                const auto scene = juce::Rectangle<float> (20 + (float) i * (p + 8) + 10, 41, p - 20, 93).toNearestInt();
                EXPECT_TRUE (areaHoldsNear (image, scene.expanded (3), juce::Colour (0xffd2cab8), 24))
                    << name << " panel " << i + 1 << ": the highlight or the notes";
            }
        }
    }

    juce::Image image (juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // A name without pictures must leave the image untouched, both for a single scene and for
        // the whole strip.
        paintDawScene (g, "Bitwig", 0, { 0, 0, 100, 100 });
        paintDawPictures (g, "Bitwig", { 0, 0, 100, 100 });
    }
    EXPECT_FALSE (drawsAnything (image));
}

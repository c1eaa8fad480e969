/*
 * Checks the text and colour helpers against tables of inputs, and the four font getters by
 * family, height, width and drawn pixels. The tables lean on the edges: negative numbers, NaN,
 * values just short of a whole second and the smallest int. The font tests also compare typeface
 * pointers, which shows both that the weights differ and that each getter keeps handing out one
 * shared typeface, even when first called from several threads at once.
 */
#include <gtest/gtest.h>

#include "ui/Typefaces.h"

#include <array>
#include <barrier>
#include <thread>

TEST (Typefaces, NoteNamesUseSharpsAndOctaveMinusOneAtZero)
{
    // For notes from 0 up, the octave is midi / 12 - 1 and the remainder picks the name: 61 is 5 x
    // 12 + 1, so C# in octave 4.
    const std::pair<int, const char*> cases[] = {
        { 60, "C4" }, { 69, "A4" }, { 61, "C#4" }, { 70, "A#4" }, { 0, "C-1" },
        { 127, "G9" }, { 11, "B-1" }, { 12, "C0" }, { -1, "B-1" }, { -12, "C-2" }, { -13, "B-2" },
    };
    for (const auto& [midi, name] : cases)
        EXPECT_EQ (noteName (midi), name) << midi;
}

TEST (Typefaces, TimeTextIsWholeMinutesAndSeconds)
{
    // Seconds are cut, not rounded, but with a tiny tolerance: half a microsecond short of 60
    // counts as 60, two microseconds short does not. Minutes run on past 59 without hours, and
    // negative or NaN times show as zero.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0:00" }, { 59.9999995, "1:00" }, { 59.999998, "0:59" }, { 75.4, "1:15" },
        { 3600.0, "60:00" }, { -3.0, "0:00" }, { -0.0000005, "0:00" }, { 9.99, "0:09" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (timeText (seconds), text) << seconds;

    // Far beyond any take: a large but well-formed text, never a wrapped negative one.
    EXPECT_FALSE (timeText (1.0e12).startsWith ("-"));
}

TEST (Typefaces, HarmonyColoursRepeatEveryFourVoices)
{
    // Negative voices wrap round too, so -1 takes the colour of 3, where a bare % would give the
    // index -1. The smallest int is a multiple of 4 and gets colour 0; it has no positive
    // counterpart, so negating it would overflow.
    const std::pair<int, juce::uint32> cases[] = {
        { 0, 0xff9d93c9 }, { 1, 0xffc493b8 }, { 2, 0xff8a9be0 }, { 3, 0xffb8a8e6 }, { 4, 0xff9d93c9 },
        { 5, 0xffc493b8 }, { -1, 0xffb8a8e6 }, { -4, 0xff9d93c9 }, { -5, 0xffb8a8e6 }, { 1000003, 0xffb8a8e6 },
        { std::numeric_limits<int>::min(), 0xff9d93c9 },
    };
    for (const auto& [voice, argb] : cases)
        EXPECT_EQ (harmonyColour (voice).getARGB(), argb) << voice;
}

TEST (Typefaces, FontsCarryTheEmbeddedTypefacesAtAPixelHeight)
{
    // Medium and SemiBold are files of their own; the framework reports their typographic family.
    const std::tuple<juce::Font, const char*> cases[] = {
        { regularFont (12.0f), "DM Sans" },
        { mediumFont (12.0f), "DM Sans" },
        { semiBoldFont (12.0f), "DM Sans" },
        { monoFont (12.0f), "Geist Mono" },
    };
    for (const auto& [font, family] : cases)
    {
        EXPECT_EQ (font.getTypefaceName(), family);
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        // Holds for SemiBold as well: its weight comes from the typeface itself, not from a bold
        // style flag.
        EXPECT_FALSE (font.isBold());
        EXPECT_EQ (textWidth (font, {}), 0.0f);
        EXPECT_GT (textWidth (font, "Capture"), 20.0f) << family;
    }

    // The three weights report the same family name, so only the typeface pointers can tell them
    // apart.
    EXPECT_NE (regularFont (12.0f).getTypefacePtr(), mediumFont (12.0f).getTypefacePtr());
    EXPECT_NE (mediumFont (12.0f).getTypefacePtr(), semiBoldFont (12.0f).getTypefacePtr());

    // Geist Mono is monospaced; the DM Sans weights are not, and SemiBold is wider.
    EXPECT_FLOAT_EQ (textWidth (monoFont (11.5f), "iiii"), textWidth (monoFont (11.5f), "MMMM"));
    EXPECT_LT (textWidth (regularFont (13.0f), "iiii"), textWidth (regularFont (13.0f), "MMMM"));
    EXPECT_LT (textWidth (regularFont (13.0f), "Velmora"), textWidth (semiBoldFont (13.0f), "Velmora"));
    // Whitespace counts.
    EXPECT_GT (textWidth (regularFont (13.0f), "a  b"), textWidth (regularFont (13.0f), "ab"));
}

TEST (Typefaces, EachTypefaceIsMadeOnceWhenThreadsAskTogether)
{
    // Each test runs in a process of its own under ctest, so the getters are fresh here.
    using Getter = juce::Font (*) (float);
    const std::array<Getter, 4> getters { regularFont, mediumFont, semiBoldFont, monoFont };
    constexpr int numThreads = 6;
    // Starts as null pointers, so a slot that no thread filled is caught by the ASSERT_NE below.
    std::array<std::array<juce::Typeface*, 4>, numThreads> seen {};
    // Holds each thread until all six have arrived, so that their first calls to the getters
    // overlap as far as possible.
    std::barrier start (numThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            start.arrive_and_wait();
            // Each thread writes only its own row, so the array needs no lock; it is read after
            // the joins.
            for (size_t i = 0; i < getters.size(); ++i)
                seen[(size_t) t][i] = getters[i] (13.0f).getTypefacePtr().get();
        });
    for (auto& thread : threads)
        thread.join();

    for (size_t i = 0; i < getters.size(); ++i)
    {
        ASSERT_NE (seen[0][i], nullptr);
        for (int t = 1; t < numThreads; ++t)
            EXPECT_EQ (seen[(size_t) t][i], seen[0][i]);
        // Another height must still share the typeface made for 13 px.
        EXPECT_EQ (getters[i] (20.0f).getTypefacePtr().get(), seen[0][i]);
    }
}

TEST (Typefaces, DrawGlyphs)
{
    for (auto font : { regularFont (20.0f), mediumFont (20.0f), semiBoldFont (20.0f), monoFont (20.0f) })
    {
        juce::Image image (juce::Image::ARGB, 120, 30, true, juce::SoftwareImageType());
        {
            // The inner block ends the Graphics before the pixels are read.
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText ("Vocal 0:12", image.getBounds(), juce::Justification::centredLeft, false);
        }
        // The image began transparent, so alpha alone tells ink from background; above 128 leaves
        // out the faint antialiased edges.
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (inked, 60) << font.getTypefaceName();
    }
}

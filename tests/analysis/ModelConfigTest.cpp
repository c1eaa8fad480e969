/*
 * Checks the readers that take decoding, gate and split settings from JSON text, and the section
 * and number search beneath them. The file tests write a text into a temporary folder, read it
 * into a settings object and compare both the returned flag and the fields, because several
 * readers leave partial values behind when they refuse. The search goes by key and text range, not
 * by a full parse, and many cases pin what follows from that. Others cover truncated files, values
 * out of range and locales with decimal commas.
 */
#include "analysis/ModelConfig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iostream>
#include <cmath>
#include <locale>
#include <string>
#include <tuple>

namespace
{
class ModelConfigFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-config", "");
        // A fatal failure here makes the framework skip the test body, so no test writes into a
        // folder that does not exist.
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const std::string& text)
    {
        // A new name for each call keeps the files of one test apart.
        auto file = folder.getNonexistentChildFile ("model", ".json");
        EXPECT_TRUE (file.replaceWithText (juce::String::fromUTF8 (text.c_str())));
        return file;
    }

    juce::File folder;
};

// The text ends in two braces, the section's and the root's. Tests remove the last one to append
// another section.
const std::string fullDecode = R"({"decode": {"onset": 0.4, "inside": 0.45, "offset": 0.55,
    "min_note": 0.05, "settle": 0.02, "min_gap": 0.06}})";

struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};
} // namespace

TEST (ModelConfig, SectionsAndNumbers)
{
    const std::string text = R"({"a": {"b": {"c": 1}}, "n": 5, "open": {"x": 1 )";
    // The span includes both braces and matches nested ones, so it ends at the second closing
    // brace and not at the first.
    const auto a = jsonSection (text, "a");
    ASSERT_TRUE (a.has_value());
    EXPECT_EQ (text.substr (a->begin, a->end - a->begin), R"({"b": {"c": 1}})");

    const auto n = jsonSection (text, "n");
    ASSERT_TRUE (n.has_value());
    EXPECT_FALSE (n->isObject());
    EXPECT_EQ (text[n->begin], '5');

    // An object that is never closed counts as absent, which is how a cut-off file is noticed. A
    // plain value such as n gives a section that is not an object.
    EXPECT_FALSE (jsonSection (text, "open").has_value());
    EXPECT_FALSE (jsonSection (text, "missing").has_value());
    EXPECT_FALSE (jsonSection (R"({"end": )", "end")->isObject());

    bool found = false;
    // Key c lies one level deeper than a's own keys and is still found: the search covers the
    // whole range without regard to nesting.
    EXPECT_EQ (jsonNumber (text, *a, "c", found), 1.0);
    EXPECT_TRUE (found);
    EXPECT_EQ (jsonNumber (text, *a, "n", found), 0.0); // lies after the section
    EXPECT_FALSE (found);
    EXPECT_EQ (jsonNumber (R"({"k" x)", { 0, 7 }, "k", found), 0.0); // no colon
    EXPECT_FALSE (found);

    // Text that is not a number reads as 0 and parsing stops at the first character that does not
    // belong. An overflow stays infinite instead of turning into 0, so that a range check can
    // still refuse it.
    const std::pair<const char*, double> numbers[] = { { " \t\n1.5", 1.5 }, { "+2", 2.0 },  { "-3e2", -300.0 },
                                                       { "true", 0.0 },     { "null", 0.0 }, { "\"7\"", 0.0 },
                                                       { ".5,", 0.5 },      { "5.}", 5.0 }, { "1e-999", 0.0 },
                                                       { "+-1", 0.0 } };
    for (const auto& [given, expected] : numbers)
        EXPECT_EQ (parseJsonNumber (given), expected) << given;
    EXPECT_TRUE (std::isinf (parseJsonNumber ("1e999")));
}

TEST_F (ModelConfigFiles, DecodeConfigCases)
{
    struct Case
    {
        std::string json;
        bool ok;
        double onset, settle;
        bool adaptive;
        double alpha, quantile, lo;
    };
    const std::string adaptive = R"(, "adaptive": {"alpha": 1.2, "quantile": 0.6, "lo": 0.1}})";
    // Without the root's closing brace, so that the adaptive text, which brings its own, can
    // follow.
    const std::string decodeOnly = fullDecode.substr (0, fullDecode.size() - 1);

    // A missing key stores 0 and makes the result false, as the empty decode object shows. If
    // there is no usable decode object, the defaults 0.5 and 0.03 stay. A key whose value is null
    // or a string counts as present and reads as 0. The optional lo keeps 0.03, while an adaptive
    // section without its quantile is refused with adaptive already set. Callers must not use the
    // settings after a false result.
    const Case cases[] = {
        { fullDecode, true, 0.4, 0.02, false, 0.0, 0.0, 0.03 },
        { decodeOnly + adaptive, true, 0.4, 0.02, true, 1.2, 0.6, 0.1 },
        { R"({"adaptive": {"alpha": 1.2, "quantile": 0.6}, )" + fullDecode.substr (1), true, 0.4, 0.02, true, 1.2, 0.6, 0.03 },
        { decodeOnly + R"(, "adaptive": {"alpha": 1.2}})", false, 0.4, 0.02, true, 1.2, 0.0, 0.03 },
        { decodeOnly + R"(, "adaptive": true})", true, 0.4, 0.02, false, 0.0, 0.0, 0.03 },
        { R"({"decode": {}})", false, 0.0, 0.0, false, 0.0, 0.0, 0.03 },
        { R"({"decode": 5})", false, 0.5, 0.03, false, 0.0, 0.0, 0.03 },
        { R"({"other": {"onset": 1}})", false, 0.5, 0.03, false, 0.0, 0.0, 0.03 },
        { R"({"decode": {"onset": 0.4, "inside": 0.45)", false, 0.5, 0.03, false, 0.0, 0.0, 0.03 },
        { R"({"decode": {"onset": null, "inside": 1, "offset": 1, "min_note": 1, "settle": "x", "min_gap": 1}})", true,
          0.0, 0.0, false, 0.0, 0.0, 0.03 },
        { R"({"decode": {"onset": 0.4, "inside": 1, "offset": 1, "min_note": 1, "min_gap": 1}, "settle": 0.5})", false,
          0.4, 0.0, false, 0.0, 0.0, 0.03 },
    };

    for (const auto& c : cases)
    {
        DecodeConfig config;
        EXPECT_EQ (readDecodeConfig (write (c.json), config), c.ok) << c.json;
        EXPECT_EQ (config.onset, c.onset) << c.json;
        EXPECT_EQ (config.settle, c.settle) << c.json;
        EXPECT_EQ (config.adaptive, c.adaptive) << c.json;
        EXPECT_EQ (config.alpha, c.alpha) << c.json;
        EXPECT_EQ (config.quantile, c.quantile) << c.json;
        EXPECT_EQ (config.lo, c.lo) << c.json;
    }

    DecodeConfig config;
    ASSERT_TRUE (readDecodeConfig (write (fullDecode), config));
    EXPECT_EQ (config.inside, 0.45);
    EXPECT_EQ (config.offset, 0.55);
    EXPECT_EQ (config.min_note, 0.05);
    EXPECT_EQ (config.min_gap, 0.06);

    // A value that is neither default nor zero shows that an absent file, or a folder in place of
    // one, leaves the settings untouched.
    config.onset = 0.9;
    EXPECT_FALSE (readDecodeConfig (folder.getChildFile ("absent.json"), config));
    EXPECT_FALSE (readDecodeConfig (folder, config));
    EXPECT_EQ (config.onset, 0.9);
}

TEST_F (ModelConfigFiles, DecodeValuesOutsideTheirRangeAreRefused)
{
    // A key of the full config given another value; the boundaries read.
    const std::string whole = R"({"decode": {"onset": 0.4, "inside": 0.45, "offset": 0.55, "min_note": 0.05,
        "settle": 0.02, "min_gap": 0.06}, "adaptive": {"alpha": 1.2, "quantile": 0.6, "lo": 0.1}})";
    const auto with = [&whole] (const std::string& key, const std::string& value)
    {
        // The quotes keep the search to the whole key. Two characters are skipped for the colon
        // and the one space that follows it in this text, and the old value ends at the next comma
        // or brace: lo with -1 turns "lo": 0.1}} into "lo": -1}}.
        const auto at = whole.find (':', whole.find ("\"" + key + "\"")) + 2;
        return whole.substr (0, at) + value + whole.substr (whole.find_first_of (",}", at));
    };
    // Both ends of the range 0 to 1 are allowed, for the probabilities and for the times in
    // seconds. Alpha is 1.2 in the valid text, so it is not held to 1, but it has to be finite.
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "onset", "nan", false },     { "onset", "1.01", false },    { "onset", "1", true },
        { "inside", "-0.1", false },   { "inside", "0", true },       { "offset", "1e999", false },
        { "lo", "-1", false },         { "quantile", "NaN", false },  { "quantile", "1.2", false },
        { "quantile", "1", true },     { "alpha", "nan", false },     { "alpha", "-1e999", false },
        { "settle", "-2.03", false },  { "settle", "1e300", false },  { "settle", "1", true },
        { "min_gap", "inf", false },   { "min_gap", "1.5", false },   { "min_note", "1.0001", false },
    };
    for (const auto& [key, value, ok] : cases)
    {
        DecodeConfig config;
        EXPECT_EQ (readDecodeConfig (write (with (key, value)), config), ok) << key << ": " << value;
    }
}

// A cut can leave text that looks valid: 0.45 may end as 0.4, or the whole adaptive section may be
// gone after a complete decode section. Such a prefix must be refused and not read as other
// settings. The prefix that lacks just the final line break is complete and may read.
TEST_F (ModelConfigFiles, EveryTruncationOfAConfigIsRefusedOrReadsExactly)
{
    const auto decodeOf = [] (const DecodeConfig& c)
    { return std::tuple (c.onset, c.inside, c.offset, c.min_note, c.settle, c.min_gap, c.adaptive, c.alpha, c.quantile, c.lo); };
    // NaN is not equal to itself, so a switched-off limit is replaced by a number before the
    // comparison.
    const auto gateOf = [] (const BreathGate& g)
    { return std::tuple (g.threshold, g.shortestFrames, g.gapFrames, g.voicedShare, g.overDb, std::isnan (g.underDb) ? 1e9 : g.underDb); };

    const std::string decode = R"({"decode": {"onset": 0.4, "inside": 0.45, "offset": 0.55, "min_note": 0.05,
  "settle": 0.02, "min_gap": 0.06}, "adaptive": {"alpha": 1.2, "quantile": 0.6, "lo": 0.1}}
)";
    const std::string gate = R"({"threshold": 0.7, "shortest_frames": 6, "gap_frames": 2,
  "gate": {"voiced_share": 0.4, "over_db": -12, "under_db": -40}}
)";

    DecodeConfig wholeDecode;
    ASSERT_TRUE (readDecodeConfig (write (decode), wholeDecode));
    BreathGate wholeGate;
    ASSERT_TRUE (readGateConfig (write (gate), wholeGate));

    for (size_t size = 0; size < decode.size(); ++size)
    {
        DecodeConfig config;
        if (readDecodeConfig (write (decode.substr (0, size)), config))
        {
            EXPECT_EQ (decodeOf (config), decodeOf (wholeDecode)) << size << " bytes";
        }
    }
    for (size_t size = 0; size < gate.size(); ++size)
    {
        BreathGate read;
        if (readGateConfig (write (gate.substr (0, size)), read))
        {
            EXPECT_EQ (gateOf (read), gateOf (wholeGate)) << size << " bytes";
        }
    }
}

TEST_F (ModelConfigFiles, GateConfigCases)
{
    struct Case
    {
        std::string json;
        bool ok;
        double threshold;
        int shortest, gap;
        double voicedShare, overDb, underDb; // NaN: switched off
    };
    const double off = std::nan ("");
    // Frame counts round half away from zero: 7.5 gives 8 and -2.5 gives -3. The threshold 0.3
    // inside the gate beats the later 0.9 because the first match in the text counts, but under_db
    // is looked for inside the gate object alone. A missing threshold stores 0, while a missing
    // shortest_frames keeps its default 8; both are refused.
    const Case cases[] = {
        { R"({"threshold": 0.7, "shortest_frames": 7.5, "gap_frames": -2.5,
              "gate": {"voiced_share": 0.4, "over_db": -12, "under_db": -40}})",
          true, 0.7, 8, -3, 0.4, -12.0, -40.0 },
        { R"({"threshold": 0.7, "shortest_frames": 6, "gate": {"under_db": null}})", true, 0.7, 6, 3, 0.5, -15.0, off },
        { R"({"threshold": 0.7, "shortest_frames": 6, "gate": {"under_db":none}})", true, 0.7, 6, 3, 0.5, -15.0, off },
        { R"({"threshold": 0.7, "shortest_frames": 6})", true, 0.7, 6, 3, 0.5, -15.0, off },
        { R"({"gate": {"threshold": 0.3}, "threshold": 0.9, "shortest_frames": 8})", true, 0.3, 8, 3, 0.5, -15.0, off },
        { R"({"gate": {}, "under_db": -30, "threshold": 0.7, "shortest_frames": 6})", true, 0.7, 6, 3, 0.5, -15.0, off },
        { R"({"shortest_frames": 6})", false, 0.0, 8, 3, 0.5, -15.0, off },
        { R"({"threshold": 0.6})", false, 0.6, 8, 3, 0.5, -15.0, off },
    };

    for (const auto& c : cases)
    {
        BreathGate gate;
        gate.underDb = -99.0; // a present "gate" section resets it
        // In rows without a gate section the table's underDb is not used; the preset -99 has to
        // survive instead.
        const bool hasGate = c.json.find ("\"gate\"") != std::string::npos;
        EXPECT_EQ (readGateConfig (write (c.json), gate), c.ok) << c.json;
        EXPECT_EQ (gate.threshold, c.threshold) << c.json;
        EXPECT_EQ (gate.shortestFrames, c.shortest) << c.json;
        EXPECT_EQ (gate.gapFrames, c.gap) << c.json;
        EXPECT_EQ (gate.voicedShare, c.voicedShare) << c.json;
        EXPECT_EQ (gate.overDb, c.overDb) << c.json;
        if (! hasGate)
        {
            EXPECT_EQ (gate.underDb, -99.0) << c.json;
        }
        else if (std::isnan (c.underDb))
        {
            EXPECT_TRUE (std::isnan (gate.underDb)) << c.json;
        }
        else
        {
            EXPECT_EQ (gate.underDb, c.underDb) << c.json;
        }
    }

    BreathGate untouched;
    EXPECT_FALSE (readGateConfig (folder.getChildFile ("absent.json"), untouched));
    EXPECT_EQ (untouched.threshold, 0.8);
}

TEST_F (ModelConfigFiles, SplitConfigCases)
{
    struct Case
    {
        const char* json;
        bool ok;
        int gpu, cpu;
    };
    // Counts are truncated here, so 2.9 gives 2, unlike the rounding of the gate's frames. Zero is
    // refused, and a refusal writes neither value, even when gpu alone was valid. Keys at the top
    // level do not stand in for the split object.
    const Case cases[] = {
        { R"({"split": {"gpu": 2.9, "cpu": 1}})", true, 2, 1 },
        { R"({"split": {"gpu": 1, "cpu": 0}})", false, -1, -1 },
        { R"({"split": {"gpu": 3}})", false, -1, -1 },
        { R"({"split": [1, 2]})", false, -1, -1 },
        { R"({"gpu": 2, "cpu": 2})", false, -1, -1 },
        { R"({"decode": {}, "split": {"cpu": 4, "gpu": 1e0}})", true, 1, 4 },
    };
    for (const auto& c : cases)
    {
        int gpu = -1, cpu = -1;
        EXPECT_EQ (readSplitConfig (write (c.json), gpu, cpu), c.ok) << c.json;
        EXPECT_EQ (gpu, c.gpu) << c.json;
        EXPECT_EQ (cpu, c.cpu) << c.json;
    }
}

TEST_F (ModelConfigFiles, NumbersIgnoreTheProcessLocale)
{
    // The returned pointer refers to storage that the next setlocale call may overwrite, so the
    // name is copied.
    const std::string oldC = std::setlocale (LC_ALL, nullptr);
    const auto oldCpp = std::locale();

    // The C library's locale when the system has one with decimal commas,
    // and in any case a C++ global locale with them.
    const bool cLocale = std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr;
    // The new locale takes ownership of the facet and deletes it with its last reference.
    std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));

    DecodeConfig config;
    // A reader that followed the locale would stop at the point and take 0.45 as 0 and 6.5 as 6.
    // The latter shows up as 6 shortest frames instead of 7.
    const bool ok = readDecodeConfig (write (fullDecode), config);
    BreathGate gate;
    const bool gateOk = readGateConfig (write (R"({"threshold": 0.75, "shortest_frames": 6.5})"), gate);

    // The C++ locale goes back first because setting a named one also changes the C locale, which
    // the next line then puts right. Both happen before the checks, so that nothing is reported
    // under the changed locales.
    std::locale::global (oldCpp);
    std::setlocale (LC_ALL, oldC.c_str());

    EXPECT_TRUE (ok);
    EXPECT_EQ (config.inside, 0.45);
    EXPECT_EQ (config.min_note, 0.05);
    EXPECT_TRUE (gateOk);
    EXPECT_EQ (gate.threshold, 0.75);
    EXPECT_EQ (gate.shortestFrames, 7);
    if (! cLocale)
        std::cout << "[ note ] de_DE.UTF-8 is not installed; only the C++ global locale had decimal commas\n";
}

/*
 * Checks that a Retuner keeps the side channel it is given when the take has sound and drops it
 * when the take is all zeros, through both setAudio and setAnalysis.
 */
#include "retune/Retuner.h"

#include <gtest/gtest.h>

TEST (RetunerSide, KeepsASideChannelOnlyBesideASoundingTake)
{
    Retuner retuner;
    const std::vector<float> sounding (4410, 0.2f), silent (4410, 0.0f), side (4410, 0.05f);

    retuner.setAudio (sounding, 44100.0, side);
    ASSERT_NE (retuner.sideChannel(), nullptr);
    EXPECT_EQ (*retuner.sideChannel(), side);

    retuner.setAudio (silent, 44100.0, side); // nothing to be the side of
    EXPECT_EQ (retuner.sideChannel(), nullptr);

    retuner.setAnalysis (nullptr, std::make_shared<std::vector<float>> (sounding), 44100.0, side);
    EXPECT_NE (retuner.sideChannel(), nullptr);
    // The side from the call before is still held here, so null afterwards shows it was cleared.
    retuner.setAnalysis (nullptr, std::make_shared<std::vector<float>> (silent), 44100.0, side);
    EXPECT_EQ (retuner.sideChannel(), nullptr);
}

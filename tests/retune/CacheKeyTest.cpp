#include "retune/CacheKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST (CacheKey, MatchesOnlyTheObjectItWasMadeFrom)
{
    CacheKey key;
    const std::shared_ptr<std::vector<float>> none;
    EXPECT_TRUE (key.matches (none));

    // Not made with make_shared, so the memory goes with the last holder
    // even while the key's weak reference remains.
    std::shared_ptr<std::vector<float>> audio (new std::vector<float> (8, 0.5f));
    EXPECT_FALSE (key.matches (audio));
    key = audio;
    EXPECT_TRUE (key.matches (audio));
    EXPECT_TRUE (key.matches (std::shared_ptr<const std::vector<float>> (audio)));
    EXPECT_FALSE (key.matches (none));
    EXPECT_FALSE (key.matches (std::make_shared<std::vector<float>> (*audio))) << "equal contents, another object";

    // A new object at the freed object's address is another object.
    const auto* address = audio.get();
    audio.reset();
    std::shared_ptr<std::vector<float>> successor;
    for (int i = 0; i < 100 && successor.get() != address; ++i)
        successor.reset (new std::vector<float> (8, 0.5f));
    EXPECT_FALSE (key.matches (successor));

    key.clear();
    EXPECT_TRUE (key.matches (none));
}

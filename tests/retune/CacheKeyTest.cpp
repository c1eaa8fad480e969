/*
 * Checks that a CacheKey recognises the object it was set from by its ownership as well as its
 * address, without keeping it alive. An empty key matches only a null pointer.
 */
#include "retune/CacheKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

TEST (CacheKey, MatchesOnlyTheObjectItWasMadeFrom)
{
    CacheKey key;
    EXPECT_TRUE (key.matches (std::shared_ptr<int>()));

    auto a = std::make_shared<int> (1);
    auto b = std::make_shared<int> (1);
    key = a;
    EXPECT_TRUE (key.matches (a));
    EXPECT_TRUE (key.matches (std::shared_ptr<const int> (a)));
    EXPECT_FALSE (key.matches (b));
    EXPECT_FALSE (key.matches (std::shared_ptr<int>()));
    EXPECT_FALSE (key.matches (std::shared_ptr<int> (b, a.get()))); // a's address in b's ownership

    key.clear();
    EXPECT_FALSE (key.matches (a));
    EXPECT_TRUE (key.matches (std::shared_ptr<int>()));

    key = a;
    std::weak_ptr<int> watch = a;
    a.reset();
    EXPECT_TRUE (watch.expired()); // the key does not keep the object alive
}

TEST (CacheKey, NeverMatchesANewObjectAtAFreedAddress)
{
    alignas (int) unsigned char storage[sizeof (int)];
    // Builds each object in the same buffer, with a deleter that frees nothing, so the second
    // surely gets the first one's address. An address comparison alone would then match wrongly.
    const auto inStorage = [&] (int value) { return std::shared_ptr<int> (new (storage) int (value), [] (int*) {}); };

    CacheKey key;
    auto first = inStorage (1);
    key = first;
    first.reset();
    const auto second = inStorage (2);
    ASSERT_EQ ((void*) second.get(), (void*) storage);
    EXPECT_FALSE (key.matches (second));
}

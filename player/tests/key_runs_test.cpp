/*
 * Checks KeyRuns, which keeps keys as runs of neighbours, first against a std::set under random
 * changes and then on one long run that is split, joined again and removed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "player/key_runs.h"

namespace vireola::player {
namespace {

// Random adds and range removals, near both ends of the keys and in the middle, checked against a
// plain set after each step: membership, the end of each run, and that runs never touch.
TEST(KeyRunsTest, AgreesWithAPlainSetUnderRandomAddsAndRemovals) {
    // The last base puts offset 40 exactly on INT32_MAX, and the first puts offset 0 on key 1, so
    // both ends of the key range are exercised.
    constexpr LONG kMax = INT32_MAX;
    const LONG bases[] = {1, 1000, kMax - 40};
    // The fixed seed gives the same steps each time, so a reported step number can be reproduced.
    std::mt19937 random(7);
    for (LONG base : bases) {
        KeyRuns runs;
        std::set<LONG> plain;
        auto keyAt = [&](int offset) { return LONG(int64_t(base) + offset); };
        for (int step = 0; step < 3000; ++step) {
            const int a = int(random() % 41), b = int(random() % 41);
            if (random() % 3) {
                EXPECT_EQ(runs.Add(keyAt(a)), plain.insert(keyAt(a)).second);
            } else {
                // The range is never reversed, but its length depends on the draw order: a = 10, b
                // = 30 removes offsets 10 to 14, while a = 30, b = 10 removes 10 to 30.
                const LONG first = keyAt(std::min(a, b)), last = keyAt(std::min(std::max(a, b), a + 4));
                runs.Remove(first, last);
                plain.erase(plain.lower_bound(first), plain.upper_bound(last));
            }
            size_t expectedRuns = 0;
            // Looks one key beyond either side of offsets 0 to 40, where a run that grew too far
            // would show.
            for (int offset = -1; offset <= 41; ++offset) {
                const int64_t key = int64_t(base) + offset;
                if (key < 1 || key > kMax)
                    continue;
                const bool in = plain.count(LONG(key)) != 0;
                ASSERT_EQ(runs.Contains(LONG(key)), in) << "key " << key << " at step " << step;
                if (!in)
                    continue;
                if (!plain.count(LONG(key - 1)) || key == 1)
                    ++expectedRuns;
                // Kept in 64 bits, with the bound tested first, so the walk ends at INT32_MAX
                // without overflowing.
                int64_t last = key;
                while (last < kMax && plain.count(LONG(last + 1)))
                    ++last;
                LONG end = 0;
                ASSERT_TRUE(runs.RunEnd(LONG(key), &end));
                EXPECT_EQ(end, last);
            }
            ASSERT_EQ(runs.Runs(), expectedRuns) << "at step " << step;
        }
    }
}

TEST(KeyRunsTest, AListsKeysTakenInARowAreOneRunAndGoInOneRemoval) {
    KeyRuns runs;
    for (LONG key = 1; key <= 100000; ++key)
        ASSERT_TRUE(runs.Add(key));
    EXPECT_EQ(runs.Runs(), 1u);
    // Taking out one inner key leaves 1 to 499 and 501 to 100000; adding it back must join the
    // two.
    runs.Remove(500, 500);
    EXPECT_EQ(runs.Runs(), 2u);
    EXPECT_FALSE(runs.Contains(500));
    EXPECT_TRUE(runs.Add(500));
    EXPECT_EQ(runs.Runs(), 1u);
    runs.Remove(1, 100000);
    EXPECT_EQ(runs.Runs(), 0u);
    EXPECT_FALSE(runs.Contains(1));
}

}  // namespace
}  // namespace vireola::player

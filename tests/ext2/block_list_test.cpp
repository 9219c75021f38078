/*
 * Tests BlockList, which stores a file's block numbers as runs: consecutive numbers share one run
 * and zeros (holes) share another, while reading back by index, by iteration and by equality must
 * give the plain sequence. Each run's index is where it starts in that sequence.
 */
#include "ext2/block_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

// Copies the list by iterating, so iteration is checked apart from operator[].
std::vector<std::uint64_t> blocks_of(const BlockList& list) {
  return {list.begin(), list.end()};
}

TEST(BlockListTest, ReadsBackWhatWasAppendedInOrder) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> blocks;
    std::size_t runs;
  };
  // Example: {7, 8, 20, 21} breaks where 8 is followed by 20, making runs [7, 8] and [20, 21]. In
  // {5, 0, 6} the hole keeps 5 and 6 in separate runs.
  const Case cases[] = {
      {"empty", {}, 0},
      {"one block", {7}, 1},
      {"consecutive blocks are one run", {7, 8, 9, 10}, 1},
      {"a gap in the numbers starts a run", {7, 8, 20, 21}, 2},
      {"going back starts a run", {9, 8}, 2},
      {"holes are one run between blocks", {5, 0, 0, 0, 6}, 3},
      {"a hole does not join the blocks around it", {5, 0, 6}, 3},
      {"holes first and last", {0, 0, 3, 4, 0}, 3},
      {"block numbers of 64 bits", {0xFFFFFFFFull, 0x100000000ull, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockList list;
    for (const std::uint64_t b : c.blocks) {
      list.push_back(b);
    }
    EXPECT_EQ(list.size(), c.blocks.size());
    EXPECT_EQ(list.empty(), c.blocks.empty());
    EXPECT_EQ(list.runs().size(), c.runs);
    EXPECT_EQ(blocks_of(list), c.blocks);
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(list[i], c.blocks[i]) << "index " << i;
    }
    // Each run must start where the runs before it end, so the runs tile the list with no gap or
    // overlap. For {0, 0, 3, 4, 0} the starts are 0, 2 and 4.
    std::uint64_t covered = 0;
    for (std::size_t r = 0; r < list.runs().size(); ++r) {
      EXPECT_EQ(list.runs()[r].index, covered);
      covered += list.run_length(r);
    }
    EXPECT_EQ(covered, list.size());
  }
}

// The size is 1 + 2^40 + 5 + 1 + 1. The pushed 0 joins the hole run, leaving three runs: [12], the
// holes, and [40].
TEST(BlockListTest, MillionsOfHolesAreOneRun) {
  BlockList list{12};
  list.append_holes(std::uint64_t{1} << 40);
  list.append_holes(5);
  list.push_back(0);
  list.push_back(40);
  ASSERT_EQ(list.runs().size(), 3u);
  EXPECT_EQ(list.size(), (std::uint64_t{1} << 40) + 8);
  EXPECT_EQ(list[0], 12u);
  EXPECT_EQ(list[1], 0u);
  EXPECT_EQ(list[list.size() - 2], 0u);
  EXPECT_EQ(list[list.size() - 1], 40u);
  // Appending zero holes must not add an empty run.
  list.append_holes(0);
  EXPECT_EQ(list.runs().size(), 3u);
}

TEST(BlockListTest, EqualListsCompareEqualHoweverTheyWereBuilt) {
  BlockList one_by_one;
  for (const std::uint64_t b : {3u, 0u, 0u, 4u, 5u}) {
    one_by_one.push_back(b);
  }
  BlockList in_runs{3};
  in_runs.append_holes(2);
  in_runs.push_back(4);
  in_runs.push_back(5);
  EXPECT_EQ(one_by_one, in_runs);
  EXPECT_EQ(one_by_one, (BlockList{3, 0, 0, 4, 5}));
  EXPECT_FALSE(one_by_one == (BlockList{3, 0, 4, 5}));
  EXPECT_FALSE(one_by_one == (BlockList{3, 0, 0, 4, 6}));

  in_runs.clear();
  EXPECT_TRUE(in_runs.empty());
  EXPECT_EQ(in_runs, BlockList{});
  in_runs.push_back(9);
  EXPECT_EQ(blocks_of(in_runs), (std::vector<std::uint64_t>{9}));
}

}  // namespace
}  // namespace tarvik

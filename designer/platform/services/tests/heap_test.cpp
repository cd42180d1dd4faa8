#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "platform/services/heap.h"

namespace {

// Small blocks the heap has set aside for a later sweep after these were freed.
int SetAsideAfterFreeing(std::vector<void*>& blocks)
{
    for (void*& p : blocks) {
        std::free(p);
        p = nullptr;
    }
    return mallinfo2().smblks > 0 ? 1 : 0;
}

std::vector<void*> SmallBlocks()
{
    std::vector<void*> blocks(200);
    for (void*& p : blocks) p = std::malloc(48);
    return blocks;
}

}  // namespace

// While a bulk free is held, small blocks are merged as they are freed; nested holds keep it so until
// the outermost goes, and afterwards the heap sets them aside again.
TEST(Heap, BulkFreeMergesSmallBlocksAtOnceUntilTheOutermostGoes)
{
    malloc_trim(0);   // sweeps what earlier tests set aside
    std::vector<void*> blocks = SmallBlocks();
    if (SetAsideAfterFreeing(blocks) == 0)
        GTEST_SKIP() << "this allocator (a sanitizer's) sets no small blocks aside";
    {
        const zt::BulkFree outer;
        EXPECT_EQ(mallinfo2().smblks, 0u) << "taking the hold sweeps what was set aside";
        {
            const zt::BulkFree inner;
            blocks = SmallBlocks();
            EXPECT_EQ(SetAsideAfterFreeing(blocks), 0);
        }
        blocks = SmallBlocks();
        EXPECT_EQ(SetAsideAfterFreeing(blocks), 0) << "the outer hold still holds";
    }
    blocks = SmallBlocks();
    EXPECT_EQ(SetAsideAfterFreeing(blocks), 1) << "the usual keeping resumes";
    malloc_trim(0);
}

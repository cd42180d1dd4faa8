// The program's give-back: the free pages go back to the system, and the heap is left a region to
// grow into, as at start.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "ztapp/shell/program/programheap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
TEST(ProgramHeapGiveBack, DISABLED_AGiveBackLeavesARegionForTheNextOpen) {}
#else
long ResidentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// 64 MB of small blocks, as an open builds them, freed as a close frees them: the give-back returns
// their pages, and the heap's top is again a region of at least the start's size (address space the
// next open grows into, in huge pages), where malloc_trim alone leaves it next to nothing and the
// next open grows the heap a few pages at a time. The sanitizer's allocator is not this heap.
TEST(ProgramHeapGiveBack, AGiveBackLeavesARegionForTheNextOpen)
{
    int overcommit = 0;
    if (std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit && overcommit == 2)
        GTEST_SKIP() << "strict overcommit: the heap grows without its region";
    constexpr std::size_t kRegion = std::size_t{512} << 20;
    ZtPrepareProgramHeap();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 65536; ++i) {
        blocks.emplace_back(new char[1000]);
        std::memset(blocks.back().get(), 1, 1000);
    }
    const long touched = ResidentBytes();
    blocks.clear();
    blocks.shrink_to_fit();
    ZtGiveBackProgramHeap();
    EXPECT_LT(ResidentBytes(), touched - (48L << 20));
    EXPECT_GE(mallinfo2().keepcost, kRegion);
}
#endif

}  // namespace

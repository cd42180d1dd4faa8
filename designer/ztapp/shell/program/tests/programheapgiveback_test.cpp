// The program's give-back: the free pages go back to the system, and the heap is left a region to
// grow into, as at start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ztapp/shell/program/programheap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
TEST(ProgramHeapGiveBack, DISABLED_AGiveBackLeavesARegionForTheNextOpen) {}
TEST(ProgramHeapGiveBack, DISABLED_TheNextOpenFindsTheRegionsPagesWhole) {}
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

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// How many 4 KB pages of the 2 MB page at `page` are present.
long PresentPages(std::uintptr_t page)
{
    std::vector<std::uint64_t> entries(kHugePage / 4096);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const bool read = pagemap >= 0 && ::pread(pagemap, entries.data(), static_cast<std::size_t>(bytes),
                                              static_cast<off_t>(page / 4096 * sizeof(std::uint64_t))) == bytes;
    if (pagemap >= 0)
        ::close(pagemap);
    return read ? std::count_if(entries.begin(), entries.end(), [](std::uint64_t e) { return (e >> 63) != 0; }) : -1;
}

// Whether the 2 MB page at `page` lies in one mapping: where the heap's top was when memory went back,
// the heap grown again since is a mapping of its own, and a page across the two stays as it is.
bool InOneMapping(std::uintptr_t page)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::uintptr_t from = std::stoul(line, nullptr, 16);
        const std::uintptr_t to = std::stoul(line.substr(line.find('-') + 1), nullptr, 16);
        if (from <= page && page < to)
            return page + kHugePage <= to;
    }
    return false;
}

// Whether the kernel may map the 2 MB page at `page` as one (its mapping's THPeligible).
bool HugePagesAllowed(std::uintptr_t page)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find('-') != std::string::npos && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find(' ') > line.find('-')) {
            const std::uintptr_t from = std::stoul(line, nullptr, 16);
            const std::uintptr_t to = std::stoul(line.substr(line.find('-') + 1), nullptr, 16);
            inside = from <= page && page < to;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            return line.find('1') != std::string::npos;
        }
    }
    return false;
}

// Whether the kernel makes a 2 MB page whole on request (madvise(MADV_COLLAPSE), Linux 6.1), asked of a
// small mapping of the test's own: a kernel without it answers EINVAL, advice it does not know (as does
// one built without transparent huge pages). The program then simply leaves the pages as they are.
bool KernelCollapsesPages()
{
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    const std::size_t size = 2 * kHugePage;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return true;   // no answer: the test itself will say what fails
    const std::uintptr_t page = (reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
    std::memset(reinterpret_cast<void*>(page), 1, 4096);
    const bool unknown = ::madvise(reinterpret_cast<void*>(page), kHugePage, MADV_COLLAPSE) != 0 && errno == EINVAL;
    ::munmap(mapped, size);
    return !unknown;
}

// Blocks that outlive a close, spread among the freed ones (one every megabyte), keep a 4 KB page or
// two of each 2 MB page the give-back returns the rest of; before the next open those pages are whole
// again (the open then takes them in huge pages, not 4 KB at a time), and only after a give-back. Until
// then the kernel may not make them whole on its own (2 MB resident for a few objects each).
TEST(ProgramHeapGiveBack, TheNextOpenFindsTheRegionsPagesWhole)
{
    std::string thp;
    std::ifstream settings("/sys/kernel/mm/transparent_hugepage/enabled");
    if (!std::getline(settings, thp) || thp.find("[never]") != std::string::npos)
        GTEST_SKIP() << "transparent huge pages are off here: \"" << thp << "\"";
    if (!KernelCollapsesPages())
        GTEST_SKIP() << "this kernel cannot make a huge page whole on request (madvise MADV_COLLAPSE, Linux 6.1 "
                        "and later)";
    ZtPrepareProgramHeap();
    ZtReadyProgramHeap();   // an earlier test's give-back
    std::vector<std::unique_ptr<char[]>> blocks, kept;
    for (int i = 0; i < 65536; ++i) {
        blocks.emplace_back(new char[1000]);
        std::memset(blocks.back().get(), 1, 1000);
        if (i % 1024 == 0)
            kept.push_back(std::move(blocks.back()));
    }
    std::vector<std::uintptr_t> keptPages;
    for (const auto& block : kept) {
        const auto page = reinterpret_cast<std::uintptr_t>(block.get()) & ~(kHugePage - 1);
        if (page >= ZtProgramHeapRegionStart() && (keptPages.empty() || keptPages.back() != page))
            keptPages.push_back(page);
    }
    ASSERT_GE(keptPages.size(), 20u);
    EXPECT_EQ(ZtReadyProgramHeap(), 0);   // nothing went back yet
    blocks.clear();
    blocks.shrink_to_fit();
    ZtGiveBackProgramHeap();
    std::erase_if(keptPages, [](std::uintptr_t page) { return !InOneMapping(page); });
    ASSERT_GE(keptPages.size(), 20u);
    for (const std::uintptr_t page : keptPages) {
        ASSERT_LT(PresentPages(page), 512) << "the give-back left the 2 MB page at " << page << " whole";
        EXPECT_FALSE(HugePagesAllowed(page)) << "the 2 MB page at " << page;
    }
    EXPECT_GE(ZtReadyProgramHeap(), static_cast<int>(keptPages.size()));
    for (const std::uintptr_t page : keptPages) {
        EXPECT_EQ(PresentPages(page), 512) << "the 2 MB page at " << page;
        EXPECT_TRUE(HugePagesAllowed(page)) << "the 2 MB page at " << page;
    }
    EXPECT_EQ(ZtReadyProgramHeap(), 0);   // once for each give-back
    for (const auto& block : kept)
        EXPECT_EQ(block[999], 1);
}
#endif

}  // namespace

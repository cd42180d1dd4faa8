// The program's heap settings in glibc's and Linux's own terms, made first thing in main before
// anything is allocated in earnest. The benchmarks of the program's paths make them too, so that they
// measure what the program does; nothing in the libraries depends on them.
//
// Opening a large system builds hundreds of thousands of small objects, and every first touch of a
// fresh 4 KB page is a page fault, costly in a virtual machine: without these settings a whole process
// opening 10,000 instances spends most of its time faulting pages in. So the heap grows once by 512 MB
// of address space (M_TOP_PAD for one allocation; pages are only taken when touched) and that region
// is asked for in transparent huge pages (madvise(MADV_HUGEPAGE): 2 MB pages where the kernel's
// transparent_hugepage setting is "madvise" or "always"). M_MMAP_THRESHOLD 32 MB serves blocks up to
// that size from the region instead of a fresh mapping each, and M_TRIM_THRESHOLD 1 GB keeps what an
// edit or an open freed for the next one instead of handing it back to the kernel. Where the region
// cannot be had (strict overcommit, a sanitizer's allocator) the heap grows as it would without them.
// What a closed system leaves free goes back to the system later, when the program is idle
// (programheappolicy.h), through ZtGiveBackProgramHeap: malloc_trim(0) hands back the free pages
// inside the heap and the heap's top, the region above among them, so the region is grown again
// after it; an open after a give-back then lands in huge pages as the first open did, where it
// would otherwise fault in every page of the heap's new top 4 KB at a time.
#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Grows the heap by the region, in transparent huge pages, unless free memory inside the heap serves
// the growth (then the heap's top is not where the next blocks come from). Main thread only: the
// region is the main heap's, which the main thread allocates from.
inline void ZtGrowProgramHeapRegion()
{
    constexpr std::size_t kRegion = std::size_t{512} << 20;
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    constexpr int kDefaultTopPad = 128 << 10;   // glibc's own M_TOP_PAD
    mallopt(M_TOP_PAD, static_cast<int>(kRegion));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // volatile: the compiler would otherwise drop an allocation that is freed unused.
    void* volatile grow = std::malloc(4 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(grow);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
    if (after > start + kHugePage)
        madvise(reinterpret_cast<void*>(start), (after - start) & ~(kHugePage - 1), MADV_HUGEPAGE);
}

inline void ZtPrepareProgramHeap()
{
    constexpr std::size_t kTrimThreshold = std::size_t{1} << 30;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
    ZtGrowProgramHeapRegion();
}

// Free memory back to the system: the free pages inside the heap and its top; then the region again
// (only address space until an open touches it). Main thread only, as the region.
inline void ZtGiveBackProgramHeap()
{
    malloc_trim(0);
    ZtGrowProgramHeapRegion();
}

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
// would otherwise fault in every page of the heap's new top 4 KB at a time. And before a system is
// opened after a give-back (zt::NoteMemoryWanted), ZtReadyProgramHeap makes whole again the 2 MB pages
// the give-back left in part.
#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Where the heap's region in huge pages starts (the first region's start; later ones lie above it).
inline std::uintptr_t& ZtProgramHeapRegionStart()
{
    static std::uintptr_t start = 0;
    return start;
}

// Whether memory went back since the heap was last made ready for an open (ZtReadyProgramHeap).
inline bool& ZtProgramHeapGivenBack()
{
    static bool givenBack = false;
    return givenBack;
}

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
    if (after > start + kHugePage &&
        madvise(reinterpret_cast<void*>(start), (after - start) & ~(kHugePage - 1), MADV_HUGEPAGE) == 0 &&
        (ZtProgramHeapRegionStart() == 0 || start < ZtProgramHeapRegionStart()))
        ZtProgramHeapRegionStart() = start;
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
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    malloc_trim(0);
    // Until the next open the heap below its top keeps 4 KB pages: the kernel's collapsing thread
    // would otherwise make every 2 MB page the trim left in part whole again while the program is
    // idle, 2 MB resident for a few objects each (up to 1.7 times the start's memory 30 s after a
    // close). ZtReadyProgramHeap asks for huge pages again.
    const std::uintptr_t start = ZtProgramHeapRegionStart();
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    if (start != 0 && top > start)
        madvise(reinterpret_cast<void*>(start), top - start, MADV_NOHUGEPAGE);
    ZtGrowProgramHeapRegion();
    ZtProgramHeapGivenBack() = true;
}

// Where a give-back left a 2 MB page of the heap's region in part (objects that outlived the close
// kept some of its 4 KB pages, the rest went back), the kernel maps the page in 4 KB pages from then
// on: the next open would fault the rest in one 4 KB page at a time (about 10 us each in a virtual
// machine, against a few for a whole 2 MB page), more of them at every cycle as the survivors spread.
// Before an open fills the heap again, the heap asks for huge pages again and such pages are made
// whole (madvise(MADV_COLLAPSE), Linux 6.1: the pages still held are copied into a fresh 2 MB page);
// pages given back whole, and those in use whole, are left as they are. Only after a give-back, and
// not before the memory is wanted: made whole at the give-back, the pages would stay resident while
// the program is idle. Main thread only. Answers how many 2 MB pages were made whole.
inline int ZtReadyProgramHeap()
{
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (!ZtProgramHeapGivenBack())
        return 0;
    ZtProgramHeapGivenBack() = false;
    const std::uintptr_t start = ZtProgramHeapRegionStart();
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    if (start == 0 || end <= start || madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0)
        return 0;
    int whole = 0;
    // One 2 MB page a call: over a range the call stops at the first page it does not take (one
    // given back whole, say).
    for (std::uintptr_t page = start; page < end; page += kHugePage)
        whole += madvise(reinterpret_cast<void*>(page), kHugePage, MADV_COLLAPSE) == 0 ? 1 : 0;
    return whole;
}

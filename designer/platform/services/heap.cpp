/*
 * Tunes the C library's malloc through mallopt and advises the kernel through madvise; the results
 * of both are ignored, so a refusal costs speed and not correctness.
 */
#include "platform/services/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zt {

namespace {
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
}  // namespace

void PrepareProgramHeap()
{
    constexpr std::size_t kRoom = std::size_t{512} << 20;
    constexpr int kDefaultTopPad = 128 << 10;
    // Set before the trial malloc: under a lower threshold its 4 MB could be mapped apart, leaving
    // the break unmoved.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRoom * 2));
    mallopt(M_TOP_PAD, static_cast<int>(kRoom));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // volatile: the compiler would otherwise drop an allocation that is freed unused.
    void* volatile grow = std::malloc(4 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(grow);
    // Without this, every later growth of the heap would ask for another 512 MB.
    mallopt(M_TOP_PAD, kDefaultTopPad);
    // Rounded up to a 2 MB boundary, so nothing below the new room is advised: 0x1234000 gives
    // 0x1400000.
    const std::uintptr_t start = (before + kHuge - 1) & ~(kHuge - 1);
    if (after > start + kHuge)
        madvise(reinterpret_cast<void*>(start), (after - start) & ~(kHuge - 1), MADV_HUGEPAGE);
}

void AskForHugePages(void* at, std::size_t bytes)
{
    if (!at || bytes < kLargestHeapBlock)
        return;
    const auto first = (reinterpret_cast<std::uintptr_t>(at) + kHuge - 1) & ~(kHuge - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

namespace {
// The heap's own default for the largest block set aside (64 * sizeof(size_t) / 4).
constexpr int kDefaultMaxFast = static_cast<int>(64 * sizeof(std::size_t) / 4);
std::atomic<int> g_bulkFrees{0};
}  // namespace

BulkFree::BulkFree()
{
    // fetch_add returns the old count, so only the step from 0 to 1 changes the setting.
    if (g_bulkFrees.fetch_add(1) == 0)
        mallopt(M_MXFAST, 0);
}

BulkFree::~BulkFree()
{
    if (g_bulkFrees.fetch_sub(1) == 1)
        mallopt(M_MXFAST, kDefaultMaxFast);
}

}  // namespace zt

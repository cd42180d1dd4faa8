#include "platform/services/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zt {

void PrepareProgramHeap()
{
    constexpr std::size_t kRoom = std::size_t{512} << 20;
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    constexpr int kDefaultTopPad = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRoom * 2));
    mallopt(M_TOP_PAD, static_cast<int>(kRoom));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // volatile: the compiler would otherwise drop an allocation that is freed unused.
    void* volatile grow = std::malloc(4 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(grow);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const std::uintptr_t start = (before + kHuge - 1) & ~(kHuge - 1);
    if (after > start + kHuge)
        madvise(reinterpret_cast<void*>(start), (after - start) & ~(kHuge - 1), MADV_HUGEPAGE);
}

}  // namespace zt

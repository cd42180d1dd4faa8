// The program's heap settings, made once at start before anything is allocated in earnest.
#pragma once

#include <cstddef>

namespace zt {

// Opening a large system builds hundreds of thousands of small objects, and the kernel hands new heap
// memory over one 4 KB page at a time, each first touch a fault of its own (costly in a virtual
// machine). The heap therefore takes 512 MB of room once (address space only, until it is used) and
// asks for it in huge pages where the kernel gives them on request; blocks up to 32 MB come from that
// room too, and memory freed there stays for the next system instead of being handed back. Where the
// room cannot be had (strict overcommit, or an allocator of a sanitizer) the heap grows as before.
// The program calls it first thing in main; the benchmarks of the program's paths call it too.
void PrepareProgramHeap();

// Blocks larger than this are not taken from the heap's room: each is mapped afresh, and every 4 KB
// page of it faults on its first touch (tens of thousands for the copy of a large layout, each a trip
// to the kernel). Called on such a block before it is first written, the block is asked for in huge
// pages where the kernel gives them on request. Only a hint; smaller blocks are left as they are.
constexpr std::size_t kLargestHeapBlock = std::size_t{32} << 20;
void AskForHugePages(void* at, std::size_t bytes);

// Held while a whole layout's objects are freed at once. The heap sets small freed blocks aside and
// merges them with their neighbours in later sweeps over all it has set aside; closing tens of thousands
// of instances spends more time in those sweeps (over blocks spread across the heap) than in the frees.
// While one is held, small blocks are merged as they are freed; the usual keeping resumes when the
// outermost one goes. Only the speed of allocation depends on it, never its result.
class BulkFree {
public:
    BulkFree();
    ~BulkFree();
    BulkFree(const BulkFree&) = delete;
    BulkFree& operator=(const BulkFree&) = delete;
};

}  // namespace zt

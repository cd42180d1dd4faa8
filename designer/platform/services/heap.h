// The program's heap settings, made once at start before anything is allocated in earnest.
#pragma once

namespace zt {

// Opening a large system builds hundreds of thousands of small objects, and the kernel hands new heap
// memory over one 4 KB page at a time, each first touch a fault of its own (costly in a virtual
// machine). The heap therefore takes 512 MB of room once (address space only, until it is used) and
// asks for it in huge pages where the kernel gives them on request; blocks up to 32 MB come from that
// room too, and memory freed there stays for the next system instead of being handed back. Where the
// room cannot be had (strict overcommit, or an allocator of a sanitizer) the heap grows as before.
// The program calls it first thing in main; the benchmarks of the program's paths call it too.
void PrepareProgramHeap();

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

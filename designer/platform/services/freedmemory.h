// Where the program's heap policy hears that much memory has just been freed: a system closed, a large
// document gone. What follows is the program's alone (it hands the freed memory back to the system);
// nothing below the program knows the policy, and without a handler installed nothing happens.
#pragma once

namespace zt {

enum class FreedMemory {
    systemClosed,    // the user or a script closed the system: its layout, variables and code are gone
    largeDocument,   // a document of several megabytes (its tree) was freed, on the thread that read it
};

using FreedMemoryHandler = void (*)(FreedMemory what);

// The program's handler, installed once at start (null removes it). It may be called on any thread.
void SetFreedMemoryHandler(FreedMemoryHandler handler);
void NoteFreedMemory(FreedMemory what);

// Where it hears that much memory is about to be wanted again: a system is about to be opened. Memory
// handed back meanwhile can be made ready for it first (on the calling thread, before the open fills
// it). Without a handler installed nothing happens.
using MemoryWantedHandler = void (*)();
void SetMemoryWantedHandler(MemoryWantedHandler handler);
void NoteMemoryWanted();

}  // namespace zt

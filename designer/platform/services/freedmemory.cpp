/*
 * Forwards each note to its installed handler, synchronously on the noting thread; the pointers
 * are atomic, so another thread may swap them.
 */
#include "platform/services/freedmemory.h"

#include <atomic>

namespace zt {

namespace {
std::atomic<FreedMemoryHandler> g_handler{nullptr};
std::atomic<MemoryWantedHandler> g_wanted{nullptr};
}

void SetFreedMemoryHandler(FreedMemoryHandler handler) { g_handler.store(handler); }

void NoteFreedMemory(FreedMemory what)
{
    // Loaded once, so the pointer tested is the one called.
    if (FreedMemoryHandler handler = g_handler.load())
        handler(what);
}

void SetMemoryWantedHandler(MemoryWantedHandler handler) { g_wanted.store(handler); }

void NoteMemoryWanted()
{
    if (MemoryWantedHandler handler = g_wanted.load())
        handler();
}

}  // namespace zt

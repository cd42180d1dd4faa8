#include "platform/services/freedmemory.h"

#include <atomic>

namespace zt {

namespace {
std::atomic<FreedMemoryHandler> g_handler{nullptr};
}

void SetFreedMemoryHandler(FreedMemoryHandler handler) { g_handler.store(handler); }

void NoteFreedMemory(FreedMemory what)
{
    if (FreedMemoryHandler handler = g_handler.load())
        handler(what);
}

}  // namespace zt

#include "ztapp/shell/frame/ztfontwarmup.h"

#include <system_error>
#include <thread>

#ifdef ZT_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

std::thread& WarmUp()
{
    static std::thread thread;
    return thread;
}

}  // namespace

void ZtBeginFontWarmUp()
{
#ifdef ZT_HAVE_FONTCONFIG
    std::thread& thread = WarmUp();
    if (thread.joinable())
        return;
    try {
        // The library keeps the configuration it reads first; the toolkit's own call then finds it.
        thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: the toolkit reads the configuration when it first needs it, as without this.
    }
#endif
}

void ZtEndFontWarmUp()
{
    std::thread& thread = WarmUp();
    if (thread.joinable())
        thread.join();
}

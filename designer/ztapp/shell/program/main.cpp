// The program Zenthra: the application object's start-up, the event loop and the exit.
#include <QApplication>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <memory>

#include "platform/services/strutil.h"
#include "ztapp/automation/automationprogram.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/view/rwlayoutpainter.h"

namespace {

// Opening a large system builds hundreds of thousands of small objects, and the kernel hands new heap
// memory over one 4 KB page at a time, each first touch a fault of its own (costly in a virtual
// machine). The heap therefore takes 512 MB of room once at start (address space only, until it is
// used) and asks for it in huge pages where the kernel gives them on request; blocks up to 32 MB come
// from that room too, and memory freed there stays for the next system instead of being handed back.
// Where the room cannot be had (strict overcommit) the heap grows as before.
void PrepareHeap()
{
    constexpr std::size_t kRoom = std::size_t{512} << 20;
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    constexpr int kDefaultTopPad = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRoom * 2));
    mallopt(M_TOP_PAD, static_cast<int>(kRoom));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // volatile: the compiler would otherwise drop an allocation that is freed unused.
    void* volatile grow = malloc(4 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    free(grow);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const std::uintptr_t start = (before + kHuge - 1) & ~(kHuge - 1);
    if (after > start + kHuge)
        madvise(reinterpret_cast<void*>(start), (after - start) & ~(kHuge - 1), MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareHeap();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Zenthra Designer");
    QApplication::setOrganizationName("Zenthra");
    QApplication::setDesktopFileName("zenthra");
    // Numbers in files and texts are read and written in the C locale whatever the user's locale.
    zt::EnsureCNumericLocale();

    // The links between the model, the code generator and the program.
    ZtInstallSystemModelLink();
    ZtInstallModelLinks();
    ZtInstallModelGenerator();
    ZtInstallSubsystemWriter();
    ZtInstallQtTextMeasurer();

    // The automation server outlives the application object: custom inspectors hold its event sink
    // until the frame and its module instances are gone.
    CZtProgramAutomation automation;
    CZTApp app;
    automation.mAttach(app);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (!app.InitInstance(args))
        return app.ExitInstance();
    QApplication::exec();
    return app.ExitInstance();
}

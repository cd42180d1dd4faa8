// The program Zenthra: the application object's start-up, the event loop and the exit.
#include <QApplication>

#include <clocale>
#include <memory>

#include "platform/services/strutil.h"
#include "ztapp/automation/automationprogram.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztfontwarmup.h"
#include "ztapp/shell/frame/zticons.h"
#include "ztapp/shell/program/programheap.h"
#include "ztapp/shell/program/programheappolicy.h"
#include "ztapp/shell/view/rwlayoutpainter.h"

int main(int argc, char** argv)
{
    ZtPrepareProgramHeap();
    // The font configuration is read beside the application object's start; whatever way the program
    // ends, the reading has ended first.
    ZtBeginFontWarmUp();
    struct FontWarmUpEnd {
        ~FontWarmUpEnd() { ZtEndFontWarmUp(); }
    } fontWarmUpEnd;
    QApplication qapp(argc, argv);
    // Memory a closed system left free goes back to the system once the program is idle after it.
    CZtHeapPolicy heapPolicy;
    QApplication::setApplicationName("Zenthra Designer");
    QApplication::setOrganizationName("Zenthra");
    QApplication::setDesktopFileName("zenthra");
    // Numbers in files and texts are read and written in the C locale whatever the user's locale.
    zt::EnsureCNumericLocale();
    // A program started for a client shows no window: the style's bar and dock icons wait for one.
    ZtInstallDeferredStyleIcons();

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
